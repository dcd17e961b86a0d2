// The command line: arguments as a scheduler entry or a typing operator
// would give them. The input is split at NUL bytes into at most 24
// arguments.
//
// -h creates a batch file and -md a directory, relative to the current
// directory: each input is parsed in a scratch directory of its own,
// emptied after every input (the fuzzer's own directory is current again
// in between, for its corpus and artefacts), and every argument that could
// name a place outside it (absolute paths, any "..") is dropped.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz_input.h"
#include "platform/console.h"

namespace {

std::filesystem::path& scratch() {
  static std::filesystem::path p;
  return p;
}
int g_home_dir = -1;  // the directory the fuzzer started in

void remove_scratch() {
  std::error_code ec;
  if (!scratch().empty()) std::filesystem::remove_all(scratch(), ec);
}

void empty_scratch() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(scratch(), ec)) std::filesystem::remove_all(e.path(), ec);
}

bool stays_inside(const std::string& arg) { return !arg.starts_with('/') && arg.find("..") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rxfuzz-cmdline-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) rxfuzz::fail("cannot make the scratch directory");
  g_home_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_home_dir < 0) rxfuzz::fail("cannot open the current directory");
  scratch() = tmpl;
  std::atexit(remove_scratch);
  rx::console_force(rx::ConsoleKind::kHeadless);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string cur;
  for (size_t i = 0; i < size && args.size() < 24; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(char(data[i]));
    }
  }
  if (args.size() < 24 && !cur.empty()) args.push_back(cur);
  for (const std::string& a : args)
    if (!stays_inside(a)) return -1;  // not kept in the corpus

  if (chdir(scratch().c_str()) != 0) rxfuzz::fail("cannot enter the scratch directory");
  {
    rx::RunOptions o;
    const bool ok = rx::parse_arguments(args, o);
    (void)ok;
    RXFUZZ_CHECK(o.entry_number.size() <= rx::kEntryNumberMax);
    RXFUZZ_CHECK(o.chain_path.size() <= rx::kChainPathMax);
    RXFUZZ_CHECK(o.download_dir.size() <= rx::kDownloadDirMax);
    RXFUZZ_CHECK(o.download_dir.empty() || o.download_dir.ends_with('/'));
    if (!o.download_dir.empty()) {
      std::error_code ec;
      RXFUZZ_CHECK(std::filesystem::is_directory(o.download_dir, ec));
    }
    RXFUZZ_CHECK(o.fast_buffer_mode >= 0 && o.fast_buffer_mode <= 2);
    RXFUZZ_CHECK(o.batch_path.empty() || o.batch_path.ends_with(".bat"));
  }
  empty_scratch();
  if (fchdir(g_home_dir) != 0) rxfuzz::fail("cannot go back to the fuzzer's directory");
  return 0;
}
