// The receiver status screen: its pages (labels and rows by signal set,
// the options by receiver type, the PRN row's colours) on the screen
// model, and its loop against rxlink-sim in the process (every value in
// its place, the bad-reply warnings, the keys). Keys are queued before
// the screen runs: each turn of the loop takes one, and once they are used
// up the screen ends as Esc would, so a test decides how many queries run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_options.h"
#include "base/text.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "screens/receiver_menu.h"
#include "screens/status_screen.h"
#include "serial/link.h"
#include "support/console_state.h"
#include "support/sim_receiver.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/menu.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

std::string row(int r) { return screen().row_text(r); }
// Row r from column col (1-based), n characters.
std::string at(int r, int col, size_t n) { return row(r).substr(size_t(col - 1), n); }
std::string trimmed_row(int r) {
  std::string s = row(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Draws the pages for a set as the screen shows them after a rebuild.
void draw_pages(UiState& ui, Receiver& rcv, StatusPages& sp, int set) {
  build_status_pages(ui, rcv, sp, -1);  // any other set first, so this one is built afresh
  build_status_pages(ui, rcv, sp, set);
  window_draw(true, *sp.window);
  show_status_pages(rcv, sp);
}

class StatusPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rxtest::reset_console();
    console_force(ConsoleKind::kTerminal);
  }

  rx::UiState ui_;
  Receiver rcv_;
  StatusPages sp_;
};

TEST_F(StatusPagesTest, SignalRowsAndTheAngleRowsBySet) {
  struct Case {
    int set;
    std::vector<std::pair<int, std::string>> labels;  // row, label
    int elv_row;
  };
  const Case cases[] = {
      {0, {{6, "L1  S/N"}, {10, "CNT L1"}}, 11},
      {1, {{6, "L1  S/N"}, {10, "CNT L1"}}, 11},
      {2, {{6, "L1  S/N"}, {7, "L2C S/N"}, {10, "CNT L1"}, {11, "CNT L2C"}}, 12},
      {3, {{6, "L1C S/N"}, {7, "L1P S/N"}, {8, "L2P S/N"}, {10, "CNT L1C"}, {11, "CNT L1P"}, {12, "CNT L2P"}}, 13},
      {5, {{6, "L1C S/N"}, {7, "L1P S/N"}, {10, "CNT L1C"}, {11, "CNT L1P"}}, 12},
      {6, {{6, "L1C S/N"}, {7, "L2P S/N"}, {10, "CNT L1C"}, {11, "CNT L2P"}}, 12},
  };
  // Each signal of channel 1 and 12 has a value of its own.
  StatusText& st = rcv_.status;
  for (int c : {0, 11})
    for (int s = 0; s < 3; ++s) {
      set_text(st.snr[size_t(c)][size_t(s)], std::to_string(100 * (s + 1) + c));
      set_text(st.count[size_t(c)][size_t(s)], std::to_string(10 * (s + 1) + c % 10));
    }
  set_text(st.elevation[0], "45");
  set_text(st.health[11], "07");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    draw_pages(ui_, rcv_, sp_, c.set);
    // The channel table ends in column 59; the receiver's texts are right of it.
    for (int r = 6; r < c.elv_row; ++r) {
      std::string want;
      for (const auto& [lr, label] : c.labels)
        if (lr == r) want = label;
      if (want.empty())
        EXPECT_EQ(at(r, 1, 59), std::string(59, ' ')) << r;
      else
        EXPECT_EQ(at(r, 4, 7), (want + "       ").substr(0, 7)) << r;
    }
    EXPECT_EQ(at(c.elv_row, 4, 3), "ELV");
    EXPECT_EQ(at(c.elv_row + 1, 4, 3), "AZM");
    EXPECT_EQ(at(c.elv_row + 2, 4, 3), "URA");
    EXPECT_EQ(at(c.elv_row + 3, 4, 3), "HEL");
    EXPECT_EQ(at(c.elv_row, 13, 2), "45");
    EXPECT_EQ(at(c.elv_row + 3, 13 + 44, 2), "07");
  }
  // The rows show the signals the labels name: set 6 has the third signal
  // in its second row, set 3 all three in order.
  draw_pages(ui_, rcv_, sp_, 6);
  EXPECT_EQ(at(7, 12, 3), "300");
  EXPECT_EQ(at(11, 13, 2), "30");
  EXPECT_EQ(at(7, 12 + 44, 3), "311");
  draw_pages(ui_, rcv_, sp_, 3);
  EXPECT_EQ(at(6, 12, 3) + at(7, 12, 3) + at(8, 12, 3), "100200300");
  EXPECT_EQ(at(10, 13, 2) + at(11, 13, 2) + at(12, 13, 2), "102030");
  // From set 3 to set 1 the second and third rows go, and the angles move
  // up to rows 11-14.
  draw_pages(ui_, rcv_, sp_, 1);
  for (int r : {7, 8}) EXPECT_EQ(at(r, 1, 59), std::string(59, ' ')) << r;
  EXPECT_EQ(at(11, 4, 3) + at(12, 4, 3) + at(13, 4, 3) + at(14, 4, 3), "ELVAZMURAHEL");
}

