// A phone list written by hand, as a surveyor writes one in an editor:
// -c N dials the N-th entry's number at its rate, and an entry whose lines
// do not parse is never dialled and is named in the log.
#include <gtest/gtest.h>

#include <fstream>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

// No indentation, a blank line between entries, a bad settings line in
// entry 2.
constexpr const char* kList =
    "1 base-camp\n"
    "555-0147\n"
    "19200,N,8,1,F\n"
    "\n"
    "2 ridge\n"
    "555-0188\n"
    "9600,N,8\n"
    "\n"
    "3 valley\n"
    "  555-0199\n"
    "  38400,n,8,1,f\n";

struct Call {
  std::string entry;
  int status;
  std::string number;  // as the modem heard it, "" for no dial
  int32_t rate;        // the port's rate saved after the run
};

TEST(HandWrittenList, EachEntryIsDialledAsItIsWritten) {
  const Call calls[] = {
      {"1", 0, "T555-0147", 19200},
      {"3", 0, "T555-0199", 38400},
      {"2", 13, "", 0},  // refused: not dialled, the run does not connect
  };
  for (const Call& c : calls) {
    SCOPED_TRACE("-c " + c.entry);
    Site site(model_json(standard_files()), modem_args());
    ASSERT_TRUE(site.sim().ready()) << site.sim().err();
    std::ofstream(site.home_file("PHONENUM.LST"), std::ios::binary) << kList;
    const RunResult r = site.run({"-c", c.entry, "-g", "24"});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Every run names the refused entry, its line and the file.
    EXPECT_TRUE(contains(r.err, "Phone list entry 2 (ridge): settings refused, never dialled\n" +
                                    site.home_file("PHONENUM.LST") + " line 7: the line must be"))
        << r.err;
    const auto dials = site.sim().events("dial");
    if (c.number.empty()) {
      EXPECT_TRUE(dials.empty());
      EXPECT_TRUE(contains(r.err, "not dial characters")) << r.err;
      continue;
    }
    ASSERT_FALSE(dials.empty());
    EXPECT_TRUE(contains(dials[0], "\"number\":\"" + c.number + "\"")) << dials[0];
    EXPECT_EQ(config_i32(site.config(), rx::config_offset::kBaud + 4), c.rate);
  }
}

}  // namespace
}  // namespace rxtest::autorun
