/*
 * Exercises the command layer end to end: a call under test writes to a FakeLine, a ScreenPeer at
 * the far end answers from prepared replies, and the test checks the return value, the decoded
 * bytes and what went over the wire. Text commands come first, then binary screen replies with
 * their sums, length prefixes and byte order, then the option checks built on screen 8. The
 * Receiver carries state between calls, mainly its type, its stored screens and reply_error, so a
 * test sets or clears these before the call that depends on them. Notices are checked through
 * captured stderr.
 */
#include "protocol/command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "modem/modem.h"
#include "protocol/bytes.h"
#include "protocol/receiver.h"
#include "protocol/screen_peer.h"
#include "protocol/screen_records.h"
#include "serial/uart.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::ScreenPeer;
using rxtest::ScreenReply;
using rxtest::wall_s;

class ProtocolTest : public ::testing::Test {
 protected:
  Receiver rcv;

 protected:
  rx::UiState ui_;
};

// The body is the command without its leading $, and the suffix is the checksum text with the line
// end.
struct ChecksumCase {
  const char* body;
  const char* suffix;
};

// The checksum is the XOR of the characters after the $. For "AK" that is 0x41 ^ 0x4B = 0x0A, and
// for "AA" the two equal characters cancel to 00.
TEST(Checksum, SuffixIsTwoUpperCaseHexDigits) {
  const ChecksumCase cases[] = {
      {"AK", "*0A\r\n"},  // below 0x10: leading zero
      {"AA", "*00\r\n"},
      {"A", "*41\r\n"},
      {"PKVTS,SCRN,99,+1555YN", "*52\r\n"},
      {"PKVTS,FIL,D,0", "*51\r\n"},
      {"PKVTS,SCRN,45,", "*6B\r\n"},
  };
  FakeLine line;
  for (const ChecksumCase& k : cases) {
    // The line is shared by the cases, so the record of sent bytes must be emptied or the
    // comparison below would also see earlier commands.
    line.clear_sent();
    ScreenPeer peer(line);
    std::string want = std::string("$") + k.body + k.suffix;
    peer.set_line_reply(want, "\x06");
    std::string cmd = std::string("$") + k.body;
    EXPECT_EQ(send_checked_command(line.link(), cmd), 1) << k.body;
    // The command string is extended in place, so the caller ends up holding exactly the bytes
    // that were sent.
    EXPECT_EQ(cmd, want);
    EXPECT_EQ(line.sent(), want);
  }
  EXPECT_EQ(xor_checksum("AK"), 0x0A);
  EXPECT_EQ(xor_checksum(""), 0);
}

// A refusal byte is answered by sending again, up to five sendings in total, after which the
// result is 0.
TEST_F(ProtocolTest, CheckedCommandRefusedFiveTimes) {
  FakeLine line;
  ScreenPeer peer(line);
  peer.set_line_reply("$PKVTS,FIL,D,0*51\r\n", "\x15");
  std::string cmd = "$PKVTS,FIL,D,0";
  EXPECT_EQ(send_checked_command(line.link(), cmd), 0);
  EXPECT_EQ(peer.count("$PKVTS,FIL,D,0*51\r\n"), 5);
}

// One reply byte per try: "XY" then ACK is accepted on the third sending.
TEST_F(ProtocolTest, CheckedCommandTakesOneByteEachTry) {
  FakeLine line;
  ScreenPeer peer(line);
  line.reply("stale");  // drained before the first sending
  // The stale bytes have to be in the receive ring before the command starts. If they came later,
  // they would be taken as reply bytes and upset the count of tries.
  ASSERT_TRUE(line.wait_received(5, 2000));
  peer.set_line_reply("$AK*0A\r\n", "XY\x06");
  std::string cmd = "$AK";
  EXPECT_EQ(send_checked_command(line.link(), cmd), 1);
  // The accepting byte was already waiting when the third sending went out, so the call can return
  // before the peer has read that sending. The pause lets the peer catch up before it is asked for
  // its count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The 2nd and 3rd sendings found their byte already waiting.
  EXPECT_EQ(peer.count("$AK*0A\r\n"), 3);
}

