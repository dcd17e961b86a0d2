// The fast buffer screen of the real program in tmux at 80x25 against
// rxlink-sim, reached as an operator reaches it: Alt-F opens the files
// screen, F8 the fast buffer screen. The one-second refresh, the field
// checks with their messages, F10 with a window outside the data and F10
// downloading the ring, F5 with the ring-size question.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/rxlink_tmux.h"
#include "support/testkit.h"

namespace {

constexpr int kMessageMs = 700;  // how long a message box stays up

std::string ring_model(const std::string& ring) {
  return R"({"type": 8, "time": "2024-03-07 15:30:00", "memory_kb": 1000, "setup": {"block_size_code": 1},
  "project": {"site": "P307"}, "fast_buffer": {)" +
         ring + R"(},
  "files": [{"site": "P101", "session": "A", "type": 1, "open": "2024-03-07 14:00:00", "close": "2024-03-07 15:30:00",
             "size_words": 100, "active": true}]})";
}

// rxlink on the simulator with the fast buffer screen open.
class Session : public rxtest::RxlinkOnSim {
 public:
  explicit Session(const std::string& model) : RxlinkOnSim(model, {}, kMessageMs) {
    EXPECT_TRUE(ready()) << screen();
    keys("M-f");
    EXPECT_TRUE(shows("RECEIVER FILES", 10000)) << screen();
    keys("F8");
  }
  std::string log() const { return const_cast<Session*>(this)->sim().log(); }
  int settings() const {
    const std::string l = log();
    int k = 0;
    for (size_t at = l.find("\"event\":\"setting\""); at != std::string::npos; at = l.find("\"event\":\"setting\"", at + 1))
      ++k;
    return k;
  }
  bool left() { return at_terminal("RECEIVER FAST BUFFER INFO DISPLAY"); }
};

constexpr const char* kFullRing =
    R"("oldest": "2024-03-07 15:00:00", "records": 1800, "record_words": 24, "interval_s": 1.0,
    "stop_delay_s": 5.0, "buffer_mb": 1, "power_failures": 0, "seed": 9)";

TEST(FastBufferTmux, FieldChecksWindowAndTheRingSizeQuestion) {
  Session s(ring_model(kFullRing));
  ASSERT_TRUE(s.shows("RECEIVER FAST BUFFER INFO DISPLAY", 15000)) << s.screen();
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
  s.retype("3");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Entry. EXMEM size: 2(MB)"));
  s.retype("2");
  s.keys("Tab");
  // Recording interval: 0.4 refused, 2.3 taken as 2.5.
  s.retype("0.4");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Interval Entry"));
  s.retype("2.3");
  s.keys("Tab");
  EXPECT_TRUE(s.shows("Recording Interval(Sec):   2.5"));
  // Stop delay.
  s.retype("0.4");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Entry for Trigger delay"));
  s.retype("9");
  s.keys("Tab");
  // Download interval: not a whole number of seconds, then 5.
  s.retype("2.5");
  s.keys("Tab");
  EXPECT_TRUE(s.message("Invalid Interval Entry"));
  s.retype("5");
  s.keys("Tab");
  // File name: upper case, nothing a path could use.
  s.retype("ab/c");
  s.keys("Tab");
  EXPECT_TRUE(s.shows("File Name: AB_C "));
  // Partial download, and a start on day 1, long before the data.
  s.text("q");
  EXPECT_TRUE(s.message("Entry must be Y or N."));
  s.text("Y");
  s.retype("1");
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
  EXPECT_TRUE(s.left()) << s.screen();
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
  ASSERT_TRUE(s.shows("Not Available     067/15:", 15000)) << s.screen();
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
  EXPECT_TRUE(s.left()) << s.screen();
  EXPECT_EQ(s.log().find("ring_request"), std::string::npos);
}

TEST(FastBufferTmux, F10DownloadsTheRingIntoTheFileNamed) {
  Session s(ring_model(kFullRing));
  ASSERT_TRUE(s.shows("File Name: RP307_24.067", 15000)) << s.screen();
  s.keys("F10");
  EXPECT_TRUE(s.left()) << s.screen();
  EXPECT_EQ(s.sim().events("ring_request").size(), 1u);
  // The memory descriptor, then the ring as the receiver keeps it, in
  // whole 1 K frames: the size the first block gives only estimates the
  // ring's length, so the last frame is kept whole.
  const std::string ring = s.sim().dump_request("RIN,00010,F,00000,0000000,00000,0000000");
  ASSERT_FALSE(ring.empty());
  const std::string want = ring + std::string((1024 - ring.size() % 1024) % 1024, '\0');
  const std::string got = rxtest::slurp_file(s.work_file("RP307_24.067"));
  ASSERT_EQ(got.size(), 150 + want.size());
  EXPECT_TRUE(got.compare(150, std::string::npos, want) == 0) << "ring data differs";
}

}  // namespace
