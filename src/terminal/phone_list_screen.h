// The phone list screens: the list of sites (Alt-D in the terminal), where
// entries are added, edited, deleted, written to PHONENUM.LST and dialled,
// and the form that edits one entry.
//
// The list screen shows 18 entries at a time and scrolls by one entry as
// the selection moves past its first or last row. Edits change the
// in-memory list at once; nothing reaches the file until W. Dialling goes
// through modem_dial and its dialling window; with the baud-matching
// switch on (F1, off whenever the screen opens) a receiver whose port runs
// at another rate than the entry's is moved to it and called again. The
// call's entry is kept by the modem (modem_connected_entry), by identity,
// so renumbering after a delete cannot make it name another site.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "serial/link.h"
#include "terminal/help_window.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

inline constexpr int kPhoneRowsShown = 18;
inline constexpr std::string_view kMatchOffText = "OFF: Don't Change Recv Baud";
inline constexpr std::string_view kMatchOnText = "ON: Change Recv Baud";

// The list window (columns 1-80, rows 1-24, attribute set 7): up to 18
// entries from `first` (the list's first entry when first is list.end()),
// item k standing for the k-th of them. An empty list first gets its
// default entry. The window refers to the entries' fields and to
// switch_text; they must outlive it.
WindowPtr build_phone_list_window(UiState& ui, PhoneList& list, PhoneList::iterator first,
                                  const std::string& switch_text);

// The form of one entry (columns 8-72, rows row..row+8, or row-10..row-2
// when that would pass the screen's last row; attribute set 8), bound to
// entry.
WindowPtr build_phone_entry_window(UiState& ui, int row, PhoneEntry& entry);

// The check of prompt 1..7 of the entry form when the cursor leaves it.
// Texts lose their trailing blanks, letters are upper-cased. With step
// (the field was left with Enter) a valid setting moves on to its next
// choice instead (rates through the baud table, parity E-N-O, 7-8, 1-2,
// F-H) and stepped is set: the cursor then stays in the field. message
// (with its column) when the value is refused, else null.
struct EntryCheck {
  const char* message = nullptr;
  int col = 0;
  bool stepped = false;
};
EntryCheck phone_entry_check(PhoneEntry& entry, int prompt, bool step);

// Edits a working copy of the entry; F10 copies it back (true), Esc leaves
// the entry as it was (false). caller gets the screen back afterwards.
bool phone_entry_edit(UiState& ui, UiWindow* caller, int row, PhoneEntry& entry, const ShowHelp& help = {});

// Runs the phone list screen on the port until Esc, F10 or a dial that
// connected (and, with the switch on, matched the rate).
void phone_list_screen(UiState& ui, ModemSetup& modem, PhoneList& list, Link& link, UiWindow* caller,
                       const ShowHelp& help = {});

}  // namespace rx
