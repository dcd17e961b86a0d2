// Session programming and satellite selection: screens 70 and 7 decoded for
// both receiver families, the setting commands 07, 70 and 71-94 built from
// the values, and group 1 fetched and sent over a scripted line.
#include "protocol/sessions.h"
#include "protocol/receiver.h"
#include "ui/box_notices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "screen_peer.h"
#include "serial/fake_line.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// Wraps an encoder's text, which already carries its "$", the way it goes on the wire: the
// checksum is the XOR of the characters after the "$", written as two upper-case hex digits. The
// body must not be empty, because substr(1) throws on an empty string.
std::string checked(const std::string& body) {
  uint8_t x = 0;
  for (char c : body.substr(1)) x = uint8_t(x ^ uint8_t(c));
  static const char* hex = "0123456789ABCDEF";
  return body + "*" + hex[x >> 4] + hex[x & 15] + "\r\n";
}

// Where the per-session tables lie in each family's screen 70 (host order).
struct Layout {
  int type;
  // These are byte offsets, except interval_size, which is the width in bytes of one interval
  // entry. That width is what moves the later tables: 24 floats from 342 end at 438, while 24
  // 16-bit words end at 390.
  size_t interval, interval_size, mask, min_sats, data_type;
};
// The last three tables hold one byte per session, so each lies 24 bytes after the one before it:
// 438, 462, 486 here, and 390, 414, 438 in the older layout, which therefore ends at 462.
constexpr Layout kType8{8, 342, 4, 438, 462, 486};
constexpr Layout kType3{3, 342, 2, 390, 414, 438};

// Holds one receiver whose raw records the tests fill by hand before decoding, or whose decoded
// values they set before encoding. The headless console sends the boxes to standard error, where
// the group tests capture them. Several tests that loop over cases call SetUp() themselves, so
// that nothing of one case is left for the next.
class Sessions : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    rcv.reset();
  }
  void TearDown() override { SetUp(); }

  // A view of the receiver's own record and not a copy, so what put_session() stores here is what
  // decode_sessions() reads.
  std::span<uint8_t> rec() { return rcv.screens.session_table; }
  // Session i as the receiver holds it, in host order.
  void put_session(const Layout& l, size_t i, char in_use, int32_t start, int32_t end, int32_t span, float interval,
                   uint8_t mask, uint8_t min_sats, uint8_t data_type_char, uint8_t current = 0) {
    // The byte tables start at 6 and 30 and the 32-bit time tables at 54, 150 and 246, with 24
    // entries each and no gaps. So i must stay below 24: a 25th in-use flag would land at 30, on
    // session 0's current mark.
    rec()[6 + i] = uint8_t(in_use);
    rec()[30 + i] = current;
    store<int32_t>(rec(), 54 + 4 * i, start);
    store<int32_t>(rec(), 150 + 4 * i, end);
    store<int32_t>(rec(), 246 + 4 * i, span);
    // The older layout holds whole seconds, so the cast drops a fraction: 15.5 would be stored as
    // 15. Callers that check the interval pass whole numbers for it.
    if (l.interval_size == 4)
      store<float>(rec(), l.interval + 4 * i, interval);
    else
      store<uint16_t>(rec(), l.interval + 2 * i, uint16_t(interval));
    rec()[l.mask + i] = mask;
    rec()[l.min_sats + i] = min_sats;
    rec()[l.data_type + i] = data_type_char;
  }

 protected:
  rx::UiState ui_;
};

struct Hms {
  int h, m, s;
};
void expect_time(int16_t h, int16_t m, int16_t s, Hms want, const char* what) {
  EXPECT_EQ(h, want.h) << what;
  EXPECT_EQ(m, want.m) << what;
  EXPECT_EQ(s, want.s) << what;
}

