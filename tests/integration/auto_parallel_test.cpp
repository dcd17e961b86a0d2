// Several sites at once, as a nightly job runs them: four runs against four
// simulators, one per working directory, share nothing and all complete;
// two that share their working and download directories keep each
// other's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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

namespace rxtest::autorun {
namespace {

// Two receivers whose files get the same local names (the same sites and
// times; only their sizes differ), downloaded at the same time by two
// unattended runs from one working directory into one download directory,
// each deleting its old file: every file of both arrives whole under a
// name of its own, and each receiver deletes only what came home.
TEST(AutoParallel, TwoRunsIntoOneDownloadDirectoryKeepEachOthersFiles) {
  TempDir shared;
  const std::string dir = shared.file("dl");
  std::vector<std::unique_ptr<Site>> sites;
  for (int i = 0; i < 2; ++i) {
    std::vector<SimFile> files = standard_files();
    files[0].words = 30000 + uint32_t(1000 * i);  // several seconds at 115200 baud
    for (SimFile& f : files) f.words += uint32_t(50 * i);
    sites.push_back(std::make_unique<Site>(model_json(files), std::vector<std::string>{"--baud", "115200"},
                                           Settings{.baud = 115200}));
    ASSERT_TRUE(sites.back()->sim().ready()) << sites.back()->sim().err();
  }
  std::vector<std::unique_ptr<Child>> runs;
  for (auto& site : sites) runs.push_back(site->start({"-c", "0", "-md", dir, "-d", "48"}, {}, shared.path()));
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i]->wait(90000), 0) << runs[i]->err();

  // Each receiver file is under one of its two names, whole.
  for (size_t i = 0; i < sites.size(); ++i) {
    Simulator& sim = sites[i]->sim();
    for (const auto& [entry, name] : std::vector<std::pair<int, std::string>>{
             {0, "RP101?24.065"}, {1, "RP102?24.066"}, {2, "RP103?24.067"}}) {
      SCOPED_TRACE(testing::Message() << "receiver " << i << ", " << name);
      const std::string data = sim.dump_file(entry);
      int found = 0;
      for (const char session : {'A', 'B'}) {
        std::string n = name;
        n[5] = session;
        const std::string got = slurp_file(dir + "/" + n);
        if (got.size() != 8170 + data.size() || got.compare(8170, std::string::npos, data) != 0) continue;
        ++found;
        expect_download(sim, dir + "/" + n, entry, session);
      }
      EXPECT_EQ(found, 1);
    }
    // RP101 closed 55 hours ago: deleted, its copy being whole.
    EXPECT_EQ(sim.events("deletion").size(), 1u);
  }
  // Nothing else was left behind: no part, no third name.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".rxlink.lock", "RP101A24.065", "RP101B24.065", "RP102A24.066",
                                          "RP102B24.066", "RP103A24.067", "RP103B24.067"}));
  // The shared summary holds the two runs' blocks whole, one after the other.
  const std::string sum = slurp_file(shared.file("rxlink.SUM"));
  const std::string rule = std::string(77, '-') + "\n\n";
  size_t at = 0;
  for (int block = 0; block < 2; ++block) {
    SCOPED_TRACE(block);
    const size_t head = sum.find("AUTO-DOWNLOAD SUMMARY: ", at);
    const size_t end = sum.find(rule, at);
    ASSERT_NE(head, std::string::npos) << sum;
    ASSERT_NE(end, std::string::npos) << sum;
    const std::string text = sum.substr(head, end - head);
    EXPECT_EQ(text.find("AUTO-DOWNLOAD SUMMARY: ", 1), std::string::npos) << sum;
    EXPECT_TRUE(contains(text, "RP101")) << sum;
    EXPECT_TRUE(contains(text, "Files deleted from remote system:")) << sum;
    at = end + rule.size();
  }
  EXPECT_EQ(at, sum.size()) << sum;
}

// Two receivers recording the same sessions: their directory entries read
// alike byte for byte, only the data differ. A run that finds the other
// receiver's complete file at its name keeps it and puts its own copy
// beside it under the next session letter, and a later run of the first
// receiver still knows its own copy by its data.
TEST(AutoParallel, ReceiversWithLikeEntriesKeepTheirOwnCopies) {
  TempDir shared;
  const std::string dir = shared.file("dl");
  std::vector<std::unique_ptr<Site>> sites;
  for (uint32_t i = 0; i < 2; ++i) {
    std::vector<SimFile> files = standard_files();
    for (size_t f = 0; f < files.size(); ++f) files[f].seed = 1000 * (i + 1) + uint32_t(f);
    sites.push_back(std::make_unique<Site>(model_json(files), std::vector<std::string>{}));
    ASSERT_TRUE(sites.back()->sim().ready()) << sites.back()->sim().err();
  }
  // One after the other, so that the second finds the first's files done;
  // then the first again, finding both.
  for (size_t i : {0, 1, 0}) {
    SCOPED_TRACE(i);
    const RunResult r = sites[i]->run({"-c", "0", "-md", dir, "-g", "240"}, 90000, {}, shared.path());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  for (size_t i = 0; i < sites.size(); ++i) {
    const char session = i == 0 ? 'A' : 'B';
    for (const auto& [entry, name] : std::vector<std::pair<int, std::string>>{
             {0, "RP101?24.065"}, {1, "RP102?24.066"}, {2, "RP103?24.067"}}) {
      SCOPED_TRACE(testing::Message() << "receiver " << i << ", " << name);
      std::string n = name;
      n[5] = session;
      expect_download(sites[i]->sim(), dir + "/" + n, entry, session);
    }
  }
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".rxlink.lock", "RP101A24.065", "RP101B24.065", "RP102A24.066",
                                          "RP102B24.066", "RP103A24.067", "RP103B24.067"}));
}

}  // namespace
}  // namespace rxtest::autorun
