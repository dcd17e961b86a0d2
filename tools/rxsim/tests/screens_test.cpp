// Every screen of the catalogue: its frame (length prefix, 16-bit sum) and
// the byte order of its fields, queried through the receiver as the PC does.
#include <cmath>

#include "screens.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

// Pending output is drained first, so what comes back was queued by this request. Time does not
// move: send ticks the receiver at the current time, and the reply must be ready at that same
// moment. Screen 4 is asked for as "04".
Bytes query(Bench& b, int screen) {
  b.take();
  b.send(strfmt("$PKVTQ,SCRN,%02d\r\n", screen));
  return b.take();
}

// One expected frame. Screen 1 has 38 + 12 * 9 = 146 data bytes and 150 on the wire, with two
// bytes of prefix and two of sum. Screen 4 of type 8 has 38 and 40, because it carries no prefix.
struct FrameCase {
  int screen;
  int type;
  std::size_t length;  // data bytes
  bool prefixed;
};

TEST(Screens, FramesOfTheWholeCatalogue) {
  // The demo tracks 9 channels (one searching only, one not at all) and has
  // two RTCM satellites.
  const FrameCase cases[] = {
      {0, 8, 38 + 12 * 9, true}, {1, 8, 38 + 12 * 9, true}, {2, 8, 36, false}, {4, 8, 38, false},
      {4, 3, 30, false},         {5, 8, 122 + 10 * 2, true}, {7, 8, 34, false}, {8, 8, 62, false},
      {9, 8, 54, false},         {10, 8, 36, false},        {45, 8, 70, false}, {70, 8, 510, false},
      {70, 3, 462, false},       {99, 8, 6, false},
  };
  for (const auto& c : cases) {
    Bench b(demo_model({{"type", c.type}, {"rid", ""}}));
    const Bytes reply = query(b, c.screen);
    // The sum check alone would not notice a wrong `prefixed`: the sum covers the prefix too, so a
    // prefixed reply parsed without it is still ok but shows two data bytes too many. The size
    // checks below catch that.
    const auto r = parse_screen_reply(reply, c.prefixed);
    EXPECT_TRUE(r.ok) << "screen " << c.screen << " type " << c.type;
    EXPECT_EQ(r.data.size(), c.length) << "screen " << c.screen << " type " << c.type;
    EXPECT_EQ(reply.size(), c.length + 2 + (c.prefixed ? 2 : 0)) << "screen " << c.screen;
  }
}

TEST(Screens, UnknownScreenGetsNoAnswer) {
  Bench b(demo_model());
  for (int s : {3, 6, 11, 80, 98}) EXPECT_TRUE(query(b, s).empty()) << s;
  EXPECT_EQ(b.events("screen").back()["error"], "unknown screen");
}

TEST(Screens, TrackingRecord) {
  Bench b(demo_model());
  const auto r = parse_screen_reply(query(b, 1), true);
  ASSERT_TRUE(r.ok);
  // The bench's clock stands still between the query and this line, so the expected time is
  // exactly the one the reply was made with.
  const GpsTime now = b.rx().gps_now(b.now());
  EXPECT_EQ(r.data[0], '1');
  EXPECT_EQ(be16(r.data, 2), static_cast<unsigned>(now.week));
  EXPECT_EQ(be32(r.data, 4), static_cast<std::uint32_t>(now.sow * 1000));
  EXPECT_FLOAT_EQ(be_f32(r.data, 8), 18.0f);
  // Two arrays of twelve bytes, one entry per channel: PRNs from 14, states from 26. Channel 6 is
  // therefore at 19 and 31, channel 8 at 21 and 33. The flag on channel 8 is bit 0x80 on top of
  // 0x0A.
  EXPECT_EQ(r.data[14], 2);      // first PRN
  EXPECT_EQ(r.data[26], 0x0A);   // signals 1 and 2 tracked
  EXPECT_EQ(r.data[19], 18);     // the searching channel
  EXPECT_EQ(r.data[31], 0x01);
  EXPECT_EQ(r.data[21], 24);
  EXPECT_EQ(r.data[33], 0x8A);   // flagged
  EXPECT_EQ(r.data[24], 60);     // channels 11 and 12 empty
  // Satellite records in channel order, skipping the channel that tracks
  // nothing: the sixth record belongs to PRN 20 (channel 7).
  const std::size_t rec6 = 38 + 12 * 5;
  // The records follow the 38-byte head at 12 bytes each, so the sixth starts at 98. One record
  // for every channel would put channel 7 at 110, and these checks would then read another
  // satellite.
  EXPECT_EQ(be16(r.data, rec6 + 6), 88u);
  EXPECT_EQ(r.data[rec6 + 8], 71);
  EXPECT_EQ(r.data[rec6 + 3], 49);  // SNR of signal 1
}

