// Unattended runs of the real binary on a direct line to rxlink-sim: the
// baud poll, what each option downloads and deletes, the batch file, the
// summary block and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(AutoDirect, PollFindsTheRateDownloadsEveryFileAndSavesTheRate) {
  // The PC starts at 9600; the receiver hears only 19200.
  Site site(model_json(standard_files()), {"--strict-baud", "--port-baud", "19200"}, {.baud = 9600});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "0", "-md", "dl/", "-h", "night"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
  EXPECT_FALSE(exists(site.work_file("dl/RP104A24.067")));  // the file being recorded
  expect_golden("auto_direct_all.sum", masked_summary(site.summary()));
  expect_golden("auto_direct_all.bat", slurp_file(site.work_file("night.bat")));
  EXPECT_TRUE(site.sim().events("deletion").empty());
  // The rate the poll found is kept for the next run (COM2's rate).
  EXPECT_EQ(config_i32(site.config(), rx::config_offset::kBaud + 4), 19200);
  EXPECT_TRUE(contains(r.err, "Poll baud rate at   9600"));
  EXPECT_TRUE(contains(r.err, "Poll baud rate at  19200"));
}

TEST(AutoDirect, AgeLimitTakesOnlyFilesClosedRecently) {
  Site site(model_json(standard_files()), {});
  const RunResult r = site.run({"-c", "0", "-g", "24", "-md", "dl"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
  EXPECT_FALSE(exists(site.work_file("dl/RP101A24.065")));
  EXPECT_FALSE(exists(site.work_file("dl/RP102A24.066")));
  const std::string s = site.summary();
  EXPECT_EQ(count(s, "COMPLETE"), 1) << s;
  EXPECT_TRUE(contains(s, "1   RP103A24.067 800      1   A"));
}

TEST(AutoDirect, WindowSelectsByClosingTimeOrWithFByOpeningTime) {
  struct Case {
    std::vector<std::string> args;
    std::string file;  // the one file downloaded
    int entry;
    std::string absent;
  };
  const std::vector<Case> cases = {
      {{"-cs", "0", "2024/66/09:30", "2024/66/23:30", "-md", "dl"}, "RP102A24.066", 1, "RP103A24.066"},
      // Opened in the window, closed after it; named by its opening day.
      {{"-cs", "0", "2024/66/09:30", "2024/66/23:30", "-f", "-md", "dl"}, "RP103A24.066", 2, "RP102A24.066"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Site site(model_json(standard_files()), {});
    const RunResult r = site.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    expect_download(site.sim(), site.work_file("dl/" + c.file), c.entry);
    EXPECT_FALSE(exists(site.work_file("dl/" + c.absent)));
    const std::string s = site.summary();
    EXPECT_TRUE(contains(s, "\n\n  AUTO-SELECTIVE DOWNLOAD SUMMARY: ")) << s;
    EXPECT_EQ(count(s, "COMPLETE"), 1) << s;
  }
}

TEST(AutoDirect, OldFilesAreDeletedAfterTheDownload) {
  Site site(model_json(standard_files()), {});
  const RunResult r = site.run({"-c", "0", "-d", "48", "-md", "dl"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  const auto deletions = site.sim().events("deletion");
  ASSERT_EQ(deletions.size(), 1u);
  EXPECT_TRUE(contains(deletions[0], "\"site\":\"P101\"")) << deletions[0];
  EXPECT_TRUE(contains(site.summary(), "\n\n    Files deleted from remote system:\n       RP101A24.065\n-----"));
}

TEST(AutoDirect, SelectiveDeletionAloneDownloadsNothing) {
  Site site(model_json(standard_files()), {});
  const RunResult r = site.run({"-ds", "0", "2024/65/00:00", "2024/66/12:00"});
  EXPECT_EQ(r.status, 0) << r.err;
  // By opening time: P101 (day 65) and P102 (day 66 09:00), the later first.
  const auto deletions = site.sim().events("deletion");
  ASSERT_EQ(deletions.size(), 2u);
  EXPECT_TRUE(contains(deletions[0], "\"site\":\"P102\"")) << deletions[0];
  EXPECT_TRUE(contains(deletions[1], "\"site\":\"P101\"")) << deletions[1];
  // The file table, and the table once more to check the deletions: no file.
  EXPECT_EQ(site.sim().events("transfer_start").size(), 2u);
  expect_golden("auto_selective_deletion.sum", masked_summary(site.summary()));
}

TEST(AutoDirect, RetriedFileGetsABatchLinePerAttempt) {
  // The first file's transfer ends early once, then arrives whole.
  Site site(model_json(standard_files()), {"--eot-after", "1:1", "--fault-transfer", "2"});
  const RunResult r = site.run({"-c", "0", "-g", "30", "-md", "dl", "-h", "out.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
  EXPECT_FALSE(exists(site.work_file("out.dat")));
  expect_golden("auto_retry.bat", slurp_file(site.work_file("out.bat")));
  expect_golden("auto_retry.sum", masked_summary(site.summary()));
}

TEST(AutoDirect, FailedFileIsRemovedLocallyAndKeptOnTheReceiver) {
  // The second entry claims more memory than the receiver has: every
  // request for it is cancelled.
  std::vector<SimFile> files = standard_files();
  files.insert(files.begin() + 1, SimFile{"PBAD", "A", "2024-03-05 10:00:00", "2024-03-05 12:00:00", 600, false,
                                          "\"entry_size_words\": 5000000"});
  Site site(model_json(files), {});
  const RunResult r = site.run({"-c", "0", "-s", "-d", "0", "-md", "dl", "-h", "night"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_FALSE(exists(site.work_file("dl/RPBADA24.065")));
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 2);
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 3);
  const std::string s = site.summary();
  EXPECT_EQ(count(s, "RPBADA24.065 0        1   A   065/10:00:00  065/12:00:00   "), 30) << s;
  EXPECT_EQ(count(s, "REMOTELY ABORTED"), 30);
  // Everything but the failed file and the file being recorded is deleted.
  const auto deletions = site.sim().events("deletion");
  ASSERT_EQ(deletions.size(), 3u);
  for (const auto& d : deletions) EXPECT_FALSE(contains(d, "PBAD")) << d;
  EXPECT_TRUE(contains(s, "Files deleted from remote system:\n       RP101A24.065\n       RP102A24.066\n"
                          "       RP103A24.067\n-----"))
      << s;
  const std::string bat = slurp_file(site.work_file("night.bat"));
  EXPECT_EQ(count(bat, "CVDRAV -raz dl/RPBADA24.065\n"), 30);
  EXPECT_EQ(count(bat, "CVDRAV -raz dl/RP101A24.065\n"), 1);
}

TEST(AutoDirect, PortAndRateFromTheCommandLineAreSaved) {
  // The configuration says COM2 at 9600; the command line COM1 at 19200.
  Site site(model_json(standard_files()), {"--strict-baud", "--port-baud", "19200"}, {.port = 1, .baud = 9600});
  const RunResult r = site.run({"-p0", "-b19200", "-c", "0", "-g", "24"}, 90000,
                               {{"RXLINK_COM1", site.sim().link()}, {"RXLINK_COM2", "/dev/rxlink-test-none"}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("RP103A24.067"), 2);
  EXPECT_FALSE(contains(r.err, "Poll baud rate at  38400"));  // found at once
  const std::string cnf = site.config();
  ASSERT_EQ(cnf.size(), 1160u);
  EXPECT_EQ(cnf[rx::config_offset::kActivePort], 0);
  EXPECT_EQ(config_i32(cnf, rx::config_offset::kBaud), 19200);
}

}  // namespace
}  // namespace rxtest::autorun
