// The program's identity: its name parts from argv[0] (start-up keeps the
// name in the run options), version and release, the name of the summary
// file it keeps in the current directory, the private-label switch
// (VANTIR=yes selects the alternative frame characters), and the fatal end
// every layer may take.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rx {

inline constexpr const char* kVersion = "5.4.00";
inline constexpr const char* kRelease = "BXRLNQ00";

// The program's own path, split. name is the base name without extension
// ("rxlink"; "rxlink" too for a path without one); it names the
// configuration and summary files.
struct ProgramName {
  std::string dir;   // directory of argv[0] ("" if none)
  std::string name;  // base name without extension
  std::string ext;   // extension with its dot, or ""
};
ProgramName split_program_path(const std::string& argv0);
inline constexpr const char* kDefaultProgramName = "rxlink";

// <program name>.SUM, in the current directory.
std::string summary_file_name(std::string_view program_name);

// Private-label switch: set once at start-up from VANTIR.
bool private_label();
void set_private_label(bool on);
// True when the value of VANTIR selects the private label ("yes", any case).
bool vantir_selects_private_label(const char* value);

// Fatal end: the message (code page 437, with its own line ends) goes to
// standard output and, headless, to standard error as one line; the program
// exits with status 1 through the normal exit path.
[[noreturn]] void fatal_exit(const std::string& message);
// Hooks told the message of a fatal end just before the program exits:
// the summary file's open block takes the reason, the unattended run's
// event log records how the run ended. Each is called once, newest first;
// remove_fatal_hook takes one away (an unknown id does nothing).
using FatalHook = std::function<void(const std::string& message)>;
int add_fatal_hook(FatalHook hook);
void remove_fatal_hook(int id);

}  // namespace rx
