// The screen decoders, fed host-order records directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"

namespace rx {
namespace {

// Stores a value at a byte offset in host order, with no need for the offset to be aligned. The
// bounds assertion leaves only this helper when it fails; the calling test goes on with that field
// unwritten.
template <class T, size_t N>
void put(std::array<uint8_t, N>& rec, size_t off, T v) {
  ASSERT_LE(off + sizeof(T), N);
  std::memcpy(rec.data() + off, &v, sizeof(T));
}

// Gives a std::string, so texts of different capacities can be compared with literals and printed
// by gtest.
template <size_t N>
std::string str(const Text<N>& t) {
  return std::string(text_of(t));
}

// Holds one Receiver that is reset before each test. Within a test the cases share it, so bytes
// written for one case stay in the record until they are overwritten or SetUp is called again.
class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { rcv.reset(); }
  std::array<uint8_t, 182>& trk() { return rcv.screens.tracking; }
  StatusText& st() { return rcv.status; }
  Receiver rcv;
};

struct SignalSetCase {
  char c0, c1;
  int set;
};

// The two bytes are characters, not numbers. With a second byte of '0' the first one selects the
// set, but '0','1' and '1','1' both give 2, and '2' gives 6 even before an 'x'. Pairs that match
// nothing, such as two zero bytes, give 0.
TEST_F(DecoderTest, SignalSetFromTheFirstTwoBytes) {
  const SignalSetCase cases[] = {{'3', '0', 3}, {'0', '1', 2}, {'1', '1', 2}, {'0', '0', 1},
                                 {'1', '0', 5}, {'2', 'x', 6}, {'9', '0', 0}, {0, 0, 0}};
  for (const SignalSetCase& k : cases) {
    trk()[0] = uint8_t(k.c0);
    trk()[1] = uint8_t(k.c1);
    decode_tracking(rcv);
    EXPECT_EQ(rcv.signal_set, k.set) << k.c0 << k.c1;
  }
}

struct TimeCase {
  uint8_t valid;
  float offset;
  const char* system;
  const char* text;
};

// Week 2048 began on day 97 of 2019; day 1 of the week, 01:01:01.999.
TEST_F(DecoderTest, TimeTextAndTimeSystem) {
  // Without the valid flag the time is still shown, but the label and the day are blank. With it,
  // an offset of 0 is labelled GPS and the other offsets here GMT. An offset of 13 seconds takes
  // 01:01:01 back to 01:00:48.
  const TimeCase cases[] = {
      {0, 0.0f, "    ", "    01:01:01"},
      {1, 0.0f, "GPS:", "098-01:01:01"},
      {1, 13.0f, "GMT:", "098-01:00:48"},
      {1, 12.5f, "GMT:", "098-01:00:48"},  // half rounds away from zero
      {1, 12.4f, "GMT:", "098-01:00:49"},
  };
  for (const TimeCase& k : cases) {
    put<uint16_t>(trk(), 2, 2048);
    // Milliseconds into the week: one day, then 3661 seconds for 01:01:01. The extra 999 ms must
    // be cut off, since rounding would show 01:01:02.
    put<int32_t>(trk(), 4, (86400 + 3661) * 1000 + 999);
    put<float>(trk(), 8, k.offset);
    trk()[12] = k.valid;
    decode_tracking(rcv);
    EXPECT_EQ(str(st().time_system), k.system) << k.offset;
    EXPECT_EQ(str(st().time_text), k.text) << k.offset;
  }
}

struct ModeCase {
  int type;
  uint8_t mode;
  char option51;
  const char* text;
};

TEST_F(DecoderTest, TrackingModeText) {
  const ModeCase cases[] = {
      {3, 2, 0, "P CODE TRACKING "},   {3, 4, 0, "AUTO SWITCH MODE"}, {3, 0, 0, ""},
      {8, 1, 0, "Q MODE TRACKING "},   {8, 0, 0, "P CODE TRACKING "}, {8, 2, 'S', "  SUPER C/A     "},
      {8, 3, 0, ""},  // beyond the table: no text rather than a wild read
      {3, 200, 0, ""},
  };
  for (const ModeCase& k : cases) {
    rcv.type = int16_t(k.type);
    // Written for every case, so the S from the SUPER C/A row does not carry over. With that
    // letter, mode 2 on type 8 gets a text of its own.
    rcv.screens.receiver_info[51] = uint8_t(k.option51);
    trk()[13] = k.mode;
    decode_tracking(rcv);
    EXPECT_EQ(str(st().tracking_mode), k.text) << k.type << " " << int(k.mode);
  }
}

// Satellite records are used in order by the channels that track a signal,
// whatever their channel numbers.
TEST_F(DecoderTest, ChannelsTakeSatelliteRecordsInOrder) {
  trk()[0] = '3';
  trk()[1] = '0';
  // 60 in the satellite number byte marks a channel as empty.
  for (int c = 0; c < 12; ++c) trk()[size_t(14 + c)] = 60;  // all empty
  // The satellite numbers lie in 12 bytes from offset 14 and the channel states in 12 bytes from
  // offset 26.
  auto channel = [&](int c, uint8_t prn, uint8_t state) {
    trk()[size_t(14 + c)] = prn;
    trk()[size_t(26 + c)] = state;
  };
  channel(0, 5, 0x02);          // signal 1 tracked
  // 0x2A has the tracked bits of all three signals set. If the state were looked at before the
  // empty mark, this channel would use up a satellite record and shift every later channel by one.
  channel(1, 60, 0x2A);         // empty channel: its state does not count
  channel(2, 7, 0x01 | 0x80);   // signal 1 searching, flagged
  channel(3, 9, 0x02 | 0x08);   // signals 1 and 2 tracked
  channel(4, 11, 0x20);         // signal 3 tracked only
  channel(5, 55, 0x00);         // nothing tracked
  // Fills one 12-byte satellite record: lock counts from +0, signal-to-noise for three signals
  // from +3, a two-byte azimuth at +6, then elevation, ura and health.
  auto sat = [&](int k, uint8_t lock0, uint8_t lock1, uint8_t snr0, uint8_t snr1, uint8_t snr2, uint16_t az,
                 int8_t elev, int8_t ura, int8_t health) {
    size_t b = size_t(38 + 12 * k);
    trk()[b] = lock0;
    trk()[b + 1] = lock1;
    trk()[b + 2] = 33;
    trk()[b + 3] = snr0;
    trk()[b + 4] = snr1;
    trk()[b + 5] = snr2;
    put<uint16_t>(trk(), b + 6, az);
    trk()[b + 8] = uint8_t(elev);
    trk()[b + 9] = uint8_t(ura);
    trk()[b + 10] = uint8_t(health);
  };
  // Channels 0, 3 and 4 have a tracked signal, so these three records belong to them in that
  // order.
  sat(0, 150, 0, 45, 0, 0, 275, -3, 4, 0);
  sat(1, 12, 7, 40, 30, 0, 90, 45, 2, 1);
  sat(2, 0, 0, 0, 0, 38, 5, 9, -1, 3);
  decode_tracking(rcv);

  EXPECT_EQ(str(st().prn[0]), "  5");
  EXPECT_EQ(str(st().snr[0][0]), "045");
  EXPECT_EQ(str(st().count[0][0]), "99");  // lock count 150 capped
  EXPECT_EQ(str(st().elevation[0]), "-1");  // negative elevation shows -1
  EXPECT_EQ(str(st().azimuth[0]), "275");
  EXPECT_EQ(str(st().ura[0]), "04");
  EXPECT_EQ(str(st().health[0]), "00");

  EXPECT_EQ(str(st().prn[1]), "   ");
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(str(st().snr[1][size_t(s)]), "   ");
    EXPECT_EQ(str(st().count[1][size_t(s)]), "  ");
  }
  EXPECT_EQ(str(st().elevation[1]), "  ");

