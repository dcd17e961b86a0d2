/*
 * Checks how the program finds or confirms a receiver's baud rate, and how hang-up, carrier text,
 * RTS and port switching act on the driver. A test that needs a line builds a FakeLine, scripts
 * its far end with serve() or FakeReceiver, and then compares return values, bytes sent and device
 * state. The responder runs on a thread of its own, so some tests pause before looking. Building a
 * FakeLine resets the shared settings and the keyboard, so a test's own values and keys must come
 * after it.
 */
#include "serial/baud_poll.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "modem/modem.h"
#include "platform/keyboard.h"
#include "serial/fake_line.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::take_line;
using rxtest::wall_s;

// A receiver on the fake line: it answers the PRT query only at its own
// rate (as a real UART would only understand that one), with its port
// letter and baud code. It records the rate of every query it saw.
struct FakeReceiver {
  // Zero makes it answer at whatever rate the line has, with that rate's code.
  int32_t rate;
  std::string reply;  // empty: the standard 16-character reply
  // Guards both vectors below: the line's thread fills them while the test's thread calls rates().
  std::mutex mu;
  std::vector<int> seen_rates;
  std::vector<std::string> lines;

  explicit FakeReceiver(int32_t r, std::string rep = "") : rate(r), reply(std::move(rep)) {}

  void attach(FakeLine& line) {
    line.serve([this](FakeLine& l, std::string& pending) {
      std::string one;
      while (take_line(pending, one)) {
        // The bytes carry no rate, so it is read from the device's settings when the line is
        // handled.
        int baud = l.dev().line().baud;
        {
          std::lock_guard<std::mutex> g(mu);
          lines.push_back(one);
          if (one == "$PKVTQ,PRT\r\n") seen_rates.push_back(baud);
        }
        if (one == "$PKVTQ,PRT\r\n" && (rate == 0 || baud == rate)) {
          // The code is the position counted from 0, one less than the index: 19200 has index 7
          // and sends '6'.
          int code = baud_table_index(rate == 0 ? baud : rate) - 1;
          l.reply(reply.empty() ? std::string("$PKVTR,PRT,A,") + char('0' + code) + "\r\n" : reply);
        }
      }
    });
  }
  std::vector<int> rates() {
    std::lock_guard<std::mutex> g(mu);
    return seen_rates;
  }
};

TEST(BaudTable, IndexIsOnePlusThePositionOrZero) {
  EXPECT_EQ(baud_table_index(300), 1);
  EXPECT_EQ(baud_table_index(9600), 6);
  EXPECT_EQ(baud_table_index(115200), 10);
  // Indexes start at 1, which leaves 0 free to mean a rate the table lacks.
  EXPECT_EQ(baud_table_index(0), 0);
  EXPECT_EQ(baud_table_index(14400), 0);
  EXPECT_EQ(baud_table_index(-300), 0);
  for (size_t i = 0; i < baud_table.size(); ++i) EXPECT_EQ(std::string(baud_table[i].text).size(), 6u);
}

// A reply one character short does not count, even with the right
// prefix: the poll goes on from 115200 to 300, where the receiver answers.
TEST(PollReceiverBaud, ShortReplyIsNoAnswer) {
  FakeLine line(0, 115200);
  line.serve([](FakeLine& l, std::string& pending) {
    std::string one;
    while (take_line(pending, one)) {
      int baud = l.dev().line().baud;
      // Code 9 is the right one for 115200 and only the final "\n" is missing, so the length of 15
      // alone rules the reply out.
      if (baud == 115200) l.reply("$PKVTR,PRT,A,9\r");
      if (baud == 300) l.reply("$PKVTR,PRT,A,0\r\n");
    }
  });
  EXPECT_TRUE(poll_receiver_baud(115200, 0));
  EXPECT_EQ(line.dev().line().baud, 300);
  EXPECT_EQ(comm_params().baud[0], 300);
}

TEST(PollReceiverBaud, RateOutsideTheTableStartsAt9600) {
  FakeLine line(0, 9600);
  FakeReceiver rcv(9600);
  rcv.attach(line);
  EXPECT_TRUE(poll_receiver_baud(14400, 0));
  EXPECT_EQ(rcv.rates(), (std::vector<int>{9600}));
}

TEST(PollReceiverBaud, KeyStopsAfterTheCurrentRate) {
  FakeLine line(0, 4800);
  FakeReceiver rcv(115200);
  rcv.attach(line);
  // Pushed after the line is built, because FakeLine's constructor empties the keyboard. The
  // receiver is silent at 4800, so only the key can end the poll there.
  push_key('x');
  EXPECT_FALSE(poll_receiver_baud(4800, 0));
  EXPECT_EQ(rcv.rates(), (std::vector<int>{4800}));
  EXPECT_EQ(line.dev().line().baud, 4800);
  EXPECT_TRUE(key_waiting());  // the key stays for the caller
}

TEST(MatchReceiverBaud, RateOutsideTheTableSendsNothing) {
  FakeLine line(0, 19200);
  FakeReceiver rcv(19200);
  rcv.attach(line);
  EXPECT_EQ(match_receiver_baud(14400, 0), -1);
  EXPECT_EQ(match_receiver_baud(0, 0), -1);
  // Gives a wrongly sent query time to reach the responder's thread; without the pause the empty
  // result would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(line.sent(), "");
}

