// The spine of the program: start-up in a fixed order, the hand-over to the
// unattended run or the terminal, and the exit handler that gives the port,
// the screen and the terminal back.
//
// Also owns the program's identity (name parts from argv[0], version,
// release), the private-label switch (VANTIR=yes selects the alternative
// frame characters) and the start-up banner.
#pragma once

#include <string>

namespace rx {

inline constexpr const char* kVersion = "5.4.00";
inline constexpr const char* kRelease = "BXRLNQ00";

// The program's own path, split. name is the base name without extension
// ("rxlink"); it names the configuration and summary files.
struct ProgramName {
  std::string dir;   // directory of argv[0] ("" if none)
  std::string name;  // base name without extension
  std::string ext;   // extension with its dot, or ""
};
void split_program_path(const std::string& argv0);
const ProgramName& program_name();

// Private-label switch: set once at start-up from VANTIR.
bool private_label();
void set_private_label(bool on);
// True when the value of VANTIR selects the private label ("yes", any case).
bool vantir_selects_private_label(const char* value);

// The banner exactly as printed (code page 437, LF line ends).
std::string banner_text(const std::string& name, const std::string& version, const std::string& release,
                        bool private_label);
void print_banner(const std::string& name, const std::string& version, const std::string& release);

// Runs the program; returns the exit status.
int program_main(int argc, char** argv);

// Registered at exit once the port is open: closes the port, frees what the
// screens built, restores cursor and screen and starts the chained program.
void shutdown_handler();

// Fatal end: the message (code page 437, with its own line ends) goes to
// standard output and, headless, to standard error as one line; the program
// exits with status 1 through the normal exit path.
[[noreturn]] void fatal_exit(const std::string& message);

}  // namespace rx