  EXPECT_EQ(str(st().prn[2]), "  7");
  // A signal that is only being searched for shows SNF. The channel takes no satellite record, so
  // its count and azimuth stay blank.
  EXPECT_EQ(str(st().snr[2][0]), "SNF");
  EXPECT_EQ(str(st().count[2][0]), "  ");
  EXPECT_EQ(str(st().azimuth[2]), "   ");

  EXPECT_EQ(str(st().snr[3][0]), "040");
  EXPECT_EQ(str(st().snr[3][1]), "030");
  EXPECT_EQ(str(st().count[3][1]), "07");
  EXPECT_EQ(str(st().elevation[3]), "45");
  EXPECT_EQ(str(st().azimuth[3]), "090");

  // The third tracking channel uses the third record.
  EXPECT_EQ(str(st().snr[4][2]), "038");
  EXPECT_EQ(str(st().snr[4][0]), "   ");
  EXPECT_EQ(str(st().azimuth[4]), "005");
  EXPECT_EQ(str(st().ura[4]), "-1");
  EXPECT_EQ(str(st().health[4]), "03");

  // The satellite number is shown even when nothing is tracked; the fields that need a satellite
  // record are blank.
  EXPECT_EQ(str(st().prn[5]), " 55");
  EXPECT_EQ(str(st().elevation[5]), "  ");
}

