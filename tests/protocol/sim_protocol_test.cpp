// The command protocol against the simulated receiver on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "modem/baud_match.h"
#include "modem/modem.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/link.h"
#include "serial/sim_line.h"
#include "serial/uart.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::SimLine;
using rxtest::SimReceiver;
using rxtest::wall_s;

// Drives receiver type queries, screen queries, checked commands and baud matching over a
// simulated line. Results are checked on the PC side through return codes, decoded records and
// ring counts, and in several tests also on the receiver side through the sentences and events the
// simulator logged. Screen queries depend on rcv.type, so a test sets it, from a type query or by
// hand, before asking for a screen.
class SimProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rxtest::sim_available()) GTEST_SKIP() << "rxlink-sim not built";
  }
  Receiver rcv;

 protected:
  rx::UiState ui_;
};

// Copies the bytes out instead of casting the pointer, because fields may be unaligned: screen 10
// has a double at offset 2. There is no bounds check, so off + sizeof(T) must lie within rec.
template <class T>
T host(std::span<const uint8_t> rec, size_t off) {
  T v{};
  std::memcpy(&v, rec.data() + off, sizeof v);
  return v;
}

// rid goes into the JSON unescaped, so it must not contain quotes or backslashes.
std::string model(int type, const std::string& rid) {
  return "{\"type\": " + std::to_string(type) + ", \"rid\": \"" + rid + "\"}";
}

// type and expected are separate because a layout can be paired with an id text the type table
// does not know; expected is then 0.
struct RidRow {
  int type;  // the simulator's layout
  const char* rid;
  int expected;
};

// Every row of the type table; the texts are long enough that the reply
// fills the reader's 28 characters.
TEST_F(SimProtocol, RidForEveryRowOfTheTypeTable) {
  // The J4 rows show that the first field alone does not decide: 12, 2x and 31 after it give 7, 01
  // gives 6, 00 gives 5, and 05 gives no type.
  const RidRow rows[] = {
      {7, "J4,12,3.62,A,1.27", 7}, {7, "J4,2x,3.62,A,1.27", 7}, {7, "J4,31,3.62,A,1.27", 7},
      {6, "J4,01,3.62,A,1.27", 6}, {5, "J4,00,3.62,A,1.27", 5}, {5, "J4,05,3.62,A,1.27", 0},
      {3, "J5,01,3.62,A,1.27", 3}, {4, "J6,01,3.62,A,1.27", 4}, {2, "J7,01,3.62,A,1.27", 2},
      {1, "J7,00,3.62,A,1.27", 1}, {1, "J7,02,3.62,A,1.27", 0}, {8, "J8,10,3.62,A,1.27", 8},
      {8, "J9,10,3.62,A,1.27", 0},
  };
  std::vector<std::unique_ptr<SimReceiver>> sims;
  for (const RidRow& r : rows) sims.push_back(std::make_unique<SimReceiver>(model(r.type, r.rid)));
  for (size_t i = 0; i < sims.size(); ++i) {
    ASSERT_TRUE(sims[i]->wait_ready()) << sims[i]->stderr_text();
    SimLine line(*sims[i]);
    ASSERT_TRUE(line.open());
    // Capture starts afresh for each row, so a message from one row cannot satisfy the check of
    // the next. Nothing before the matching GetCapturedStderr may return early, since gtest allows
    // one stderr capture at a time.
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_EQ(query_receiver_type(notices, line.link()), rows[i].expected) << rows[i].rid;
    std::string err = testing::internal::GetCapturedStderr();
    // Compares two truth values, so the test fails both when the message is missing for an unknown
    // id and when it appears for a known one.
    EXPECT_EQ(err.find("Did not get receiver type") != std::string::npos, rows[i].expected == 0) << rows[i].rid;
  }
}

// A double holds 16-bit and 32-bit integers and floats exactly, so one type of wanted value serves
// all kinds without rounding.
struct Field {
  size_t offset;
  double want;
  int kind;  // 2, 4: unsigned 16/32; -2: signed 16; 'f': float; 'd': double
};

