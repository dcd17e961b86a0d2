/*
 * Drives fetch_screen_group against a scripted receiver: FakeLine carries the bytes and ScreenPeer
 * answers queries with the replies a test has set, good or with a wrong sum. Replies and the
 * receiver type must be in place before the fetch, since the type decides how long a reply should
 * be. The tests then compare the result, the queries in the order sent, the values decoded into
 * rcv and the notices shown. Waiting keys outlive a fetch, so a test that pushes one also takes it
 * out again.
 */
#include "protocol/screen_group.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/keyboard.h"
#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_peer.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "support/recording_notices.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::ScreenPeer;
using rxtest::ScreenReply;

class ScreenGroupTest : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    rcv.reset();
  }
  void TearDown() override { SetUp(); }

 protected:
  rx::UiState ui_;
};

// A reply of n equal bytes; the length must match what the fetch expects for the screen and
// receiver type, and tests overwrite only the bytes they care about.
ScreenReply reply_of(size_t n, uint8_t fill = 0) {
  ScreenReply r;
  r.data.assign(n, fill);
  return r;
}

TEST_F(ScreenGroupTest, ParameterGroupFetchesAndDecodesInOrder) {
  FakeLine line;
  ScreenPeer peer(line);
  rcv.type = 8;
  ScreenReply s4 = reply_of(38);
  s4.data[34] = 0x00;  // block size code 4, big-endian
  s4.data[35] = 0x04;
  // For type 8 the port is at byte 28 as a number, and 1 decodes to 'B'; the shorter type 3 reply
  // has it at byte 26.
  s4.data[28] = 1;
  ScreenReply s9 = reply_of(54);
  std::memcpy(s9.data.data() + 46, "BASE", 4);
  ScreenReply s99 = reply_of(6);
  s99.data[0] = 1;
  peer.set(4, s4);
  peer.set(9, s9);
  peer.set(99, s99);
  // Set to 'Y' so that the 'N' checked at the end can only come from the fetch.
  rcv.parameters.reset_receiver = 'Y';

  BoxNotices notices(ui_.attrs(kAttrFixedPosition));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupParameters), 1);
  EXPECT_EQ(peer.queries(),
            (std::vector<std::string>{"$PKVTQ,SCRN,04\r\n", "$PKVTQ,SCRN,09\r\n", "$PKVTQ,SCRN,99\r\n"}));
  EXPECT_EQ(rcv.parameters.block_size, 4);
  // One code feeds two places: the parameters keep the 4 itself, while the block size record holds
  // 4096.
  EXPECT_EQ(rcv.block_size.block_size, 4096);
  EXPECT_EQ(rcv.parameters.connected_port, 'B');
  EXPECT_EQ(std::string(text_of(rcv.status.site_name)), "BASE");
  EXPECT_EQ(std::string(text_of(rcv.parameters.mode_switch)), "Q MODE ON  ");
  EXPECT_EQ(rcv.parameters.reset_receiver, 'N');
}

// Type 3 answers screen 4 with 30 bytes where type 8 sends 38.
TEST_F(ScreenGroupTest, ScreenFourIsAskedForWithTheLengthOfTheType) {
  FakeLine line;
  ScreenPeer peer(line);
  ScreenReply s4 = reply_of(30);
  s4.data[26] = 'A';
  peer.set(4, s4);
  peer.set(8, reply_of(62));
  rcv.type = 3;
  BoxNotices notices(ui_.attrs(kAttrFiles));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupFiles), 1);
  EXPECT_EQ(rcv.parameters.connected_port, 'A');
  // Screen 8 decoding identified the receiver from its (empty) text.
  EXPECT_EQ(rcv.type, 0);
}

// Four bad replies of screen 4 end the fetch with the warning naming it.
TEST_F(ScreenGroupTest, FourFailuresShowTheWarning) {
  FakeLine line;
  ScreenPeer peer(line);
  rcv.type = 3;
  ScreenReply bad = reply_of(30);
  // Spoils the sum only; length and content stay right, so the refusal rests on the sum.
  bad.sum_delta = 7;
  peer.set(4, bad);
  // Screen 9 could be answered, so its query count of zero shows that a failed screen ends the
  // whole group.
  peer.set(9, reply_of(54));
  // Capture has to start before the fetch, because the boxes are written while it runs.
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrFixedPosition));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupParameters), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,04\r\n"), 4);
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,09\r\n"), 0);
  EXPECT_NE(err.find("OBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM"), std::string::npos) << err;
  // Headless, the box text goes to standard error trimmed of its blanks.
  EXPECT_NE(err.find("WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    4\n"), std::string::npos) << err;
}

TEST_F(ScreenGroupTest, WarningTextNamesTheScreenAsShown) {
  // The label is appended as given, without padding, so the blank after the 4 belongs to the
  // caller's text.
  EXPECT_EQ(screen_group_warning("4 "), " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    4 ");
  EXPECT_EQ(screen_group_warning("ring"), " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    ring");
  FakeLine line;
  ScreenPeer peer(line);
  rcv.type = 8;
  ScreenReply bad = reply_of(510);
  bad.sum_delta = 1;
  peer.set(70, bad);
  // With this byte set, screen 8 need not be fetched before the session table, so the failure
  // falls on screen 70. The warning calls that screen 80, so its number is not always the one in
  // the query.
  rcv.screens.receiver_info[44] = 'D';  // options known
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupSessions), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    80"), std::string::npos) << err;
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,70\r\n"), 4);
}