// Signal set 2: the second signal of a channel that tracks the first shows
// its signal-to-noise and "--" even without a lock of its own.
TEST_F(DecoderTest, SecondSignalOfSetTwo) {
  trk()[0] = '0';
  trk()[1] = '1';
  for (int c = 0; c < 12; ++c) trk()[size_t(14 + c)] = 60;
  trk()[14] = 3;
  // Only the tracked bit of the first signal is set. The second signal's 21 below is shown because
  // of the signal set, not because of its own state.
  trk()[26] = 0x02;
  trk()[38 + 3] = 44;
  trk()[38 + 4] = 21;
  decode_tracking(rcv);
  EXPECT_EQ(str(st().snr[0][1]), "021");
  EXPECT_EQ(str(st().count[0][1]), "--");
  EXPECT_EQ(str(st().snr[0][2]), "   ");
  // The same record now reads '0','0', which is signal set 1, and the second signal's text must be
  // cleared rather than left from the previous decode.
  trk()[1] = '0';  // set 1: no such row
  decode_tracking(rcv);
  EXPECT_EQ(str(st().snr[0][1]), "   ");
}

struct NavCase {
  double lat_deg, lon_deg;
  float alt;
  uint32_t fixes;
  const char* lat, *lon, *alt_text, *fix_text;
};

TEST_F(DecoderTest, NavigationTexts) {
  const double rad = M_PI / 180;
  // 47.5125 degrees is 47 degrees and 30.75 minutes, so 30 minutes and 45 seconds. The hemisphere
  // letter takes the sign, and a fix count above 99999 is held at 99999 to fit its five
  // characters.
  const NavCase cases[] = {
      {-33.5, 151.25, 12.3456f, 42, "S  33 30 0.0000000", "E 151 15 0.0000000", "    12.3456", "   42"},
      {47.5125, -122.0, -5.5f, 99999, "N  47 30 45.0000000", "W 122  0 0.0000000", "    -5.5000", "99999"},
      {0.0, 0.0, 0.0f, 4000000000u, "N   0  0 0.0000000", "E   0  0 0.0000000", "     0.0000", "99999"},
      {200.0, 400.0, 1.0f, 1, "N   0  0 0.0000000", "E   0  0 0.0000000", "     1.0000", "    1"},  // out of range
  };
  for (const NavCase& k : cases) {
    auto& nav = rcv.screens.nav;
    // The record holds angles in radians, while the cases are written in degrees.
    put<double>(nav, 2, k.lat_deg * rad);
    put<double>(nav, 10, k.lon_deg * rad);
    put<float>(nav, 18, k.alt);
    put<uint16_t>(nav, 22, 12);
    put<uint16_t>(nav, 24, 7);
    put<uint16_t>(nav, 26, 150);
    put<uint16_t>(nav, 28, 3);
    nav[30] = 7;
    put<uint32_t>(nav, 32, k.fixes);
    decode_nav(rcv);
    // The seconds of a round-tripped angle can carry a rounding error in
    // the last digit; compare up to the seconds' integer part and value.
    std::string lat = str(st().nav_lat), lon = str(st().nav_lon);
    // The first nine characters are the hemisphere, degrees and minutes, as in "S  33 30 ", and
    // must match exactly. The seconds are compared as numbers within 2e-7, two units of their last
    // decimal.
    EXPECT_EQ(lat.substr(0, 9), std::string(k.lat).substr(0, 9)) << lat;
    EXPECT_NEAR(std::stod(lat.substr(9)), std::stod(std::string(k.lat).substr(9)), 2e-7) << lat;
    EXPECT_EQ(lon.substr(0, 9), std::string(k.lon).substr(0, 9)) << lon;
    EXPECT_NEAR(std::stod(lon.substr(9)), std::stod(std::string(k.lon).substr(9)), 2e-7) << lon;
    EXPECT_EQ(str(st().nav_alt), k.alt_text);
    EXPECT_EQ(str(st().fix_count), k.fix_text);
    EXPECT_EQ(str(st().pdop), "012");
    EXPECT_EQ(str(st().hdop), "007");
    EXPECT_EQ(str(st().vdop), "150");
    EXPECT_EQ(str(st().tdop), "003");
    EXPECT_EQ(str(st().sv_count), " 7");
  }
}

struct InfoCase {
  uint16_t memory_kb, free_kb;
  int16_t last_index;
  const char* files;
  const char* free_pct;
};

