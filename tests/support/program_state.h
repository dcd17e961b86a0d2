// The program's shared records back to their start-up values, for test
// fixtures that reach beyond one module.
#pragma once

namespace rxtest {

// Line settings and status line, modem settings and responses, the link
// (no modem link, the built-in turnaround, no receiver identified), the
// connected entry; an empty screen, the standard frame characters and the
// menu colours; no key waiting. Leaves the console kind and the ports as
// they are.
void reset_program_state();

}  // namespace rxtest
