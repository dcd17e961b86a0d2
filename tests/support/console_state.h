// The console back to its start-up state between tests: the one state of
// the program that is the process's own (the screen, the keyboard, the
// frame characters, the colours the menus draw in). Everything else a test
// builds for itself.
#pragma once

namespace rxtest {

// An empty screen, the standard frame characters and the menu colours; no
// key waiting. Leaves the console kind as it is.
void reset_console();

}  // namespace rxtest
