// What an unattended run leaves in a scheduler's log: what happened, and
// nothing that only a person at a keyboard could act on.
#include <gtest/gtest.h>

#include <unistd.h>

#include "auto_fixture.h"
#include "platform/files.h"

namespace rxtest::autorun {
namespace {

// Hints that speak to someone at a keyboard.
const char* const kKeyboardHints[] = {"Hit keyboard", "<Esc>", "Press any key", "HIT ANY KEY", "press any key"};

TEST(NightlyLog, ADirectRunWithPollAndDeletionSaysNothingOfKeysNorOfThePhoneList) {
  // The PC starts at 9600, the receiver hears only 19200: the poll runs.
  Site site(model_json(standard_files()), {"--strict-baud", "--port-baud", "19200"}, {.baud = 9600});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  // A direct line has no use for a phone list: none is there.
  ASSERT_EQ(::unlink(site.home_file("PHONENUM.LST").c_str()), 0);
  const RunResult r = site.run({"-c", "0", "-d", "0", "-md", "dl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(site.sim().events("deletion").empty());
  // What happened is there...
  EXPECT_TRUE(contains(r.err, "Poll baud rate at  19200\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Awaiting DELETION COMPLETE response for file 1\n")) << r.err;
  // ...and nothing else.
  EXPECT_FALSE(contains(r.err, "phone list")) << r.err;
  for (const char* hint : kKeyboardHints) EXPECT_FALSE(contains(r.err, hint)) << hint << "\n" << r.err;
  EXPECT_FALSE(rx::file_exists(site.home_file("PHONENUM.LST")));
  EXPECT_EQ(r.out, "");
}

TEST(NightlyLog, ARunThatDialsStillReadsTheList) {
  Settings s;
  s.phones = {{"Ridge", "555-0123", 19200}};
  Site site(model_json(standard_files()), modem_args(), s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "2", "-g", "24"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(site.summary(), "   SITE: Ridge\n"));
  for (const char* hint : kKeyboardHints) EXPECT_FALSE(contains(r.err, hint)) << hint << "\n" << r.err;
}

}  // namespace
}  // namespace rxtest::autorun