TEST_F(DecoderTest, ReceiverInfoFilesAndFreeMemory) {
  // The record gives the index of the last file, so the count is one more: 4 shows 5 and -1 shows
  // 0. Free memory is a whole percentage cut off, not rounded: 999 of 1000 KB shows 99, and 1 of 3
  // KB shows 33. A size of 0 must not be divided by.
  const InfoCase cases[] = {
      {0, 100, 7, "  0", " 0"},  // no memory size: 0 files, 0 percent
      {1000, 250, 4, "  5", "25"},
      {1000, 999, -1, "  0", "99"},
      {1000, 1000, 0, "  1", "99"},  // 100 percent shows as 99
      {1000, 2000, 0, "  1", "99"},
      {3, 1, 99, "100", "33"},
  };
  for (const InfoCase& k : cases) {
    auto& info = rcv.screens.receiver_info;
    put<uint16_t>(info, 22, k.memory_kb);
    put<uint16_t>(info, 2, k.free_kb);
    put<int16_t>(info, 0, k.last_index);
    decode_receiver_info(rcv);
    EXPECT_EQ(str(st().file_count), k.files) << k.memory_kb << "/" << k.free_kb;
    EXPECT_EQ(str(st().free_memory), k.free_pct) << k.memory_kb << "/" << k.free_kb;
  }
}

TEST_F(DecoderTest, ReceiverInfoIdentificationAndDescriptor) {
  auto& info = rcv.screens.receiver_info;
  put<uint16_t>(info, 22, 2048);
  // The numbers differ from one another, so a field copied from the wrong offset shows up in the
  // descriptor checks below.
  put<uint32_t>(info, 6, 0x00012345);
  put<uint32_t>(info, 10, 0x01020304);
  put<uint32_t>(info, 14, 1000);
  put<uint32_t>(info, 18, 77);
  const char ident[] = "J8,01,7.20,X,3.05,";
  // Leaves out the terminating NUL, as the record holds bare characters.
  std::memcpy(info.data() + 24, ident, sizeof ident - 1);
  // The option characters start at byte 44, so the S here is at byte 53. Byte 51 holds a 0, which
  // keeps the name at TYPE-08 for now. Only the first 12 characters are expected in the options
  // text.
  const char options[] = "UD0000000S00ZZ";  // 14 option characters
  std::memcpy(info.data() + 44, options, 14);
  std::memcpy(info.data() + 58, "C12", 3);
  decode_receiver_info(rcv);

  EXPECT_EQ(rcv.type, 8);
  EXPECT_EQ(str(st().model_name), "TYPE-08 ");
  // Counting comma-separated fields from 0, the navigation version is field 2 and the channel
  // version field 4.
  EXPECT_EQ(str(st().nav_version), "7.20");
  EXPECT_EQ(str(st().channel_version), "3.05");
  EXPECT_EQ(str(st().options), "UD0000000S00");
  EXPECT_EQ(str(st().config), "C12");

  const auto& md = rcv.memory_descriptor;
  // Reads four descriptor bytes with the lowest first. The top byte is widened to unsigned before
  // the shift, because a value of 0x80 or more shifted by 24 would not fit an int.
  auto le = [&](size_t off) { return uint32_t(md[off] | md[off + 1] << 8 | md[off + 2] << 16 | uint32_t(md[off + 3]) << 24); };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.data()), 8), std::string("TYPE-08\0", 8));
  // The descriptor keeps the identification without its model field and without the trailing
  // comma, padded with zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.data() + 20), 20), std::string("01,7.20,X,3.05\0\0\0\0\0\0", 20));
  EXPECT_EQ(md[40], 1);
  // The record gives memory in KB and the descriptor in bytes: 2048 * 1024 = 2097152.
  EXPECT_EQ(le(42), 2048u * 1024);
  EXPECT_EQ(le(46), 0u);
  EXPECT_EQ(le(50), 5000u);
  EXPECT_EQ(le(54), 0x01020304u);
  EXPECT_EQ(le(62), 0x00012345u);
  EXPECT_EQ(le(70), 77u);
  for (size_t i = 78; i < md.size(); ++i) ASSERT_EQ(md[i], 0) << i;

  // Only this one option byte changes, and both the displayed name and the descriptor must follow
  // it.
  info[51] = 'S';
  decode_receiver_info(rcv);
  EXPECT_EQ(str(st().model_name), "TYPE-09");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.data()), 8), std::string("TYPE-09\0", 8));
}

