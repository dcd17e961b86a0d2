// The RTCM set-up (screen 45) and status (screen 5): decoding for both
// receiver families, the satellite rows kept through type 6 replies, and
// the exact set-up command for a remote and a base station.
#include "protocol/rtcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"

namespace rx {
namespace {

// Each test starts from a reset receiver and writes raw bytes into the screen records through
// setup() and status(), just as a received reply would leave them. The spans refer to the
// receiver's own storage, so a decoder called on rcv sees the changes without any copying.
class Rtcm : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override { rcv.reset(); }
  std::span<uint8_t> setup() { return rcv.screens.rtcm_setup; }
  std::span<uint8_t> status() { return rcv.screens.rtcm_status; }

  // A base station's screen 45, host order.
  void put_base_setup() {
    setup()[0] = 1;
    setup()[1] = 'C';
    setup()[2] = 2;
    setup()[3] = 'N';
    store<int16_t>(setup(), 4, 101);
    store<int16_t>(setup(), 6, 3);
    store<int16_t>(setup(), 8, 100);
    store<int16_t>(setup(), 10, 0);
    setup()[13] = 'Y';
    store<int16_t>(setup(), 14, 1);
    store<int16_t>(setup(), 16, 0);
    const uint8_t types[8] = {1, 2, 3, 9, 16, 0, 0, 0}, freqs[8] = {1, 0, 0, 5, 0, 0, 0, 0};
    // Message types and their frequencies are two parallel lists of eight bytes, at 18 and 26;
    // entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < 8; ++i) {
      setup()[18 + i] = types[i];
      setup()[26 + i] = freqs[i];
    }
    store<int16_t>(setup(), 34, 2);
    setup()[36] = 1;
    setup()[37] = 1;
    const std::string text = "BASE STATION TEXT";
    // Copied without a terminator; the bytes after the text come from the reset record.
    std::memcpy(setup().data() + 38, text.data(), text.size());
  }
};

TEST_F(Rtcm, DecodesABaseStationSetupOfBothFamilies) {
  // The same host-order record must decode alike for both types, so a decoder may not choose a
  // byte order from the receiver type.
  for (int type : {8, 3}) {
    SCOPED_TRACE(type);
    rcv.reset();
    rcv.type = int16_t(type);
    put_base_setup();
    // Swapping bytes inside the record would turn station 101 (0x0065) into 25856 (0x6500) on one
    // of the two calls, so both the repeated decode and this snapshot guard against it.
    const std::vector<uint8_t> before(setup().begin(), setup().end());
    EXPECT_EQ(decode_rtcm_setup(rcv), kRtcmModeBase);
    EXPECT_EQ(decode_rtcm_setup(rcv), kRtcmModeBase) << "decoding twice gives the same";
    EXPECT_EQ(std::vector<uint8_t>(setup().begin(), setup().end()), before) << "the record is left as it came";
    const RtcmSetupValues& v = rcv.rtcm_setup;
    EXPECT_EQ(text_of(v.mode), "BASE  ");
    EXPECT_EQ(v.port, 'C');
    EXPECT_EQ(text_of(v.code_switch), "L1P CODE");
    EXPECT_EQ(text_of(v.auto_diff), "OFF");
    EXPECT_EQ(text_of(v.type6), "ON ");
    EXPECT_EQ(v.station_id, 101);
    EXPECT_EQ(v.health, 3);
    EXPECT_EQ(v.speed, 100);
    EXPECT_EQ(v.max_age, 0);
    EXPECT_EQ(v.quality, 0);
    EXPECT_EQ(v.reset, 'N');
    EXPECT_EQ(v.seq_flag, 'Y');
    EXPECT_EQ(v.msg_types[4], 16);
    EXPECT_EQ(v.msg_freq[3], 5);
    EXPECT_EQ(text_of(v.eot), "CR  ");
    EXPECT_EQ(text_of(v.second_switch), "ON ");
    EXPECT_EQ(text_of(v.fourth_variant), "9-1");
    EXPECT_EQ(text_of(v.message), "BASE STATION TEXT");
  }
}