// Sessions 0 and 3 carry ordinary values, session 5 carries values the decoder has to replace, and
// session 23 stays as the reset left it. Both layouts share the expectations, so a wrong offset
// shows up under the type in the trace.
TEST_F(Sessions, DecodesAKnownScreen70OfBothFamilies) {
  for (const Layout& l : {kType8, kType3}) {
    SCOPED_TRACE(l.type);
    SetUp();
    rcv.type = int16_t(l.type);
    store<int16_t>(rec(), 0, 67);
    // 236 seconds come out as 3 minutes 56 seconds.
    store<int16_t>(rec(), 2, 236);
    rec()[4] = 'Y';
    const float interval = l.type == 8 ? 15.5f : 15.0f;
    // Times are seconds since midnight: 25200 is 07:00:00, 30600 is 08:30:00, and the span of 5400
    // is 1 hour 30 minutes.
    put_session(l, 0, 'Y', 7 * 3600, 8 * 3600 + 1800, 5400, interval, 10, 4, '1');
    put_session(l, 3, 'Y', 14 * 3600, 15 * 3600 + 45 * 60, 105 * 60, interval, 15, 6, '2', 1);
    // Every value outside what the encoders can send back, and times of 0.
    put_session(l, 5, 'x', 0, -5, 0, l.type == 8 ? 0.25f : 1000.0f, 95, 13, '7');
    SessionValues& v = rcv.sessions;
    v.sessions[5].start_h = 9;  // a midnight start replaces what the last fetch showed
    decode_sessions(rcv);

    EXPECT_EQ(text_of(v.session_switch), "ON      ");
    EXPECT_EQ(v.ref_day, 67);
    EXPECT_EQ(v.offset_min, 3);
    EXPECT_EQ(v.offset_sec, 56);
    const SessionEntry& a = v.sessions[0];
    EXPECT_EQ(a.in_use, 'Y');
    EXPECT_EQ(text_of(a.marker), "");
    expect_time(a.start_h, a.start_m, a.start_s, {7, 0, 0}, "start");
    expect_time(a.end_h, a.end_m, a.end_s, {8, 30, 0}, "end");
    expect_time(a.span_h, a.span_m, a.span_s, {1, 30, 0}, "span");
    EXPECT_FLOAT_EQ(a.interval, interval);
    EXPECT_EQ(a.mask, 10);
    EXPECT_EQ(a.min_sats, 4);
    EXPECT_EQ(a.data_type, 1);
    const SessionEntry& d = v.sessions[3];
    EXPECT_EQ(text_of(d.marker), "<-");
    EXPECT_EQ(d.data_type, 2);
    EXPECT_EQ(d.min_sats, 6);
    const SessionEntry& f = v.sessions[5];
    // Values out of range fall back to a default and are not clamped to the nearest limit: mask 95
    // becomes 10 and not 90, an interval of 0.25 or 1000 becomes 20, and data type '7' becomes 0.
    // A negative time becomes 0:00:00.
    EXPECT_EQ(f.in_use, 'N');
    expect_time(f.start_h, f.start_m, f.start_s, {0, 0, 0}, "midnight start");
    expect_time(f.end_h, f.end_m, f.end_s, {0, 0, 0}, "negative end");
    EXPECT_FLOAT_EQ(f.interval, 20.0f);
    EXPECT_EQ(f.mask, 10);
    EXPECT_EQ(f.min_sats, 3);
    EXPECT_EQ(f.data_type, 0);
    // Unused sessions: nothing but zeros.
    EXPECT_EQ(v.sessions[23].in_use, 'N');
    EXPECT_EQ(v.sessions[23].min_sats, 0);
  }
}

// The data type is stored as a character. '3' is valid for TYPE-08 but reads as 0 in the older
// family. '/' comes just before '0' in ASCII, so it would give -1 if the lower bound were not
// checked.
TEST_F(Sessions, DataTypeRangeDiffersByFamily) {
  const struct {
    const Layout* l;
    char digit;
    int want;
  } cases[] = {{&kType8, '3', 3}, {&kType3, '3', 0}, {&kType3, '2', 2}, {&kType8, '/', 0}};
  for (const auto& c : cases) {
    SetUp();
    rcv.type = int16_t(c.l->type);
    put_session(*c.l, 0, 'Y', 0, 0, 0, 1, 10, 4, uint8_t(c.digit));
    decode_sessions(rcv);
    EXPECT_EQ(rcv.sessions.sessions[0].data_type, c.want) << c.l->type << " " << c.digit;
  }
}

TEST_F(Sessions, MinimumSatellitesAsTheReceiverHasThem) {
  // 0..12 is the receiver's range; only a value past it shows as 3.
  const struct {
    uint8_t raw;
    // 13 is the first value past the limit. 255 is the largest a byte holds; taken as signed it
    // would be -1 and pass a test of the upper limit alone.
    int want;
  } cases[] = {{0, 0}, {9, 9}, {10, 10}, {12, 12}, {13, 3}, {255, 3}};
  for (const Layout* l : {&kType8, &kType3})
    for (const auto& c : cases) {
      SetUp();
      rcv.type = int16_t(l->type);
      put_session(*l, 0, 'Y', 0, 0, 0, 1, 10, c.raw, '1');
      decode_sessions(rcv);
      EXPECT_EQ(rcv.sessions.sessions[0].min_sats, c.want) << l->type << " " << int(c.raw);
    }
}

