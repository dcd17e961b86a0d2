// The summary file: labels, site lines, download lines, the deleted files,
// the closing rule and the line counter, written into a temporary working
// directory with a fixed clock.
#include "transfer/summary_file.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/program.h"
#include "base/run_options.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "support/testkit.h"
#include "transfer/file_list.h"
#include "transfer/transfer_state.h"

namespace rx {
namespace {

using rxtest::slurp_file;

// Compares with a golden file; RXLINK_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& text) {
  // Built from the source directory because the fixture has changed the working directory to a
  // temporary one.
  const std::string path = std::string(rxtest::source_dir()) + "/tests/golden/" + name;
  // Being set is enough, whatever the value. Nothing is compared in that mode, so the calling test
  // says nothing about the text.
  if (std::getenv("RXLINK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, slurp_file(path)) << "golden file " << name;
}

// Makes a temporary directory the working directory of each test, because the summary is written
// under the bare name rxlink.SUM. The clock is fixed and the file list filled by hand, so whole
// files can be compared as text.
class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    // An empty string marks a failed getcwd, and TearDown then leaves the directory as it is.
    old_ = getcwd(buf, sizeof buf) ? buf : "";
    // Fatal, so a test does not run in, and write its summary to, the directory the test program
    // was started from.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    console_force(ConsoleKind::kHeadless);
    summary_set_time_source(xfer, [] { return LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}; });
    list_one_file();
  }
  void TearDown() override {
    // Ends a block that a failed assertion left open. It also runs after tests that have closed
    // their block, so a second close must do nothing harmful.
    summary_close(xfer);
    // Leaves the temporary directory before dir_ is destroyed with the fixture.
    if (!old_.empty()) [[maybe_unused]] int r = chdir(old_.c_str());
  }
  // The active port of the built-in settings, not open: a direct line's
  // site has no LINE line.
  Link com2_{1};  void list_one_file() {
    // Two entries despite the method's name: index 0 is a closed file of size 1000, index 1 the
    // active one, whose closing time is replaced by a marker. The tests refer to them by these
    // indexes.
    FileList& l = xfer.list;
    l.count = 2;
    set_text(l.name[0], "RP101A24.065");
    set_text(l.display[0], "1      A     065/07:00:00    065/08:29:45      1000");
    set_text(l.name[1], "RP307B24.067");
    set_text(l.display[1], "2      B     067/14:00:11    -- ACTIVE --     21240");
  }
  // Builds the outcome of one download attempt. Fields not set here keep the defaults of
  // TransferStatus.
  static TransferStatus attempt(const char* name, int64_t bytes, const char* time, int16_t result) {
    TransferStatus st;
    st.target_name = name;
    st.byte_count = bytes;
    st.transfer_time = time;
    st.result = result;
    return st;
  }
  // Reads the file afresh at each call, so it is called after summary_close() where the closing
  // rule is part of the check.
  std::string text() { return slurp_file(dir_.file("rxlink.SUM")); }

  rxtest::TempDir dir_;
  std::string old_;

 protected:
  rx::UiState ui_;
  TransferState xfer;
  RunOptions options;  // as the command line set them
};

TEST_F(SummaryTest, HeaderLabelsByKindOfRun) {
  struct Case {
    const char* what;
    std::function<void(RunOptions&)> set;
    bool menu_delete;
    const char* label;
  };
  // The first case sets auto_download and still expects MENU-DELETE: the menu_delete argument
  // outranks the options. Fast buffer mode has no label of its own and falls under MENU-DOWNLOAD.
  const Case cases[] = {
      {"menu deletion", [](RunOptions& o) { o.auto_download = true; }, true, "\n\n  MENU-DELETE SUMMARY: "},
      {"-c", [](RunOptions& o) { o.auto_download = true; }, false, "\n\n  AUTO-DOWNLOAD SUMMARY: "},
      {"-cs", [](RunOptions& o) { o.auto_selective_download = true; }, false,
       "\n\n  AUTO-SELECTIVE DOWNLOAD SUMMARY: "},
      {"-ds", [](RunOptions& o) { o.auto_selective_deletion = true; }, false,
       "\n\n  AUTO-SELECTIVE DELETION SUMMARY: "},
      {"-cf", [](RunOptions& o) { o.fast_buffer_mode = 2; }, false, "\n\n  MENU-DOWNLOAD SUMMARY: "},
      {"menu download", [](RunOptions&) {}, false, "\n\n  MENU-DOWNLOAD SUMMARY: "},
  };
  for (const Case& c : cases) {
    ::unlink(dir_.file("rxlink.SUM").c_str());
    options = RunOptions{};
    c.set(options);
    // Static, so one object serves all passes of the loop and is still alive when TearDown calls
    // summary_close().
    static BoxNotices summary_notices(master_attrs());
    summary_open(xfer, options, summary_notices, c.menu_delete);
    summary_close(xfer);
    // Opening and closing with nothing between gives just the header and the rule of 77 dashes,
    // with no column headings.
    EXPECT_EQ(text(), std::string(c.label) + "Thu Mar  7 16:05:09 2024\n" + std::string(77, '-') + "\n\n") << c.what;
  }
}