TEST_F(ScreenGroupTest, AKeyEndsTheFetchAfterAFailure) {
  FakeLine line;
  ScreenPeer peer(line);
  rcv.type = 3;
  ScreenReply bad = reply_of(30);
  bad.sum_delta = 7;
  peer.set(4, bad);
  // With a key already waiting, one bad reply is enough: a single query goes out instead of four.
  // The fetch only notices the key and leaves it for the caller to read.
  push_key('k');
  BoxNotices notices(ui_.attrs(kAttrFixedPosition));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupParameters), 0);
  EXPECT_EQ(peer.count("$PKVTQ,SCRN,04\r\n"), 1);
  EXPECT_EQ(read_key(), 'k');
}

// Whatever ends the fetch, its box comes off before anything else is said,
// and only the warning follows it.
TEST_F(ScreenGroupTest, TheFetchBoxComesOffOnEveryPath) {
  // Each screen holds and releases a box of its own, so two fetched screens log two pairs. The log
  // keeps the order, which shows the release coming before the warning.
  const std::string box = "hold 10,14   OBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM  ";
  struct Case {
    const char* what;
    int sum_delta;  // of screen 4's reply
    bool key;
    int result;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"fetched", 0, false, 1, {box, "release", box, "release"}},  // screens 4 and 8
      {"a key after a failure", 7, true, 0, {box, "release"}},
      {"four failures", 7, false, 0,
       {box, "release", "show 10,12  WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    4 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLine line;
    ScreenPeer peer(line);
    // Set again for each case, because decoding the empty screen 8 of the first case changes the
    // type.
    rcv.type = 3;
    ScreenReply four = reply_of(30);
    four.sum_delta = c.sum_delta;
    peer.set(4, four);
    peer.set(8, reply_of(62));
    if (c.key) push_key('k');
    rxtest::RecordingNotices notices;
    EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupFiles), c.result);
    EXPECT_EQ(notices.held(), 0);
    EXPECT_EQ(notices.log, c.log);
    // The fetch leaves the pushed key waiting; without this the four-failures case would end after
    // its first bad reply.
    flush_keys();
  }
}

// The ring's group decodes screen 10 as a fresh look at the ring (the file
// named, the editable values taken from the receiver); the session group
// fetches its two screens in order.
TEST_F(ScreenGroupTest, RingAndSessionGroups) {
  FakeLine line;
  ScreenPeer peer(line);
  rcv.type = 3;
  ScreenReply ring = reply_of(36);
  // Numbers arrive high byte first: 0x01 and 0x2C make 256 + 44 = 300.
  ring.data[20] = 0x01, ring.data[21] = 0x2C;  // 300 records
  ring.data[32] = 0x00, ring.data[33] = 0x04;  // 4 MB
  peer.set(10, ring);
  peer.set(70, reply_of(462));
  peer.set(7, reply_of(34, 1));
  // Cleared first, so the records, size and file name checked below must come from this fetch.
  rcv.fast_buffer = FastBufferValues{};
  rcv.fast_buffer_span = FastBufferSpan{};
  BoxNotices notices(ui_.attrs(kAttrFiles));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupFastBuffer), 1);
  EXPECT_EQ(rcv.fast_buffer.records, 300);
  EXPECT_EQ(rcv.fast_buffer.buffer_mb, 4);
  EXPECT_FALSE(text_of(rcv.fast_buffer.file_name).empty());
  BoxNotices session_notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(fetch_screen_group(rcv, session_notices, line.link(), kGroupSessions), 1);
  EXPECT_EQ(peer.queries().back(), "$PKVTQ,SCRN,07\r\n");
  // A group without screens has nothing to fail.
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), 3), 1);
}

// The session table of a TYPE-08 needs the options of screen 8 first.
TEST_F(ScreenGroupTest, SessionTableOfTypeEightFetchesOptionsFirst) {
  // The reset in SetUp leaves the options unknown, which is what makes the fetch ask for screen 8
  // before screen 70; the warning test avoids that by setting byte 44 itself.
  FakeLine line;
  ScreenPeer peer(line);
  rcv.type = 8;
  ScreenReply info = reply_of(62);
  info.data[44] = 'U';
  peer.set(8, info);
  peer.set(70, reply_of(510));
  peer.set(7, reply_of(34));
  BoxNotices notices(ui_.attrs(kAttrSession));
  EXPECT_EQ(fetch_screen_group(rcv, notices, line.link(), kGroupSessions), 1);
  EXPECT_EQ(peer.queries(), (std::vector<std::string>{"$PKVTQ,SCRN,08\r\n", "$PKVTQ,SCRN,70\r\n",
                                                      "$PKVTQ,SCRN,07\r\n"}));
}

}  // namespace
}  // namespace rx
