// The unattended run's rules, one table each: messages and exit statuses,
// which files the download and deletion phases take, the receiver's time,
// and the batch file lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auto/auto_run.h"
#include "base/gps_time.h"
#include "base/run_options.h"
#include "protocol/bytes.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "transfer/file_list.h"

namespace rx {
namespace {

TEST(AutoResultText, MessagesByResult) {
  const std::vector<std::pair<int, std::string>> cases = {
      {kAutoPollFailed, " ERROR: Attemp to poll baud rate is failed. "},
      {kAutoCompleted, ""},
      {kAutoNotInList, " ERROR: Requested phone number not in the list. "},
      {kAutoNotConnected, " ERROR: Did not connect. "},
      {kAutoScreen0, " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  0 "},
      {kAutoScreen4, " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  4 "},
      {kAutoScreen80, " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU 80 "},
      {kAutoScreen8, " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  8 "},
      {kAutoNoFileTable, " ERROR: Cannot obtain receiver FAT. "},
      {kAutoNoFiles, " NO Files to be downloaded. "},
      {kAutoQuit, " Quit download operation. "},
      {kAutoTooManyErrors, "Too many errors, operation aborted"},
      {kAutoConnected, ""},
  };
  for (const auto& [r, text] : cases) {
    SCOPED_TRACE(r);
    EXPECT_EQ(auto_result_message(r), text);
  }
  // The warning keeps its 58 characters whichever screen it names, and a
  // message is not left changed by the one before it.
  EXPECT_EQ(auto_result_message(kAutoScreen80).size(), 58u);
  EXPECT_EQ(auto_result_message(kAutoScreen4), " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  4 ");
}

TEST(AutoExitStatus, ByOutcome) {
  struct Case {
    AutoReport report;
    int status;
  };
  const std::vector<Case> cases = {
      {{kAutoCompleted, 3, 0, false}, 0},
      {{kAutoCompleted, 0, 0, false}, 0},   // nothing selected (a deletion run)
      {{kAutoCompleted, 3, 1, false}, 3},   // one file did not arrive whole
      {{kAutoCompleted, 0, 0, true}, 3},    // the fast buffer was not downloaded
      {{kAutoPollFailed, 0, 0, false}, 10},
      {{kAutoNotInList, 0, 0, false}, 12},
      {{kAutoNotConnected, 0, 0, false}, 13},
      {{kAutoScreen8, 0, 0, false}, 17},
      {{kAutoNoFiles, 0, 0, false}, 19},
      {{kAutoTooManyErrors, 2, 1, false}, 21},
      // A termination signal stopped the run; a record that could not be
      // written outweighs everything.
      {{kAutoQuit, 2, 0, false, 0, false, 15}, 128 + 15},
      {{kAutoCompleted, 2, 0, false, 0, false, 1}, 128 + 1},
      {{kAutoCompleted, 2, 0, false, 0, true, 0}, 1},
      {{kAutoWriteFailed, 0, 0, false, 0, false, 0}, 1},
      {{kAutoQuit, 2, 0, false, 0, true, 15}, 1},
      // Files kept for want of evidence are no failure of the run.
      {{kAutoCompleted, 3, 0, false, 2, false, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(auto_exit_status(c.report), c.status);
  }
}

// Receiver time 1000 h; files by their open and close times in hours.
constexpr double kNow = 1000.0;

RunOptions age_limit(float hours) {
  RunOptions o;
  o.auto_download = true;
  o.age_limit_flag = true;
  o.age_limit = hours;
  return o;
}

RunOptions window(double start, double end, bool by_open) {
  RunOptions o;
  o.auto_selective_download = true;
  o.window_start = start;
  o.window_end = end;
  o.name_by_open_time = by_open;
  return o;
}

TEST(AutoSelection, DownloadPhase) {
  struct Case {
    const char* name;
    RunOptions options;
    FileHours file;
    bool selected;
  };
  RunOptions all;
  all.auto_download = true;
  const std::vector<Case> cases = {
      {"all", all, {1, 2}, true},
      {"age_inside", age_limit(24), {970, 980}, true},
      {"age_on_the_limit", age_limit(24), {970, 976}, true},
      {"age_outside", age_limit(24), {970, 975.9}, false},
      {"age_by_close_not_open", age_limit(24), {900, 990}, true},
      {"age_wins_over_window", [] { RunOptions o = age_limit(24); o.auto_selective_download = true; return o; }(),
       {990, 995}, true},
      {"window_by_close", window(100, 200, false), {90, 150}, true},
      {"window_close_outside", window(100, 200, false), {150, 210}, false},
      {"window_by_open_with_f", window(100, 200, true), {150, 210}, true},
      {"window_open_outside_with_f", window(100, 200, true), {90, 150}, false},
      {"window_ends_included", window(100, 200, false), {50, 200}, true},
      {"window_start_included", window(100, 200, true), {100, 300}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunWindow window{c.options.window_start, c.options.window_end};
    EXPECT_EQ(selected_for_download(c.options, window, kNow, c.file), c.selected);
  }
}

// After a fast buffer download the run's own window (the days the ring
// covered) decides, whatever the command line's window said.
TEST(AutoSelection, TheRunsWindowDecides) {
  const RunOptions o = window(100, 200, false);
  EXPECT_TRUE(selected_for_download(o, RunWindow{100, 200}, kNow, {90, 150}));
  EXPECT_FALSE(selected_for_download(o, RunWindow{300, 400}, kNow, {90, 150}));
  RunOptions ds;
  ds.auto_selective_deletion = true;
  EXPECT_EQ(deletion_tag(ds, RunWindow{300, 400}, kNow, {350, 360}, kTagNone), kTagSelected);
  EXPECT_EQ(deletion_tag(ds, RunWindow{100, 200}, kNow, {350, 360}, kTagNone), kTagNone);
}

TEST(AutoSelection, DeletionPhase) {
  RunOptions old_files;
  old_files.delete_old_files = true;
  old_files.deletion_age = 48;
  RunOptions in_window;
  in_window.auto_selective_deletion = true;
  in_window.window_start = 100;
  in_window.window_end = 200;
  struct Case {
    const char* name;
    const RunOptions& options;
    FileHours file;
    char download_tag;
    char tag;
  };
  const std::vector<Case> cases = {
      {"old_enough", old_files, {900, 950}, kTagSelected, kTagSelected},
      {"exactly_the_age", old_files, {900, 952}, kTagNone, kTagSelected},
      {"too_young", old_files, {900, 952.5}, kTagSelected, kTagNone},
      {"not_downloaded_but_old", old_files, {10, 20}, kTagNone, kTagSelected},
      {"failed_download_kept", old_files, {10, 20}, kTagFailed, kTagNone},
      {"window_by_open", in_window, {150, 250}, kTagNone, kTagSelected},
      {"window_not_by_close", in_window, {50, 150}, kTagNone, kTagNone},
      {"window_failed_download_kept", in_window, {150, 160}, kTagFailed, kTagNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunWindow window{c.options.window_start, c.options.window_end};
    EXPECT_EQ(deletion_tag(c.options, window, kNow, c.file, c.download_tag), c.tag);
  }
}

TEST(AutoTime, ReceiverTimeFromScreenZero) {
  // Week 2304, Thursday 15:30:00 (the host-order record as a good reply
  // leaves it).
  Receiver rcv;
  auto& rec = rcv.screens.tracking;
  rec.fill(0);
  store<uint16_t>(rec, 2, 2304);
  store<int32_t>(rec, 4, (4 * 86400 + 15 * 3600 + 30 * 60) * 1000);
  EXPECT_DOUBLE_EQ(receiver_now_hours(rcv), 2304 * 168.0 + 4 * 24 + 15.5);
  int32_t week = 0;
  double sow = 0;
  calendar_to_gps(2024, 67, 15, 30, 0, week, sow);
  EXPECT_DOUBLE_EQ(gps_hours(week, sow), receiver_now_hours(rcv));
}

TEST(BatchFile, Lines) {
  struct Case {
    std::string path;
    bool delete_on_error;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"dl/RP101A24.065", false, "CVDRAV -ra dl/RP101A24.065\n"},
      {"dl/RP101A24.065", true, "CVDRAV -raz dl/RP101A24.065\n"},
      {"RP1_1A24.065", false, "CVDRAV -ra RP1_1A24.065\n"},
      {"/data/site-3/RP101A24.065", false, "CVDRAV -ra /data/site-3/RP101A24.065\n"},
      // A download directory a command line would take apart: quoted, so
      // the line stays one command on one file.
      {"my data/RP101A24.065", false, "CVDRAV -ra 'my data/RP101A24.065'\n"},
      {"a;rm -rf x/RP101A24.065", false, "CVDRAV -ra 'a;rm -rf x/RP101A24.065'\n"},
      {"it's/RP101A24.065", true, "CVDRAV -raz 'it'\\''s/RP101A24.065'\n"},
      {"$(id)/RP101A24.065", false, "CVDRAV -ra '$(id)/RP101A24.065'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(batch_line(c.path, c.delete_on_error), c.line);
  }
}

}  // namespace
}  // namespace rx
