/*
 * Runs poll_receiver_baud over a simulated serial line whose far end gives a full answer at one
 * baud rate only. Each test chooses the rate the line starts at and the rate handed to the poll.
 * It then checks the result and which rates were tried or left set.
 */
#include "protocol/baud_poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "serial/fake_line.h"
#include "serial/fake_receiver.h"
#include "serial/port_setup.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::FakeReceiver;
using rxtest::take_line;

// A reply one character short does not count, even with the right
// prefix: the poll goes on from 115200 to 300, where the receiver answers.
TEST(PollReceiverBaud, ShortReplyIsNoAnswer) {
  rx::UiState ui;
  FakeLine line(0, 115200);
  line.serve([](FakeLine& l, std::string& pending) {
    std::string one;
    while (take_line(pending, one)) {
      int baud = l.dev().line().baud;
      // This reply ends at \r and lacks the closing \n that the 300 baud reply has.
      if (baud == 115200) l.reply("$PKVTR,PRT,A,9\r");
      if (baud == 300) l.reply("$PKVTR,PRT,A,0\r\n");
    }
  });
  BoxNotices notices(ui.attrs(kAttrTerminal));
  EXPECT_TRUE(poll_receiver_baud(notices, 115200, line.link()));
  EXPECT_EQ(line.dev().line().baud, 300);
  EXPECT_EQ(line.link().line_status.baud, 300);
}

TEST(PollReceiverBaud, RateOutsideTheTableStartsAt9600) {
  rx::UiState ui;
  FakeLine line(0, 9600);
  FakeReceiver rcv(9600);
  rcv.attach(line);
  BoxNotices notices(ui.attrs(kAttrTerminal));
  EXPECT_TRUE(poll_receiver_baud(notices, 14400, line.link()));
  // A single entry shows that the poll began at 9600 and never tried 14400.
  EXPECT_EQ(rcv.rates(), (std::vector<int>{9600}));
}

TEST(PollReceiverBaud, KeyStopsAfterTheCurrentRate) {
  rx::UiState ui;
  FakeLine line(0, 4800);
  FakeReceiver rcv(115200);
  rcv.attach(line);
  // The key is queued before the poll starts, yet 4800 is still tried once.
  push_key('x');
  BoxNotices notices(ui.attrs(kAttrTerminal));
  EXPECT_FALSE(poll_receiver_baud(notices, 4800, line.link()));
  EXPECT_EQ(rcv.rates(), (std::vector<int>{4800}));
  EXPECT_EQ(line.dev().line().baud, 4800);
  EXPECT_TRUE(key_waiting());  // the key stays for the caller
}

}  // namespace
}  // namespace rx
