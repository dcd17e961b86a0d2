/*
 * Splits the program's path into its name parts, holds the private-label switch and carries out
 * the fatal end. Hooks registered by other layers wait in one process-wide list. fatal_exit
 * empties that list, calls the hooks from newest to oldest, prints the message and exits.
 */
#include "base/program.h"

#include <strings.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"

namespace rx {

namespace {
bool g_private_label = false;
}  // namespace

ProgramName split_program_path(const std::string& argv0) {
  ProgramName p;
  p.dir = path_dir(argv0);
  std::string base = path_base(argv0);
  size_t dot = base.find_last_of('.');
  // A dot in first place belongs to the name: ".rx" keeps it and has no extension, while "a.b.exe"
  // splits into "a.b" and ".exe".
  if (dot != std::string::npos && dot > 0) {
    p.name = base.substr(0, dot);
    p.ext = base.substr(dot);
  } else {
    p.name = base;
  }
  if (p.name.empty()) p.name = kDefaultProgramName;
  return p;
}

std::string summary_file_name(std::string_view program_name) { return std::string(program_name) + ".SUM"; }

bool private_label() { return g_private_label; }
void set_private_label(bool on) { g_private_label = on; }

bool vantir_selects_private_label(const char* value) { return value && strcasecmp(value, "YES") == 0; }

namespace {
struct FatalHooks {
  int next_id = 1;
  std::vector<std::pair<int, FatalHook>> hooks;
};
FatalHooks& fatal_hooks() {
  static FatalHooks h;
  return h;
}
}  // namespace

int add_fatal_hook(FatalHook hook) {
  FatalHooks& h = fatal_hooks();
  h.hooks.emplace_back(h.next_id, std::move(hook));
  // Ids count up from 1 and are not reused, so a stale id cannot remove a later hook.
  return h.next_id++;
}

void remove_fatal_hook(int id) {
  auto& v = fatal_hooks().hooks;
  std::erase_if(v, [id](const auto& e) { return e.first == id; });
}

void fatal_exit(const std::string& message) {
  // Taken out first, so a hook that itself ends fatally does not come back.
  auto hooks = std::move(fatal_hooks().hooks);
  // A moved-from vector has unspecified contents; the clear guarantees that a nested fatal_exit
  // finds no hooks.
  fatal_hooks().hooks.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if (it->second) it->second(message);
  }
  console_message(message);
  console_stdout(message);
  std::exit(1);
}

}  // namespace rx
