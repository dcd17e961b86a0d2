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
  int32_t rate;
  std::string reply;  // empty: the standard 16-character reply
  std::mutex mu;
  std::vector<int> seen_rates;
  std::vector<std::string> lines;

  explicit FakeReceiver(int32_t r, std::string rep = "") : rate(r), reply(std::move(rep)) {}

  void attach(FakeLine& line) {
    line.serve([this](FakeLine& l, std::string& pending) {
      std::string one;
      while (take_line(pending, one)) {
        int baud = l.dev().line().baud;
        {
          std::lock_guard<std::mutex> g(mu);
          lines.push_back(one);
          if (one == "$PKVTQ,PRT\r\n") seen_rates.push_back(baud);
        }
        if (one == "$PKVTQ,PRT\r\n" && (rate == 0 || baud == rate)) {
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
  EXPECT_EQ(baud_table_index(0), 0);
  EXPECT_EQ(baud_table_index(14400), 0);
  EXPECT_EQ(baud_table_index(-300), 0);
  for (size_t i = 0; i < baud_table.size(); ++i) EXPECT_EQ(std::string(baud_table[i].text).size(), 6u);
}

// No receiver answers properly (its reply is one character short): every
// rate is tried once, upward from the start with a wrap, and the start
// rate is put back.
TEST(PollReceiverBaud, TriesEveryRateInOrderAndRestoresTheStart) {
  FakeLine line(0, 19200);
  FakeReceiver rcv(0, "$PKVTR,PRT,A,6\r");  // 15 characters
  rcv.attach(line);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(poll_receiver_baud(19200, 0));
  std::string boxes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rcv.rates(), (std::vector<int>{19200, 38400, 57600, 115200, 300, 600, 1200, 2400, 4800, 9600}));
  EXPECT_EQ(line.dev().line().baud, 19200);
  EXPECT_EQ(comm_params().baud[0], 19200);
  EXPECT_EQ(line_status().baud, 19200);
  EXPECT_NE(boxes.find("Poll baud rate at  19200, Hit keyboard to stop"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Poll baud rate at    300, Hit keyboard to stop"), std::string::npos) << boxes;
}

TEST(PollReceiverBaud, FindsTheReceiverAfterWrappingAndStaysThere) {
  FakeLine line(0, 57600);
  FakeReceiver rcv(300);
  rcv.attach(line);
  EXPECT_TRUE(poll_receiver_baud(57600, 0));
  EXPECT_EQ(rcv.rates(), (std::vector<int>{57600, 115200, 300}));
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
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(line.sent(), "");
}

TEST(MatchReceiverBaud, ReceiverAlreadyAtTheRate) {
  FakeLine line(0, 19200);
  FakeReceiver rcv(19200);  // answers "$PKVTR,PRT,A,6"
  rcv.attach(line);
  line.reply("stale bytes");  // discarded before the query
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(match_receiver_baud(19200, 0), 0);
  EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n");
}

TEST(MatchReceiverBaud, MissingOrWrongReplyIsMinusOne) {
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      {"wrong prefix", "$PKVTR,RID,A,6\r\n"},
      {"silence", ""},
  };
  for (const Case& k : cases) {
    FakeLine line(0, 19200);
    line.serve([&](FakeLine& l, std::string& pending) {
      if (pending.find("\r\n") != std::string::npos) {
        pending.clear();
        if (!k.reply.empty()) l.reply(k.reply);
      }
    });
    double t0 = wall_s();
    EXPECT_EQ(match_receiver_baud(19200, 0), -1) << k.name;
    double dt = wall_s() - t0;
    // W + turnaround + 100 + 2000 ms for the first byte.
    if (k.reply.empty()) {
      EXPECT_GE(dt, 3.1) << k.name;
    }
    EXPECT_LT(dt, 5.0) << k.name;
    EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n") << k.name;
  }
}

// A receiver at 19200 (code 6) reached over a modem whose PC side runs at
// 9600: it is told to switch (port letter A, code 5), DTR drops for half a
// second and the program waits 12 s for the receiver.
TEST(MatchReceiverBaud, ReceiverAtAnotherRateIsToldToSwitch) {
  FakeLine line(0, 9600);
  FakeReceiver rcv(0, "$PKVTR,PRT,A,6\r\n");
  rcv.attach(line);
  modem_link() = true;
  size_t mcr_before = line.dev().mcr_history().size();
  testing::internal::CaptureStderr();
  double t0 = wall_s();
  EXPECT_EQ(match_receiver_baud(9600, 0), 1);
  double dt = wall_s() - t0;
  std::string boxes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.sent(), "$PKVTQ,PRT\r\n$PKVTQ,DRP\r\n$PKVTS,SPD,A,5\r\n");
  std::vector<int> mcr = line.dev().mcr_history();
  mcr.erase(mcr.begin(), mcr.begin() + long(mcr_before));
  EXPECT_EQ(mcr, (std::vector<int>{0x0A, 0x0B}));
  EXPECT_FALSE(modem_link());
  EXPECT_GE(dt, 12.5);
  EXPECT_LT(dt, 14.5);
  EXPECT_NE(boxes.find("Hang up the modem"), std::string::npos);
  EXPECT_NE(boxes.find("Wait for receiver to detect new baud rate"), std::string::npos);
}

TEST(LineHelpers, CarrierTextAndRts) {
  FakeLine line(0, 19200);
  EXPECT_TRUE(update_carrier_text(0x80 | 0x10));
  EXPECT_EQ(line_status().carrier_text, " ON");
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
  EXPECT_EQ(char_ms(1), 5);
  com_close(1);
}

}  // namespace
}  // namespace rx
