// The terminal on the receiver's line: rxlink's home screen.
#pragma once

namespace rx {

// Runs until the operator ends the program.
void terminal_loop();

}  // namespace rx
