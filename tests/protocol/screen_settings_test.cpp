// Sending a page's settings: the fast buffer group's command on the wire,
// the receiver's refusal, a group without commands (refused), and the
// boxes that report the outcome.
#include "protocol/screen_settings.h"
#include "protocol/receiver.h"
#include "ui/box_notices.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/screen_group.h"
#include "screen_peer.h"
#include "serial/fake_line.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// "$" body "*" checksum CR LF, the checksum computed here from the rule.
std::string checked(const std::string& body) {
  uint8_t x = 0;
  for (char c : body) x = uint8_t(x ^ uint8_t(c));
  static const char* hex = "0123456789ABCDEF";
  return "$" + body + "*" + hex[x >> 4] + hex[x & 15] + "\r\n";
}

class ScreenSettings : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    rcv.reset();
    FastBufferValues& v = rcv.fast_buffer;
    v.reset_buffer = 'Y';
    v.rec_interval = 1.0f;
    v.stop_delay = 5.0f;
    v.buffer_mb = 4;
  }
  // Sends the group; returns what went to standard error (the boxes).
  std::string send(rxtest::FakeLine& line, int group, int expect) {
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    EXPECT_EQ(send_screen_settings(rcv, notices, line.link(), group), expect);
    return testing::internal::GetCapturedStderr();
  }

 protected:
  rx::UiState ui_;
};

TEST_F(ScreenSettings, FastBufferGroupSendsScreen10) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  const std::string want = checked("PKVTS,SCRN,10,Y0010005004");
  peer.set_line_reply(want, "\x06");
  const std::string err = send(line, kGroupFastBuffer, 1);
  EXPECT_EQ(line.sent(), want);
  EXPECT_EQ(err,
            "SENDING CURRENT SETTINGS TO REMOTE SYSTEM\n"
            "CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM\n");
}

TEST_F(ScreenSettings, RefusedFiveTimesIsReported) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  const std::string want = checked("PKVTS,SCRN,10,Y0010005004");
  peer.set_line_reply(want, "\x15");
  const std::string err = send(line, kGroupFastBuffer, 0);
  EXPECT_EQ(peer.count(want), 5);
  EXPECT_NE(err.find("Receiver did not accept settings. May try again"), std::string::npos) << err;
}

// Nothing is reported as taken that was not sent and acknowledged.
TEST_F(ScreenSettings, GroupWithoutCommandsSendsNothingAndIsRefused) {
  rxtest::FakeLine line;
  for (int group : {2, 3, 6, -1}) {
    const std::string err = send(line, group, 0);
    EXPECT_EQ(line.sent(), "") << group;
    EXPECT_EQ(err, "SENDING CURRENT SETTINGS TO REMOTE SYSTEM\nReceiver did not accept settings. May try again\n")
        << group;
  }
}

}  // namespace
}  // namespace rx