TEST(Screens, NavigationRecord) {
  Bench b(demo_model());
  const auto r = parse_screen_reply(query(b, 2), false);
  ASSERT_TRUE(r.ok);
  // The record holds radians. The tolerance of 1e-12 needs a double: single precision is only good
  // to about 3e-8 at this size.
  EXPECT_NEAR(be_f64(r.data, 2), 46.9510826 * M_PI / 180, 1e-12);
  EXPECT_NEAR(be_f64(r.data, 10), 7.4386324 * M_PI / 180, 1e-12);
  EXPECT_FLOAT_EQ(be_f32(r.data, 18), 560.47f);
  EXPECT_EQ(be16(r.data, 22), 18u);
  EXPECT_EQ(be16(r.data, 28), 8u);
  EXPECT_EQ(r.data[30], 8);
  EXPECT_EQ(be32(r.data, 32), 123456u);
}

TEST(Screens, PositionRecordOfBothLayouts) {
  {
    Bench b(demo_model());
    const auto r = parse_screen_reply(query(b, 4), false);
    ASSERT_TRUE(r.ok);
    // This differs from the value in screen 2 by 0.0000006 degrees, about 1e-8 radians. That is
    // far above the tolerance, so a mix-up of the two sources would fail here.
    EXPECT_NEAR(be_f64(r.data, 0), 46.951082 * M_PI / 180, 1e-12);
    EXPECT_FLOAT_EQ(be_f32(r.data, 20), 15.0f);  // float interval
    EXPECT_EQ(r.data[28], 0);                    // port index of A
    EXPECT_EQ((Bytes{r.data[29], r.data[30], r.data[31], r.data[32]}), (Bytes{6, 6, 5, 5}));
    EXPECT_EQ(be16(r.data, 34), 8u);
    EXPECT_EQ(r.data[36], 'Y');
  }
  {
    Bench b(demo_model({{"type", 3}, {"rid", ""}, {"port", "B"}}));
    const auto r = parse_screen_reply(query(b, 4), false);
    ASSERT_TRUE(r.ok);
    // The interval takes two bytes here instead of four, so the port moves from 28 to 26 and the
    // bytes after it from 29 to 27.
    EXPECT_EQ(be16(r.data, 20), 15u);  // whole seconds
    EXPECT_EQ(r.data[26], 'B');        // port letter
    EXPECT_EQ(r.data[27], 6);
    EXPECT_EQ(r.data[28], 6);
  }
}