// A full-width identification text with printf directives in it: copied
// with bounds and shown as it is.
TEST_F(DecoderTest, IdentificationTextFromTheLineIsNeverAFormat) {
  auto& info = rcv.screens.receiver_info;
  const char ident[] = "J3,%s%n,%x%d,%n,%s%s";  // 20 characters, no NUL
  std::memcpy(info.data() + 24, ident, 20);
  // This byte directly follows the 20 identification characters. A copy that ran on in search of a
  // NUL would add a % to the channel version.
  info[44] = '%';
  decode_receiver_info(rcv);
  EXPECT_EQ(rcv.type, 0);
  EXPECT_EQ(str(st().model_name), "UNKNOWN ");
  EXPECT_EQ(str(st().nav_version), "%x%d");
  EXPECT_EQ(str(st().channel_version), "%s%s");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rcv.memory_descriptor.data() + 20), 18),
            std::string("%s%n,%x%d,%n,%s%s\0", 18));
}

struct FieldCase {
  const char* text;
  int n;
  size_t start;
  int length;
};

TEST(FieldLocate, FieldsCountFromZero) {
  // An empty field between two commas has a real start and length 0, such as field 2 at position
  // 5. Asking past the last field gives the end of the text, 9 here, also with length 0.
  const FieldCase cases[] = {
      {"a,bb,,ddd", 0, 0, 1}, {"a,bb,,ddd", 1, 2, 2}, {"a,bb,,ddd", 2, 5, 0},
      {"a,bb,,ddd", 3, 6, 3}, {"a,bb,,ddd", 4, 9, 0}, {"", 0, 0, 0},
      {"", 2, 0, 0},          {"x,", 1, 2, 0},
  };
  for (const FieldCase& k : cases) {
    // Starts at -1 so that a length of 0 must have been set by the call.
    int len = -1;
    EXPECT_EQ(field_locate(k.text, ',', k.n, len), k.start) << k.text << " " << k.n;
    EXPECT_EQ(len, k.length) << k.text << " " << k.n;
  }
}

// ---- screen 4 ----

struct PositionCase {
  const char* name;
  int type;
  double lat_deg;
  char hemi;
  int16_t d, m, s;
  const char* minute_fraction;
  const char* second_fraction;
  const char* fixed_lat;
};

TEST_F(DecoderTest, FixedPositionSplit) {
  // Type 8 has seven decimals for minutes and six for seconds; type 3 has five and three. In the
  // first row, 0.9999999995 degrees is 59.99999997 minutes, which rounds to 60 and must carry to
  // 38 degrees 0 minutes. In the row with 30.00014 minutes, the fraction 0.00014 is 0.0084 seconds
  // and shows as 008.
  const PositionCase cases[] = {
      {"minutes round to 60", 8, 37.9999999995, 'N', 38, 0, 0, "0000000", "000000", "N  38  0  0.000000"},
      {"south", 8, -33.5, 'S', 33, 30, 0, "0000000", "000000", "S  33 30  0.000000"},
      {"older type", 3, 45.5125, 'N', 45, 30, 45, "75000", "000", "N  45 30 45.000"},
      {"zero is north", 3, 0.0, 'N', 0, 0, 0, "00000", "000", "N   0  0  0.000"},
      // The last digit of the minutes does not drop through the binary
      // fraction: 30.00014 minutes shows 00014, not 00013.
      {"last minute digit kept", 3, 45 + 30.00014 / 60, 'N', 45, 30, 0, "00014", "008", "N  45 30  0.008"},
      {"out of range is zero", 8, 95.0, 'N', 0, 0, 0, "0000000", "000000", "N   0  0  0.000000"},
  };
  for (const PositionCase& k : cases) {
    // Resets the receiver for each row, so a field that the decoder fails to set cannot pass with
    // the previous row's value.
    SetUp();
    rcv.type = int16_t(k.type);
    auto& rec = rcv.screens.position_setup;
    put<double>(rec, 0, k.lat_deg * M_PI / 180);
    decode_position_setup(rcv);
    const ParameterSettings& ps = rcv.parameters;
    EXPECT_EQ(ps.lat_hemisphere, k.hemi) << k.name;
    EXPECT_EQ(ps.lat_deg, k.d) << k.name;
    EXPECT_EQ(ps.lat_min, k.m) << k.name;
    EXPECT_EQ(ps.lat_sec, k.s) << k.name;
    EXPECT_EQ(str(ps.lat_decimal_minutes), k.minute_fraction) << k.name;
    EXPECT_EQ(str(ps.lat_seconds_fraction), k.second_fraction) << k.name;
    EXPECT_EQ(str(st().fixed_lat), k.fixed_lat) << k.name;
  }
  // Out of range is zeroed in the record itself.
  double lat = 1;
  // The last row was the one with 95 degrees, so the record should now hold 0 in its place.
  std::memcpy(&lat, rcv.screens.position_setup.data(), 8);
  EXPECT_EQ(lat, 0.0);
}