TEST_F(StatusPagesTest, RebuiltOnlyWhenTheSetOrTheTypeChanges) {
  set_text(rcv_.status.options, "ABCDEFGHIJKL");
  rcv_.type = 3;
  build_status_pages(ui_, rcv_, sp_, -1);
  EXPECT_TRUE(build_status_pages(ui_, rcv_, sp_, 2));
  EXPECT_FALSE(build_status_pages(ui_, rcv_, sp_, 2));
  window_draw(true, *sp_.window);
  show_status_pages(rcv_, sp_);
  EXPECT_EQ(at(8, 67, 12), "ABCDEFGHIJKL");
  // A TYPE-08 shows nine option characters from column 72.
  rcv_.type = 8;
  EXPECT_TRUE(build_status_pages(ui_, rcv_, sp_, 2));
  EXPECT_FALSE(build_status_pages(ui_, rcv_, sp_, 2));
  window_draw(true, *sp_.window);
  show_status_pages(rcv_, sp_);
  EXPECT_EQ(at(8, 61, 20), "OPT:       ABCDEFGHI");
}

// The pages point into the texts of the receiver they were built for:
// another receiver, even with the same set and type, gets pages of its own,
// and they show its texts, not the first one's.
TEST_F(StatusPagesTest, AnotherReceiverGetsPagesOfItsOwn) {
  set_text(rcv_.status.model_name, "FIRST   ");
  rcv_.type = 3;
  build_status_pages(ui_, rcv_, sp_, -1);
  EXPECT_TRUE(build_status_pages(ui_, rcv_, sp_, 2));
  {
    Receiver other;
    other.type = 3;
    set_text(other.status.model_name, "SECOND  ");
    StatusPages pages;
    EXPECT_TRUE(build_status_pages(ui_, other, pages, 2));
    EXPECT_FALSE(build_status_pages(ui_, other, pages, 2));
    window_draw(true, *pages.window);
    show_status_pages(other, pages);
    EXPECT_EQ(at(4, 72, 8), "SECOND  ");
  }
  // The first receiver's pages still show its texts.
  window_draw(true, *sp_.window);
  show_status_pages(rcv_, sp_);
  EXPECT_EQ(at(4, 72, 8), "FIRST   ");
}

TEST_F(StatusPagesTest, OptionsShowNotAvailableUntilScreen8Says) {
  draw_pages(ui_, rcv_, sp_, 3);
  EXPECT_EQ(at(8, 61, 11), "OPT:  N/A  ");
}

