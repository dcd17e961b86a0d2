// Every way an unattended run can end: each result's message closes the
// summary block and its exit status reaches the scheduler. Headless runs
// against rxlink-sim with the fault that leads there; the operator's
// abort-all in tmux.
#include <gtest/gtest.h>

#include "auto_fixture.h"
#include "support/rxlink_tmux.h"

namespace rxtest::autorun {
namespace {

const std::string kRule = std::string(77, '-') + "\n\n";

struct ResultCase {
  const char* name;
  std::vector<SimFile> files;
  std::vector<std::string> sim_args;
  std::vector<std::string> args;
  int status;
  std::string message;
  bool site_line;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class AutoResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(AutoResults, EndsWithItsMessageAndStatus) {
  const ResultCase& c = GetParam();
  Settings s;
  s.phones = {{"Base camp", "555-0199", 19200}};
  s.dial_attempts = 2;
  s.max_consecutive_errors = 2;
  Site site(model_json(c.files), c.sim_args, s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run(c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  const std::string sum = site.summary();
  EXPECT_TRUE(sum.ends_with("\n\n   " + c.message + "\n\n" + kRule)) << sum;
  EXPECT_EQ(contains(sum, "   SITE: "), c.site_line) << sum;
  // Headless, the message is also a line on standard error.
  std::string trimmed = c.message;
  while (trimmed.starts_with(' ')) trimmed.erase(0, 1);
  while (trimmed.ends_with(' ')) trimmed.pop_back();
  EXPECT_TRUE(contains(r.err, trimmed + "\n")) << r.err;
  // The settings are saved whatever the outcome.
  EXPECT_TRUE(contains(r.err, "WRITTING CONFIGURATION FILE")) << r.err;
  EXPECT_LT(r.seconds, 30.0);
}

const std::vector<SimFile> kFiles = standard_files();

INSTANTIATE_TEST_SUITE_P(
    Paths, AutoResults,
    ::testing::Values(
        ResultCase{"PollFailed", kFiles, {"--no-answer"}, {"-c", "0"}, 10,
                   " ERROR: Attemp to poll baud rate is failed. ", false},
        ResultCase{"NotInList", kFiles, {}, {"-c", "7"}, 12, " ERROR: Requested phone number not in the list. ", false},
        ResultCase{"NotConnected", kFiles, modem_args({"--dial-script", "BUSY"}), {"-c", "2"}, 13,
                   " ERROR: Did not connect. ", true},
        ResultCase{"Screen0", kFiles, {"--screen-fault", "silent,1,0"}, {"-c", "0"}, 14,
                   " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  0 ", true},
        ResultCase{"Screen4", kFiles, {"--screen-fault", "silent,4,0"}, {"-c", "0"}, 15,
                   " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  4 ", true},
        ResultCase{"Screen8", kFiles, {"--screen-fault", "sum,8,0"}, {"-c", "0"}, 17,
                   " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  8 ", true},
        ResultCase{"NoFileTable", kFiles, {"--corrupt-sum", "1:always"}, {"-c", "0"}, 18,
                   " ERROR: Cannot obtain receiver FAT. ", true},
        ResultCase{"NoFiles", {}, {}, {"-c", "0"}, 19, " NO Files to be downloaded. ", true},
        ResultCase{"TooManyErrors", kFiles, {"--corrupt-sum", "1:always", "--fault-transfer", "2"}, {"-c", "0"}, 21,
                   "Too many errors, operation aborted", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoResultsSummary, PollFailureLeavesHeaderMessageAndRule) {
  Site site(model_json(standard_files()), {"--no-answer"});
  const RunResult r = site.run({"-c", "0"});
  EXPECT_EQ(r.status, 10) << r.err;
  // Every rate was tried, the last after 115200 wrapped round.
  for (const char* rate : {"   300", "   600", "  1200", "  2400", "  4800", "  9600", " 19200", " 38400", " 57600",
                           "115200"})
    EXPECT_TRUE(contains(r.err, std::string("Poll baud rate at ") + rate)) << rate;
  expect_golden("auto_poll_failed.sum", masked_summary(site.summary()));
}

TEST(AutoResultsSummary, TwoRunsAppendTwoBlocks) {
  Site site(model_json(standard_files()), {});
  EXPECT_EQ(site.run({"-c", "0", "-g", "24"}).status, 0);
  EXPECT_EQ(site.run({"-c", "7"}).status, 12);
  const std::string sum = masked_summary(site.summary());
  const size_t second = sum.find("\n\n  AUTO-DOWNLOAD SUMMARY: ", 1);
  ASSERT_NE(second, std::string::npos) << sum;
  // The line numbers start at 1 in each program start.
  EXPECT_TRUE(contains(sum.substr(0, second), "\n1   RP103A24.067 800 ")) << sum;
  EXPECT_EQ(sum.substr(second), "\n\n  AUTO-DOWNLOAD SUMMARY: Www Mmm dd hh:mm:ss yyyy\n\n\n   "
                                " ERROR: Requested phone number not in the list. \n\n" + kRule);
}

TEST(AutoResultsTerminal, AbortAllDuringADownload) {
  // A paced receiver with one big file, so the transfer runs for a while.
  std::vector<SimFile> files = standard_files();
  files[0].words = 200000;
  Site site(model_json(files), {"--baud", "38400"}, {.baud = 38400});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  RxlinkOptions o;
  o.env = site.env();
  o.env.erase("RXLINK_CONSOLE");
  o.home = o.env["RXLINK_HOME"];
  o.cwd = site.work();
  o.args = {"-c", "0"};
  Rxlink rx(o.env["RXLINK_COM2"], o);
  ASSERT_TRUE(rx.shows("Target File:", 20000)) << rx.screen();
  rx.text("x");
  ASSERT_TRUE(rx.shows("<A>bort all?")) << rx.screen();
  rx.text("a");
  ASSERT_TRUE(rx.tmux().wait_exit(20000)) << rx.screen();
  EXPECT_EQ(rx.tmux().exit_status(), 20);
  const std::string sum = site.summary();
  EXPECT_TRUE(contains(sum, "CANCELED LOCALLY\n")) << sum;
  EXPECT_TRUE(sum.ends_with("\n\n    Quit download operation. \n\n" + kRule)) << sum;
  // The run stopped there: nothing after the first file was asked for.
  EXPECT_EQ(site.sim().events("transfer_start").size(), 2u);
}

TEST(AutoPort, SecondRunOnABusyPortFailsAtOnceNamingTheDevice) {
  // The first run downloads from a paced receiver; a second one started on
  // the same port meanwhile gives up at once.
  std::vector<SimFile> files = standard_files();
  files[1].words = 60000;
  Site site(model_json(files), {"--baud", "115200"}, {.baud = 115200});
  auto first = site.start({"-c", "0", "-md", "dl"});
  ASSERT_TRUE(site.wait_events("transfer_start", 2, 20000));
  Site other(model_json(files), {});
  const RunResult r = other.run({"-c", "0"}, 30000, {{"RXLINK_COM2", site.sim().link()}});
  EXPECT_EQ(r.status, 13) << r.err;
  EXPECT_LT(r.seconds, 5.0);
  EXPECT_TRUE(contains(r.err, "cannot open " + site.sim().link() + ": Device or resource busy")) << r.err;
  const std::string sum = other.summary();
  EXPECT_TRUE(contains(sum, "\n\n    cannot open " + site.sim().link() + ": Device or resource busy \n\n")) << sum;
  EXPECT_TRUE(sum.ends_with("\n\n    ERROR: Did not connect. \n\n" + kRule)) << sum;
  // The first run is not disturbed.
  EXPECT_EQ(first->wait(60000), 0) << first->err();
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
}

}  // namespace
}  // namespace rxtest::autorun
