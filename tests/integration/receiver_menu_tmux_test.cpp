// The receiver menu of the real program in tmux at 80x25 against
// rxlink-sim: the status screen (every value in its place, the query
// cadence of its screens, the warning for a screen that does not answer
// and the recovery), the files screen (paging, tags, F6 with a file that
// does not arrive, F1) and the help, which lists only keys that work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "integration/auto_fixture.h"
#include "support/rxlink_tmux.h"
#include "support/sim_receiver.h"
#include "support/testkit.h"
#include "transfer/transfer_sim.h"

namespace {

using rxtest::RxlinkOnSim;

struct Query {
  double t;
  int screen;
};

std::vector<Query> screen_queries(const rxtest::Simulator& sim) {
  std::vector<Query> out;
  for (const std::string& l : sim.events("screen")) {
    const size_t at = l.find("\"t\":");
    const double t = at == std::string::npos ? -1 : std::strtod(l.c_str() + at + 4, nullptr);
    out.push_back({t, int(rxtest::json_number(l, "screen"))});
  }
  return out;
}

// The times between the queries of one screen.
std::vector<double> intervals(const std::vector<Query>& qs, int screen) {
  std::vector<double> out;
  double last = -1;
  for (const Query& q : qs) {
    if (q.screen != screen) continue;
    if (last >= 0) out.push_back(q.t - last);
    last = q.t;
  }
  return out;
}

TEST(ReceiverMenuTmux, StatusScreenShowsTheReceiverAndReadsItsScreensOnTheirPeriods) {
  // The demo receiver on a 19200 baud line; screen 8 is not answered the
  // first three times it is asked.
  RxlinkOnSim rx("", {"--baud", "19200", "--screen-fault", "silent,8,3"});
  ASSERT_TRUE(rx.ready()) << rx.screen();

  // The help lists the receiver keys that lead somewhere, and only those.
  rx.keys("M-h");
  ASSERT_TRUE(rx.shows("View Receiver Status ... ALT-S")) << rx.screen();
  EXPECT_TRUE(rx.shows("File Processing ...      ALT-F"));
  for (const char* key : {"Receiver Parameter Set   ALT-E", "Receiver Session Prog.   ALT-P",
                          "RTCM Setting & Display   ALT-R"})
    EXPECT_TRUE(rx.shows(key)) << key;
  rx.keys("Escape");
  ASSERT_TRUE(rx.at_terminal("View Receiver Status"));

  rx.keys("M-s");
  ASSERT_TRUE(rx.shows("RECEIVER STATUS.", 10000)) << rx.screen();
  ASSERT_TRUE(rx.shows("LAT: N  46 57 3.8973600")) << rx.screen();
  // Screen 8 has not answered yet: its texts are not there.
  EXPECT_NE(rx.row(8).find("OPT:       N/A"), std::string::npos) << rx.row(8);
  const std::vector<std::pair<int, std::string>> rows = {
      {4, "   PRN       2   5   7  13  15  18  20  24  29  30"},
      {6, "   L1C S/N 048 046 040 047 044 SNF 049 038 045 042"},
      {7, "   L1P S/N 041 039 SNF 040 036     042 030 038"},
      {10, "   CNT L1C  99  99  35  99  80      99  12  99  54"},
      {12, "   ELV      62  41  18  55  33      71  08  25  12"},
      {13, "   AZM     045 112 201 300 250     088 160 020 330          Baud Rate:   19200"},
      {14, "   URA      02  02  04  02  03      01  06  03  05          Comm. Port: A"},
      {16, "                                                            AUTO SWITCH MODE"},
      {20, "      LAT: N  46 57  3.895            LAT: N  46 57 3.8973600    PDOP: 018"},
      {21, "      LON: E   7 26 19.075            LON: E   7 26 19.076640    HDOP: 009"},
      {22, "      ALT:        560.41              ALT:         560.4700      VDOP: 015"},
      {23, "                                      SVS:  8   Count: 99999     TDOP: 008"},
  };
  ASSERT_TRUE(rx.shows("Comm. Port: A", 15000)) << rx.screen();
  for (const auto& [r, text] : rows) EXPECT_EQ(rx.row(r).substr(0, text.size()), text) << "row " << r;
  EXPECT_NE(rx.row(2).find("Station Name:P307             GMT: 067-15:"), std::string::npos) << rx.row(2);
  // The receiver's time runs on.
  const std::string time_before = rx.row(2).substr(65, 12);
  EXPECT_TRUE(rxtest::eventually([&] { return rx.row(2).substr(65, 12) != time_before; }, 5000)) << rx.row(2);

  // The third failure of screen 8 (after 60 s) warns with its digit; the
  // fourth query, 30 s later, is answered and the receiver's texts appear.
  ASSERT_TRUE(rx.shows("WARNING: 3 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  8", 80000)) << rx.screen();
  EXPECT_TRUE(rx.gone("WARNING: 3 CONSECUTIVE"));
  EXPECT_NE(rx.row(8).find("OPT:       N/A"), std::string::npos) << rx.row(8);
  ASSERT_TRUE(rx.shows("OPT:       D       L", 40000)) << rx.screen();
  EXPECT_NE(rx.row(4).find("Recv Type: TYPE-08"), std::string::npos) << rx.row(4);
  EXPECT_NE(rx.row(10).find("Num Files:    12"), std::string::npos) << rx.row(10);
  rx.keys("F10");
  ASSERT_TRUE(rx.at_terminal("RECEIVER STATUS."));

  // The cadence: 0 (asked as 1) and 2 on every pass, 4 and 9 every 10 s,
  // 8 every 30 s, in the cycle's order. A period starts when its query
  // ended: an unanswered screen 8 (the reply reader waits about two
  // seconds for it) and its warning lengthen the periods they fall in.
  const std::vector<Query> qs = screen_queries(rx.sim());
  ASSERT_GT(qs.size(), 100u);
  EXPECT_GE(qs.back().t - qs.front().t, 90.0);
  // Never early; late only by what a busy machine (a sanitizer build beside
  // other tests) adds to a pass.
  for (int s : {4, 9})
    for (double d : intervals(qs, s)) EXPECT_TRUE(d > 9.8 && d < 16.0) << "screen " << s << ": " << d;
  const std::vector<double> eight = intervals(qs, 8);
  EXPECT_EQ(eight.size(), 3u);
  for (double d : eight) EXPECT_TRUE(d > 29.8 && d < 36.0) << "screen 8: " << d;
  // Between two readings of screen 4, the live screens many times over.
  int live = 0;
  for (const Query& q : qs) live += (q.screen == 1 || q.screen == 2) && q.t < qs.front().t + 10;
  EXPECT_GT(live, 20);
  static constexpr int kCycle[] = {1, 2, 4, 8, 9};
  auto place = [](int s) { return int(std::find(std::begin(kCycle), std::end(kCycle), s) - std::begin(kCycle)); };
  for (size_t i = 1; i < qs.size(); ++i) {
    const int a = place(qs[i - 1].screen), b = place(qs[i].screen);
    // Forward in the cycle, or round to its start; 2 always follows 1.
    EXPECT_TRUE(b > a || b == 0) << i;
    if (b == 1) {
      EXPECT_EQ(a, 0) << i;
    }
    if (b == 0 && i > 1) {
      EXPECT_GE(a, 1) << i;
    }
  }
}

TEST(ReceiverMenuTmux, StatusScreenOnALineThatAnswersAtOnceRefreshesAsOftenAsOneCanRead) {
  // An unpaced line: the receiver answers as soon as it is asked. The
  // screen still passes over its screens about ten times a second, not as
  // often as the receiver could answer, and its values keep coming.
  RxlinkOnSim rx("", {});
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-s");
  ASSERT_TRUE(rx.shows("RECEIVER STATUS.", 10000)) << rx.screen();
  ASSERT_TRUE(rx.shows("Comm. Port: A", 15000)) << rx.screen();
  // Three seconds by the simulator's log, from its latest query on.
  auto live_times = [&] {
    std::vector<double> out;
    for (const Query& q : screen_queries(rx.sim()))
      if (q.screen == 1) out.push_back(q.t);
    return out;
  };
  const std::vector<double> first = live_times();
  ASSERT_FALSE(first.empty());
  const double t0 = first.back();
  const std::string time_before = rx.row(2).substr(65, 12);
  ASSERT_TRUE(rxtest::eventually([&] { return live_times().back() >= t0 + 3.0; }, 10000));
  int passes = 0;
  for (double t : live_times()) passes += t >= t0 && t < t0 + 3.0;
  // Ten passes a second at most, with room for a late wake-up (unpaced it
  // used to be thousands); and they still come.
  EXPECT_LE(passes, 36) << "passes in 3 s";
  EXPECT_GE(passes, 3) << "passes in 3 s";
  // The receiver's time moves on the screen.
  EXPECT_TRUE(rxtest::eventually([&] { return rx.row(2).substr(65, 12) != time_before; }, 3000)) << rx.row(2);
  rx.keys("F10");
  ASSERT_TRUE(rx.at_terminal("RECEIVER STATUS."));
}

// 12 files; the second claims more memory than the receiver has, so every
// request for it is cancelled.
std::string twelve_files() {
  std::vector<rxtest::SimFile> v;
  for (int i = 0; i < 12; ++i)
    v.push_back(rxtest::SimFile{.site = "S" + std::to_string(100 + i), .words = uint32_t(300 + i), .active = i == 11});
  v[1].extra = "\"entry_size_words\": 5000000";
  return rxtest::model_json(8, 1, v, "\"almanac\": {\"time\": \"1999-03-07 17:04:00\", \"prns\": [6, 7, 9]}");
}

TEST(ReceiverMenuTmux, FilesScreenPagesTagsAndDownloadsThenDeletesWhatArrived) {
  RxlinkOnSim rx(twelve_files(), {});
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-f");
  ASSERT_TRUE(rx.shows("RECEIVER FILES", 10000)) << rx.screen();
  ASSERT_TRUE(rx.shows("Total Files:  12"));
  EXPECT_NE(rx.row(8).find(" 1       RS100A24.065    1      A     065/07:00:00    065/08:29:45       300"),
            std::string::npos)
      << rx.row(8);
  EXPECT_NE(rx.row(19).find("<PgDn>"), std::string::npos);
  rx.keys("PgDn");
  ASSERT_TRUE(rx.shows("RS111A24.065")) << rx.screen();
  EXPECT_EQ(rx.row(8).substr(0, 3), "  9");
  EXPECT_NE(rx.row(11).find("-- ACTIVE --"), std::string::npos) << rx.row(11);
  EXPECT_NE(rx.row(19).find("<PgUp>"), std::string::npos);
  rx.keys("PgUp");
  ASSERT_TRUE(rx.shows(" 1       RS100A24.065")) << rx.screen();

  // Files 1 to 3 tagged; F6: the second never arrives, so only the first
  // and the third are deleted (last first).
  for (int i = 0; i < 3; ++i) rx.keys("Enter");
  ASSERT_TRUE(rx.shows("  3   √   RS102A24.065")) << rx.screen();
  rx.keys("F6");
  ASSERT_TRUE(rx.shows("DELETE all selected files <Y>/<N>?", 90000)) << rx.screen();
  rx.text("y");
  ASSERT_TRUE(rx.at_terminal("RECEIVER FILES", 20000)) << rx.screen();
  const auto deletions = rx.sim().events("deletion");
  ASSERT_EQ(deletions.size(), 2u);
  EXPECT_EQ(rxtest::json_number(deletions[0], "index"), 2);
  EXPECT_EQ(rxtest::json_number(deletions[1], "index"), 0);
  EXPECT_EQ(rx.sim().events("deletion_done").size(), 2u);
  rxtest::autorun::expect_download(rx.sim(), rx.work_file("dl/RS100A24.065"), 0);
  rxtest::autorun::expect_download(rx.sim(), rx.work_file("dl/RS102A24.065"), 2);
  rxtest::autorun::expect_golden("menu_download_and_delete.sum",
                                 rxtest::autorun::masked_summary(rxtest::slurp_file(rx.work_file("rxlink.SUM"))));

  // The receiver now holds ten files; F1 saves its almanac.
  rx.keys("M-f");
  ASSERT_TRUE(rx.shows("Total Files:  10", 10000)) << rx.screen();
  rx.keys("F1");
  EXPECT_TRUE(rx.message("Almananc file downloaded.", 10000)) << rx.screen();
  EXPECT_TRUE(rxtest::slurp_file(rx.work_file("dl/ALM99.066")) == rx.sim().dump_almanac());
  rx.keys("Escape");
  EXPECT_TRUE(rx.at_terminal("RECEIVER FILES"));
}

}  // namespace

