#include "frame/command_line.h"

#include "frame/startup.h"

namespace rx {

RunOptions& run_options() {
  static RunOptions o;
  return o;
}

// The full option parser plugs in here; until then the command line is
// taken as empty.
void parse_command_line(int argc, char** argv) {
  split_program_path(argc > 0 ? argv[0] : "rxlink");
  if (!run_options().chain) print_banner(program_name().name, kVersion, kRelease);
}

std::string build_output_path(const std::string& name, const std::string& dir) {
  return dir.empty() ? name : dir + name;
}

}  // namespace rx
