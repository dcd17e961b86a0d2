// The fast buffer screen in tmux at 80x25 against rxlink-sim: the
// one-second refresh, the field checks with their messages, F10 with a
// window outside the data, F5 with the ring-size question.
//
// The terminal does not lead to the receiver screens yet, so the screen
// runs in a small host: this test program itself, started inside tmux
// with RXTEST_FAST_BUFFER_HOST set, opens COM1 on the simulator,
// identifies the receiver and runs the screen on the real terminal
// console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/program.h"
#include "modem/modem.h"
#include "platform/console.h"
#include "protocol/command.h"
#include "protocol/screen_group.h"
#include "screens/fast_buffer_screen.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/testkit.h"
#include "transfer/fast_buffer.h"
#include "ui/attrs.h"

namespace {

using rxtest::Child;
using rxtest::TempDir;
using rxtest::Tmux;

constexpr const char* kHostVariable = "RXTEST_FAST_BUFFER_HOST";
constexpr int kMessageMs = 700;  // how long the host shows a message box

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The host: runs only inside the tmux test.
TEST(FastBufferTmuxHost, Run) {
  const char* result = std::getenv(kHostVariable);
  if (!result) GTEST_SKIP() << "the screen host of the tmux test";
  rx::split_program_path("rxlink");
  rx::console_init();
  rx::attrs_reset();
  for (int n = 1; n <= rx::kAttrSetCount; ++n) rx::screen_attrs(n).error_delay = kMessageMs;
  rx::modem_params() = rx::default_modem_params();
  rx::link_turnaround_ms() = 0;
  rx::comm_params() = rx::CommParams{};
  rx::comm_params().active_port = 0;
  rx::comm_params().baud[0] = 19200;
  ASSERT_TRUE(rx::com_open(0));
  rx::com_set_line(0, 19200, 8, 1, 0);
  rx::receiver_type() = int16_t(rx::query_receiver_type(0));
  ASSERT_GT(rx::receiver_type(), 0);
  ASSERT_EQ(rx::fetch_screen_group(rx::screen_attrs(rx::kAttrFiles), 0, rx::kGroupFiles), 1);
  const int shown = rx::fast_buffer_screen(0);
  const rx::FastBufferValues& v = rx::fast_buffer_values();
  std::ofstream(result) << "screen " << shown << " buffer " << v.buffer_mb << "\n";
  rx::com_close(0);
  rx::console_restore();
}

std::string ring_model(const std::string& ring) {
  return R"({"type": 8, "time": "2024-03-07 15:30:00", "memory_kb": 1000, "setup": {"block_size_code": 1},
  "project": {"site": "P307"}, "fast_buffer": {)" +
         ring + R"(},
  "files": [{"site": "P101", "session": "A", "type": 1, "open": "2024-03-07 14:00:00", "close": "2024-03-07 15:30:00",
             "size_words": 100, "active": true}]})";
}

// The simulator on a pseudo-terminal and the host in tmux on it.
class Session {
 public:
  explicit Session(const std::string& model) {
    std::ofstream(dir_.file("model.json")) << model;
    sim_ = std::make_unique<Child>(
        std::vector<std::string>{rxtest::sim_bin(), "--model", dir_.file("model.json"), "--link", dir_.file("tty"),
                                 "--ready-file", dir_.file("ready"), "--log", dir_.file("log"), "--max-seconds",
                                 "120", "--exit-after-idle", "60"},
        std::map<std::string, std::string>{});
    for (int i = 0; i < 250 && slurp(dir_.file("ready")).empty(); ++i) rxtest::sleep_ms(20);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe(self, n > 0 ? size_t(n) : 0);
    tmux_ = std::make_unique<Tmux>("cd " + dir_.path() + " && " + exe + " --gtest_filter=FastBufferTmuxHost.Run",
                                   std::map<std::string, std::string>{{kHostVariable, dir_.file("result")},
                                                                      {"RXLINK_COM1", dir_.file("tty")}});
  }
  ~Session() {
    if (tmux_->alive()) tmux_->send_keys("Escape");
    tmux_->wait_exit(3000);
  }

  Tmux& tmux() { return *tmux_; }
  void keys(const std::string& k) { tmux_->send_keys(k); }
  void text(const std::string& t) { tmux_->send_keys(t, true); }
  // Clears the current field and types t.
  void type(const std::string& t) {
    keys("C-t");
    text(t);
  }
  bool shows(const std::string& t, int timeout_ms = 5000) { return tmux_->wait_for(t, timeout_ms); }
  // Waits until the text has left the screen.
  bool gone(const std::string& t, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (tmux_->screen_text().find(t) == std::string::npos) return true;
      rxtest::sleep_ms(30);
    }
    return false;
  }
  // A message box shows the text and goes again.
  bool message(const std::string& t) { return shows(t) && gone(t); }
  std::string row(int r) {
    const auto rows = tmux_->capture();
    return r >= 1 && size_t(r) <= rows.size() ? rows[size_t(r - 1)] : "";
  }
  std::string log() const { return slurp(dir_.file("log")); }
  int settings() const {
    const std::string l = log();
    int k = 0;
    for (size_t at = l.find("\"event\":\"setting\""); at != std::string::npos; at = l.find("\"event\":\"setting\"", at + 1))
      ++k;
    return k;
  }
  std::string result() const { return slurp(dir_.file("result")); }

 private:
  TempDir dir_;
  std::unique_ptr<Child> sim_;
  std::unique_ptr<Tmux> tmux_;
};