double read_field(std::span<const uint8_t> rec, const Field& f) {
  switch (f.kind) {
    case 2: return host<uint16_t>(rec, f.offset);
    case -2: return host<int16_t>(rec, f.offset);
    case 4: return host<uint32_t>(rec, f.offset);
    case 'f': return host<float>(rec, f.offset);
    case 'd': return host<double>(rec, f.offset);
    // No row wants -1, so a mistyped kind fails its check.
    default: return -1;
  }
}

struct ScreenCheck {
  int screen;
  int length;
  std::vector<Field> fields;
};

// Every catalogued screen of the demo receiver (a TYPE-08), its numbers
// read back in host order as the model holds them.
TEST_F(SimProtocol, EveryCatalogueScreenOfTheDemoReceiver) {
  SimReceiver sim("");
  ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
  SimLine line(sim);
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  // The type has to be known first because record layouts differ by type: screen 4 is 38 bytes
  // here but 30 for a type 3.
  rcv.type = int16_t(query_receiver_type(notices, line.link()));
  ASSERT_EQ(rcv.type, 8);
  // Float fields are widened to double before the comparison, so a wanted value must be the float
  // itself: screen 9 has 1.5432000160217285, the float nearest 1.5432, and plain 1.5432 would
  // fail.
  const std::vector<ScreenCheck> checks = {
      {0, 182, {{2, 2304, 2}, {8, 18.0, 'f'}}},
      {1, 182, {{2, 2304, 2}}},
      {2, 36, {{2, 0.8194509787458198, 'd'}, {22, 18, 2}, {28, 8, 2}, {32, 123456, 4}}},
      {4, 38, {{0, 0.8194509682738443, 'd'}, {8, 0.12982862024421085, 'd'}, {20, 15.0, 'f'}, {34, 8, 2}}},
      {5, 242, {{4, 1, 2}, {12, 100.0, 'f'}, {122 + 2, -120, -2}, {132 + 2, 310, -2}}},
      {7, 34, {}},
      {8, 62, {{22, 4096, 2}, {6, 2094912, 4}}},
      {9, 54, {{28, 1.5432000160217285, 'f'}}},
      {10, 36, {{0, 2304, 2}, {2, 399600.0, 'd'}, {20, 1800, 2}, {22, 24, 2}, {24, 1.0, 'f'}, {28, 5.0, 'f'}, {32, 4, 2}, {34, 2, 2}}},
      {45, 70, {{4, 101, 2}, {8, 50, 2}, {10, 120, 2}, {16, 100, 2}}},
      {70, 510, {{0, 67, 2}, {2, 236, 2}, {54, 25200, 4}, {150, 30600, 4}, {246, 5400, 4}, {342, 15.0, 'f'}}},
      {99, 6, {}},
  };
  for (const ScreenCheck& c : checks) {
    // With this fill, a field the query never wrote reads back as 0xEE bytes instead of a
    // plausible zero.
    std::vector<uint8_t> rec(size_t(c.length), 0xEE);
    ASSERT_EQ(query_screen(rcv, line.link(), c.screen, rec), 1) << "screen " << c.screen;
    for (const Field& f : c.fields) EXPECT_DOUBLE_EQ(read_field(rec, f), f.want) << "screen " << c.screen << " @" << f.offset;
    if (c.screen == 7) {
      EXPECT_EQ(std::string(rec.begin(), rec.begin() + 32), "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYN");
    } else if (c.screen == 8) {
      EXPECT_EQ(std::string(rec.begin() + 24, rec.begin() + 41), "J8,10,3.62,A,1.27");
    } else if (c.screen == 9) {
      EXPECT_EQ(std::string(rec.begin() + 46, rec.begin() + 50), "P307");
    } else if (c.screen == 99) {
      EXPECT_EQ(rec[0], 2);
    }
    // A byte left in the receive ring could be taken for the start of the next screen's reply.
    EXPECT_EQ(rx_count(line.link()), 0);
  }
}

// With no turnaround a reply has only its own line time: at 9600 and 4800
// baud the waits must still cover whole ten-bit characters (a wait sized in
// truncated character times ended before the 182 bytes of screen 0 could
// arrive).
TEST_F(SimProtocol, ScreenRepliesArriveWithinTheirLineTimeWithoutTurnaround) {
  // The 182 bytes need 1820 bit times, about 190 ms at 9600 and 379 ms at 4800. Counting a
  // character at 9600 as 1 ms instead of 1.04 ms would allow only 182 ms.
  for (int32_t baud : {4800, 9600}) {
    SimReceiver sim("", {"--baud", std::to_string(baud)});
    ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
    SimLine line(sim, baud);
    line.link().turnaround_ms = 0;
    rcv.type = 8;
    std::vector<uint8_t> tracking(182), nav(36);
    EXPECT_EQ(query_screen(rcv, line.link(), 0, tracking), 1) << baud;
    EXPECT_EQ(query_screen(rcv, line.link(), 2, nav), 1) << baud;
    line.link().turnaround_ms = kDefaultTurnaroundMs;
  }
}