TEST(Screens, ReceiverInfoRecord) {
  Bench b(demo_model());
  const auto r = parse_screen_reply(query(b, 8), false);
  ASSERT_TRUE(r.ok);
  const Model& m = b.rx().model();
  // The field holds the number of files less one.
  EXPECT_EQ(be16(r.data, 0), 11u);  // twelve files
  // The expected value comes from the model itself, so this checks that the field carries it, not
  // that the calculation is right.
  EXPECT_EQ(be16(r.data, 2), static_cast<unsigned>(m.computed_free_kb()));
  EXPECT_EQ(be32(r.data, 6), m.almanac_address);
  EXPECT_EQ(be16(r.data, 22), 4096u);
  // The text is 17 characters long and fills bytes 24 to 40. The zero byte checked next is the
  // first one after it.
  EXPECT_EQ(std::string(r.data.begin() + 24, r.data.begin() + 41), "J8,10,3.62,A,1.27");
  EXPECT_EQ(r.data[41], 0);
  EXPECT_EQ(r.data[44], 'D');
  EXPECT_EQ(r.data[52], 'L');
  EXPECT_EQ(std::string(r.data.begin() + 58, r.data.begin() + 61), "A01");
}

TEST(Screens, ReceiverInfoReportsTheMemorySizeTheModelSays) {
  // Zero counts as a given value: the record must say 0 and not fall back on the 4096 KB of the
  // model.
  Bench b(demo_model({{"reported_memory_kb", 0}}));
  const auto r = parse_screen_reply(query(b, 8), false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(be16(r.data, 22), 0u);
  EXPECT_EQ(b.rx().model().memory_kb, 4096);  // the files still have their memory
}

TEST(Screens, ReceiverInfoWithNoFilesSaysMinusOne) {
  // A merge patch replaces an array as a whole, so the empty one removes every file of the demo.
  Bench b(demo_model({{"files", nlohmann::json::array()}}));
  const auto r = parse_screen_reply(query(b, 8), false);
  ASSERT_TRUE(r.ok);
  // Zero files less one is -1, which reads as 0xFFFF in an unsigned 16-bit field.
  EXPECT_EQ(be16(r.data, 0), 0xFFFFu);
}

TEST(Screens, ProjectSystemSvAndRtcmRecords) {
  Bench b(demo_model());
  auto p = parse_screen_reply(query(b, 9), false);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.data[0], 'B');
  EXPECT_EQ(std::string(p.data.begin() + 1, p.data.begin() + 4), "R08");
  // Thirteen bytes, where the twelve visible characters are followed by a blank. "P307" below is
  // followed by a zero byte instead.
  EXPECT_EQ(std::string(p.data.begin() + 14, p.data.begin() + 27), "NETWORK 2024 ");
  EXPECT_FLOAT_EQ(be_f32(p.data, 28), 1.5432f);
  EXPECT_EQ(std::string(p.data.begin() + 46, p.data.begin() + 50), "P307");
  EXPECT_EQ(p.data[50], 0);
  EXPECT_EQ(p.data[51], 'Y');

  auto s = parse_screen_reply(query(b, 99), false);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.data[0], 2);
  EXPECT_EQ((Bytes{s.data[1], s.data[2], s.data[3], s.data[4]}), (Bytes{6, 6, 5, 5}));

  auto v = parse_screen_reply(query(b, 7), false);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.data[31], 'N');
  EXPECT_EQ(v.data[32], 1);

  auto r = parse_screen_reply(query(b, 45), false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data[1], 'B');
  EXPECT_EQ(be16(r.data, 4), 101u);
  EXPECT_EQ(be16(r.data, 8), 50u);
  EXPECT_EQ(be16(r.data, 10), 120u);

  auto st = parse_screen_reply(query(b, 5), true);
  ASSERT_TRUE(st.ok);
  EXPECT_EQ(st.data[3], 2);  // satellites
  EXPECT_EQ(be16(st.data, 122), 2u);
  // be16 returns an unsigned value, so -120 has to be compared as 65536 - 120 = 65416.
  EXPECT_EQ(be16(st.data, 124), static_cast<unsigned>(static_cast<std::uint16_t>(-120)));
}

struct RtcmLiveCase {
  int age, sequence;
  double zcount;
  std::int64_t at_ms;  // since the start
  unsigned want_age, want_sequence;
  float want_zcount;
};

