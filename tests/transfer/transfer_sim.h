// Receiver models and the run state for the transfer tests against
// rxlink-sim (support/sim_receiver.h): a test writes a model (files, block
// size, faults), starts the simulator, points COM1 at it and identifies the
// receiver the way the files screen does.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/program.h"
#include "base/run_options.h"
#include "block_peer.h"
#include "modem/modem.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/console_state.h"
#include "support/sim_receiver.h"
#include "support/testkit.h"
#include "transfer/block_transfer.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"

namespace rxtest {

struct SimFile {
  std::string site = "SITE";
  std::string session = "A";  // one character ("" leaves the model's default)
  int type = 1;
  std::string open = "2024-03-05 07:00:00";
  std::string close = "2024-03-05 08:29:45";
  uint32_t words = 1000;
  bool active = false;
  std::string extra = "";  // more JSON members, e.g. "\"entry_size_words\": 99"
};

inline std::string model_json(int type, int block_code, const std::vector<SimFile>& files,
                              const std::string& extra = "") {
  std::ostringstream j;
  j << "{\n  \"type\": " << type << ",\n  \"time\": \"2024-03-07 15:30:00\",\n";
  j << "  \"setup\": {\"block_size_code\": " << block_code << "},\n";
  j << "  \"delete_ms\": 200,\n";
  if (!extra.empty()) j << "  " << extra << ",\n";
  j << "  \"files\": [\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const SimFile& f = files[i];
    j << "    {\"site\": \"" << f.site << "\", ";
    if (!f.session.empty()) j << "\"session\": \"" << f.session << "\", ";
    j << "\"type\": " << f.type << ", \"open\": \"" << f.open << "\", \"close\": \"" << f.close
      << "\", \"size_words\": " << f.words << ", \"seed\": " << (i + 1) * 17;
    if (f.active) j << ", \"active\": true";
    if (!f.extra.empty()) j << ", " << f.extra;
    j << "}" << (i + 1 < files.size() ? "," : "") << "\n";
  }
  j << "  ]\n}\n";
  return j.str();
}

// The program's shared state as a run starts, and the run options of a
// start with the download directory download_dir (-md).
inline rx::RunOptions reset_run_state(const std::string& download_dir) {
  reset_console();
  rx::RunOptions o;
  o.download_dir = download_dir;
  return o;
}

// The working directory for one test (the summary file lies there).
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old_ = buf;
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() {
    if (!old_.empty()) [[maybe_unused]] int r = chdir(old_.c_str());
  }

 private:
  std::string old_;
};

}  // namespace rxtest
