// rxlink-sim as the far end of COM1 for the transfer tests.
//
// A test writes a receiver model (files, block size, faults), starts the
// simulator on a pseudo-terminal, points COM1 at it and identifies the
// receiver the way the files screen does (type, screens 4 and 8). What a
// correct download must contain is asked of the simulator itself
// (--dump-file, --dump-request, --dump-almanac), never of rxlink's code.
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

#include "transfer/summary_file.h"
#include "base/run_options.h"
#include "base/program.h"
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
#include "block_peer.h"
#include "support/testkit.h"
#include "transfer/block_transfer.h"
#include "transfer/transfer_params.h"
#include "ui/attrs.h"
#include "support/program_state.h"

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

class SimReceiver {
 public:
  // args: more rxlink-sim options (faults, --baud, ...).
  explicit SimReceiver(const std::string& model, std::vector<std::string> args = {}) {
    model_path_ = dir_.file("model.json");
    std::ofstream(model_path_) << model;
    link_ = dir_.file("tty");
    std::vector<std::string> argv = {sim_bin(),           "--model", model_path_,    "--link",
                                     link_,               "--ready-file", dir_.file("ready"), "--log",
                                     dir_.file("log"),    "--max-seconds", "300",        "--exit-after-idle",
                                     "120"};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{});
    for (int i = 0; i < 200 && slurp(dir_.file("ready")).empty(); ++i) sleep_ms(20);
    ready_ = !slurp(dir_.file("ready")).empty();
  }
  ~SimReceiver() { disconnect(); }

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string log() const { return slurp(dir_.file("log")); }
  std::string err() const { return child_ ? child_->err() : ""; }

  // COM1 on the simulator, the line at baud; the protocol state cleared;
  // the modem turnaround 0 so start-up waits are 101 ms.
  void connect(int32_t baud = 19200) {
    setenv("RXLINK_COM1", link_.c_str(), 1);
    rx::reset_protocol_state();
    rx::modem_link() = false;
    rx::modem_params() = rx::default_modem_params();
    rx::link_turnaround_ms() = 0;
    // COM1 at 19200 baud (the port's start-up time base) without the
    // settling pauses of a full port set-up.
    rx::comm_params() = rx::CommParams{};
    rx::comm_params().active_port = 0;
    rx::comm_params().baud[0] = 19200;
    rx::com_open(0);
    if (baud != 19200) {
      rx::comm_params().active_port = 1;
      rx::port_setup(0, baud, 8, 1, 0, 1);
    }
    connected_ = true;
  }
  void disconnect() {
    if (!connected_) return;
    rx::com_close(0);
    rx::comm_params().active_port = 1;
    unsetenv("RXLINK_COM1");
    connected_ = false;
  }

  // Type, then screens 4 and 8 decoded, as the files screen fetches them.
  bool identify() {
    const int type = rx::query_receiver_type(0);
    if (type <= 0) return false;
    rx::receiver_type() = int16_t(type);
    return rx::fetch_screen_group(rx::screen_attrs(rx::kAttrFiles), 0, rx::kGroupFiles) == 1;
  }

  // What the simulator's own model says.
  std::string dump_file(int entry) { return run_tool({"--dump-file", std::to_string(entry), dir_.file("dump")}); }
  std::string dump_request(const std::string& req) { return run_tool({"--dump-request", req, dir_.file("dump")}); }
  std::string dump_almanac() { return run_tool({"--dump-almanac", dir_.file("dump")}); }
  int count_in_log(const std::string& text) const {
    const std::string l = log();
    int n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }

 private:
  std::string run_tool(std::vector<std::string> extra) {
    std::vector<std::string> argv = {sim_bin(), "--model", model_path_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ::unlink(dir_.file("dump").c_str());
    Child c(argv, {});
    EXPECT_EQ(c.wait(10000), 0) << c.err();
    return slurp(dir_.file("dump"));
  }

  TempDir dir_;
  std::string model_path_, link_;
  std::unique_ptr<Child> child_;
  bool ready_ = false;
  bool connected_ = false;
};

// The program's shared state as a run starts: options, limits, attempt
// counter, the headless console (no pauses, no keys), no queued keys.
inline void reset_run_state(const std::string& download_dir) {
  rx::set_run_options(rx::RunOptions{});
  rxtest::edit_run_options([&](rx::RunOptions& o) { o.download_dir = download_dir; });
  rx::transfer_params() = rx::TransferParams{};
  rx::flush_keys();
  rx::attrs_reset();
  rx::split_program_path("rxlink");
  rx::summary_line_counter() = 0;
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