TEST_F(ProtocolTest, FixedCommands) {
  FakeLine line;
  send_fixed_command(kFixedRid, line.link());
  send_fixed_command(kFixedPrt, line.link());
  // 318 is not a known command number and must put nothing on the line.
  send_fixed_command(318, line.link());
  // Each of the two queries is 12 characters long with its line end, which makes 24.
  ASSERT_TRUE(line.wait_sent(24, 1000));
  // Leaves time for an unwanted third command to show up, since the wait above ends as soon as 24
  // characters are out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(line.sent(), "$PKVTQ,RID\r\n$PKVTQ,PRT\r\n");
}

struct TypeCase {
  const char* text;
  int type;
};

// For J4 the first digit after the comma decides when it is 1, 2 or 3, and after a 0 the second
// digit does, so "J4,01" is 6 and "J4,05" is 0. J7 goes by the second digit alone, which is why
// "J7,x1" still gives 2. J5, J6 and J8 need no digits.
TEST(DecodeReceiverType, EveryRowOfTheTable) {
  const TypeCase cases[] = {
      {"J4,12,", 7}, {"J4,2", 7},   {"J4,31", 7},  {"J4,01", 6}, {"J4,00", 5}, {"J4,05", 0}, {"J4,4", 0},
      {"J5,xx", 3},  {"J5", 3},     {"J6,", 4},    {"J7,01", 2}, {"J7,x1", 2}, {"J7,00", 1}, {"J7,02", 0},
      {"J7", 0},     {"J8,01,", 8}, {"J8", 8},     {"J9,01", 0}, {"K4,12", 0}, {"", 0},      {"J", 0},
  };
  for (const TypeCase& k : cases) EXPECT_EQ(decode_receiver_type(k.text), k.type) << k.text;
}

// A RID reply of 28 characters or more fills the reader's buffer, so each
// case returns without waiting out the pause.
TEST_F(ProtocolTest, QueryReceiverType) {
  // The last two rows fail for different reasons: J4,05 has the right prefix but no type in the
  // table, while the PRT row names a good type behind the wrong prefix.
  const TypeCase cases[] = {
      {"$PKVTR,RID,J7,01,2.10,3.05,XYZ\r\n", 2},
      {"$PKVTR,RID,J4,12,1.00,1.00,XYZ\r\n", 7},
      {"$PKVTR,RID,J8,01,7.20,7.10,ABC\r\n", 8},
      {"$PKVTR,RID,J4,05,1.00,1.00,XYZ\r\n", 0},
      {"$PKVTR,PRT,J8,01,7.20,7.10,ABC\r\n", 0},
  };
  FakeLine line;
  for (const TypeCase& k : cases) {
    ScreenPeer peer(line);
    peer.set_line_reply("$PKVTQ,RID\r\n", k.text);
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_EQ(query_receiver_type(notices, line.link()), k.type) << k.text;
    std::string err = testing::internal::GetCapturedStderr();
    // Compares two truth values, so the notice must appear when the type is 0 and must be absent
    // when it is not.
    EXPECT_EQ(err.find("Did not get receiver type, possible connection problem") != std::string::npos, k.type == 0)
        << k.text << err;
    EXPECT_EQ(rcv.type, 0);  // the caller stores it
  }
}