TEST_F(SummaryTest, SelectiveDeletionHasNoColumnHeadings) {
  options.auto_selective_deletion = true;
  static BoxNotices summary_notices(master_attrs());
  summary_open(xfer, options, summary_notices, false);
  // A null phone entry stands for a direct connection and prints as SITE: DIRECT CONNECT.
  summary_site(xfer, com2_, nullptr);
  xfer.list.tag[0] = kTagDeleted;
  summary_deleted(xfer);
  summary_close(xfer);
  // The list of deleted files follows the site line directly; column headings between the two
  // would fail the comparison.
  EXPECT_EQ(text(),
            "\n\n  AUTO-SELECTIVE DELETION SUMMARY: Thu Mar  7 16:05:09 2024\n"
            "   SITE: DIRECT CONNECT\n"
            "\n\n    Files deleted from remote system:\n"
            "       RP101A24.065\n" +
                std::string(77, '-') + "\n\n");
}

// The list of deleted files holds only what the receiver no longer lists;
// a file it confirmed but kept, a check that could not be made and a
// deletion a stop left unknown are each said apart.
TEST_F(SummaryTest, DeletionsTheReceiverDidNotCarryOutAreSaidApart) {
  options.auto_selective_deletion = true;
  FileList& l = xfer.list;
  // The two entries tagged below must exist, since the arrays are indexed directly.
  ASSERT_GE(l.count, 2);
  static BoxNotices summary_notices(master_attrs());
  summary_open(xfer, options, summary_notices, false);
  // Both files stay at kTagSelected, not kTagDeleted, so the deleted heading is printed with no
  // names under it. The flags alone decide which of the other sections a name goes to.
  l.tag[0] = kTagSelected;
  l.kept_by_receiver[0] = true;
  l.tag[1] = kTagSelected;
  l.deletion_unknown[1] = true;
  // Applies to the whole list and not to one file, so it adds a single sentence without a name.
  l.deletions_unchecked = true;
  summary_deleted(xfer);
  summary_close(xfer);
  const std::string name0(text_of(l.name[0])), name1(text_of(l.name[1]));
  EXPECT_EQ(text(),
            "\n\n  AUTO-SELECTIVE DELETION SUMMARY: Thu Mar  7 16:05:09 2024\n"
            "\n\n    Files deleted from remote system:\n"
            "\n    NOT deleted (confirmed, but still listed by the receiver):\n       " + name0 + "\n"
            "\n    Confirmed by the receiver, not checked against its file table.\n"
            "\n    Deletion asked for, not known whether done (the receiver's table could not tell):\n"
            "       " + name1 + "\n" + std::string(77, '-') + "\n\n");
}

TEST_F(SummaryTest, AnUnattendedRunWithEveryPart) {
  options.auto_download = true;
  PhoneEntry site;
  site.set_name("NORTH RIDGE");
  static BoxNotices summary_notices(master_attrs());
  summary_open(xfer, options, summary_notices, false);
  summary_site(xfer, com2_, &site);
  // A retry and the later success of the same file each get a line, so the block records attempts
  // and not files.
  summary_file_line(xfer, attempt("RP101A24.065", 2000, "00:00:01", kResultRetry), 0);
  summary_file_line(xfer, attempt("RP101A24.065", 2000, "00:00:02", kResultComplete), 0);
  // No bytes and an empty time, as for a download cancelled before it began.
  summary_file_line(xfer, attempt("RP307B24.067", 0, "", kResultCancelled), 1);
  summary_file_line(xfer, attempt("RP307B24.067", 1024, "00:00:09", 7), 1);
  // Results 7 and 42 are passed as plain numbers; the golden file holds the wording expected for
  // each.
  summary_file_line(xfer, attempt("RP307B24.067", 1024, "00:00:09", 42), 1);
  xfer.list.tag[0] = kTagDeleted;
  summary_deleted(xfer);
  summary_message(xfer, " Quit download operation. ");
  summary_close(xfer);
  // Compared after the close, so the golden text includes the closing rule.
  expect_golden("summary_auto_download.txt", text());
}

