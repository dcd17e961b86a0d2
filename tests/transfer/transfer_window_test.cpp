// The transfer status window on the screen model: its rows as a transfer
// starts, while it runs and when it ends, and the screen it gives back.
#include "screens/transfer_window.h"
#include "protocol/receiver.h"
#include "ui/box_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program.h"
#include "base/strformat.h"
#include "block_peer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "support/console_state.h"
#include "transfer/block_transfer.h"
#include "ui/attrs.h"
#include "ui/menu.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// The window's rows are screen rows 6 + (row - 1); labels start at screen
// column 17, values at 38.
std::string row_at(int window_row, int col, int n) {
  return screen().row_text(5 + window_row).substr(size_t(col - 1), size_t(n));
}
std::string value(int window_row, int n) { return row_at(window_row, 38, n); }

class TransferWindowTest : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kTerminal);
    rxtest::reset_console();
    ui_.attrs(kAttrTransferStatus).error_delay = 1;
  }
  static void fill_pattern() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) screen().set_cell(c, r, Cell{uint8_t('a' + (c + r) % 26), uint8_t((c * 7 + r) & 0xFF)});
  }
  // Receives data from the line into a file with the window (observed by
  // observer); the file must hold exactly the data.
  TransferStatus receive_with_window(Link& link, const std::string& name, const std::string& data,
                                     TransferWindowObserver observer = {}) {
    rxtest::TempDir dir;
    File f;
    EXPECT_TRUE(f.open(dir.file("out"), File::Mode::kWrite));
    TransferStatus st;
    st.target_name = name;
    st.expected_bytes = int64_t(data.size());
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    view.set_observer(std::move(observer));
    receive_blocks(rcv, TransferParams{}, link, &f, {notices, &view}, {}, st);
    f.close();
    EXPECT_EQ(rxtest::slurp_file(dir.file("out")), data);
    return st;
  }
  static TransferStatus started(int64_t expected) {
    TransferStatus st;
    st.protocol = kProtocol1K;
    st.block_size = 1024;
    st.target_name = "RP101A24.065";
    st.expected_bytes = expected;
    st.start_time = now_ms();
    st.block_number = -1;
    st.message = "Awaiting Start";
    return st;
  }

 protected:
  rx::UiState ui_;
};

TEST_F(TransferWindowTest, RowsWhenOpened) {
  TransferStatus st = started(2500);
  TransferWindow w(ui_);
  w.open(st, 0);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"           Protocol:", "1K-BLOCK "},
      {"        Target File:", "RP101A24.065"},
      {"          File Size:", "2500      "},
      {"       Total Blocks:", "3         "},
      {"      Transfer Time:", "00:00:00"},
      {"          Completed:", "0%   "},
      {"         Byte Count:", "0         "},
      {"       Block Number:", "-1        "},
      {" Consecutive Errors:", "0    "},
      {" Total Block Errors:", "0    "},
      {"   Recovered Blocks:", "0    "},
      {"           Messages:", "Awaiting Start        "},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = int(i) + 2;
    EXPECT_EQ(row_at(r, 17, 20), rows[i].first) << "row " << r;
    EXPECT_EQ(value(r, int(rows[i].second.size())), rows[i].second) << "row " << r;
  }
  EXPECT_EQ(row_at(14, 17, 34), " Note: Hit keyboard to interrupt! ");
  EXPECT_EQ(screen().cell(15, 6).ch, 0xC9);
  EXPECT_EQ(screen().cell(64, 20).ch, 0xBC);
  EXPECT_EQ(screen().cell(40, 11).ch, ':');
  EXPECT_EQ(st.total_blocks, 3);
  EXPECT_FALSE(console_cursor_visible());
  w.close();
}