TEST_F(ProtocolTest, RidReplyOfSixteenCharactersIsTooShort) {
  FakeLine line;
  ScreenPeer peer(line);
  // "J8,01" alone would decode to type 8, so it is the length of the reply that makes the query
  // fail here.
  peer.set_line_reply("$PKVTQ,RID\r\n", "$PKVTR,RID,J8,01");  // 16 characters
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_EQ(query_receiver_type(notices, line.link()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Did not get receiver type"), std::string::npos);
}

TEST_F(ProtocolTest, ScreenQueryOnTheWire) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply tracking_reply;
  tracking_reply.prefixed = true;
  tracking_reply.data.assign(38, 0);
  peer.set(1, tracking_reply);
  ScreenReply setup_reply;
  setup_reply.data.assign(70, 0);
  peer.set(45, setup_reply);
  std::array<uint8_t, 182> tracking{};
  std::array<uint8_t, 70> setup{};
  // Screen number 0 is asked for as 01 on the wire, so the peer's reply is stored under 1.
  EXPECT_EQ(query_screen(rcv, line.link(), 0, tracking), 1);
  EXPECT_EQ(query_screen(rcv, line.link(), 45, setup), 1);
  EXPECT_EQ(peer.queries(), (std::vector<std::string>{"$PKVTQ,SCRN,01\r\n", "$PKVTQ,SCRN,45\r\n"}));
}

// The reversed fields of every catalogued screen, written out again here
// as the oracle.
std::vector<std::pair<int, int>> oracle_fields(int screen, int type) {
  // Each pair is a byte offset and a width in bytes. An offset that is not listed is expected to
  // arrive unchanged.
  std::vector<std::pair<int, int>> f;
  switch (screen) {
    case 1:
      f = {{2, 2}, {4, 4}, {8, 4}};
      // Twelve satellite records of 12 bytes start at offset 38, each with one two-byte field at
      // +6. The first lies at 44 and the last at 176, inside the 182-byte record.
      for (int k = 0; k < 12; ++k) f.push_back({38 + 12 * k + 6, 2});
      break;
    case 2: f = {{0, 2}, {2, 8}, {10, 8}, {18, 4}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {32, 4}}; break;
    case 4:
      // Type 8 has a four-byte field at 20 where the others have two bytes, and one more two-byte
      // field at 34.
      f = type == 8 ? std::vector<std::pair<int, int>>{{0, 8}, {8, 8}, {16, 4}, {20, 4}, {34, 2}}
                    : std::vector<std::pair<int, int>>{{0, 8}, {8, 8}, {16, 4}, {20, 2}};
      break;
    case 5:
      f = {{4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 2}, {18, 4}, {22, 2}, {24, 2}};
      // Twelve records of 10 bytes, each starting with four two-byte fields. The last record
      // starts at 232 and ends at 242, the full length of the screen.
      for (int k = 0; k < 12; ++k)
        for (int o : {0, 2, 4, 6}) f.push_back({122 + 10 * k + o, 2});
      break;
    case 8: f = {{0, 2}, {2, 2}, {4, 2}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 2}}; break;
    case 9: f = {{28, 4}, {32, 4}}; break;
    case 10: f = {{0, 2}, {2, 8}, {10, 2}, {12, 8}, {20, 2}, {22, 2}, {24, 4}, {28, 4}, {32, 2}, {34, 2}}; break;
    case 45: f = {{4, 2}, {6, 2}, {8, 2}, {10, 2}, {14, 2}, {16, 2}, {34, 2}}; break;
    case 70:
      f = {{0, 2}, {2, 2}, {4, 2}};
      // Three runs of 24 four-byte values lie end to end, 96 bytes each, at 54, 150 and 246. The
      // fourth run at 342 is four bytes wide for type 8 and two bytes otherwise, which accounts
      // for the 48 bytes between lengths 510 and 462.
      for (int i = 0; i < 24; ++i) {
        f.push_back({54 + 4 * i, 4});
        f.push_back({150 + 4 * i, 4});
        f.push_back({246 + 4 * i, 4});
        f.push_back(type == 8 ? std::pair<int, int>{342 + 4 * i, 4} : std::pair<int, int>{342 + 2 * i, 2});
      }
      break;
    // Screens 7 and 99 end up here: they have no reversed fields, so their bytes must come through
    // as sent.
    default: break;
  }
  return f;
}

struct CatalogueCase {
  int screen;
  int length;  // data bytes asked for / capacity
  bool prefixed;
  int type;
};

// Every screen of the catalogue: the bytes sent most significant first
// come out in host order, field by field; character bytes stay as sent.
TEST_F(ProtocolTest, EveryCatalogueScreenArrivesInHostOrder) {
  const CatalogueCase cases[] = {
      {1, 182, true, 3},  {2, 36, false, 3},  {4, 30, false, 3},  {4, 38, false, 8}, {5, 242, true, 8},
      {7, 34, false, 8},  {8, 62, false, 8},  {9, 54, false, 3},  {10, 36, false, 8}, {45, 70, false, 8},
      {70, 462, false, 3}, {70, 510, false, 8}, {99, 6, false, 8},
  };
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(5);
  FakeLine line;
  for (const CatalogueCase& k : cases) {
    ScreenPeer peer(line);
    // The type has to be set before the query, because the layouts of screens 4 and 70 depend on
    // it.
    rcv.type = int16_t(k.type);
    ScreenReply r;
    r.prefixed = k.prefixed;
    r.data.resize(size_t(k.length));
    for (auto& b : r.data) b = uint8_t(rng());
    peer.set(k.screen, r);

    std::vector<uint8_t> dest(size_t(k.length), 0xEE);
    ASSERT_EQ(query_screen(rcv, line.link(), k.screen, dest), 1) << "screen " << k.screen;
    std::vector<uint8_t> want = r.data;
    for (auto [off, size] : oracle_fields(k.screen, k.type)) {
      uint64_t v = 0;
      // Builds the value from the most significant byte down, then writes it out from the least
      // significant byte up. Bytes 01 2C become 0x012C and are expected in the record as 2C 01.
      for (int i = 0; i < size; ++i) v = (v << 8) | r.data[size_t(off + i)];
      for (int i = 0; i < size; ++i) want[size_t(off + i)] = uint8_t(v >> (8 * i));  // little-endian host
    }
    EXPECT_EQ(dest, want) << "screen " << k.screen << " type " << k.type;
    EXPECT_EQ(rcv.reply_error, 0);
    // A byte left in the ring would be read as the start of the next case's reply.
    EXPECT_EQ(rx_count(line.link()), 0);
  }
}

