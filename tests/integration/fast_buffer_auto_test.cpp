// Unattended ring downloads of the real binary, headless as cron runs it,
// against rxlink-sim on a direct line and through its modem: -cf and -cp,
// the file and its bytes, the summary block, the refused requests and the
// exit status, and the window a following selective deletion takes from
// the ring. What the ring download must hold is asked of the simulator
// (--dump-request).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_file.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "modem/phone_list.h"
#include "serial/port_setup.h"
#include "support/testkit.h"
#include "terminal/term_options.h"
#include "transfer/transfer_params.h"
#include "ui/attrs.h"

namespace {

using rxtest::slurp_file;

using rxtest::Child;
using rxtest::TempDir;

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A TYPE-08 with 1 KB blocks, 1024 KB of memory, two closed files (opened
// on days 66 and 67 of 2024) and the active one, and a ring of 1800
// one-second records from day 67 15:00:00.
std::string model() {
  return R"({
  "type": 8, "time": "2024-03-07 15:30:00", "memory_kb": 1024,
  "setup": {"block_size_code": 1}, "delete_ms": 50,
  "project": {"site": "P307"},
  "fast_buffer": {"oldest": "2024-03-07 15:00:00", "records": 1800, "record_words": 24, "interval_s": 1.0,
                  "stop_delay_s": 5.0, "buffer_mb": 1, "power_failures": 0, "seed": 9},
  "files": [
    {"site": "P101", "session": "A", "type": 1, "open": "2024-03-06 07:00:00", "close": "2024-03-06 08:00:00", "size_words": 300},
    {"site": "P102", "session": "A", "type": 1, "open": "2024-03-07 07:00:00", "close": "2024-03-07 08:00:00", "size_words": 300},
    {"site": "P103", "session": "A", "type": 1, "open": "2024-03-07 14:00:00", "close": "2024-03-07 15:30:00", "size_words": 100, "active": true}
  ]
})";
}

// The simulated receiver. A direct line is a pseudo-terminal; a modem site
// is reached over TCP, whose carrier is up while the connection is (a
// pseudo-terminal has no carrier line to watch).
class Sim : public rxtest::Simulator {
 public:
  explicit Sim(bool modem)
      : Simulator(model(), modem ? std::vector<std::string>{"--tcp", "0", "--modem", "--guard-ms", "60",
                                                             "--dial-delay-ms", "50"}
                                 : std::vector<std::string>{}) {}
};

// A program home whose settings keep the waits short: COM1 at 19200, no
// modem turnaround, short modem pauses, hang-up by the escape string (a
// pseudo-terminal has no DTR), one dial attempt. Entry 2 is the ring site.
void seed(const std::string& home) {
  rxtest::seed_settings(home, [](rx::TransferState&, rx::CommParams& cp, rx::ModemSetup& modem) {
    cp.active_port = 0;
    cp.baud[0] = 19200;
    modem.params.turnaround_ms = 0;
    modem.params.pause_ms = 40;
    modem.params.hang_up_dtr = 'N';
    modem.params.dial_attempts = 1;
    modem.params.redial_pause_s = 0;
    modem.params.dial_wait_s = 5;
  });
  rx::PhoneList list;
  rx::phone_list_add_default(list);
  rx::phone_entry_new(list, "Ring site", "555-0199", 19200, 'N', 8, 1, 'F', std::prev(list.end()));
  std::ofstream(home + "/PHONENUM.LST", std::ios::binary) << rx::phone_list_format(list);
}

struct RunResult {
  int status = -1;
  std::string err, summary, ring;
};

RunResult run_rxlink(Sim& sim, const std::vector<std::string>& args) {
  TempDir home, work;
  seed(home.path());
  std::vector<std::string> argv = {rxtest::rxlink_bin()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c(argv,
          {{"RXLINK_COM1", sim.link()},
           {"RXLINK_COM2", "/dev/rxlink-test-none"},
           {"RXLINK_HOME", home.path()},
           {"RXLINK_CONSOLE", "headless"}},
          work.path());
  RunResult r;
  r.status = c.wait(90000);
  r.err = c.err();
  r.summary = slurp_file(work.file("rxlink.SUM"));
  r.ring = slurp_file(work.file("RP307_24.067"));
  return r;
}

// Whether the text is a date as the summary writes it,
// "Www Mmm dd hh:mm:ss yyyy" (the day of the month with a leading blank).
bool is_summary_date(std::string_view t) {
  constexpr std::string_view kForm = "Aaa Aaa _9 99:99:99 9999";
  if (t.size() != kForm.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i], f = kForm[i];
    const bool digit = c >= '0' && c <= '9';
    const bool ok = f == '9'   ? digit
                    : f == '_' ? digit || c == ' '
                    : f == 'A' ? c >= 'A' && c <= 'Z'
                    : f == 'a' ? c >= 'a' && c <= 'z'
                               : c == f;
    if (!ok) return false;
  }
  return true;
}

// The summary with the local dates masked.
std::string masked(std::string s) {
  constexpr std::string_view kHead = "SUMMARY: ";
  for (size_t at = s.find(kHead); at != std::string::npos; at = s.find(kHead, at + 1)) {
    const size_t date = at + kHead.size();
    if (is_summary_date(std::string_view(s).substr(date, 24))) s.replace(date, 24, "<date>");
  }
  return s;
}