TEST_F(Rtcm, ModesPortsAndOutOfRangeValues) {
  // The mode byte and the returned index number the choices differently: byte 1 is BASE and
  // returns 2, byte 2 is REMOTE and returns 1. Anything else is OFF and returns 0.
  const struct {
    uint8_t mode;
    const char* text;
    int index;
    bool message;
  } modes[] = {{0, "OFF   ", 0, false}, {1, "BASE  ", 2, true}, {2, "REMOTE", 1, false}, {3, "OFF   ", 0, false}};
  // Filled once before the loop, so the message text stays in the record for each mode; the blanks
  // expected for OFF and REMOTE come from the decoder, not from an empty record.
  put_base_setup();
  for (const auto& m : modes) {
    setup()[0] = m.mode;
    EXPECT_EQ(decode_rtcm_setup(rcv), m.index) << int(m.mode);
    EXPECT_EQ(text_of(rcv.rtcm_setup.mode), m.text) << int(m.mode);
    EXPECT_EQ(text_of(rcv.rtcm_setup.message), m.message ? "BASE STATION TEXT" : std::string(32, ' '));
  }
  // Received values outside their lists show the first choice.
  setup()[1] = 'E';
  // These three are ordinary values, unlike the port before them: code switch 0 is DISABLED, and
  // 'Y' turns the automatic switch on where the base record's 'N' gave OFF.
  setup()[2] = 0;
  setup()[3] = 'Y';
  store<int16_t>(setup(), 14, 2);
  store<int16_t>(setup(), 34, 9);
  setup()[36] = 4;
  setup()[37] = 2;
  decode_rtcm_setup(rcv);
  const RtcmSetupValues& v = rcv.rtcm_setup;
  EXPECT_EQ(v.port, 'A');
  EXPECT_EQ(text_of(v.code_switch), "DISABLED");
  EXPECT_EQ(text_of(v.auto_diff), "ON ");
  EXPECT_EQ(text_of(v.type6), "OFF");
  EXPECT_EQ(text_of(v.eot), "CRLF");
  EXPECT_EQ(text_of(v.second_switch), "OFF");
  EXPECT_EQ(text_of(v.fourth_variant), "9-3");
}

// The record has a fixed part of 122 bytes, then one row of ten bytes per satellite: four 16-bit
// numbers followed by two single bytes. Text 1 starts at 26 and text 2 at 90. Byte 3 holds the
// number of rows in use.
TEST_F(Rtcm, DecodesTheStatusOfBothFamilies) {
  for (int type : {8, 3}) {
    SCOPED_TRACE(type);
    rcv.reset();
    rcv.type = int16_t(type);
    status()[0] = 2;
    status()[1] = 'B';
    status()[2] = 1;
    status()[3] = 3;
    store<uint16_t>(status(), 4, 1);
    store<uint16_t>(status(), 6, 101);
    store<uint16_t>(status(), 8, 0);
    store<uint16_t>(status(), 10, 40000);  // beyond a signed 16-bit value
    // The float at 18 is not on a four-byte boundary, so fields go in by byte offset through
    // store, not through a cast pointer.
    store<float>(status(), 12, 99.5f);
    store<uint16_t>(status(), 16, 5);
    store<float>(status(), 18, 1234.5f);
    store<uint16_t>(status(), 22, 12);
    store<uint16_t>(status(), 24, 3);
    std::memcpy(status().data() + 26, "FIRST PART", 10);
    std::memcpy(status().data() + 90, "SECOND", 6);
    // In column order PRN, PRC, RRC and IODE. The values -120 and 300 are chosen to need one place
    // more than their columns of three and two.
    const int16_t sats[3][4] = {{2, -120, 3, 45}, {5, 310, -2, 12}, {31, 7, 0, 300}};
    for (size_t k = 0; k < 3; ++k) {
      for (size_t f = 0; f < 4; ++f) store<int16_t>(status(), 122 + 10 * k + 2 * f, sats[k][f]);
      status()[122 + 10 * k + 8] = uint8_t(k);
      status()[122 + 10 * k + 9] = 1;
    }
    decode_rtcm_status(rcv);
    const RtcmStatusText& t = rcv.rtcm_status;
    EXPECT_EQ(text_of(t.mode), "REMOTE");
    EXPECT_EQ(t.port, 'B');
    EXPECT_EQ(text_of(t.sync), "*SYNC");
    EXPECT_EQ(t.message_type, 1);
    EXPECT_EQ(t.station_id, 101);
    EXPECT_EQ(t.age, 40000);
    EXPECT_FLOAT_EQ(t.qa, 99.5f);
    EXPECT_EQ(t.sequence, 5);
    EXPECT_FLOAT_EQ(t.zcount, 1234.5f);
    EXPECT_EQ(t.frame_length, 12);
    EXPECT_EQ(t.offset, 3);
    EXPECT_EQ(text_of(t.text1), "FIRST PART");
    EXPECT_EQ(text_of(t.text2), "SECOND");
    const struct {
      size_t row;
      const char *prn, *prc, *rrc, *iode, *s, *ud;
    } rows[] = {
        // A number wider than its column shows as asterisks, never cut.
        {0, " 2", "***", "  3", "45", "0", "1"},
        {1, " 5", "310", " -2", "12", "1", "1"},
        {2, "31", "  7", "  0", "**", "2", "1"},
        {3, "   ", "   ", "   ", "   ", "   ", "   "},
        {11, "   ", "   ", "   ", "   ", "   ", "   "},
    };
    // Rows past the count of 3 are checked as well, up to the last one; an unused row holds three
    // blanks in each column, even in those that are narrower when filled.
    for (const auto& r : rows) {
      const RtcmSatelliteRow& row = t.rows[r.row];
      EXPECT_EQ(text_of(row.prn), r.prn) << r.row;
      EXPECT_EQ(text_of(row.prc), r.prc) << r.row;
      EXPECT_EQ(text_of(row.rrc), r.rrc) << r.row;
      EXPECT_EQ(text_of(row.iode), r.iode) << r.row;
      EXPECT_EQ(text_of(row.s), r.s) << r.row;
      EXPECT_EQ(text_of(row.ud), r.ud) << r.row;
    }
  }
}