// A concrete record: screen 8 numbers read back as the receiver meant them.
TEST_F(ProtocolTest, ScreenEightFieldsReadBackAsNumbers) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply r;
  r.data.assign(62, 0);
  r.data[0] = 0x00, r.data[1] = 0x05;                                          // last entry 5
  r.data[2] = 0x01, r.data[3] = 0x2C;                                          // 300 KB free
  r.data[6] = 0x00, r.data[7] = 0x01, r.data[8] = 0x86, r.data[9] = 0xA0;      // 100000
  r.data[22] = 0x04, r.data[23] = 0x00;                                        // 1024 KB
  peer.set(8, r);
  auto& rec = rcv.screens.receiver_info;
  ASSERT_EQ(query_screen(rcv, line.link(), 8, rec), 1);
  uint16_t last = 0, free_kb = 0, size_kb = 0;
  uint32_t almanac = 0;
  // The fields are copied out with memcpy because offset 6 is not a multiple of four, so reading
  // it through a uint32_t pointer could be misaligned.
  std::memcpy(&last, &rec[0], 2);
  std::memcpy(&free_kb, &rec[2], 2);
  std::memcpy(&almanac, &rec[6], 4);
  std::memcpy(&size_kb, &rec[22], 2);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(free_kb, 300);
  EXPECT_EQ(almanac, 100000u);
  EXPECT_EQ(size_kb, 1024);
}

// A reply shorter than the record: the rest of the record is cleared.
TEST_F(ProtocolTest, LengthPrefixedReplyShorterThanTheRecord) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply r;
  r.prefixed = true;
  // The reply announces 50 bytes for a record of 182, so bytes 50 to 181 have no data of their own
  // and must turn from 0xEE to 0.
  r.data.assign(50, 0x11);
  peer.set(1, r);
  std::vector<uint8_t> dest(182, 0xEE);
  ASSERT_EQ(query_screen(rcv, line.link(), 0, dest), 1);
  for (size_t i = 50; i < dest.size(); ++i) ASSERT_EQ(dest[i], 0) << i;
  EXPECT_EQ(dest[0], 0x11);
}

// One faulty reply, with the screen it is set for and the size of the buffer that must survive it.
struct BadReplyCase {
  const char* name;
  int screen;
  int capacity;
  ScreenReply reply;
};