constexpr const char* kHeadings =
    "\n      FILE       SIZE    DATA       START          END"
    "\n      NAME      (Bytes)  TYPE SES DAY/TIME(GMT) DAY/TIME(GMT)  DNLD TIME  STATUS\n";
constexpr const char* kRingHead =
    "\n ----------------------------------------"
    "\n  RECEIVER FAST BUFFER-DOWNLOAD SUMMARY: <date>\n"
    "\n      FILE      SIZE    DATA  NUMBER     END"
    "\n      NAME     (Bytes)  TYPE  RECORDS  DAY/TIME(GMT)  STATUS\n";

// The memory descriptor at the head of the file, field by field from the
// receiver's model: name, identification after its first comma, memory
// size in bytes (little-endian).
void expect_descriptor(const std::string& file) {
  ASSERT_GE(file.size(), 150u);
  EXPECT_EQ(file.substr(0, 8), std::string("TYPE-08\0", 8));
  EXPECT_EQ(file.substr(20, 15), std::string("10,3.62,A,1.27\0", 15));
  EXPECT_EQ(file[40], 1);
  EXPECT_EQ(file.substr(42, 4), std::string("\x00\x00\x10\x00", 4));  // 1024 KB
}

TEST(FastBufferAuto, WholeAndPartialRingDirectAndByModem) {
  struct Case {
    const char* name;
    bool modem;
    std::vector<std::string> args;
    const char* request;
    const char* site;
    const char* end;
  };
  const Case cases[] = {
      {"-cf direct", false, {"-cf", "0"}, "RIN,00010,F,00000,0000000,00000,0000000", "DIRECT CONNECT",
       "067/15:29:59"},
      {"-cf by modem every 10 s", true, {"-cf", "2", "10"}, "RIN,00100,F,00000,0000000,00000,0000000", "Ring site",
       "067/15:29:50"},
      {"-cp direct every 5 s", false, {"-cp", "0", "67/15:10", "67/15:20", "5"},
       "RIN,00050,P,02304,4002000,02304,4008000", "DIRECT CONNECT", "067/15:20:00"},
      {"-cp by modem", true, {"-cp", "2", "67/15:00", "67/15:29"}, "RIN,00010,P,02304,3996000,02304,4013400",
       "Ring site", "067/15:29:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.modem);
    ASSERT_TRUE(sim.ready());
    const std::string ring = sim.dump_request(c.request);
    ASSERT_GT(ring.size(), 4238u);
    const RunResult r = run_rxlink(sim, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Every frame is kept: the size from the first block only estimates
    // the ring's length, so the last frame is not cut.
    const size_t blocks = (ring.size() + 1023) / 1024;
    const std::string frames = ring + std::string(blocks * 1024 - ring.size(), '\0');
    EXPECT_EQ(r.ring.size(), 150 + frames.size());
    expect_descriptor(r.ring);
    EXPECT_TRUE(r.ring.size() > 150 && r.ring.substr(150) == frames);
    const std::string bytes = std::to_string(frames.size());
    const std::string line = " RP307_24.067   " + bytes + std::string(11 - bytes.size(), ' ') + "3     " +
                             std::to_string(blocks) + "    " + c.end + "  COMPLETE\n";
    EXPECT_EQ(masked(r.summary), "\n\n  MENU-DOWNLOAD SUMMARY: <date>\n   SITE: " + std::string(c.site) + "\n" +
                                     kHeadings + kRingHead + line + std::string(77, '-') + "\n\n")
        << r.summary;
    EXPECT_EQ(count_of(sim.log(), "\"event\":\"ring_request\""), 1);
  }
}

TEST(FastBufferAuto, RefusedRequestsSayWhyAndEndWithStatus3) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"interval not a multiple", {"-cf", "0", "2.5"}, "Invalid Interval Entry"},
      {"interval out of range", {"-cf", "0", "1000"}, "Invalid Interval Entry"},
      {"window before the data", {"-cp", "0", "67/14:00", "67/15:20"}, "Partial download time out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(false);
    ASSERT_TRUE(sim.ready());
    const RunResult r = run_rxlink(sim, c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.ring, "");
    EXPECT_EQ(count_of(sim.log(), "\"event\":\"ring_request\""), 0);
    EXPECT_EQ(masked(r.summary), "\n\n  MENU-DOWNLOAD SUMMARY: <date>\n   SITE: DIRECT CONNECT\n" +
                                     std::string(kHeadings) + std::string(77, '-') + "\n\n");
  }
}

TEST(FastBufferAuto, FollowingSelectiveDeletionTakesTheRingsDays) {
  // The -ds window (2024 days 1 and 2) is replaced by the ring's day 67:
  // the closed file opened on day 67 is deleted, the one of day 66 stays,
  // and the active file is never deleted.
  Sim sim(false);
  ASSERT_TRUE(sim.ready());
  const RunResult r = run_rxlink(sim, {"-ds", "0", "24/1", "24/2", "-cf", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = sim.log();
  EXPECT_EQ(count_of(log, "\"event\":\"deletion\""), 1) << log;
  EXPECT_NE(log.find("\"site\":\"P102\""), std::string::npos) << log;
  EXPECT_NE(r.summary.find("Files deleted from remote system:\n       RP102A24.067\n"), std::string::npos)
      << r.summary;
  EXPECT_EQ(count_of(log, "\"event\":\"ring_request\""), 1);
}

}  // namespace