TEST_F(Rtcm, StatusModeAboveTwoIsOffAndTheCountIsBoundedByTheRows) {
  status()[0] = 9;
  status()[2] = 0;
  status()[3] = 200;  // more satellites than rows
  // Fills all twelve rows, the last starting at 122 + 110 = 232, so the count of 200 is seen to
  // stop at row 11 with that row still decoded.
  for (size_t k = 0; k < 12; ++k) store<int16_t>(status(), 122 + 10 * k, int16_t(k + 1));
  decode_rtcm_status(rcv);
  const RtcmStatusText& t = rcv.rtcm_status;
  EXPECT_EQ(text_of(t.mode), "OFF   ");
  EXPECT_EQ(text_of(t.sync), "     ");
  EXPECT_EQ(text_of(t.rows[11].prn), "12");
}

// The first decode, with a message type other than 6, builds the table. After that the record
// holds satellite 9 while the table shows 7, so a 7 proves that the rows were kept and a 9 that
// they were rebuilt. The count of type 6 replies has to survive from call to call.
TEST_F(Rtcm, TenTypeSixRepliesKeepTheSatelliteTableTheEleventhRebuildsIt) {
  status()[3] = 1;
  store<int16_t>(status(), 122, 7);
  decode_rtcm_status(rcv);
  ASSERT_EQ(text_of(rcv.rtcm_status.rows[0].prn), " 7");
  store<uint16_t>(status(), 4, 6);
  store<int16_t>(status(), 122, 9);
  for (int i = 1; i <= 10; ++i) {
    decode_rtcm_status(rcv);
    EXPECT_EQ(text_of(rcv.rtcm_status.rows[0].prn), " 7") << "type 6 reply " << i;
  }
  decode_rtcm_status(rcv);
  EXPECT_EQ(text_of(rcv.rtcm_status.rows[0].prn), " 9") << "the eleventh rebuilds";
  decode_rtcm_status(rcv);
  EXPECT_EQ(text_of(rcv.rtcm_status.rows[0].prn), " 9");
}

// A complete set of values the command can carry, so a test can change one field and know that any
// difference comes from it. Text fields are given at full width with their blanks, as the decoder
// leaves them.
RtcmSetupValues remote_setup() {
  RtcmSetupValues v;
  set_text(v.mode, "REMOTE");
  set_text(v.code_switch, "C/A CODE");
  set_text(v.type6, "OFF");
  set_text(v.auto_diff, "ON ");
  v.port = 'B';
  v.station_id = 101;
  v.health = 0;
  v.speed = 50;
  v.max_age = 120;
  v.reset = 'N';
  v.seq_flag = 'N';
  v.quality = 100;
  v.msg_types = {1, 2, 3, 9, 16, 0, 0, 0};
  v.msg_freq = {0, 0, 0, 0, 0, 0, 0, 0};
  set_text(v.eot, "CRLF");
  set_text(v.second_switch, "OFF");
  set_text(v.fourth_variant, "9-3");
  set_text(v.message, std::string(32, ' '));
  return v;
}