TEST_F(StatusPagesTest, FlaggedChannelsOfATypeEightInTheHighlightColour) {
  struct Case {
    int type;
    uint8_t mode;
    uint16_t prompt_attr;
    int flagged_attr;  // the colour of the flagged channel 8
  };
  const Case cases[] = {
      {8, 1, 0x1F, 113}, {8, 2, 0x1F, 113}, {8, 2, 0x70, 31}, {8, 0, 0x1F, 0x1F}, {3, 2, 0x1F, 0x1F},
  };
  StatusText& st = rcv_.status;
  for (int c = 0; c < 12; ++c) set_text(st.prn[size_t(c)], std::to_string(c + 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << int(c.mode) << " prompt " << c.prompt_attr);
    rcv_.type = int16_t(c.type);
    auto& rec = rcv_.screens.tracking;
    rec.fill(0);
    rec[13] = c.mode;
    rec[26 + 7] = 0x80;
    rec[26 + 3] = 0x7F;  // the other bits do not count
    ui_.attrs(kAttrReceiverStatus).prompt = c.prompt_attr;
    draw_pages(ui_, rcv_, sp_, 3);
    for (int ch = 0; ch < 12; ++ch) {
      const int want = ch == 7 ? c.flagged_attr : c.prompt_attr;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(screen().cell(12 + 4 * ch + k, 4).attr, want) << ch;
    }
    EXPECT_EQ(at(4, 12 + 28, 3), "8  ");
  }
}

// ---------------------------------------------------------------- the loop

class StatusLoop : public ::testing::Test {
 protected:
  Receiver rcv_;
  void SetUp() override {
    rxtest::reset_console();
    console_force(ConsoleKind::kHeadless);
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 0;
  }
  void TearDown() override {
    flush_keys();
    console_force(ConsoleKind::kHeadless);
  }
  void start(const std::string& model = "", std::vector<std::string> args = {}) {
    sim_ = std::make_unique<rxtest::SimReceiver>(model, std::move(args));
    ASSERT_TRUE(sim_->ready()) << sim_->err();
    sim_->connect();
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    rcv_.type = int16_t(query_receiver_type(notices, sim_->com1()));
    ASSERT_EQ(rcv_.type, 8);
  }
  // Runs the screen for turns turns (a key that does nothing each), then the
  // key; returns the messages it wrote when headless.
  std::string run(int turns, int last_key = key::kEsc) {
    for (int i = 0; i < turns - 1; ++i) push_key('x');
    push_key(last_key);
    testing::internal::CaptureStderr();
    status_screen(ui_, rcv_, sim_->com1());
    return testing::internal::GetCapturedStderr();
  }
  // The screens queried, in order (as the receiver counts them: 0 is 1).
  std::vector<int> queries() {
    std::vector<int> out;
    for (const std::string& l : sim_->events("screen")) out.push_back(int(rxtest::json_number(l, "screen")));
    return out;
  }

  TransferState xfer;
  RunOptions options;
  std::unique_ptr<rxtest::SimReceiver> sim_;

 protected:
  rx::UiState ui_;
};

