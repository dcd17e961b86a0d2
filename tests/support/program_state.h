// The program's shared records back to their start-up values, for test
// fixtures that reach beyond one module.
#pragma once

namespace rxtest {

// An empty screen, the standard frame characters and the menu colours; no
// key waiting. Leaves the console kind as it is. (The line settings, links,
// modem settings, phone list and receiver are objects a test builds for
// itself.)
void reset_program_state();

}  // namespace rxtest
