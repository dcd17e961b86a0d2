// Several sites at once, one per working directory, as a nightly job runs
// them: four runs against four simulators share nothing and all complete.
#include <gtest/gtest.h>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

TEST(AutoParallel, FourSitesAtOnce) {
  std::vector<std::unique_ptr<Site>> sites;
  for (int i = 0; i < 4; ++i) {
    // A different receiver at each site (file sizes differ), two of them
    // behind a modem.
    std::vector<SimFile> files = standard_files();
    for (SimFile& f : files) f.words += uint32_t(100 * i);
    Settings s;
    s.phones = {{"Site " + std::to_string(i), "555-010" + std::to_string(i), 19200}};
    sites.push_back(std::make_unique<Site>(model_json(files), i % 2 ? modem_args() : std::vector<std::string>{}, s));
    ASSERT_TRUE(sites.back()->sim().ready()) << sites.back()->sim().err();
  }
  std::vector<std::unique_ptr<Child>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(sites[size_t(i)]->start({"-c", i % 2 ? "2" : "0", "-md", "dl", "-h", "night"}));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Site& site = *sites[size_t(i)];
    EXPECT_EQ(runs[size_t(i)]->wait(90000), 0) << runs[size_t(i)]->err();
    expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
    expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
    expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
    const std::string sum = site.summary();
    EXPECT_TRUE(contains(sum, i % 2 ? "   SITE: Site " + std::to_string(i) + "\n" : "   SITE: DIRECT CONNECT\n"))
        << sum;
    EXPECT_EQ(slurp_file(site.work_file("night.bat")),
              "CVDRAV -ra dl/RP101A24.065\nCVDRAV -ra dl/RP102A24.066\nCVDRAV -ra dl/RP103A24.067\n");
  }
}

}  // namespace
}  // namespace rxtest::autorun