TEST_F(DecoderTest, LongitudeHemisphereAndRange) {
  rcv.type = 8;
  auto& rec = rcv.screens.position_setup;
  put<double>(rec, 8, 0.0);
  decode_position_setup(rcv);
  // This differs from the latitude, where 0 shows N, and from the navigation screen, where
  // longitude 0 shows E.
  EXPECT_EQ(rcv.parameters.lon_hemisphere, 'W');  // exactly 0 shows W
  put<double>(rec, 8, -(122.25) * M_PI / 180);
  decode_position_setup(rcv);
  EXPECT_EQ(rcv.parameters.lon_hemisphere, 'W');
  EXPECT_EQ(rcv.parameters.lon_deg, 122);
  EXPECT_EQ(rcv.parameters.lon_min, 15);
  EXPECT_EQ(str(st().fixed_lon), "W 122 15  0.000000");
  // 4 radians is about 229 degrees, beyond the 180 a longitude can have.
  put<double>(rec, 8, 4.0);
  decode_position_setup(rcv);
  EXPECT_EQ(rcv.parameters.lon_deg, 0);
  double lon = 1;
  std::memcpy(&lon, rec.data() + 8, 8);
  EXPECT_EQ(lon, 0.0);
}

struct AltCase {
  int type;
  float alt;
  char sign;
  int32_t whole;
  const char* decimals;
  const char* fixed;
};

TEST_F(DecoderTest, AltitudeRoundsHalfAwayFromZero) {
  // Type 3 keeps two decimals and type 8 three, so -12.3456 becomes 12.35 or 12.346 with the sign
  // held apart. At two decimals 1.995 carries into the metres and gives 2 and 00.
  const AltCase cases[] = {
      {3, -12.3456f, '-', 12, "35", "  -12.35"}, {8, -12.3456f, '-', 12, "346", "  -12.346"},
      {3, 100.0f, '+', 100, "00", "  100.00"},   {8, 0.0f, '+', 0, "000", "    0.000"},
      {3, 1.995f, '+', 2, "00", "    2.00"},
  };
  for (const AltCase& k : cases) {
    rcv.type = int16_t(k.type);
    put<float>(rcv.screens.position_setup, 16, k.alt);
    decode_position_setup(rcv);
    EXPECT_EQ(rcv.parameters.alt_sign, k.sign) << k.alt;
    EXPECT_EQ(rcv.parameters.alt_metres, k.whole) << k.alt;
    EXPECT_EQ(str(rcv.parameters.alt_decimals), k.decimals) << k.alt;
    EXPECT_EQ(str(st().fixed_alt), k.fixed) << k.alt;
  }
}

TEST_F(DecoderTest, SetUpOfOlderTypes) {
  rcv.type = 3;
  auto& rec = rcv.screens.position_setup;
  put<uint16_t>(rec, 20, 1000);  // out of range
  rec[22] = 3;                   // data type above 2
  rec[23] = 'Y';
  rec[24] = 0;
  rec[25] = 95;
  // The letter picks which of the next two baud codes is shown: code 5 is 9600 for port A and code
  // 6 is 19200 for port B.
  rec[26] = 'B';
  rec[27] = 5;
  rec[28] = 6;
  decode_position_setup(rcv);
  const ParameterSettings& ps = rcv.parameters;
  // Values out of range fall back to defaults: 1000 becomes an interval of 20, data type 3 becomes
  // 0, a satellite minimum of 0 becomes 3 and a mask of 95 becomes 10.
  EXPECT_EQ(ps.interval, 20.0f);
  EXPECT_EQ(ps.data_type, 0);
  EXPECT_EQ(ps.unhealthy, 'Y');
  EXPECT_EQ(ps.min_sats, 3);
  EXPECT_EQ(ps.elevation_mask, 10);
  EXPECT_EQ(ps.connected_port, 'B');
  EXPECT_EQ(st().port_letter, 'B');
  EXPECT_EQ(str(st().port_baud), " 19200");
  EXPECT_EQ(ps.port_baud[0], 9600);
  EXPECT_EQ(ps.port_baud[1], 19200);
  EXPECT_EQ(ps.init_modem, 'N');
  EXPECT_EQ(rcv.block_size.block_size, 0);  // only TYPE-08 sets it

  put<uint16_t>(rec, 20, 30);
  rec[22] = 2;
  rec[26] = 'A';
  rec[27] = 14;  // a code the table does not have
  decode_position_setup(rcv);
  EXPECT_EQ(rcv.parameters.interval, 30.0f);
  EXPECT_EQ(rcv.parameters.data_type, 2);
  // An unknown baud code leaves the text empty and the stored rate 0, so no rate from the earlier
  // decode survives.
  EXPECT_EQ(str(st().port_baud), "");
  EXPECT_EQ(rcv.parameters.port_baud[0], 0);
}