// The older layouts of screens 4 and 70.
TEST_F(SimProtocol, OlderTypeLayouts) {
  SimReceiver sim(R"({"type": 3, "rid": "J5,01,2.10,A,1.00",
    "setup": {"lat_rad": -0.5, "interval_s": 30.0, "min_sats": 5},
    "sessions": {"ref_day": 12, "offset_s": 60, "list": [
      {"index": 0, "in_use": "Y", "current": false, "start": 3600, "end": 7200, "span": 3600,
       "interval_s": 30.0, "mask": 10, "min_sats": 4, "data_type": 1}]}})");
  ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
  SimLine line(sim);
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  rcv.type = int16_t(query_receiver_type(notices, line.link()));
  ASSERT_EQ(rcv.type, 3);
  std::vector<uint8_t> s4(30);
  ASSERT_EQ(query_screen(rcv, line.link(), 4, s4), 1);
  EXPECT_DOUBLE_EQ(host<double>(s4, 0), -0.5);
  // The interval is a 16-bit whole number here, where a type 8 has a float at the same offset; the
  // satellite minimum is one byte at 24 instead of a 16-bit value at 34.
  EXPECT_EQ(host<uint16_t>(s4, 20), 30);
  EXPECT_EQ(s4[24], 5);
  std::vector<uint8_t> s70(462);
  ASSERT_EQ(query_screen(rcv, line.link(), 70, s70), 1);
  EXPECT_EQ(host<uint16_t>(s70, 0), 12);
  EXPECT_EQ(host<uint32_t>(s70, 54), 3600u);
  EXPECT_EQ(host<uint16_t>(s70, 342), 30);
}

// A corrupted sum, a missing byte and a length prefix too long for the
// record: each fails once, leaving the record as it was and the rings
// empty; the next query succeeds.
TEST_F(SimProtocol, BadScreenRepliesLeaveTheRecord) {
  SimReceiver sim("", {"--screen-fault", "sum,2,1", "--screen-fault", "short,8,1", "--screen-fault",
                       "length,1,1,183"});
  ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
  SimLine line(sim);
  rcv.type = 8;
  struct Case {
    int screen, length;
  };
  for (Case c : {Case{2, 36}, Case{8, 62}, Case{0, 182}}) {
    std::vector<uint8_t> rec(size_t(c.length), 0xEE);
    EXPECT_EQ(query_screen(rcv, line.link(), c.screen, rec), 0) << "screen " << c.screen;
    EXPECT_NE(rcv.reply_error, 0);
    // The whole record still holds the fill, so a reply must be verified before any of it is
    // stored.
    EXPECT_EQ(rec, std::vector<uint8_t>(size_t(c.length), 0xEE)) << "screen " << c.screen;
    EXPECT_EQ(rx_count(line.link()), 0) << "screen " << c.screen;
    EXPECT_FALSE(tx_pending(line.link()));
    // The fault fires once, so the same query into the same buffer now succeeds; leftovers of the
    // bad reply would spoil it.
    EXPECT_EQ(query_screen(rcv, line.link(), c.screen, rec), 1) << "screen " << c.screen;
  }
}

struct ChecksumRow {
  const char* site;
  const char* suffix;
};

