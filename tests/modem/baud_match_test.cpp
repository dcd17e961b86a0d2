/*
 * Runs the baud match and the modem hang-up on a line inside the test process and judges them by
 * the bytes sent, the result and the time taken. The baud match is expected to send one PRT query
 * and to accept only a PRT reply, and to send nothing at all for a rate it does not know. Bytes
 * queued before a call stand for old traffic: the test waits until they have arrived, so that the
 * call has something to discard.
 */
#include "modem/baud_match.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "modem/modem.h"
#include "serial/fake_line.h"
#include "serial/fake_receiver.h"
#include "serial/uart.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::FakeReceiver;
using rxtest::wall_s;

TEST(MatchReceiverBaud, RateOutsideTheTableSendsNothing) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  FakeReceiver rcv(19200);
  rcv.attach(line);
  BoxNotices notices(ui.attrs(kAttrTerminal));
  EXPECT_EQ(match_receiver_baud(line.modem(), notices, 14400, line.link()), -1);
  EXPECT_EQ(match_receiver_baud(line.modem(), notices, 0, line.link()), -1);
  // Gives bytes sent by mistake the time to arrive; checked at once, an empty line would prove
  // little.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(line.sent(), "");
}

TEST(MatchReceiverBaud, ReceiverAlreadyAtTheRate) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  FakeReceiver rcv(19200);  // answers "$PKVTR,PRT,A,6"
  rcv.attach(line);
  line.reply("stale bytes");  // discarded before the query
  ASSERT_TRUE(line.wait_received(11, 2000));
  BoxNotices notices(ui.attrs(kAttrTerminal));
  EXPECT_EQ(match_receiver_baud(line.modem(), notices, 19200, line.link()), 0);
  EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n");
}

// A 16-character reply that is not the PRT reply (silence is covered
// against the simulator).
TEST(MatchReceiverBaud, WrongReplyIsMinusOne) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  line.serve([](FakeLine& l, std::string& pending) {
    // Answers only when a whole line is in, then clears it so that one query gets one reply.
    if (pending.find("\r\n") != std::string::npos) {
      pending.clear();
      l.reply("$PKVTR,RID,A,6\r\n");
    }
  });
  BoxNotices notices(ui.attrs(kAttrTerminal));
  EXPECT_EQ(match_receiver_baud(line.modem(), notices, 19200, line.link()), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n");
}

TEST(ModemHangUp, DropsDtrForHalfASecond) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  line.link().modem_link = true;
  line.reply("NO CARRIER\r\n");
  // All 12 bytes must be in before the hang-up, or the rx_ready() check below would have nothing
  // to catch.
  ASSERT_TRUE(line.wait_received(12, 2000));
  // Writes made while the line was set up are cut off below, leaving those of the hang-up.
  size_t before = line.dev().mcr_history().size();
  double t0 = wall_s();
  BoxNotices notices(ui.attrs(kAttrTerminal));
  modem_hang_up(line.modem(), notices, line.link());
  double dt = wall_s() - t0;
  std::vector<int> mcr = line.dev().mcr_history();
  mcr.erase(mcr.begin(), mcr.begin() + long(before));
  // The two values differ only in bit 0, DTR: off, then on again.
  EXPECT_EQ(mcr, (std::vector<int>{0x0A, 0x0B}));
  EXPECT_GE(dt, 0.5);
  EXPECT_LT(dt, 1.0);
  EXPECT_FALSE(line.link().modem_link);
  EXPECT_FALSE(rx_ready(line.link()));
  EXPECT_EQ(line.sent(), "");
}

// Without DTR the hang-up string goes out in the command notation: '@'
// pauses, "^M" a carriage return.
TEST(ModemHangUp, SendsTheHangUpString) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  line.modem().params.hang_up_dtr = 'N';
  line.modem().params.pause_ms = 100;
  line.link().modem_link = true;
  double t0 = wall_s();
  BoxNotices notices(ui.attrs(kAttrTerminal));
  modem_hang_up(line.modem(), notices, line.link());
  double dt = wall_s() - t0;
  EXPECT_TRUE(line.wait_sent(8, 1000));
  EXPECT_EQ(line.sent(), "+++ATH0\r");
  EXPECT_GE(dt, 0.4);  // four pauses
  EXPECT_LT(dt, 0.8);
  EXPECT_FALSE(line.link().modem_link);
  line.clear_sent();
  // The result counts characters of the notation, not bytes: 8 are used up, while 5 go out, since
  // "^^" and "^m" are one byte each and '@' is none.
  EXPECT_EQ(modem_send(line.modem(), line.link(), "A^^B^m@^"), 8);
  EXPECT_TRUE(line.wait_sent(5, 1000));
  EXPECT_EQ(line.sent(), "A^B\r^");
}

}  // namespace
}  // namespace rx