// Each bad reply leaves the destination as it was and both rings empty.
TEST_F(ProtocolTest, BadRepliesLeaveTheDestinationAndEmptyTheRings) {
  auto data = [](size_t n) { return std::vector<uint8_t>(n, 0x42); };
  std::vector<BadReplyCase> cases;
  {
    ScreenReply r;
    r.data = data(36);
    r.sum_delta = 1;
    cases.push_back({"corrupted sum", 2, 36, r});
  }
  {
    ScreenReply r;
    r.data = data(62);
    // The reply stops one byte early, so the read has to give up by waiting and cannot rely on the
    // sum alone.
    r.drop_last = true;
    cases.push_back({"missing byte", 8, 62, r});
  }
  {
    ScreenReply r;
    r.prefixed = true;
    r.data = data(242);
    r.sum_delta = -1;
    cases.push_back({"prefixed, corrupted sum", 5, 242, r});
  }
  {
    ScreenReply r;
    r.prefixed = true;
    // One byte more than the 182 that the destination can take.
    r.data = data(183);
    cases.push_back({"length prefix above the record", 1, 182, r});
  }
  {
    ScreenReply r;
    r.prefixed = true;
    r.data = data(40);
    // The prefix announces 6000 bytes although only 40 data bytes follow it.
    r.prefix = 6000;
    cases.push_back({"length prefix above the reply buffer", 1, 182, r});
  }
  {
    ScreenReply r;
    r.prefixed = true;
    r.data = {};
    cases.push_back({"length prefix 0", 5, 242, r});
  }
  {
    ScreenReply r;
    r.prefixed = false;
    r.data = data(36);
    r.remaining = 0;
    cases.push_back({"silence", 2, 36, r});
  }
  {
    // The sum must include the length bytes of a prefixed reply.
    ScreenReply r;
    r.prefixed = true;
    r.data = data(20);
    r.sum_delta = -20;  // the two length bytes (0x00, 0x14) left out
    cases.push_back({"sum without the length bytes", 1, 182, r});
  }
  FakeLine line;
  for (const BadReplyCase& k : cases) {
    ScreenPeer peer(line);
    peer.set(k.screen, k.reply);
    std::vector<uint8_t> dest(size_t(k.capacity), 0xEE);
    double t0 = wall_s();
    EXPECT_EQ(query_screen(rcv, line.link(), k.screen, dest), 0) << k.name;
    // Bounds the time a failed query may take, including the silent case where no byte ever comes.
    EXPECT_LT(wall_s() - t0, 4.0) << k.name;
    EXPECT_NE(rcv.reply_error, 0) << k.name;
    EXPECT_EQ(dest, std::vector<uint8_t>(size_t(k.capacity), 0xEE)) << k.name;
    EXPECT_EQ(rx_count(line.link()), 0) << k.name;
    EXPECT_FALSE(tx_pending(line.link())) << k.name;
  }
}

TEST_F(ProtocolTest, UnknownScreenIsRefusedWithoutTouchingTheDestination) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply r;
  r.data.assign(10, 1);
  // The peer is ready to answer screen 3, so the refusal comes from query_screen and not from a
  // silent line.
  peer.set(3, r);
  std::vector<uint8_t> dest(10, 0xEE);
  EXPECT_EQ(query_screen(rcv, line.link(), 3, dest), 0);
  EXPECT_EQ(dest, std::vector<uint8_t>(10, 0xEE));
  // An expected length beyond the destination is refused before anything
  // is sent.
  ScreenRequest req;
  // This form lets the caller state the expected length. It asks for 36 bytes with room for 10,
  // which must be caught before the copy.
  req.link = &line.link();
  req.screen = 2;
  req.expected_length = 36;
  req.destination = std::span<uint8_t>(dest.data(), 10);
  EXPECT_EQ(query_screen(rcv, req), 0);
}

TEST_F(ProtocolTest, ScreenFourOfAnUnknownLayoutIsRefused) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply r;
  r.data.assign(38, 1);
  peer.set(4, r);
  // The layout of screen 4 is chosen by receiver type and there is none for 9. The peer's 38-byte
  // answer must therefore not reach the destination.
  rcv.type = 9;
  std::vector<uint8_t> dest(38, 0xEE);
  EXPECT_EQ(query_screen(rcv, line.link(), 4, dest), 0);
  EXPECT_EQ(dest, std::vector<uint8_t>(38, 0xEE));
}

// A missing byte is waited for four poll intervals on a direct line and
// ten over a modem (300 baud: 160 ms each).
TEST_F(ProtocolTest, MissingByteWaitsLongerOverAModem) {
  FakeLine line(0, 300);
  double t0 = wall_s();
  EXPECT_EQ(read_reply_byte(rcv, line.link()), 0);
  double direct = wall_s() - t0;
  // A timeout returns 0, which is also a valid data byte, so reply_error is what tells the two
  // apart.
  EXPECT_NE(rcv.reply_error, 0);
  rcv.reply_error = 0;
  line.link().modem_link = true;
  t0 = wall_s();
  EXPECT_EQ(read_reply_byte(rcv, line.link()), 0);
  double modem = wall_s() - t0;
  // Four intervals of 160 ms make 0.64 s, and ten make 1.6 s. The margins allow for scheduling
  // delays.
  EXPECT_NEAR(direct, 0.64, 0.15);
  EXPECT_NEAR(modem, 1.6, 0.25);
  line.reply("Z");
  rcv.reply_error = 0;
  EXPECT_EQ(read_reply_byte(rcv, line.link()), 'Z');
  EXPECT_EQ(rcv.reply_error, 0);
}