// The counter lives in xfer.summary and is not reset by summary_open(). Two runs of two lines
// number them 1 to 4, so the second run begins at 3.
TEST_F(SummaryTest, LineNumbersRunOnAcrossRuns) {
  for (int run = 0; run < 2; ++run) {
    static BoxNotices summary_notices(master_attrs());
    summary_open(xfer, options, summary_notices, false);
    summary_site(xfer, com2_, nullptr);
    summary_file_line(xfer, attempt("RP101A24.065", 2000, "00:00:01", kResultComplete), 0);
    summary_file_line(xfer, attempt("RP101A24.065", 2000, "00:00:01", kResultComplete), 0);
    summary_close(xfer);
  }
  const std::string t = text();
  EXPECT_NE(t.find("\n1   RP101A24.065"), std::string::npos);
  EXPECT_NE(t.find("\n4   RP101A24.065"), std::string::npos);
  // The first and the last match differ, so the header occurs more than once: the second run
  // appended to the file and did not replace it.
  EXPECT_NE(t.find("MENU-DOWNLOAD SUMMARY"), t.rfind("MENU-DOWNLOAD SUMMARY"));  // two blocks
  EXPECT_EQ(xfer.summary.line_counter, 4);
}

// The summary may grow no further: it has reached the file size limit.
TEST_F(SummaryTest, WriteErrorsAreReportedOnStandardError) {
  constexpr rlim_t kLimit = 4096;
  // Filled to exactly the 4096 bytes of the limit, so the first byte appended already fails.
  std::ofstream(dir_.file("rxlink.SUM")) << std::string(kLimit, '-');
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  // The soft limit is enough, and it can be raised again because the hard limit is untouched.
  limited.rlim_cur = kLimit;
  testing::internal::CaptureStderr();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  static BoxNotices summary_notices(master_attrs());
  summary_open(xfer, options, summary_notices, false);
  summary_site(xfer, com2_, nullptr);
  summary_file_line(xfer, attempt("RP101A24.065", 2000, "00:00:01", kResultComplete), 0);
  summary_close(xfer);
  // The limit holds for the whole process, so it is lifted before the captured output is read and
  // checked.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Cannot write summary file rxlink.SUM: "), std::string::npos) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  // Once per run, not once per line; the run hears of it.
  EXPECT_EQ(err.find("Cannot write summary"), err.rfind("Cannot write summary"));
  EXPECT_TRUE(summary_write_failed(xfer));
  summary_open(xfer, options, summary_notices, false);  // the next run starts afresh
  ::unlink(dir_.file("rxlink.SUM").c_str());
  summary_close(xfer);
}

// A fatal end while a block is open leaves its reason and the closing
// rule in the block.
TEST_F(SummaryTest, AFatalEndWritesItsReasonIntoTheBlock) {
  // The statement runs in a child process, because fatal_exit() ends the program with code 1. The
  // parent's xfer never opens a block; what is checked afterwards is the file the child left
  // behind.
  EXPECT_EXIT(
      {
        static BoxNotices summary_notices(master_attrs());
        summary_open(xfer, options, summary_notices, false);
        summary_site(xfer, com2_, nullptr);
        fatal_exit("\n\nFatal file error while attempting to open file\n   dl/RP101A24.065.part\n   no room\n");
      },
      testing::ExitedWithCode(1), "");
  const std::string t = text();
  // Line breaks and indentation in the reason are folded into single spaces, so the three-line
  // message becomes one line ending in a space. The header and site line come before it, hence
  // ends_with.
  EXPECT_TRUE(t.ends_with("\n\n    Fatal file error while attempting to open file dl/RP101A24.065.part no room \n\n" +
                          std::string(77, '-') + "\n\n"))
      << t;
}