struct BlockCase {
  int16_t code;
  int16_t kb, size, frame;
};

TEST_F(DecoderTest, SetUpOfTypeEight) {
  rcv.type = 8;
  auto& rec = rcv.screens.position_setup;
  put<float>(rec, 20, 0.25f);
  rec[24] = 3;
  rec[25] = 'N';
  rec[26] = 9;
  rec[27] = 90;
  // On type 8 the connected port is a number counted from 0, so 2 is port C. The next four bytes
  // are the baud codes of the four ports, and the shown rate comes from the third, code 6 for
  // 19200.
  rec[28] = 2;
  rec[29] = 9, rec[30] = 5, rec[31] = 6, rec[32] = 7;
  rec[36] = 'Y';
  // Codes 1, 4 and 8 are taken as the size in KB, while 2 and 0 fall back to 8. The frame is the
  // block plus 4 bytes, so 1 KB gives 1024 and 1028.
  const BlockCase blocks[] = {{1, 1, 1024, 1028}, {4, 4, 4096, 4100}, {8, 8, 8192, 8196}, {2, 8, 8192, 8196},
                              {0, 8, 8192, 8196}};
  for (const BlockCase& b : blocks) {
    put<int16_t>(rec, 34, b.code);
    decode_position_setup(rcv);
    EXPECT_EQ(rcv.parameters.block_size, b.kb) << b.code;
    EXPECT_EQ(rcv.block_size.block_size, b.size) << b.code;
    EXPECT_EQ(rcv.block_size.frame_length, b.frame) << b.code;
  }
  const ParameterSettings& ps = rcv.parameters;
  EXPECT_EQ(ps.interval, 20.0f);  // 0.25 s is below the range
  EXPECT_EQ(ps.data_type, 3);
  EXPECT_EQ(ps.min_sats, 9);
  // 90 is still accepted, whereas the 95 in the test of older types is replaced.
  EXPECT_EQ(ps.elevation_mask, 90);
  EXPECT_EQ(ps.connected_port, 'C');
  EXPECT_EQ(str(st().port_baud), " 19200");
  EXPECT_EQ(ps.port_baud, (std::array<int32_t, 4>{115200, 9600, 19200, 38400}));
  EXPECT_EQ(ps.clock_steering, 'Y');

  put<float>(rec, 20, 2.5f);
  rec[28] = 7;  // no such port
  decode_position_setup(rcv);
  EXPECT_EQ(rcv.parameters.interval, 2.5f);
  EXPECT_EQ(rcv.parameters.connected_port, '?');
  EXPECT_EQ(str(st().port_baud), "");
}

// ---- screen 9 ----

struct AntennaCase {
  float height;
  int16_t whole;
  const char* decimals;
  float stored;
};

TEST_F(DecoderTest, ProjectAntennaHeight) {
  // The metres and the three decimals come from the height rounded to millimetres, so 1.9997 shows
  // as 2 and 000 while the record keeps 1.9997.
  const AntennaCase cases[] = {
      {1.2345f, 1, "235", 1.2345f},
      {70.0f, 0, "000", 0.0f},    // out of range: 0, also in the record
      {64.0004f, 64, "000", 64.0004f},
      {-0.5f, 0, "000", 0.0f},
      {1.9997f, 2, "000", 1.9997f},  // millimetres carry into the metres
  };
  for (const AntennaCase& k : cases) {
    auto& rec = rcv.screens.project;
    put<float>(rec, 28, k.height);
    // The second height is out of range in every case and must become 0 in the record, whatever
    // happens to the first.
    put<float>(rec, 32, 65.0f);
    decode_project(rcv);
    EXPECT_EQ(rcv.parameters.antenna_metres, k.whole) << k.height;
    EXPECT_EQ(str(rcv.parameters.antenna_decimals), k.decimals) << k.height;
    float stored = -1, second = -1;
    std::memcpy(&stored, rec.data() + 28, 4);
    std::memcpy(&second, rec.data() + 32, 4);
    EXPECT_EQ(stored, k.stored);
    EXPECT_EQ(second, 0.0f);
  }
}