// The fields follow the 15-character header at fixed places: mode at 15, station at 19, speed at
// 24, quality at 35, types at 38, frequencies at 54, three switches at 70 and the message at 73.
// The base set keeps the automatic switch ON from remote_setup, yet 'N' is sent, because 'Y' goes
// out for a remote only.
TEST_F(Rtcm, SetupCommandForARemoteAndABaseStation) {
  RtcmSetupValues remote = remote_setup();
  EXPECT_EQ(encode_rtcm_setup(remote), std::string("$PKVTS,SCRN,45,") + "2" "B" "Y" "1" "0101" "0" "0050" "0120" "N" "N" "0" "100" +
                                           "0102030916000000" "0000000000000000" "000" + std::string(32, ' '));

  RtcmSetupValues base = remote_setup();
  set_text(base.mode, "BASE  ");
  set_text(base.code_switch, "L1P CODE");
  set_text(base.type6, "ON ");
  base.port = 'C';
  base.health = 3;
  base.speed = 1500;
  base.max_age = 0;
  base.quality = 0;
  base.reset = 'Y';
  base.seq_flag = 'Y';
  base.msg_freq = {1, 0, 0, 5, 0, 0, 0, 99};
  set_text(base.eot, "CR  ");
  set_text(base.second_switch, "ON ");
  set_text(base.fourth_variant, "9-1");
  set_text(base.message, "BASE STATION TEXT               ");
  EXPECT_EQ(encode_rtcm_setup(base), std::string("$PKVTS,SCRN,45,") + "1" "C" "N" "2" "0101" "3" "1500" "0000" "Y" "Y" "1" "000" +
                                         "0102030916000000" "0100000500000099" "211" "BASE STATION TEXT               ");
}

// A value that does not fit is replaced within its own field, so the fields after it keep their
// places. Station 2000 becomes 0000 and age 1200 becomes 0120. An unknown mode is sent as 0, and
// the automatic switch then goes out as 'N' although it is ON.
TEST_F(Rtcm, ValuesTheCommandCannotCarry) {
  const struct {
    const char* what;
    void (*edit)(RtcmSetupValues&);
    size_t at;
    const char* want;
  } cases[] = {
      {"speed 75", [](RtcmSetupValues& v) { v.speed = 75; }, 24, "0050"},
      {"speed 0", [](RtcmSetupValues& v) { v.speed = 0; }, 24, "0000"},
      {"station 2000", [](RtcmSetupValues& v) { v.station_id = 2000; }, 19, "0000"},
      {"health 8", [](RtcmSetupValues& v) { v.health = 8; }, 23, "0"},
      {"age 1200", [](RtcmSetupValues& v) { v.max_age = 1200; }, 28, "0120"},
      {"quality 1000", [](RtcmSetupValues& v) { v.quality = 1000; }, 35, "100"},
      {"unknown mode", [](RtcmSetupValues& v) { set_text(v.mode, "XX"); }, 15, "0BN"},
      {"a message type of three digits", [](RtcmSetupValues& v) { v.msg_types[0] = 120; }, 38, "00"},
      {"empty message", [](RtcmSetupValues& v) { set_text(v.message, ""); }, 73, "                                 "},
  };
  for (const auto& c : cases) {
    RtcmSetupValues v = remote_setup();
    c.edit(v);
    const std::string s = encode_rtcm_setup(v);
    EXPECT_EQ(s.substr(c.at, std::string(c.want).size()), c.want) << c.what << ": " << s;
    // A normal command is 73 + 32 = 105 characters long; an empty message goes out as 33 blanks
    // and makes it 106.
    EXPECT_EQ(s.size(), c.at == 73 ? 106u : 105u) << c.what;
  }
  RtcmSetupValues v = remote_setup();
  v.msg_freq[2] = 150;
  // Frequencies take two digits each from 54, so entry 2 starts at 58. The encoder changes its
  // argument, so callers must expect the corrected value in their own set.
  EXPECT_EQ(encode_rtcm_setup(v).substr(54 + 4, 2), "00");
  EXPECT_EQ(v.msg_freq[2], 0) << "stored back";
}

}  // namespace
}  // namespace rx