TEST(CompleteDownloads, OnlyCompleteDownloadLinesCount) {
  CompleteDownloads d;
  // Just the first line qualifies. The second and third have other results, the fourth ends in
  // COMPLETE but has no line number, and the last ends in COMPLETE but is laid out differently.
  for (const char* line : {
           "1   RP101A24.065 1400     1   A   065/07:00:00  065/08:30:00   00:00:01 COMPLETE",
           "2   RP102A24.066 1200     1   A   066/09:00:00  066/10:00:00   00:00:01 ERRORS, RESTART",
           "3   RP103A24.067 800      1   A   066/23:00:00  067/01:00:00   00:00:01 CANCELED LOCALLY",
           "    RP104A24.067 800      1   A   066/23:00:00  067/01:00:00   00:00:01 COMPLETE",
           "  AUTO-DOWNLOAD SUMMARY: Thu Mar  7 16:05:09 2024",
           "       RP101A24.065",
           " RP307_24.067   98304      3     12    067/15:29:59  COMPLETE",
       })
    d.add_line(line);
  EXPECT_EQ(d.size(), 1u);
  EXPECT_TRUE(d.has("RP101A24.065", 1400, "065/07:00:00", "065/08:30:00"));
  // Name, size, opening and closing time must all match. A size of 1398 instead of 1400, or an
  // opening one second later, makes it a different file.
  EXPECT_FALSE(d.has("RP101A24.065", 1398, "065/07:00:00", "065/08:30:00"));
  EXPECT_FALSE(d.has("RP101A24.065", 1400, "065/07:00:01", "065/08:30:00"));
  EXPECT_FALSE(d.has("RP102A24.066", 1200, "066/09:00:00", "066/10:00:00"));
}

TEST(CalendarText, FixedWidthForm) {
  // The day is padded with a space to two places, which keeps the text at 24 characters. The
  // weekday field counts from Sunday, so 4 prints as Thu and 0 as Sun.
  EXPECT_EQ(calendar_text(LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}), "Thu Mar  7 16:05:09 2024");
  EXPECT_EQ(calendar_text(LocalTime{1999, 12, 31, 23, 59, 59, 364, 5}), "Fri Dec 31 23:59:59 1999");
  EXPECT_EQ(calendar_text(LocalTime{2025, 1, 5, 0, 0, 0, 4, 0}), "Sun Jan  5 00:00:00 2025");
}

}  // namespace
}  // namespace rx

namespace rx {
namespace {

// Two runs sharing a summary file: each block goes in whole. The other run
// opens its block first and writes into it while this run writes a whole
// block of its own; this run's block follows the other's closing rule.
TEST_F(SummaryTest, BlocksOfRunsSharingTheFileStayWhole) {
  // Two pipes fix the order: ready tells this run that the other has opened its block, go lets the
  // other write its last line.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  // The child gets its own copy of the fixture but shares the working directory, so both processes
  // write to the same rxlink.SUM.
  pid_t pid = fork();
  if (pid == 0) {
    static BoxNotices summary_notices(master_attrs());
    summary_open(xfer, options, summary_notices, false);
    summary_message(xfer, "OTHER RUN FIRST");
    char c = 'x';
    [[maybe_unused]] ssize_t w = write(ready[1], &c, 1);
    [[maybe_unused]] ssize_t r = read(go[0], &c, 1);
    summary_message(xfer, "OTHER RUN LAST");
    summary_close(xfer);
    // Ends the child without running destructors or the rest of the test program, so it does not
    // remove the temporary directory this run still needs.
    _exit(0);
  }
  char c;
  // Returns once the other run has opened its block and passed on its first message.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  static BoxNotices summary_notices(master_attrs());
  // The other run waits for the go byte, which is sent below. Opening and writing a message must
  // therefore not wait for its block to end, or both would hang.
  summary_open(xfer, options, summary_notices, false);
  summary_message(xfer, "THIS RUN");
  ASSERT_EQ(write(go[1], "x", 1), 1);
  // The other run may still be writing at this point, yet the checks below require this block to
  // come after its closing rule.
  summary_close(xfer);
  int st = 0;
  // Waits until the other run has exited, so its block is finished when the file is read.
  waitpid(pid, &st, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  const std::string t = text();
  const std::string rule = std::string(77, '-') + "\n\n";
  // The first rule in the file must be the other run's. A text that is missing gives npos, the
  // largest value, which makes a comparison with it on the left fail.
  const size_t first = t.find("OTHER RUN FIRST"), last = t.find("OTHER RUN LAST"), other_end = t.find(rule);
  const size_t mine = t.find("THIS RUN"), second_header = t.find("SUMMARY: ", t.find("SUMMARY: ") + 1);
  ASSERT_NE(mine, std::string::npos) << t;
  EXPECT_LT(first, last) << t;
  EXPECT_LT(last, other_end) << t;
  EXPECT_LT(other_end, second_header) << t;
  EXPECT_LT(second_header, mine) << t;
  // The message may be followed by a space or not; both forms are accepted.
  EXPECT_TRUE(t.ends_with("THIS RUN \n\n" + rule) || t.ends_with("THIS RUN\n\n" + rule)) << t;
}

}  // namespace
}  // namespace rx
