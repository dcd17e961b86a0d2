#include "base/program.h"

#include <cstdlib>
#include <strings.h>

#include "platform/console.h"
#include "platform/files.h"

namespace rx {

namespace {
ProgramName g_name{"", "rxlink", ""};
bool g_private_label = false;
}  // namespace

void split_program_path(const std::string& argv0) {
  g_name.dir = path_dir(argv0);
  std::string base = path_base(argv0);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    g_name.name = base.substr(0, dot);
    g_name.ext = base.substr(dot);
  } else {
    g_name.name = base;
    g_name.ext.clear();
  }
  if (g_name.name.empty()) g_name.name = "rxlink";
}

const ProgramName& program_name() { return g_name; }

std::string summary_file_name() { return program_name().name + ".SUM"; }

bool private_label() { return g_private_label; }
void set_private_label(bool on) { g_private_label = on; }

bool vantir_selects_private_label(const char* value) { return value && strcasecmp(value, "YES") == 0; }

namespace {
std::function<void(const std::string&)>& fatal_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

void set_fatal_exit_hook(std::function<void(const std::string& message)> hook) { fatal_hook() = std::move(hook); }

void fatal_exit(const std::string& message) {
  if (auto hook = std::move(fatal_hook())) {
    fatal_hook() = {};
    hook(message);
  }
  console_message(message);
  console_stdout(message);
  std::exit(1);
}

}  // namespace rx