// Sleep mode needs both a TYPE-08 and an 'L' at byte 52 of the receiver information. Availability
// does not depend on the switch character, but an 'S' without the option shows as off. The texts
// are compared with their padding to eight characters.
TEST_F(Sessions, SwitchTextAndSleepAvailability) {
  const struct {
    int type;
    char option52;
    char sw;
    const char* text;
    bool sleep;
  } cases[] = {
      {8, 'L', 'S', "SLP MODE", true}, {8, ' ', 'S', "OFF     ", false}, {3, 'L', 'S', "OFF     ", false},
      {8, 'L', 'Y', "ON      ", true}, {8, 'L', 'N', "OFF     ", true},  {3, ' ', 'Y', "ON      ", false},
      {8, 'L', 0, "OFF     ", true},
  };
  for (const auto& c : cases) {
    SetUp();
    rcv.type = int16_t(c.type);
    rcv.screens.receiver_info[52] = uint8_t(c.option52);
    rec()[4] = uint8_t(c.sw);
    decode_sessions(rcv);
    EXPECT_EQ(text_of(rcv.sessions.session_switch), c.text) << c.type << c.option52 << c.sw;
    EXPECT_EQ(rcv.session_switch_available, c.sleep) << c.type << c.option52;
  }
}

// Day 366 is the last one kept; 367 and -1 become 0. The offset shows minutes and seconds within
// the hour: 3700 s is 61 min 40 s, which appears as 1 and 40.
TEST_F(Sessions, ReferenceDayAndOffsetLimits) {
  const struct {
    int16_t day, offset;
    int want_day, want_min, want_sec;
  } cases[] = {{366, 59, 366, 0, 59}, {367, 0, 0, 0, 0}, {-1, -1, 0, 0, 0}, {0, 3700, 0, 1, 40}};
  rcv.type = 8;
  for (const auto& c : cases) {
    // The receiver is not reset between these cases, so a stale 9 shows whether the decoder writes
    // the minutes even when the result is 0.
    rcv.sessions.offset_min = 9;
    store<int16_t>(rec(), 0, c.day);
    store<int16_t>(rec(), 2, c.offset);
    decode_sessions(rcv);
    EXPECT_EQ(rcv.sessions.ref_day, c.want_day) << c.day;
    EXPECT_EQ(rcv.sessions.offset_min, c.want_min) << c.offset;
    EXPECT_EQ(rcv.sessions.offset_sec, c.want_sec) << c.offset;
  }
}

TEST_F(Sessions, SatelliteSelectionReadsAsItWillBeSent) {
  const struct {
    uint8_t byte;
    char want;
  } cases[] = {{'N', 'N'}, {'n', 'N'}, {0, 'N'}, {1, 'Y'}, {'Y', 'Y'}, {'x', 'Y'}};
  auto& sv = rcv.screens.sv_select;
  // Cycles through 'Y', 'N' and 'y', so that satellites 0, 1 and 2 cover the three spellings
  // checked at the end.
  for (size_t n = 0; n < 32; ++n) sv[n] = n % 3 == 0 ? 'Y' : n % 3 == 1 ? 'N' : 'y';
  for (const auto& c : cases) {
    sv[32] = c.byte;
    decode_sv_select(rcv);
    EXPECT_EQ(rcv.sessions.auto_tracking, c.want) << int(c.byte);
    // "$PKVTS,SCRN,07," is 15 characters long, so index 15 is the first character of data, the
    // automatic tracking flag.
    EXPECT_EQ(encode_sv_select(rcv.sessions)[15], c.want) << "decoding twice is a no-op on the wire";
  }
  const SessionValues& v = rcv.sessions;
  EXPECT_EQ(v.satellites[0], 'Y');
  EXPECT_EQ(v.satellites[1], 'N');
  EXPECT_EQ(v.satellites[2], 'N') << "only an upper-case Y selects";
}

SessionEntry typical_session() {
  SessionEntry e;
  e.in_use = 'Y';
  e.start_h = 7;
  e.end_h = 8;
  e.end_m = 30;
  e.span_h = 1;
  e.span_m = 30;
  e.interval = 15;
  e.mask = 10;
  e.min_sats = 4;
  e.data_type = 1;
  return e;
}