TEST(MatchReceiverBaud, ReceiverAlreadyAtTheRate) {
  FakeLine line(0, 19200);
  FakeReceiver rcv(19200);  // answers "$PKVTR,PRT,A,6"
  rcv.attach(line);
  line.reply("stale bytes");  // discarded before the query
  // Lets the stale bytes arrive first, so they cannot come in after the discard and mix with the
  // reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(match_receiver_baud(19200, 0), 0);
  EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n");
}

// A 16-character reply that is not the PRT reply (silence is covered
// against the simulator).
TEST(MatchReceiverBaud, WrongReplyIsMinusOne) {
  FakeLine line(0, 19200);
  line.serve([](FakeLine& l, std::string& pending) {
    if (pending.find("\r\n") != std::string::npos) {
      pending.clear();
      // Length and baud code fit 19200; only RID in place of PRT makes it wrong.
      l.reply("$PKVTR,RID,A,6\r\n");
    }
  });
  EXPECT_EQ(match_receiver_baud(19200, 0), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n");
}

TEST(ModemHangUp, DropsDtrForHalfASecond) {
  FakeLine line(0, 19200);
  modem_link() = true;
  line.reply("NO CARRIER\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Opening the port may already have written to the register, so only entries after this point
  // count.
  size_t before = line.dev().mcr_history().size();
  double t0 = wall_s();
  modem_hang_up(0);
  double dt = wall_s() - t0;
  std::vector<int> mcr = line.dev().mcr_history();
  mcr.erase(mcr.begin(), mcr.begin() + long(before));
  // Bit 0 is DTR: it drops in 0x0A and returns in 0x0B, while RTS (bit 1) stays set.
  EXPECT_EQ(mcr, (std::vector<int>{0x0A, 0x0B}));
  EXPECT_GE(dt, 0.5);
  EXPECT_LT(dt, 1.0);
  EXPECT_FALSE(modem_link());
  EXPECT_FALSE(rx_ready(0));
  EXPECT_EQ(line.sent(), "");
}

// Without DTR the hang-up string goes out in the command notation: '@'
// pauses, "^M" a carriage return.
TEST(ModemHangUp, SendsTheHangUpString) {
  FakeLine line(0, 19200);
  modem_params().hang_up_dtr = 'N';
  modem_params().pause_ms = 100;
  modem_link() = true;
  double t0 = wall_s();
  modem_hang_up(0);
  double dt = wall_s() - t0;
  EXPECT_TRUE(line.wait_sent(8, 1000));
  EXPECT_EQ(line.sent(), "+++ATH0\r");
  EXPECT_GE(dt, 0.4);  // four pauses
  EXPECT_LT(dt, 0.8);
  EXPECT_FALSE(modem_link());
  line.clear_sent();
  // The result counts the 8 characters of the notation, not the 5 bytes sent: "^^" gives one '^',
  // "^m" a carriage return, '@' nothing, and a '^' at the end stands for itself.
  EXPECT_EQ(modem_send(0, "A^^B^m@^"), 8);
  EXPECT_TRUE(line.wait_sent(5, 1000));
  EXPECT_EQ(line.sent(), "A^B\r^");
}

TEST(LineHelpers, CarrierTextAndRts) {
  FakeLine line(0, 19200);
  EXPECT_TRUE(update_carrier_text(0x80 | 0x10));
  EXPECT_EQ(line_status().carrier_text, " ON");
  // 0x7F sets every bit but 0x80, so the other modem status bits must not count as carrier.
  EXPECT_FALSE(update_carrier_text(0x7F));
  EXPECT_EQ(line_status().carrier_text, "OFF");
  size_t before = line.dev().mcr_history().size();
  rts_low(0);
  rts_high(0);
  std::vector<int> mcr = line.dev().mcr_history();
  ASSERT_EQ(mcr.size(), before + 2);
  EXPECT_EQ(mcr[before], 0x09);
  EXPECT_EQ(mcr[before + 1], 0x0B);
}

TEST(PortSetup, SwitchingPortsClosesTheOldOne) {
  FakeLine line(0, 19200);
  EXPECT_TRUE(port_open(0));
  port_setup(1, 2400, 7, 2, 2, 0);
  EXPECT_FALSE(port_open(0));
  EXPECT_TRUE(port_open(1));
  EXPECT_EQ(comm_params().active_port, 1);
  EXPECT_EQ(comm_params().baud[1], 2400);
  EXPECT_EQ(comm_params().data_bits[1], 7);
  EXPECT_EQ(line_status().port_name, "COM2");
  EXPECT_EQ(line_status().parity, 'E');
  EXPECT_EQ(line_status().duplex_text, "HALF");
  EXPECT_EQ(line_status().duplex, 0);
  // 5 ms equals twelve bit times at 2400 baud: 12000 / 2400.
  EXPECT_EQ(char_ms(1), 5);
  // FakeLine's destructor closes only the port it was built with, here 0, so port 1 would stay
  // open for later tests.
  com_close(1);
}

}  // namespace
}  // namespace rx