// Checked commands the receiver verifies and acknowledges; checksums below
// 0x10 keep their leading zero.
TEST_F(SimProtocol, CheckedCommandsAcknowledged) {
  SimReceiver sim("");
  ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
  SimLine line(sim);
  // Only the site differs between rows, so the sums follow by XOR. From P307 to P3AB the last two
  // characters change from '0'^'7' = 07 to 'A'^'B' = 03, which turns 04 into 04^07^03 = 00.
  const ChecksumRow rows[] = {{"P307", "*04"}, {"P3AH", "*0A"}, {"P3AB", "*00"}, {"BASE", "*75"}};
  for (const ChecksumRow& r : rows) {
    std::string cmd = std::string("$PKVTS,SCRN,09,") + r.site + "BR08A120307JKLNETWORK 2024  01543Y";
    // Built before the send, because send_checked_command appends the checksum and line end to cmd
    // itself.
    const std::string want = cmd + r.suffix + "\r\n";
    EXPECT_EQ(send_checked_command(line.link(), cmd), 1) << r.site;
    EXPECT_EQ(cmd, want);
  }
  int ok = 0;
  for (const auto& l : sim.events("sentence")) ok += l.find("\"checksum\":\"ok\"") != std::string::npos;
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(sim.events("setting").size(), 4u);
}

TEST_F(SimProtocol, CheckedCommandRefusedFiveTimesOrAcceptedOnTheFifth) {
  SimReceiver refuses("", {"--nak-commands", "5"});
  SimReceiver relents("", {"--nak-commands", "4"});
  ASSERT_TRUE(refuses.wait_ready());
  ASSERT_TRUE(relents.wait_ready());
  const std::string body = "$PKVTS,SCRN,09,P307BR08A120307JKLNETWORK 2024  01543Y";
  {
    SimLine line(refuses);
    // A fresh copy for each send, since the call extends the string it is given.
    std::string cmd = body;
    EXPECT_EQ(send_checked_command(line.link(), cmd), 0);
  }
  {
    SimLine line(relents);
    std::string cmd = body;
    EXPECT_EQ(send_checked_command(line.link(), cmd), 1);
  }
  // Five sentences in both cases fix the limit: five refusals end in failure without a sixth try,
  // while four refusals leave one try, which is accepted and logged as a setting.
  EXPECT_EQ(refuses.sentences().size(), 5u);
  EXPECT_EQ(relents.sentences().size(), 5u);
  EXPECT_EQ(refuses.events("setting").size(), 0u);
  EXPECT_EQ(relents.events("setting").size(), 1u);
}

// The receiver's port runs at 9600 while the PC side is at 19200 (as behind
// a modem): it is told to switch with its port letter and code 6, the line
// is hung up and the program waits 12 s; asked again it is at 19200.
TEST_F(SimProtocol, MatchReceiverBaud) {
  SimReceiver slow("", {"--port-baud", "9600"});
  SimReceiver mute("", {"--no-answer"});
  ASSERT_TRUE(slow.wait_ready());
  ASSERT_TRUE(mute.wait_ready());
  {
    SimLine line(slow);
    // Set by hand so that the hang-up can be seen: the flag must be clear once the rate has been
    // changed.
    line.link().modem_link = true;
    double t0 = wall_s();
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_EQ(match_receiver_baud(line.modem(), notices, 19200, line.link()), 1);
    double dt = wall_s() - t0;
    // The lower bound covers the 12 s wait plus the exchanges before it; the upper one would catch
    // a second wait.
    EXPECT_GE(dt, 12.5);
    EXPECT_LT(dt, 15.0);
    EXPECT_FALSE(line.link().modem_link);
    EXPECT_EQ(match_receiver_baud(line.modem(), notices, 19200, line.link()), 0);
  }
  // The first three sentences belong to the call that changes the rate. The last is the second
  // call, which finds the rates equal and returns 0 without sending a switch command.
  EXPECT_EQ(slow.sentences(), (std::vector<std::string>{"PKVTQ,PRT", "PKVTQ,DRP", "PKVTS,SPD,A,6", "PKVTQ,PRT"}));
  auto rates = slow.events("port_rate");
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rxtest::json_number(rates[0], "rate"), 19200);
  EXPECT_EQ(rxtest::json_number(rates[0], "code"), 6);
  {
    SimLine line(mute);
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_EQ(match_receiver_baud(line.modem(), notices, 19200, line.link()), -1);
    EXPECT_EQ(match_receiver_baud(line.modem(), notices, 14400, line.link()), -1);
  }
  // Two failing calls leave one query: the silent receiver is not asked again, and 14400, which is
  // not among the polled rates, fails without anything being sent.
  EXPECT_EQ(mute.sentences(), (std::vector<std::string>{"PKVTQ,PRT"}));
}

}  // namespace
}  // namespace rx
