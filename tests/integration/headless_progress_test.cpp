// A long unattended run as cron or systemd sees it: nothing on standard
// output, and on standard error the one banner line, a progress line once
// a minute while a long file comes in, and a line per finished file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(HeadlessRun, StandardOutputStaysEmptyAndALongFileShowsProgress) {
  // At 19200 baud the second file (130000 bytes) takes more than a minute.
  const std::vector<SimFile> files = {
      {"P101", "A", "2024-03-05 07:00:00", "2024-03-05 08:30:00", 400},
      {"P102", "A", "2024-03-06 09:00:00", "2024-03-06 10:00:00", 65000},
      {"P103", "A", "2024-03-07 14:00:00", "2024-03-07 15:30:00", 300, true},  // being recorded
  };
  Site site(model_json(files), {"--baud", "19200"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "0", "-md", "dl/"}, 240000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_GT(r.seconds, 60.0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);

  const std::vector<std::string> err = lines_of(r.err);
  int banners = 0;
  std::vector<std::string> progress;
  for (const std::string& l : err) {
    banners += l == "rxlink version 5.4.00, released BXRLNQ00";
    if (l.rfind("RP102A24.066: ", 0) == 0 && contains(l, " bytes/s, file 2 of 2")) progress.push_back(l);
  }
  EXPECT_EQ(banners, 1);
  // At most once a minute: one line in a run of just over a minute (more
  // only if the machine made it much slower).
  ASSERT_GE(progress.size(), 1u) << r.err;
  EXPECT_LE(progress.size(), size_t(r.seconds / 60.0)) << r.err;
  EXPECT_TRUE(contains(progress[0], " of 130000 bytes (")) << progress[0];
  EXPECT_TRUE(contains(r.err, "RP101A24.065: 800 bytes, COMPLETE\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "RP102A24.066: 130000 bytes, COMPLETE\n")) << r.err;
}

}  // namespace
}  // namespace rxtest::autorun
