// What the operator is told about a port that cannot be used.
//
// A port whose device could not be opened (missing, held by another
// program, no permission) stays closed, and one whose device went away
// (adapter unplugged, TCP peer gone) hears and sends nothing. Both are said
// in a box that names the port, its device and the environment variable
// that chooses the device, with the system's reason, so a wrong or busy
// device is never met with silence. The terminal shows it at start-up,
// after F10 and when something is to be sent on such a port; the
// line-settings screen shows it after a change of port or rate.
#pragma once

#include <string>

#include "serial/link.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// "COM2 = /dev/ttyS1 (RXLINK_COM2)".
std::string port_device_text(Link& link);
// Why the port cannot be used: the reason its opening failed, or that its
// device went away; "" when it is open and its device is there.
std::string port_problem(Link& link);
// True when the port is open and its device is there. Otherwise shows the
// box (in the error colour of the parent's set, the terminal's without a
// parent) until a key is pressed, takes that key, and returns false.
// Headless (or without a keyboard), the box's text is one line on standard
// error and nothing waits.
bool check_port_open(UiState& ui, Link& link, UiWindow* parent);

}  // namespace rx