constexpr const char* kFullRing =
    R"("oldest": "2024-03-07 15:00:00", "records": 1800, "record_words": 24, "interval_s": 1.0,
    "stop_delay_s": 5.0, "buffer_mb": 1, "power_failures": 0, "seed": 9)";

TEST(FastBufferTmux, FieldChecksWindowAndTheRingSizeQuestion) {
  Session s(ring_model(kFullRing));
  ASSERT_TRUE(s.shows("RECEIVER FAST BUFFER INFO DISPLAY", 15000)) << s.tmux().screen_text();
  ASSERT_TRUE(s.shows("067/15:00:00      067/15:29:59"));
  EXPECT_NE(s.row(17).find("File Name: RP307_24.067"), std::string::npos) << s.row(17);

  // Reset Buffer: a letter other than Y or N, then Y; Enter on Y gives N
  // and goes down to the recording interval.
  s.text("x");
  EXPECT_TRUE(s.message("Entry must be Y or N."));
  s.text("Y");
  EXPECT_TRUE(s.shows("Reset Buffer: Y"));
  s.keys("BTab");
  s.keys("Enter");
  EXPECT_TRUE(s.shows("Reset Buffer: N"));
  s.keys("BTab");
  // Ring size: the limit of 1000 KB of memory is 2 MB.
  s.type("3");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Entry. EXMEM size: 2(MB)"));
  s.type("2");
  s.keys("Tab");
  // Recording interval: 0.4 refused, 2.3 taken as 2.5.
  s.type("0.4");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Interval Entry"));
  s.type("2.3");
  s.keys("Tab");
  EXPECT_TRUE(s.shows("Recording Interval(Sec):   2.5"));
  // Stop delay.
  s.type("0.4");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Entry for Trigger delay"));
  s.type("9");
  s.keys("Tab");
  // Download interval: not a whole number of seconds, then 5.
  s.type("2.5");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Interval Entry"));
  s.type("5");
  s.keys("Tab");
  // File name: upper case, nothing a path could use.
  s.type("ab/c");
  s.keys("Tab");
  EXPECT_TRUE(s.shows("File Name: AB_C "));
  // Partial download, and a start on day 1, long before the data.
  s.text("q");
  EXPECT_TRUE(s.message("Entry must be Y or N."));
  s.text("Y");
  s.type("1");
  s.keys("Tab");
  s.keys("F10");
  EXPECT_TRUE(s.message("Partial download time out of range"));
  EXPECT_NE(s.row(21).find("  0/ 0: 0: 0"), std::string::npos) << s.row(21);

  // F5 with a new ring size asks first: N sends nothing and keeps the size.
  s.keys("F5");
  ASSERT_TRUE(s.shows("Data will be erased when ring size change, continue [Y/N]?"));
  s.text("n");
  EXPECT_TRUE(s.gone("Data will be erased"));
  EXPECT_NE(s.row(12).find("Buffer Size(MB):   2"), std::string::npos) << s.row(12);
  EXPECT_EQ(s.settings(), 0);
  // Y sends and closes the screen.
  s.keys("F5");
  ASSERT_TRUE(s.shows("Data will be erased when ring size change, continue [Y/N]?"));
  s.text("y");
  EXPECT_TRUE(s.tmux().wait_exit(10000));
  EXPECT_EQ(s.result(), "screen 1 buffer 2\n");
  EXPECT_EQ(s.settings(), 1);
  const std::string log = s.log();
  EXPECT_NE(log.find("\"buffer_mb\":2"), std::string::npos) << log;
  EXPECT_NE(log.find("\"interval_s\":2.5"), std::string::npos) << log;
  EXPECT_NE(log.find("\"stop_delay_s\":9"), std::string::npos) << log;
  EXPECT_EQ(log.find("ring_request"), std::string::npos);
}

TEST(FastBufferTmux, OneSecondRefreshAndF5WithTheSizeUnchanged) {
  // An empty ring: the receiver reports its own time as the end, so the
  // end time moves on with every refresh.
  Session s(ring_model(R"("records": 0, "interval_s": 1.0, "stop_delay_s": 5.0, "buffer_mb": 1)"));
  ASSERT_TRUE(s.shows("Not Available     067/15:", 15000)) << s.tmux().screen_text();
  // The pane's rows are UTF-8 (the frame characters take three bytes): the
  // end time is found behind the start text.
  auto end_time = [&] {
    const std::string r = s.row(7);
    const size_t at = r.find("Not Available     ");
    return at == std::string::npos ? std::string() : r.substr(at + 18, 12);
  };
  const std::string first = end_time();
  std::vector<std::string> seen{first};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (std::chrono::steady_clock::now() < end && seen.size() < 3) {
    const std::string now = end_time();
    if (now != seen.back()) seen.push_back(now);
    rxtest::sleep_ms(100);
  }
  EXPECT_GE(seen.size(), 3u) << first << "\n" << s.tmux().screen_text();

  // Reset Y and F5: sent at once, Reset Buffer back to N.
  s.text("Y");
  EXPECT_TRUE(s.shows("Reset Buffer: Y"));
  s.keys("F5");
  EXPECT_TRUE(s.message("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"));
  EXPECT_TRUE(s.shows("Reset Buffer: N"));
  EXPECT_EQ(s.settings(), 1);
  EXPECT_NE(s.log().find("\"reset\":\"Y\""), std::string::npos);
  s.keys("Escape");
  EXPECT_TRUE(s.tmux().wait_exit(10000));
  EXPECT_EQ(s.result(), "screen 1 buffer 1\n");
}

}  // namespace