TEST_F(TransferWindowTest, UpdatesCountsPercentAndTime) {
  struct Case {
    const char* what;
    int64_t expected;
    int64_t bytes;
    int64_t started_ago_ms;
    const char* percent;
    const char* time;  // the window's time row
    const char* total_blocks;
  };
  const Case cases[] = {
      {"half way", 2500, 1234, 65'400, "49%  ", "00:01:05", "3         "},
      {"more than expected", 2500, 4096, 0, "100% ", "00:00:00", "3         "},
      {"size unknown (XMODEM)", -1, 4096, 0, "0%   ", "00:00:00", "4194304   "},
      {"size not known yet", 0, 4096, 3'000, "     ", "00:00:03", "0         "},
  };
  for (const Case& c : cases) {
    TransferStatus st = started(c.expected);
    st.start_time = now_ms() - c.started_ago_ms;
    st.transfer_time = "kept";
    TransferWindow w(ui_);
    w.open(st, 0);
    st.byte_count = c.bytes;
    st.block_number = 2;
    st.consecutive_errors = 1;
    st.total_errors = 3;
    st.message = "CHECKSUM ERROR";
    w.update(st, 2);
    EXPECT_EQ(value(7, 5), c.percent) << c.what;
    EXPECT_EQ(value(6, 8), c.time) << c.what;
    EXPECT_EQ(value(5, 10), c.total_blocks) << c.what;
    EXPECT_EQ(value(8, 10), strprintf("%-10lld", static_cast<long long>(c.bytes))) << c.what;
    EXPECT_EQ(value(9, 10), "2         ") << c.what;
    EXPECT_EQ(value(10, 5), "1    ") << c.what;
    EXPECT_EQ(value(11, 5), "3    ") << c.what;
    EXPECT_EQ(value(12, 5), "2    ") << c.what;
    EXPECT_EQ(value(13, 22), "CHECKSUM ERROR        ") << c.what;
    // The status carries the time only while the size is known.
    EXPECT_EQ(st.transfer_time, c.expected != 0 ? c.time : "kept") << c.what;
    w.close();
  }
}

TEST_F(TransferWindowTest, OutcomeBoxThenTheScreenComesBack) {
  fill_pattern();
  const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
  struct Case {
    int16_t result;
    const char* text;
  };
  const Case cases[] = {{1, "  Transfer Complete  "}, {2, "  Skip current file  "}, {3, "  Canceled by Remote  "},
                        {4, "   Too Many Errors   "}, {5, "  Abort All Locally  "}, {6, "  Errors, Try again  "}};
  for (const Case& c : cases) {
    std::string shown;
    TransferStatus st = started(2048);
    TransferWindow w(ui_);
    w.set_observer([&](TransferWindowEvent e, const TransferWindowValues&) {
      if (e == TransferWindowEvent::kOutcomeShown)
        shown = screen().row_text(10).substr(28, std::string(c.text).size());
    });
    w.open(st, 0);
    st.result = c.result;
    w.update(st, 0);
    EXPECT_EQ(shown, c.text);
    // The window itself was not redrawn with the outcome.
    EXPECT_EQ(value(13, 14), "Awaiting Start");
    w.close();
    EXPECT_TRUE(screen().gettext(1, 1, 80, 25) == before) << "screen not restored after result " << c.result;
  }
}

TEST_F(TransferWindowTest, ASecondTransferStartsAtZeroTime) {
  TransferStatus first = started(2048);
  first.start_time = now_ms() - 65'000;
  TransferWindow w(ui_);
  w.open(first, 0);
  EXPECT_EQ(value(6, 8), "00:01:05");
  w.close();
  TransferStatus second = started(2048);
  w.open(second, 0);
  EXPECT_EQ(value(6, 8), "00:00:00");
  w.close();
}

// A transfer with the window over the line: what the rows show as the
// blocks arrive, a bad frame's message until the next good frame clears it,
// and the outcome at the end.
TEST_F(TransferWindowTest, DuringATransfer) {
  rxtest::BlockPeer peer;
  rcv.reset();
  rcv.type = 3;
  const std::string data = rxtest::test_pattern(12 * 1024, 2);
  peer.serve_blocks(data, 1024, [](int block, int sending, std::string& f) {
    if (block == 7 && sending == 1) f[f.size() - 1] = char(f.back() + 1);
  });
  struct Seen {
    TransferWindowEvent event;
    std::string block, message, percent, outcome;
  };
  std::vector<Seen> seen;
  const TransferStatus st =
      receive_with_window(peer.link(), "RP101A24.065", data, [&](TransferWindowEvent e, const TransferWindowValues&) {
        seen.push_back({e, value(9, 10), value(13, 22), value(7, 5), screen().row_text(10).substr(28, 21)});
      });
  EXPECT_EQ(st.result, kResultComplete);

  std::vector<std::string> blocks, messages;
  for (const Seen& s : seen) {
    if (s.event != TransferWindowEvent::kRefreshed) continue;
    blocks.push_back(s.block);
    messages.push_back(s.message);
  }
  // Start-up, block 1, block 5, the bad frame after block 6, block 7 (the
  // first good one after it, counted as recovered) and block 10.
  EXPECT_EQ(blocks, (std::vector<std::string>{"-1        ", "1         ", "5         ", "6         ",
                                              "10        "}));
  EXPECT_EQ(messages[0], "Awaiting Start        ");
  EXPECT_EQ(messages[3], "CHECKSUM ERROR        ");
  EXPECT_EQ(messages[4], "                      ");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().event, TransferWindowEvent::kOutcomeShown);
  EXPECT_EQ(seen.back().outcome, "  Transfer Complete  ");
  // Under the outcome the window shows the whole file.
  EXPECT_EQ(seen.back().percent, "100% ");
  EXPECT_EQ(seen.back().block, "12        ");
  EXPECT_EQ(st.transfer_time.size(), 8u);
}

// A receiver that pauses between blocks: while the transfer waits the
// window is redrawn once a second, so its clock moves on.
TEST_F(TransferWindowTest, TheClockMovesWhileTheTransferWaits) {
  rxtest::BlockPeer peer;
  rcv.reset();
  rcv.type = 3;
  const std::string data = rxtest::test_pattern(2048, 5);
  int current = 0;
  bool eot = false;
  peer.serve([&](rxtest::BlockPeer& p, uint8_t b) {
    if (b == 0x15 && current == 0) {
      current = 1;
      p.send(rxtest::block_frame(1, data.substr(0, 1024)));
    } else if (b == 0x06 && current == 1) {
      rxtest::sleep_ms(2600);
      current = 2;
      p.send(rxtest::block_frame(2, data.substr(1024)));
    } else if (b == 0x06 && current == 2 && !eot) {
      eot = true;
      p.send(std::string(1, char(0x04)));
    }
  });
  std::vector<std::string> times, counts;
  const TransferStatus st =
      receive_with_window(peer.link(), "SLOW.BIN", data, [&](TransferWindowEvent e, const TransferWindowValues&) {
        if (e != TransferWindowEvent::kTicked) return;
        times.push_back(value(6, 8));
        counts.push_back(value(8, 10));
      });
  EXPECT_EQ(st.result, kResultComplete);
  // Two or three ticks in the pause, each a second on, each with block 1's
  // bytes.
  ASSERT_GE(times.size(), 2u);
  EXPECT_LE(times.size(), 4u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << i;
  EXPECT_GE(times.back(), "00:00:02");
  EXPECT_EQ(counts.back(), "1024      ");
}

}  // namespace
}  // namespace rx