TEST_F(ProtocolTest, SumFirstBinaryReply) {
  FakeLine line;
  std::string bytes;
  std::vector<uint8_t> data = {1, 2, 3, 250};
  // The sum is 256, or 0x0100, so it goes out as 01 00. A reader that swapped the two bytes or
  // kept only the low one would reject the reply.
  uint16_t sum = 1 + 2 + 3 + 250;
  bytes += char(sum >> 8);
  bytes += char(sum & 0xFF);
  for (uint8_t b : data) bytes += char(b);
  line.reply(bytes);
  std::array<uint8_t, 16> dest{};
  int length = 4;
  read_binary_reply(rcv, line.link(), true, dest, length);
  EXPECT_EQ(rcv.reply_error, 0);
  EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 4), data);
}

TEST(ReverseBytes, SwapsUntilThePositionsMeet) {
  uint8_t odd[5] = {1, 2, 3, 4, 5};
  reverse_bytes(odd, 5);
  EXPECT_EQ(std::vector<uint8_t>(odd, odd + 5), (std::vector<uint8_t>{5, 4, 3, 2, 1}));
  uint8_t even[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  reverse_bytes(even, 8);
  EXPECT_EQ(std::vector<uint8_t>(even, even + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  reverse_bytes(even, 0);
  // A null pointer with a length above 0 must return without any access, so coming back from the
  // call is the whole check.
  reverse_bytes(nullptr, 4);
}

struct OptionCase {
  int type;
  char c44, c45;
  int result, mode;
};

// Type 3 looks for D in byte 45. Type 8 looks in byte 44, where D gives mode 3 and U gives mode 2.
// The letter in the wrong byte does not count, and type 7 is refused even with U in both.
TEST_F(ProtocolTest, DifferentialOption) {
  const OptionCase cases[] = {
      {3, 0, 'D', 1, 3}, {3, 'D', 'X', 0, 0}, {8, 'D', 'X', 1, 3},
      {8, 'U', 'X', 1, 2}, {8, 'X', 'D', 0, 0}, {7, 'U', 'U', 0, 0},
  };
  FakeLine line;
  for (const OptionCase& k : cases) {
    rcv.reset();
    rcv.type = int16_t(k.type);
    auto& info = rcv.screens.receiver_info;
    // These bytes stand for a screen 8 record that was fetched earlier. No peer is attached, so a
    // query would get no answer.
    info[44] = uint8_t(k.c44);
    info[45] = uint8_t(k.c45);
    // Starts at -1 so that the 0 expected after a refusal must have been written by the call.
    int mode = -1;
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_EQ(check_differential_option(rcv, notices, line.link(), mode), k.result) << k.type << k.c44 << k.c45;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mode, k.mode);
    EXPECT_EQ(err.find("Receiver has no differencial option. Access denied") != std::string::npos, k.result == 0);
  }
}

TEST_F(ProtocolTest, OptionsAreFetchedWhenUnknown) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply r;
  r.data.assign(62, 0);
  r.data[45] = 'D';
  peer.set(8, r);
  rcv.type = 3;
  EXPECT_EQ(ensure_receiver_options(rcv, line.link()), 1);
  EXPECT_EQ(rcv.screens.receiver_info[45], 'D');
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,08\r\n"), 1);
  EXPECT_EQ(ensure_receiver_options(rcv, line.link()), 1);  // known now: no query
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,08\r\n"), 1);
  int mode = 0;
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_EQ(check_differential_option(rcv, notices, line.link(), mode), 1);
  EXPECT_EQ(mode, 3);
}

TEST_F(ProtocolTest, OptionsThatCannotBeFetched) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply r;
  r.data.assign(62, 0);
  // Every answer carries a wrong sum, so each query fails and is tried again.
  r.sum_delta = 3;
  peer.set(8, r);
  EXPECT_EQ(ensure_receiver_options(rcv, line.link()), 0);
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,08\r\n"), 4);
  int mode = 5;
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_EQ(check_differential_option(rcv, notices, line.link(), mode), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to get receiver options"), std::string::npos);
  EXPECT_EQ(mode, 0);
  // The check asks for the options again: four queries came from the direct call above and three
  // more from this one.
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,08\r\n"), 7);
}

}  // namespace
}  // namespace rx