TEST_F(DecoderTest, ProjectTexts) {
  auto& rec = rcv.screens.project;
  // The texts follow one another without separators: 1 character for the session, then 3, 3, 2, 2,
  // 3 and 13. The code therefore ends after "TE", and the last two characters already fall into
  // the antenna height at offset 28.
  std::memcpy(rec.data(), "7RCV042120301OPRTHE-CODE-TEXTQ", 30);
  std::memcpy(rec.data() + 46, "%s%n", 4);
  rec[50] = 'X';  // the terminator is not trusted
  rec[51] = 'N';
  decode_project(rcv);
  const ParameterSettings& ps = rcv.parameters;
  EXPECT_EQ(ps.session, '7');
  EXPECT_EQ(str(ps.receiver_name), "RCV");
  EXPECT_EQ(str(ps.antenna_number), "042");
  EXPECT_EQ(str(ps.month), "12");
  EXPECT_EQ(str(ps.day), "03");
  EXPECT_EQ(str(ps.operator_id), "01O");
  EXPECT_EQ(str(ps.code), "PRTHE-CODE-TE");
  EXPECT_EQ(str(ps.site_name), "%s%n");
  EXPECT_EQ(str(st().site_name), "%s%n");
  EXPECT_EQ(ps.record_data, 'N');
  // The letter is compared with its case, so a small n does not count as N and the result is Y.
  rec[51] = 'n';
  decode_project(rcv);
  EXPECT_EQ(rcv.parameters.record_data, 'Y');
}

// ---- screen 99 ----

struct SwitchCase {
  int type;
  int8_t value;
  const char* text;
  uint8_t valid;
};

TEST_F(DecoderTest, SystemSwitchesAndModeText) {
  // Type 3 has texts for 0 to 2 and is disabled at 3, while type 8 has its own texts for 0 and 1
  // and shows AUTO SWITCH for 5. Negative values are disabled for both, and type 9 is disabled
  // even for 1.
  const SwitchCase cases[] = {
      {3, 0, "P CODE     ", 1}, {3, 1, "CODELESS   ", 1}, {3, 2, "AUTO SWITCH", 1}, {3, 3, "DISABLED", 0},
      {3, -1, "DISABLED", 0},   {0, 1, "CODELESS   ", 1}, {8, 0, "Q MODE OFF ", 1}, {8, 1, "Q MODE ON  ", 1},
      {8, 5, "AUTO SWITCH", 1}, {8, -1, "DISABLED", 0},   {9, 1, "DISABLED", 0},
  };
  for (const SwitchCase& k : cases) {
    rcv.type = int16_t(k.type);
    ParameterSettings& ps = rcv.parameters;
    // These are one-time requests, not settings held by the receiver. They start as Y so that the
    // N expected afterwards must come from the decoder.
    ps.save_user = ps.retrieve_user = ps.close_file = ps.reset_receiver = 'Y';
    set_text(ps.memory_reset, "INTERNAL           ");
    // -1 is stored as the byte 0xFF, so the decoder has to read it back as signed to reach
    // DISABLED.
    rcv.screens.system[0] = uint8_t(k.value);
    decode_system(rcv);
    EXPECT_EQ(str(ps.mode_switch), k.text) << k.type << " " << int(k.value);
    EXPECT_EQ(ps.mode_switch_valid, k.valid) << k.type << " " << int(k.value);
    EXPECT_EQ(ps.save_user, 'N');
    EXPECT_EQ(ps.retrieve_user, 'N');
    EXPECT_EQ(ps.close_file, 'N');
    EXPECT_EQ(ps.reset_receiver, 'N');
    EXPECT_EQ(str(ps.memory_reset), "NO                 ");
  }
}

TEST(ParameterHelpers, SwitchTextAndYesNoCode) {
  Receiver rcv;
  ParameterSettings ps;
  rcv.type = 8;
  set_switch_text(rcv, 7, ps);
  EXPECT_STREQ(ps.mode_switch.data(), "AUTO SWITCH");
  EXPECT_EQ(ps.mode_switch_valid, 1);
  rcv.type = 2;
  set_switch_text(rcv, -3, ps);
  EXPECT_STREQ(ps.mode_switch.data(), "DISABLED");
  EXPECT_EQ(ps.mode_switch_valid, 0);

  // The S answer depends on this flag: it gives 0 while the flag is off and 2 once it is on. Y
  // gives 1, and a small y counts as no.
  rcv.session_switch_available = false;
  EXPECT_EQ(yes_no_code(rcv, 'Y'), 1);
  EXPECT_EQ(yes_no_code(rcv, 'S'), 0);
  EXPECT_EQ(yes_no_code(rcv, 'N'), 0);
  EXPECT_EQ(yes_no_code(rcv, 'y'), 0);
  rcv.session_switch_available = true;
  EXPECT_EQ(yes_no_code(rcv, 'S'), 2);
  rcv.session_switch_available = false;
  rcv.type = 0;
}

}  // namespace
}  // namespace rx
