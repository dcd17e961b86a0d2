// The spine of the program: start-up in a fixed order, the hand-over to the
// unattended run or the terminal, and the exit handler that gives the port,
// the screen and the terminal back. Also the start-up banner; the program's
// identity itself (name, version, private label) is base/program.h.
#pragma once

#include <string>

#include "base/program.h"

namespace rx {

// The banner exactly as printed (code page 437, LF line ends).
std::string banner_text(const std::string& name, const std::string& version, const std::string& release,
                        bool private_label);
// Headless, the banner is this one line on standard error, so standard
// output stays empty and a scheduler's mail holds only messages.
std::string banner_line(const std::string& name, const std::string& version, const std::string& release);
// The banner on standard output (the screen), or headless its one line.
void print_banner(const std::string& name, const std::string& version, const std::string& release);

// Runs the program; returns the exit status.
int program_main(int argc, char** argv);

// Registered at exit once the port is open: closes the port, frees what the
// screens built, restores cursor and screen and starts the chained program.
void shutdown_handler();

}  // namespace rx