// After the prefix come start and end in five digits each, the interval, mask, minimum satellites,
// data type and in-use flag; the span is not sent. TYPE-08 takes the interval in tenths over four
// digits, 15 s as 0150, the older family in whole seconds over three, 015. Session i uses command
// 71 + i, so index 9 gives 80.
TEST_F(Sessions, SettingCommandsOfBothFamilies) {
  SessionValues& v = rcv.sessions;
  v.sessions[0] = typical_session();
  v.sessions[9] = typical_session();
  v.sessions[9].in_use = 'N';
  v.sessions[9].interval = 2.5f;
  const struct {
    int type;
    int index;
    const char* text;
  } cases[] = {
      {8, 0, "$PKVTS,SCRN,71,252003060001501041Y"},
      {3, 0, "$PKVTS,SCRN,71,25200306000151041Y"},
      {8, 9, "$PKVTS,SCRN,80,252003060000251041N"},
  };
  for (const auto& c : cases) {
    rcv.type = int16_t(c.type);
    EXPECT_EQ(encode_session(rcv, v, c.index), c.text) << c.type;
  }
  // What the command cannot carry goes as the default, stored back.
  rcv.type = 8;
  SessionEntry& e = v.sessions[1];
  e.interval = 0;
  e.mask = 95;
  e.min_sats = 12;
  e.data_type = 5;
  // The interval goes as 0200, the mask as 10, the minimum as 3 and the data type as 0. A minimum
  // of 12 is valid when decoded, but the command has one digit for it.
  EXPECT_EQ(encode_session(rcv, v, 1), "$PKVTS,SCRN,72,000000000002001030N");
  EXPECT_FLOAT_EQ(e.interval, 20.0f);
  rcv.type = 3;
  e.interval = 1000;
  // Ten digits of start and end follow the 15-character prefix, so the interval starts at 25.
  EXPECT_EQ(encode_session(rcv, v, 1).substr(25, 3), "020");
  EXPECT_EQ(encode_session(rcv, v, 24), "") << "there is no 25th session";
}

// The header data is the switch character, the day in three digits and the offset as seconds in
// four: 3 * 60 + 56 = 236 gives 0236.
TEST_F(Sessions, HeaderAndSatelliteSelectionCommands) {
  SessionValues& v = rcv.sessions;
  set_text(v.session_switch, kSwitchOn);
  v.ref_day = 67;
  v.offset_min = 3;
  v.offset_sec = 56;
  EXPECT_EQ(encode_session_header(rcv, v), "$PKVTS,SCRN,70,Y0670236");
  set_text(v.session_switch, kSwitchSleep);
  rcv.session_switch_available = true;
  EXPECT_EQ(encode_session_header(rcv, v), "$PKVTS,SCRN,70,S0670236");
  rcv.session_switch_available = false;
  EXPECT_EQ(encode_session_header(rcv, v), "$PKVTS,SCRN,70,N0670236") << "sleep without the option is off";
  // A day past 366 is sent as 000, and the 0 is also written back to the values.
  v.ref_day = 400;
  EXPECT_EQ(encode_session_header(rcv, v), "$PKVTS,SCRN,70,N0000236");
  EXPECT_EQ(v.ref_day, 0);

  v.auto_tracking = 'n';
  for (size_t n = 0; n < 32; ++n) v.satellites[n] = n == 31 ? 'N' : 'Y';
  // Satellite characters other than 'Y' go out as 'N', so this one makes the sixth data character
  // an N, after the tracking flag and four satellites.
  v.satellites[4] = 'x';
  EXPECT_EQ(encode_sv_select(v), "$PKVTS,SCRN,07,NYYYYNYYYYYYYYYYYYYYYYYYYYYYYYYYN");
}

// Group 1 over a scripted receiver that acknowledges the commands it is
// given.
class SessionGroup : public Sessions {
 protected:
  // Sessions::TearDown() calls the virtual SetUp(), so this version also runs after each test of
  // this fixture.
  void SetUp() override {
    Sessions::SetUp();
    rcv.type = 3;
    SessionValues& v = rcv.sessions;
    set_text(v.session_switch, kSwitchOn);
    v.ref_day = 67;
    for (auto& s : v.satellites) s = 'Y';
    v.sessions[0] = typical_session();
  }
  std::vector<std::string> commands() {
    // The encoders may write defaults back into the values they are given. Working on a copy keeps
    // the receiver as the test set it up.
    SessionValues v = rcv.sessions;
    std::vector<std::string> out = {checked(encode_sv_select(v)), checked(encode_session_header(rcv, v))};
    for (int i = 0; i < kSessionCount; ++i) out.push_back(checked(encode_session(rcv, v, i)));
    return out;
  }
};