TEST(Screens, RtcmStatusFollowsTheReceiversTime) {
  // Each full second adds one to all three values. At 61,500 ms that is 61: age 12 + 61 = 73,
  // sequence (3 + 61) mod 8 = 0, z-count 1234.6 + 61 = 1295.6. The z-count wraps at 3600, so
  // 3599.4 + 1 gives 0.4.
  const RtcmLiveCase cases[] = {
      {0, 0, 0.0, 0, 0, 0, 0.0f},               // the model's values at the start
      {12, 3, 1234.6, 999, 12, 3, 1234.6f},     // still the first second
      {12, 3, 1234.6, 1000, 13, 4, 1235.6f},    // one message later
      {12, 3, 1234.6, 61'500, 73, 0, 1295.6f},  // 3 + 61 wraps at 8
      {0, 7, 3599.4, 1000, 1, 0, 0.4f},         // sequence and z-count wrap
      {65534, 0, 0.0, 5000, 65535, 5, 5.0f},    // the age is held at the top
      {0, 200, 4000.0, 3000, 3, 203, 4003.0f},  // values out of range count on
  };
  for (const auto& c : cases) {
    Bench b(demo_model({{"rtcm_status", {{"age", c.age}, {"sequence", c.sequence}, {"zcount", c.zcount}}}}));
    // The span is covered in one jump, so the status has to follow from the elapsed time. Counting
    // one step per tick would fail at 61,500 ms.
    b.advance(c.at_ms);
    const auto st = parse_screen_reply(query(b, 5), true);
    ASSERT_TRUE(st.ok) << c.at_ms;
    EXPECT_EQ(be16(st.data, 10), c.want_age) << c.at_ms;
    EXPECT_EQ(be16(st.data, 16), c.want_sequence) << c.at_ms;
    // Floats near 4003 lie about 0.00024 apart, so 1e-3 leaves room for rounding but not for a
    // missed second.
    EXPECT_NEAR(be_f32(st.data, 18), c.want_zcount, 1e-3) << c.at_ms;  // single precision
    EXPECT_EQ(be16(st.data, 124), static_cast<unsigned>(static_cast<std::uint16_t>(-120))) << "corrections as given";
  }
}

// The record is a row of arrays with 24 entries each, and index 3 is session D. Byte arrays are 24
// apart (6, 30, 54) and 32-bit ones 96 apart (54, 150, 246, 342).
TEST(Screens, SessionRecordOfBothLayouts) {
  for (int type : {8, 3}) {
    Bench b(demo_model({{"type", type}, {"rid", ""}}));
    const auto r = parse_screen_reply(query(b, 70), false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(be16(r.data, 0), 67u);
    EXPECT_EQ(be16(r.data, 2), 236u);
    EXPECT_EQ(be16(r.data, 4), unsigned('Y')) << "the switch is a 16-bit field";
    EXPECT_EQ(r.data[6 + 3], 'Y');
    EXPECT_EQ(r.data[30 + 3], 1);  // session D is the current one
    // Times are in seconds: 14:00 is 50400, 15:45 is 56700, and the 105 minutes below are their
    // difference, 6300.
    EXPECT_EQ(be32(r.data, 54 + 4 * 3), 14u * 3600);
    EXPECT_EQ(be32(r.data, 150 + 4 * 3), 15u * 3600 + 45 * 60);
    EXPECT_EQ(be32(r.data, 246 + 4 * 3), 105u * 60);
    if (type == 8) {
      EXPECT_FLOAT_EQ(be_f32(r.data, 342 + 4 * 3), 15.0f);
      EXPECT_EQ(r.data[438 + 3], 10);
      EXPECT_EQ(r.data[462 + 3], 4);
      EXPECT_EQ(r.data[486 + 3], '1');
    } else {
      // Intervals of two bytes make this array 48 bytes shorter, so the later ones start at 390,
      // 414 and 438, and the record ends at 462 instead of 510.
      EXPECT_EQ(be16(r.data, 342 + 2 * 3), 15u);
      EXPECT_EQ(r.data[390 + 3], 10);
      EXPECT_EQ(r.data[414 + 3], 4);
      EXPECT_EQ(r.data[438 + 3], '1');
    }
  }
}

TEST(Screens, FastBufferRecord) {
  Bench b(demo_model());
  auto r = parse_screen_reply(query(b, 10), false);
  ASSERT_TRUE(r.ok);
  const GpsTime oldest = *parse_calendar("2024-03-07 15:00:00");
  EXPECT_EQ(be16(r.data, 0), static_cast<unsigned>(oldest.week));
  EXPECT_DOUBLE_EQ(be_f64(r.data, 2), oldest.sow);
  // The 1800 records are one second apart, so the newest is 1799 seconds after the oldest, not
  // 1800.
  EXPECT_DOUBLE_EQ(be_f64(r.data, 12), oldest.sow + 1799);
  EXPECT_EQ(be16(r.data, 20), 1800u);
  EXPECT_EQ(be16(r.data, 22), 24u);
  EXPECT_FLOAT_EQ(be_f32(r.data, 28), 5.0f);
  EXPECT_EQ(be16(r.data, 32), 4u);
  EXPECT_EQ(be16(r.data, 34), 2u);

  // The patch changes only the record count; the other settings of the fast buffer stay as in the
  // demo.
  Bench empty(demo_model({{"fast_buffer", {{"records", 0}}}}));
  r = parse_screen_reply(query(empty, 10), false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(be16(r.data, 0), 0xFFFFu);  // oldest week -1: empty
}

// `expect` picks the branch of checks in the test below. A word other than the first three is
// treated as "length".
struct ScreenFaultCase {
  std::string fault;
  int screen;
  const char* expect;  // "sum", "short", "silent", "length"
};

TEST(Screens, FaultsSpoilRepliesAsAsked) {
  const ScreenFaultCase cases[] = {
      {"sum,4,2", 4, "sum"}, {"short,8", 8, "short"}, {"silent,any", 9, "silent"}, {"length,1,1,65535", 1, "length"},
  };
  for (const auto& c : cases) {
    Model m = demo_model();
    // The fault goes in before the bench is built, because the model is moved into it and `m` must
    // not be used afterwards.
    m.faults.screen.push_back(*parse_screen_fault(c.fault));
    Bench b(std::move(m));
    // Built straight from the record, past the faults, this gives the size of an unspoiled reply.
    // The screen must exist, since the result of screen_record is dereferenced unchecked.
    const Bytes good_len = frame_screen_reply(c.screen, *screen_record(b.rx().model(), c.screen, b.rx().gps_now(b.now()), 0));
    const Bytes got = query(b, c.screen);
    const std::string kind = c.expect;
    if (kind == "sum") {
      ASSERT_EQ(got.size(), good_len.size());
      // The 2 in "sum,4,2" is a count: two replies carry a wrong sum at full length, then the
      // fault is used up.
      EXPECT_FALSE(parse_screen_reply(got, false).ok);
      EXPECT_FALSE(parse_screen_reply(query(b, c.screen), false).ok) << "second of two";
      EXPECT_TRUE(parse_screen_reply(query(b, c.screen), false).ok) << "third is clean";
    } else if (kind == "short") {
      EXPECT_EQ(got.size(), good_len.size() - 1);
      // Without a count the fault hits one reply, so the second is whole again.
      EXPECT_EQ(query(b, c.screen).size(), good_len.size());
    } else if (kind == "silent") {
      EXPECT_TRUE(got.empty());
    } else {
      // Only the prefix lies; the number of bytes sent stays the same.
      EXPECT_EQ(be16(got, 0), 65535u);
      EXPECT_EQ(got.size(), good_len.size());
    }
  }
}

}  // namespace
}  // namespace rxsim::test