// The files screen shows the name a download will use: with another file
// already at a file's name in the download directory, the screen and the
// download both take the next session letter, and the other file stays.
// "Transfer Complete" comes once the window shows 100 %.
TEST(ReceiverMenuTmux, FilesScreenShowsTheNameTheDownloadWillUse) {
  std::vector<rxtest::SimFile> v;
  for (int i = 0; i < 2; ++i) v.push_back(rxtest::SimFile{.site = "S" + std::to_string(100 + i), .words = 300});
  RxlinkOnSim rx(rxtest::model_json(8, 1, v), {});
  const std::string other = "another receiver's file\n";
  rxtest::spit_file(rx.work_file("dl/RS100A24.065"), other);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-f");
  ASSERT_TRUE(rx.shows("RECEIVER FILES", 10000)) << rx.screen();
  EXPECT_TRUE(rx.row_has(8, " 1       RS100B24.065")) << rx.screen();
  EXPECT_TRUE(rx.row_has(9, " 2       RS101A24.065")) << rx.screen();
  rx.keys("Enter");
  ASSERT_TRUE(rx.shows("  1   √   RS100B24.065")) << rx.screen();
  rx.keys("F10");
  // The outcome comes over a window that shows the whole file.
  ASSERT_TRUE(rx.shows("Transfer Complete", 30000)) << rx.screen();
  EXPECT_NE(rx.screen().find("Completed: 100%"), std::string::npos) << rx.screen();
  ASSERT_TRUE(rx.at_terminal("RECEIVER FILES", 30000)) << rx.screen();
  rxtest::autorun::expect_download(rx.sim(), rx.work_file("dl/RS100B24.065"), 0, 'B');
  EXPECT_EQ(rxtest::slurp_file(rx.work_file("dl/RS100A24.065")), other);
}