TEST_F(SessionGroup, SendsSevenThenSeventyThenTheSessionsInOrder) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  const std::vector<std::string> want = commands();
  // The peer answers a line only if it matches a stored one exactly, so an acknowledgement (0x06)
  // also proves the bytes, checksum included.
  for (const std::string& c : want) peer.set_line_reply(c, "\x06");
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(send_screen_settings(rcv, notices, line.link(), kGroupSessions), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(peer.queries(), want);
  // Commands 07 and 70 plus 24 sessions make 26. ASSERT leaves the test here if the count is
  // wrong, before want[25] is read.
  ASSERT_EQ(want.size(), 26u);
  EXPECT_EQ(want[2].substr(0, 16), "$PKVTS,SCRN,71,2");
  EXPECT_EQ(want[25].substr(0, 15), "$PKVTS,SCRN,94,");
  EXPECT_NE(err.find("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"), std::string::npos) << err;
}

TEST_F(SessionGroup, StopsAtTheFirstRefusal) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  const std::vector<std::string> want = commands();
  peer.set_line_reply(want[0], "\x06");
  // 0x15 is the refusal. The same command is tried again up to five times before the group is
  // given up.
  peer.set_line_reply(want[1], "\x15");
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(send_screen_settings(rcv, notices, line.link(), kGroupSessions), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(peer.count(want[1]), 5) << "five tries";
  EXPECT_EQ(peer.count(want[2]), 0) << "no session after the refused header";
  EXPECT_NE(err.find("Receiver did not accept settings"), std::string::npos) << err;
}

// The bad session is the 18th, yet not even 07 and 70 go out: the whole group has to be built
// before its first command is sent, or the receiver would be left with half of it.
TEST_F(SessionGroup, ASessionThatIsNoTimeOfDaySendsNothing) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  rcv.sessions.sessions[17].end_h = 25;
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(send_screen_settings(rcv, notices, line.link(), kGroupSessions), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(err.find("ACCEPTED"), std::string::npos) << err;
}

TEST_F(SessionGroup, FetchDecodesBothScreensFromTheWire) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  // Screen 70 as the receiver sends it: big-endian words, the switch
  // character the low byte of the word at 4.
  rxtest::ScreenReply r70;
  // 462 bytes is the length of the older layout, matching the type 3 set by the fixture. Both
  // replies go without a length prefix, the default of ScreenReply.
  r70.data.assign(462, 0);
  // The low byte of the big-endian word at 0, the reference day.
  r70.data[1] = 67;
  r70.data[5] = 'Y';
  r70.data[6] = 'Y';
  r70.data[54 + 2] = 0x62;  // session A starts at 0x6270 = 25200 s, 07:00:00
  r70.data[54 + 3] = 0x70;
  peer.set(70, r70);
  rxtest::ScreenReply r7;
  // Satellite 0 is selected and the others are not, which differs from the fixture's all 'Y'. Byte
  // 32, the tracking flag, is 0 and must read as 'N'.
  r7.data.assign(34, 'N');
  r7.data[0] = 'Y';
  r7.data[32] = 0;
  peer.set(7, r7);
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupSessions), 1);
  testing::internal::GetCapturedStderr();
  const SessionValues& v = rcv.sessions;
  EXPECT_EQ(text_of(v.session_switch), "ON      ");
  EXPECT_EQ(v.ref_day, 67);
  EXPECT_EQ(v.sessions[0].in_use, 'Y');
  EXPECT_EQ(v.sessions[0].start_h, 7);
  EXPECT_EQ(v.auto_tracking, 'N');
  EXPECT_EQ(v.satellites[0], 'Y');
  EXPECT_EQ(v.satellites[1], 'N');
  const std::vector<std::string> q = peer.queries();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].substr(0, 14), "$PKVTQ,SCRN,70");
  EXPECT_EQ(q[1].substr(0, 14), "$PKVTQ,SCRN,07");
}

}  // namespace
}  // namespace rx
