/*
 * Turns a CR or LF into zero, one or two bytes by a numbered choice, and lets a menu change those
 * choices. Sending and receiving share one switch and differ only in the option they read. The
 * menu's working copy holds a number and a display text for each choice; the window shows the text
 * while Enter changes the number, so the two must be updated together.
 */
#include "terminal/translation.h"

#include "terminal/choice_menu.h"
#include "ui/attrs.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace rx {

namespace {

// Indexed by choice number, and padded to the widths of the window's value fields, 4 here and 7
// for the display modes.
constexpr const char* kLineEndTexts[kLineEndChoices] = {"CR  ", "CRLF", "LF  ", "Mask"};
constexpr const char* kDisplayTexts[kDisplayModes] = {"ASCII  ", "HEX    ", "DECIMAL"};

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// Menu rows of the six settings, in item order.
constexpr int kRows[6] = {4, 6, 8, 10, 12, 14};

}  // namespace

// Only the counted bytes of out are written; the rest keep their old contents, so a caller must go
// by the returned number, which may be 0.
int line_end_bytes(int choice, LineEndBytes& out) {
  switch (choice) {
    case kLineEndCr:
      out[0] = kCr;
      return 1;
    case kLineEndCrLf:
      out[0] = kCr;
      out[1] = kLf;
      return 2;
    case kLineEndLf:
      out[0] = kLf;
      return 1;
    default:
      return 0;
  }
}

// The whole key is compared, not its low byte: 0x10D is not 13, so it skips the CR choice and goes
// out as a plain 13.
int translate_tx(const TermOptions& o, int key, LineEndBytes& out) {
  if (key == kCr) return line_end_bytes(o.cr_on_send, out);
  if (key == kLf) return line_end_bytes(o.lf_on_send, out);
  out[0] = uint8_t(key & 0xFF);
  return 1;
}

// The result is not translated again: a CR set to CR LF yields 13, 10 even when received LFs are
// masked.
int translate_rx(const TermOptions& o, uint8_t byte, LineEndBytes& out) {
  if (byte == kCr) return line_end_bytes(o.cr_received, out);
  if (byte == kLf) return line_end_bytes(o.lf_received, out);
  out[0] = byte;
  return 1;
}

const char* line_end_text(int choice) {
  return choice >= 0 && choice < kLineEndChoices ? kLineEndTexts[choice] : kLineEndTexts[kLineEndNothing];
}

// An unknown mode reads as ASCII, whereas an unknown line end reads as the choice that yields
// nothing.
const char* display_mode_text(int mode) {
  return mode >= 0 && mode < kDisplayModes ? kDisplayTexts[mode] : kDisplayTexts[kDisplayAscii];
}

void TranslationWork::load(const TermOptions& o) {
  echo = o.local_echo ? 'Y' : 'N';
  line_end = {o.cr_on_send, o.lf_on_send, o.cr_received, o.lf_received};
  // A value from outside the choices (it cannot come from the menu) shows
  // and advances as the last choice.
  for (uint16_t& c : line_end)
    if (c >= kLineEndChoices) c = kLineEndNothing;
  // The same fallback as display_mode_text, so number and text agree. Accepting the menu then
  // writes the corrected value back to the options.
  display = o.display_mode < kDisplayModes ? o.display_mode : uint16_t(kDisplayAscii);
  for (size_t i = 0; i < line_end.size(); ++i) line_end_shown[i] = line_end_text(line_end[i]);
  display_shown = display_mode_text(display);
}

void TranslationWork::store(TermOptions& o) const {
  o.local_echo = echo == 'Y' ? 1 : 0;
  o.cr_on_send = line_end[0];
  o.lf_on_send = line_end[1];
  o.cr_received = line_end[2];
  o.lf_received = line_end[3];
  o.display_mode = display;
}

void TranslationWork::advance(int item) {
  if (item == 1) {
    echo = echo == 'Y' ? 'N' : 'Y';
  } else if (item >= 2 && item <= 5) {
    // Items 2 to 5 map to indexes 0 to 3, the order load fills. With four choices, 2 steps to 3
    // and 3 wraps to 0.
    const size_t i = size_t(item - 2);
    line_end[i] = uint16_t((line_end[i] + 1) % kLineEndChoices);
    line_end_shown[i] = line_end_text(line_end[i]);
  } else if (item == 6) {
    display = uint16_t((display + 1) % kDisplayModes);
    display_shown = display_mode_text(display);
  }
}

WindowPtr build_translation_window(UiState& ui, TranslationWork& work) {
  WindowPtr w = dialog_window(20, 59, 5, 21, ui.attrs(kAttrTranslation), {3, 15}, kSelectionMenu);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 10, "ASCII Translation Setup");
  page_add_text(p, 16, 3, " <F10> - Accept       <Esc> - Abort");
  // The labels carry their rows as plain numbers, while the values take theirs from kRows; moving
  // a setting means changing both.
  page_add_text(p, 4, 5, "Local Echo:");
  page_add_text(p, 6, 5, "Translation of CR on Send:");
  page_add_text(p, 8, 5, "Translation of LF on Send:");
  page_add_text(p, 10, 5, "Received CR Translation:");
  page_add_text(p, 12, 5, "Received LF Translation:");
  page_add_text(p, 14, 5, "Incoming Data Display:");
  page_add_update(p, kRows[0], 32, 1, 0, kTypeChar, &work.echo);
  for (size_t i = 0; i < 4; ++i) page_add_update(p, kRows[i + 1], 32, 4, 0, kTypeString, &work.line_end_shown[i]);
  page_add_update(p, kRows[5], 32, 7, 0, kTypeString, &work.display_shown);
  // Items are added in the order advance numbers them: echo is 1, the line ends 2 to 5, the
  // display 6. Another order would make Enter change the wrong setting.
  page_add_item(p, kRows[0], 32, "", &work.echo);
  for (size_t i = 0; i < 4; ++i) page_add_item(p, kRows[i + 1], 32, "", &work.line_end[i]);
  page_add_item(p, kRows[5], 32, "", &work.display);
  return w;
}

void translation_menu(UiState& ui, TermOptions& options, UiWindow* caller, const ShowHelp& help) {
  TranslationWork work;
  work.load(options);
  WindowPtr w = build_translation_window(ui, work);
  // Both callbacks work on the local copy by reference; options is written only when the menu
  // calls the second one.
  run_choice_menu(ui, caller, *w, "Translation Menu", [&](int item) { work.advance(item); },
                  [&] { work.store(options); }, help);
  window_free(w);
}

}  // namespace rx
