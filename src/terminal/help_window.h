// The help window (Alt-H): a full-screen list of the terminal's set-up and
// receiver keys beside the receiver commands an operator commonly types.
// It sends nothing; the command templates are reminders. Two layouts differ
// in the recording interval's format: one for TYPE-08 receivers, one for
// the others. A second page lists the keys that edit the fields of a form.
#pragma once

#include <functional>

#include "serial/link.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

struct Receiver;

// Shows the help over the given window (Alt-H). The terminal, which owns
// the help window, the receiver and the port it asks on, passes it to its
// set-up screens; empty: Alt-H does nothing.
using ShowHelp = std::function<void(UiWindow* caller)>;

// Columns 1-80, rows 1-24, for the given receiver type (8, or any other).
WindowPtr build_help_window(UiState& ui, int receiver_type);

// The second page: the keys of the form editor. Columns 1-80, rows 1-24.
WindowPtr build_form_keys_window(UiState& ui);

// Shows the help until Esc or F10; PgDn turns to the form keys, PgUp back. If the receiver type is still unknown it
// is asked on link (the active port) first (and stored in rcv); an unknown type
// shows the TYPE-08 layout. caller, when given, is active again afterwards
// with its cursor where it was.
void help_window(UiState& ui, Receiver& rcv, Link& link, UiWindow* caller);

}  // namespace rx
