// The program's shared records back to their start-up values, for test
// fixtures that reach beyond one module.
#pragma once

namespace rxtest {

// Line settings and status line, terminal options, modem settings and
// responses, the link (no modem link, the built-in turnaround, no receiver
// identified), the receiver screen to run (none) and its help (none), the
// connected entry, colours; an empty screen, the standard frame characters, the
// menu colours and the editor's overwrite mode; no key waiting. Leaves the
// console kind and the ports as they are.
void reset_program_state();

}  // namespace rxtest
