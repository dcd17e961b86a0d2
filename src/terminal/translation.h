// Line-end translation of the terminal, and the menu that sets it.
//
// Every byte the terminal sends (typed, or read from an upload file) goes
// through translate_tx, every byte it receives through translate_rx: a CR
// or an LF becomes what its line-end choice of TermOptions says (CR, CR LF,
// LF or nothing), any other byte stays itself; a line end of an upload
// file is sent as a typed CR. The translation menu (Alt-T)
// edits a working copy of the options and stores it on F10 only; the new
// options act on the next byte sent or received.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "terminal/help_window.h"
#include "terminal/term_options.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// At most two bytes come out of one translated byte.
using LineEndBytes = std::array<uint8_t, 2>;

// Writes the bytes of a line-end choice (0 CR, 1 CR LF, 2 LF, anything else
// nothing) and returns their number.
int line_end_bytes(int choice, LineEndBytes& out);
// A typed or uploaded key: CR and LF by their sent choices, any other key
// as its low byte (an extended key thus sends its scan code).
int translate_tx(const TermOptions& o, int key, LineEndBytes& out);
// A received byte: CR and LF by their received choices, others unchanged.
int translate_rx(const TermOptions& o, uint8_t byte, LineEndBytes& out);

// The menu texts of the choices.
const char* line_end_text(int choice);  // "CR  ", "CRLF", "LF  ", "Mask"
const char* display_mode_text(int mode);  // "ASCII  ", "HEX    ", "DECIMAL"

// The working copy the menu edits, with the texts its values show.
struct TranslationWork {
  char echo = 'Y';
  std::array<uint16_t, 4> line_end{};  // CR sent, LF sent, CR received, LF received
  uint16_t display = 0;
  std::array<std::string, 4> line_end_shown;
  std::string display_shown;

  void load(const TermOptions& o);
  void store(TermOptions& o) const;
  // Enter on menu item 1..6: the echo flips, a choice advances (wrapping).
  void advance(int item);
};

// The menu's window (columns 20-59, rows 5-21) bound to the working copy.
WindowPtr build_translation_window(UiState& ui, TranslationWork& work);

// Alt-T. caller may be null; help: Alt-H.
void translation_menu(UiState& ui, TermOptions& options, UiWindow* caller, const ShowHelp& help = {});

}  // namespace rx