TEST_F(StatusLoop, EveryValueOfTheDemoReceiverInItsPlace) {
  start();
  console_force(ConsoleKind::kTerminal);
  // Two cycles: the first rebuilds the pages for the receiver's signal set.
  run(10);
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_EQ(at(2, 4, 61), "RECEIVER STATUS.           Station Name:P307             GMT:");
  EXPECT_EQ(at(2, 66, 6), "067-15") << row(2);
  EXPECT_EQ(at(2, 72, 1) + at(2, 75, 1), "::");
  const std::vector<std::string> rows = {
      "   PRN       2   5   7  13  15  18  20  24  29  30          Recv Type: TYPE-08",
      "   CHAN     1   2   3   4   5   6   7   8   9  10  11  12   NAV:       3.62",
      "   L1C S/N 048 046 040 047 044 SNF 049 038 045 042          Channel:   1.27",
      "   L1P S/N 041 039 SNF 040 036     042 030 038              CONFIG:    A01",
      "                                                            OPT:       D       L",
      "",
      "   CNT L1C  99  99  35  99  80      99  12  99  54          Num Files:    12",
      "   CNT L1P  87  99      64  77      99  09  91              Free Memory: 86%",
      "   ELV      62  41  18  55  33      71  08  25  12",
      "   AZM     045 112 201 300 250     088 160 020 330          Baud Rate:   19200",
      "   URA      02  02  04  02  03      01  06  03  05          Comm. Port: A",
      "   HEL      00  00  00  00  00      00  00  00  00",
      "                                                            AUTO SWITCH MODE",
      "",
      "",
      "           Fixed Position                     Navigation Solution",
      "      LAT: N  46 57  3.895            LAT: N  46 57 3.8973600    PDOP: 018",
      "      LON: E   7 26 19.075            LON: E   7 26 19.076640    HDOP: 009",
      "      ALT:        560.41              ALT:         560.4700      VDOP: 015",
      "                                      SVS:  8   Count: 99999     TDOP: 008",
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(trimmed_row(int(i) + 4), rows[i]) << "row " << i + 4;
  // PRN 24 (channel 8) is flagged, and the receiver tracks in mode 2.
  const AttrSet& a = ui_.attrs(kAttrReceiverStatus);
  EXPECT_EQ(screen().cell(12 + 4 * 7, 4).attr, a.prompt >= 112 ? 31 : 113);
  EXPECT_EQ(screen().cell(12 + 4 * 6, 4).attr, a.prompt);
  // First pass: every screen; second: only the live ones.
  EXPECT_EQ(queries(), (std::vector<int>{1, 2, 4, 8, 9, 1, 2}));
}

TEST_F(StatusLoop, ThreeBadRepliesInARowWarnWithTheScreensDigitUntilItAnswers) {
  // Screen 0 (asked as 1) unanswered four times: the third failure warns,
  // the fourth query shows the box and fails, the fifth shows it and
  // answers.
  start("", {"--screen-fault", "silent,1,4"});
  const std::string err = run(21);
  const std::string warning = "WARNING: 3 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  0\n";
  const std::string box = "Obtaining Receiver screen 0\n";
  EXPECT_EQ(err, warning + box + box) << err;
  int zeros = 0;
  for (int s : queries()) zeros += s == 1;
  EXPECT_EQ(zeros, 5);
}

TEST_F(StatusLoop, KeysLeaveOrChooseTheNextScreen) {
  start();
  struct Case {
    int key;
    uint8_t next;
  };
  const Case cases[] = {
      {key::kEsc, kScreenLeave},         {key::kF10, kScreenLeave},         {key::alt('e'), kScreenParameters},
      {key::alt('r'), kScreenRtcm},      {key::alt('p'), kScreenSessions},  {key::alt('s'), kScreenStatus},
      {key::alt('f'), kScreenFiles},
  };
  for (const Case& c : cases) {
    ui_.receiver_screen = 99;
    run(1, c.key);
    EXPECT_EQ(ui_.receiver_screen, c.next) << c.key;
  }
  // A key without a meaning changes nothing: the screen goes on until the
  // keys run out.
  ui_.receiver_screen = 99;
  push_keys({'a', key::kF1});
  testing::internal::CaptureStderr();
  status_screen(ui_, rcv_, sim_->com1());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

TEST_F(StatusLoop, AltSStartsAgainAndReadsEveryScreenAtOnce) {
  start();
  sim_->com1().receiver_identified = true;
  ui_.receiver_screen = kScreenStatus;
  for (int i = 0; i < 5; ++i) push_key('x');
  push_key(key::alt('s'));
  for (int i = 0; i < 4; ++i) push_key('x');
  push_key(key::kEsc);
  testing::internal::CaptureStderr();
  receiver_menu(ui_, rcv_, xfer, options, sim_->modem(), sim_->phones(), sim_->com1(), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(queries(), (std::vector<int>{1, 2, 4, 8, 9, 1, 1, 2, 4, 8, 9}));
}

}  // namespace
}  // namespace rx
