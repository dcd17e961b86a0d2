// Unattended runs of the real binary through rxlink-sim's modem: dialling
// a phone list entry with redials, matching the receiver's port rate, and
// the call ended at the end of the run.
#include <gtest/gtest.h>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

TEST(AutoModem, DialledEntryIsDownloadedAndTheCallEnded) {
  // Entry 2 is kept at 300 baud: it is dialled at 115200.
  Settings s;
  s.phones = {{"Base camp", "555-0199", 300}};
  s.redial_pause_s = 1;
  Site site(model_json(standard_files()), modem_args({"--dial-script", "BUSY,CONNECT 19200"}), s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "2", "-md", "dl", "-h", "night"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "REMOTE BUSY")) << r.err;
  EXPECT_TRUE(contains(r.err, "Connected at 115200\n")) << r.err;
  const auto dials = site.sim().events("dial");
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_TRUE(contains(dials[1], "\"number\":\"T555-0199\"")) << dials[1];
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
  expect_golden("auto_modem.sum", masked_summary(site.summary()));
  // The run ends the call: the receiver is told, then the modem escapes
  // to command mode and hangs up.
  const std::string log = site.sim().log();
  const size_t drop = log.rfind("\"event\":\"drop\"");
  const size_t escape = log.rfind("\"event\":\"escape\"");
  const size_t hangup = log.rfind("\"event\":\"hangup\",\"reason\":\"ATH\"");
  ASSERT_NE(drop, std::string::npos) << log;
  ASSERT_NE(escape, std::string::npos) << log;
  ASSERT_NE(hangup, std::string::npos) << log;
  EXPECT_LT(drop, escape);
  EXPECT_LT(escape, hangup);
  // The entry's rate, as dialled, is the port's rate in the saved settings.
  EXPECT_EQ(config_i32(site.config(), rx::config_offset::kBaud + 4), 115200);
}

TEST(AutoModem, ReceiverAtAnotherRateIsMovedAndCalledAgain) {
  Settings s;
  s.phones = {{"Ridge", "555-0123", 19200}};
  Site site(model_json(standard_files()), modem_args({"--port-baud", "9600"}), s);
  const RunResult r = site.run({"-c", "2", "-v", "-g", "24"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The receiver was told 19200 (code 6) on its port, then dialled again.
  const auto settings = site.sim().events("setting");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_TRUE(contains(settings[0], "\"command\":\"SPD\"")) << settings[0];
  EXPECT_EQ(site.sim().events("dial").size(), 2u);
  const auto rates = site.sim().events("port_rate");
  ASSERT_FALSE(rates.empty());
  EXPECT_TRUE(contains(rates.back(), "\"rate\":19200")) << rates.back();
  expect_download(site.sim(), site.work_file("RP103A24.067"), 2);
  EXPECT_TRUE(contains(site.summary(), "   SITE: Ridge\n"));
}

TEST(AutoModem, ReceiverAlreadyAtTheRateIsNotTouched) {
  Settings s;
  s.phones = {{"Ridge", "555-0123", 19200}};
  Site site(model_json(standard_files()), modem_args({"--port-baud", "19200"}), s);
  const RunResult r = site.run({"-c", "2", "-v", "-g", "24"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(site.sim().events("setting").empty());
  EXPECT_EQ(site.sim().events("dial").size(), 1u);
}

}  // namespace
}  // namespace rxtest::autorun
