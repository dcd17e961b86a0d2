// The unattended run of the real binary against rxlink-sim: one site is a
// simulator, a program home seeded with the test's settings and phone
// list, and a working directory where the summary, the batch file and the
// downloads land. rxlink runs headless, as cron runs it.
//
// The settings keep every wait short (no turnaround, 40 ms modem pauses,
// hang-up by the escape string since a pseudo-terminal has no DTR), the
// receivers hold a few small files in 1 KB blocks, and the simulators are
// unpaced, so each run takes a second or two.
//
// What a download must contain comes from the simulator (--dump-file,
// --dump-request), never from rxlink's code.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "modem/phone_list.h"
#include "serial/port_setup.h"
#include "support/testkit.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"

namespace rxtest::autorun {

struct SimFile {
  std::string site;
  std::string session;
  std::string open, close;  // "YYYY-MM-DD hh:mm:ss"
  uint32_t words = 600;
  bool active = false;
  std::string extra = "";  // more JSON members
  uint32_t seed = 0;       // of the file's data; 0: one from its place in the list
};

// The receiver of most tests (its time 2024-03-07 15:30:00, day 67):
//   0 P101 A  closed day 65 08:30   55 h before the receiver's time
//   1 P102 A  opened day 66 09:00, closed 10:00   29.5 h
//   2 P103 A  opened day 66 23:00, closed day 67 01:00   14.5 h
//   3 P104 A  the file being recorded
inline std::vector<SimFile> standard_files() {
  return {
      {"P101", "A", "2024-03-05 07:00:00", "2024-03-05 08:30:00", 700},
      {"P102", "A", "2024-03-06 09:00:00", "2024-03-06 10:00:00", 1200},
      {"P103", "A", "2024-03-06 23:00:00", "2024-03-07 01:00:00", 400},
      {"P104", "A", "2024-03-07 14:00:00", "2024-03-07 15:30:00", 300, true},
  };
}

// A TYPE-08 receiver with 1 KB blocks.
inline std::string model_json(const std::vector<SimFile>& files, const std::string& extra = "") {
  std::ostringstream j;
  j << "{\n  \"type\": 8,\n  \"time\": \"2024-03-07 15:30:00\",\n  \"memory_kb\": 1024,\n";
  j << "  \"setup\": {\"block_size_code\": 1},\n  \"delete_ms\": 50,\n";
  if (!extra.empty()) j << "  " << extra << ",\n";
  j << "  \"files\": [";
  for (size_t i = 0; i < files.size(); ++i) {
    const SimFile& f = files[i];
    j << (i ? ",\n" : "\n") << "    {\"site\": \"" << f.site << "\", \"session\": \"" << f.session
      << "\", \"type\": 1, \"open\": \"" << f.open << "\", \"close\": \"" << f.close
      << "\", \"size_words\": " << f.words << ", \"seed\": " << (f.seed ? f.seed : (i + 1) * 31);
    if (f.active) j << ", \"active\": true";
    if (!f.extra.empty()) j << ", " << f.extra;
    j << "}";
  }
  j << "\n  ]\n}\n";
  return j.str();
}

struct Phone {
  std::string name, number;
  int32_t baud = 19200;
};

// What the program home holds before the run.
struct Settings {
  int port = 1;           // active port (COM2)
  int32_t baud = 19200;   // its rate
  std::vector<Phone> phones{};  // entries 2, 3, ... after the default entry
  int16_t dial_attempts = 3;
  int16_t redial_pause_s = 0;
  int16_t dial_wait_s = 5;
  uint16_t max_consecutive_errors = 30;
  char hang_up_dtr = 'N';  // 'Y': hang up by dropping DTR
};

inline void seed(const std::string& home, const Settings& s) {
  seed_settings(home, [&s](rx::TransferState& xfer, rx::CommParams& cp, rx::ModemSetup& modem) {
    cp.active_port = uint8_t(s.port);
    cp.baud[size_t(s.port)] = s.baud;
    rx::ModemParams& mp = modem.params;
    mp.turnaround_ms = 0;
    mp.pause_ms = 40;
    mp.hang_up_dtr = s.hang_up_dtr;
    mp.dial_attempts = s.dial_attempts;
    mp.redial_pause_s = s.redial_pause_s;
    mp.dial_wait_s = s.dial_wait_s;
    xfer.params.max_consecutive_errors = s.max_consecutive_errors;
  });

  rx::PhoneList list;
  rx::phone_list_add_default(list);
  for (const Phone& p : s.phones)
    rx::phone_entry_new(list, p.name, p.number, p.baud, 'N', 8, 1, 'F', std::prev(list.end()));
  std::ofstream(home + "/PHONENUM.LST", std::ios::binary) << rx::phone_list_format(list);
}

// The simulator options of a modem site with short guard and dial times.
// The modem is reached over TCP, as through a serial device server: a
// pseudo-terminal has no carrier line, and over a modem link a transfer
// ends when the carrier does.
inline std::vector<std::string> modem_args(std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"--modem", "--tcp", "0", "--guard-ms", "60", "--dial-delay-ms", "50"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

struct RunResult {
  int status = -1;
  std::string out, err;
  double seconds = 0;
};

inline double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Site {
 public:
  Site(const std::string& model, const std::vector<std::string>& sim_args, const Settings& s = {})
      : sim_(std::make_unique<Simulator>(model, sim_args)), settings_(s) {
    seed(home_.path(), s);
  }

  Simulator& sim() { return *sim_; }
  // Another receiver (or the same one with other faults) at the site, the
  // working directory and the program home as they are.
  void replace_simulator(const std::string& model, const std::vector<std::string>& sim_args) {
    sim_.reset();
    sim_ = std::make_unique<Simulator>(model, sim_args);
  }
  const std::string& work() const { return work_.path(); }
  std::string work_file(const std::string& name) const { return work_.file(name); }
  std::string home_file(const std::string& name) const { return home_.file(name); }

  // The environment of a run: the active port on the simulator.
  std::map<std::string, std::string> env() const {
    return {{settings_.port == 1 ? "RXLINK_COM2" : "RXLINK_COM1", sim_->link()},
            {settings_.port == 1 ? "RXLINK_COM1" : "RXLINK_COM2", "/dev/rxlink-test-none"},
            {"RXLINK_HOME", home_.path()},
            {"RXLINK_CONSOLE", "headless"}};
  }

  // A run in the site's working directory, or in cwd when one is given
  // (another working directory, its own summary file).
  std::unique_ptr<Child> start(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extra_env = {},
                               const std::string& cwd = "") const {
    std::vector<std::string> argv = {rxlink_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> e = env();
    for (const auto& [k, v] : extra_env) e[k] = v;
    return std::make_unique<Child>(argv, e, cwd.empty() ? work_.path() : cwd);
  }

  RunResult run(const std::vector<std::string>& args, int timeout_ms = 90000,
                const std::map<std::string, std::string>& extra_env = {}, const std::string& cwd = "") const {
    const double t0 = now_s();
    auto c = start(args, extra_env, cwd);
    RunResult r;
    r.status = c->wait(timeout_ms);
    r.seconds = now_s() - t0;
    r.out = c->out();
    r.err = c->err();
    return r;
  }

  std::string summary() const { return slurp_file(work_.file("rxlink.SUM")); }
  std::string config() const { return slurp_file(home_.file("rxlink.CNF")); }

  // Waits (bounded) for the simulator to have logged n events of a kind.
  bool wait_events(const std::string& event, size_t n, int timeout_ms) {
    return sim_->wait_events(event, n, timeout_ms);
  }

 private:
  std::unique_ptr<Simulator> sim_;
  Settings settings_;
  TempDir home_, work_;
};

// The summary with what changes from run to run masked: the date and time
// of each header and the transfer time of each download line.
inline std::string masked_summary(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  static const std::vector<std::string> kWords = {"NORMAL",           "COMPLETE",         "LOCALLY ABORTED",
                                                  "REMOTELY ABORTED", "ABORTED BY ERROR", "CANCELED LOCALLY",
                                                  "ERRORS, RESTART",  "UNKNOWN"};
  while (std::getline(in, line)) {
    const size_t h = line.find("SUMMARY: ");
    if (h != std::string::npos && line.size() == h + 9 + 24) {
      line = line.substr(0, h + 9) + "Www Mmm dd hh:mm:ss yyyy";
    } else if (!line.empty() && line[0] >= '1' && line[0] <= '9') {
      for (const std::string& w : kWords) {
        if (line.size() > w.size() + 9 && line.ends_with(" " + w)) {
          line.replace(line.size() - w.size() - 9, 8, "hh:mm:ss");
          break;
        }
      }
    }
    out += line + "\n";
  }
  if (!text.empty() && text.back() != '\n') out.pop_back();
  return out;
}

// Compares with a golden file under tests/golden/; RXLINK_UPDATE_GOLDEN=1
// rewrites it instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(source_dir()) + "/tests/golden/" + name;
  if (std::getenv("RXLINK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, slurp_file(path)) << "golden file " << path;
}

// A downloaded file against the simulator: the 8170-byte header carries
// the file's directory entry (start address 4010, the rest as the receiver
// sent it) and the data is the simulator's own dump of the entry. session,
// when given, is the session letter the header must carry in place of the
// receiver's (one that could not stand in a name).
inline void expect_download(Simulator& sim, const std::string& path, int entry, char session = 0) {
  SCOPED_TRACE(path);
  const std::string got = slurp_file(path);
  const std::string data = sim.dump_file(entry);
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(got.size(), 8170 + data.size());
  EXPECT_TRUE(got.compare(8170, std::string::npos, data) == 0) << "data differs";
  std::ostringstream req;
  req << "BLK," << std::hex << std::uppercase << (10 + 40 * entry) << ",50";
  std::string dir = sim.dump_request(req.str());
  ASSERT_EQ(dir.size(), 80u);
  dir[0] = 0, dir[1] = 0, dir[2] = 0x0F, dir[3] = char(0xAA);  // 4010, most significant byte first
  if (session) dir[24] = session;
  EXPECT_EQ(got.substr(170, 80), dir) << "directory entry differs";
  EXPECT_EQ(got.substr(150, 20), std::string(19, '\0') + '\1');
  EXPECT_EQ(got.substr(250, 7920), std::string(7920, '\0'));
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The configuration file's 32-bit little-endian value at an offset.
inline int32_t config_i32(const std::string& bytes, size_t off) {
  if (off + 4 > bytes.size()) return -1;
  return int32_t(uint32_t(uint8_t(bytes[off])) | uint32_t(uint8_t(bytes[off + 1])) << 8 |
                 uint32_t(uint8_t(bytes[off + 2])) << 16 | uint32_t(uint8_t(bytes[off + 3])) << 24);
}

}  // namespace rxtest::autorun
