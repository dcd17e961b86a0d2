// The command line: every option as the parser reads it, the usage pages
// byte for byte, and the way out of the real binary for a bad line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/gps_time.h"
#include "app/command_line.h"
#include "app/usage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/testkit.h"

namespace rx {
namespace {

std::string golden_path(const std::string& name) { return std::string(rxtest::source_dir()) + "/tests/golden/" + name; }

// Compares with a golden file; RXLINK_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = golden_path(name);
  // Only the presence of the variable is tested, so any value turns this on. The early return
  // means that such a run compares nothing.
  if (std::getenv("RXLINK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::optional<std::string> expected = read_file(path);
  // ASSERT_TRUE returns from this helper only, not from the test that called it: a missing golden
  // file keeps the empty optional from being read below, and the caller goes on with its next
  // page.
  ASSERT_TRUE(expected) << path;
  EXPECT_EQ(actual, *expected) << name;
}

// Turns a calendar time into hours on one continuous scale, the unit of window_start and
// window_end. A week counts 168 hours and the seconds of the week are divided by 3600, so 37800
// seconds add 10.5. It relies on the program's own calendar_to_gps, so the tests that use it check
// how the fields are read, not the calendar arithmetic.
double gps_hours(int year, int day, int hour, int minute) {
  int32_t week = 0;
  double sow = 0;
  calendar_to_gps(year, day, hour, minute, 0, week, sow);
  return week * 168.0 + sow / 3600;
}

// The console kind and the key queue are not members of the fixture and would carry over from test
// to test. Both are therefore put back before and after each one: a test may force the terminal or
// leave keys unread without cleaning up. Headless is the starting state because a missing -md
// directory is then created without a question.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    flush_keys();
  }
  void TearDown() override {
    flush_keys();
    console_force(ConsoleKind::kHeadless);
  }
  // "@" in an argument stands for the temporary directory.
  std::vector<std::string> expand(std::vector<std::string> args) const {
    // The arguments come in by value, so the shared case tables keep their "@". Only the first "@"
    // of each argument is replaced.
    for (std::string& a : args) {
      size_t at = a.find('@');
      if (at != std::string::npos) a.replace(at, 1, dir.path());
    }
    return args;
  }
  // GoogleTest builds a new fixture for each test, so each gets its own directory, but all rows of
  // a table within one test share it. A row that creates something there leaves it for the rows
  // after it.
  rxtest::TempDir dir;
};

// One row of the option table. ok is the expected result of parse_arguments; check looks at the
// options afterwards and is null for the refused lines. The arguments start after the program name
// and may contain "@".
struct Case {
  const char* what;
  std::vector<std::string> args;
  bool ok;
  std::function<void(const RunOptions&, const std::string& dir)> check;
};

// The table is built once, at the first call. Rows whose option is of use only to an unattended
// run carry a -c as well, because the parser refuses such an option alone. Limits are tested from
// both sides: 9 and 10 characters for an entry number, 96 and 97 for a chain path.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"-c last means a direct connection", {"-c"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_EQ(o.entry_number, "0");
         EXPECT_TRUE(o.auto_download);
         EXPECT_TRUE(o.any_auto());
       }},
      {"-c takes the next argument whatever it is", {"-c", "-v"}, true,
       [](const RunOptions& o, auto&) {
         // The entry number is taken without looking at it, so "-v" is stored as text and its
         // switch stays off.
         EXPECT_EQ(o.entry_number, "-v");
         EXPECT_FALSE(o.match_receiver_baud);
       }},
      {"-c ends its argument: the dash carries over", {"-c", "3", "v"}, true,
       [](const RunOptions& o, auto&) {
         // The "v" has no dash of its own. After -c has taken "3", the dash of -c still counts, so
         // "v" is read as a switch; in the -g row below the same "v" is refused.
         EXPECT_EQ(o.entry_number, "3");
         EXPECT_TRUE(o.match_receiver_baud);
       }},
      {"-g does not end its argument: the dash is cleared", {"-g", "24", "v"}, false, nullptr},
      {"-c followed by a digit", {"-c3"}, false, nullptr},
      {"-cp takes -v as its interval", {"-cp", "3", "100/10", "101/2", "-v"}, true,
       [](const RunOptions& o, auto&) {
         // -cp takes an entry number, two times and an optional fourth argument. "-v" stands in
         // the fourth place, so it is used up as the interval, reads as 0 and sets no switch.
         EXPECT_EQ(o.entry_number, "3");
         EXPECT_EQ(o.fast_buffer_mode, 1);
         EXPECT_EQ(o.fast_buffer_interval, 0.0f);
         EXPECT_FALSE(o.match_receiver_baud);
         EXPECT_EQ(o.fast_buffer_start, (std::array<int16_t, 4>{100, 10, 0, 0}));
         EXPECT_EQ(o.fast_buffer_end, (std::array<int16_t, 4>{101, 2, 0, 0}));
         EXPECT_TRUE(o.any_auto());
       }},
      {"-cp with an interval and minutes", {"-cp", "3", "100/10:30", "101/2:05", "2.5"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_EQ(o.fast_buffer_interval, 2.5f);
         // The array holds day, hour and minute, then a zero: "100/10:30" becomes 100, 10, 30, 0.
         EXPECT_EQ(o.fast_buffer_start, (std::array<int16_t, 4>{100, 10, 30, 0}));
         EXPECT_EQ(o.fast_buffer_end, (std::array<int16_t, 4>{101, 2, 5, 0}));
       }},
      {"-cp start with one field", {"-cp", "3", "100", "101/2"}, false, nullptr},
      {"-cp with two arguments", {"-cp", "3", "100/1"}, false, nullptr},
      {"-cp day beyond 16 bits", {"-cp", "3", "70000/1", "101/2"}, false, nullptr},
      {"-cf without interval", {"-cf", "4"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_EQ(o.entry_number, "4");
         // Mode 2 marks -cf where -cp sets 1. -cf takes no times, so the start stays all zeros.
         EXPECT_EQ(o.fast_buffer_mode, 2);
         EXPECT_EQ(o.fast_buffer_interval, 0.0f);
         EXPECT_EQ(o.fast_buffer_start, (std::array<int16_t, 4>{}));
       }},
      {"-cf with interval", {"-cf", "4", "15"}, true,
       [](const RunOptions& o, auto&) { EXPECT_EQ(o.fast_buffer_interval, 15.0f); }},
      {"-cf without entry", {"-cf"}, false, nullptr},
      {"-cs day-only times start at 0:00", {"-cs", "3", "1995/100", "1995/101"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.auto_selective_download);
         EXPECT_EQ(o.entry_number, "3");
         // "1995/100" and "1995/101" both mean midnight, which makes the window exactly 24 hours
         // long.
         EXPECT_DOUBLE_EQ(o.window_start, gps_hours(1995, 100, 0, 0));
         EXPECT_DOUBLE_EQ(o.window_end - o.window_start, 24.0);
       }},
      {"-cs end time does not inherit the start's hour", {"-cs", "3", "1995/100/10:30", "1995/101"}, true,
       [](const RunOptions& o, auto&) {
         // Each time is read from scratch. With the hour and minute carried over the window would
         // last 24 hours; it lasts 13.5, from 10:30 to midnight.
         EXPECT_DOUBLE_EQ(o.window_start, gps_hours(1995, 100, 10, 30));
         EXPECT_DOUBLE_EQ(o.window_end, gps_hours(1995, 101, 0, 0));
       }},
      {"-cs time with a year only", {"-cs", "3", "1995", "1995/101"}, false, nullptr},
      {"-cs with two arguments", {"-cs", "3", "1995/100"}, false, nullptr},
      {"-ds sets the deletion window", {"-ds", "2", "1996/10/1", "1996/12/23:59"}, true,
       [](const RunOptions& o, auto&) {
         // -ds fills the same two window fields as -cs, so only the flags tell a deletion from a
         // download. That is why both flags are checked.
         EXPECT_TRUE(o.auto_selective_deletion);
         EXPECT_FALSE(o.auto_selective_download);
         EXPECT_DOUBLE_EQ(o.window_start, gps_hours(1996, 10, 1, 0));
         EXPECT_DOUBLE_EQ(o.window_end, gps_hours(1996, 12, 23, 59));
       }},
      {"-fsv sets three switches", {"-fsv", "-c", "2"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.name_by_open_time);
         EXPECT_TRUE(o.delete_output_on_error);
         EXPECT_TRUE(o.match_receiver_baud);
       }},
      {"-FSV in capitals", {"-C", "2", "-FSV"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.name_by_open_time && o.delete_output_on_error && o.match_receiver_baud);
       }},
      {"-p2 chooses no port", {"-p2"}, true, [](const RunOptions& o, auto&) { EXPECT_FALSE(o.port_chosen); }},
      {"-p0 chooses COM1", {"-p0"}, true,
       [](const RunOptions& o, auto&) {
         // Ports count from 0, so 0 is COM1 and 1 is COM2. A number outside these, such as the 2
         // in the row above, is accepted but leaves port_chosen false.
         EXPECT_TRUE(o.port_chosen);
         EXPECT_EQ(o.port, 0);
       }},
      {"-p alone reads as 0", {"-p"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.port_chosen);
         EXPECT_EQ(o.port, 0);
       }},
      {"-P1 chooses COM2", {"-P1"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.port_chosen);
         EXPECT_EQ(o.port, 1);
       }},
      {"-b with no number sets no rate", {"-b"}, true, [](const RunOptions& o, auto&) { EXPECT_EQ(o.rate, 0); }},
      {"-b19200", {"-b19200"}, true, [](const RunOptions& o, auto&) { EXPECT_EQ(o.rate, 19200); }},
      {"b and p without a dash are ignored", {"b9600", "p1"}, true,
       [](const RunOptions& o, auto&) {
         // Unlike "x" or "v" without a dash, which are refused further down, these two are
         // accepted and have no effect.
         EXPECT_EQ(o.rate, 0);
         EXPECT_FALSE(o.port_chosen);
       }},
      {"-d with hours", {"-d", "48", "-c", "2"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.delete_old_files);
         EXPECT_EQ(o.deletion_age, 48.0f);
       }},
      {"-d without a number", {"-d", "old"}, false, nullptr},
      {"-d as the last argument", {"-d"}, false, nullptr},
      {"-d NaN", {"-d", "nan"}, false, nullptr},
      {"-dx", {"-dx", "4"}, false, nullptr},
      {"-g with hours", {"-c", "2", "-g", "24.5"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.age_limit_flag);
         EXPECT_EQ(o.age_limit, 24.5f);
       }},
      {"-h out.dat names out.bat and creates nothing", {"-h", "@/out.dat", "-c", "2"}, true,
       [](const RunOptions& o, const std::string& d) {
         // The name is cut at its dot and given ".bat". Parsing only works out the path, so
         // neither file may exist afterwards.
         EXPECT_EQ(o.batch_path, d + "/out.bat");
         EXPECT_FALSE(file_exists(d + "/out.bat"));
         EXPECT_FALSE(file_exists(d + "/out.dat"));
       }},
      {"-h run creates run.bat", {"-h", "@/run", "-c", "2"}, true,
       [](const RunOptions& o, const std::string& d) { EXPECT_EQ(o.batch_path, d + "/run.bat"); }},
      {"-h keeps leading dots", {"-h", "@/..night.x", "-c", "2"}, true,
       [](const RunOptions& o, const std::string& d) { EXPECT_EQ(o.batch_path, d + "/..night.bat"); }},
      {"-h in a directory that does not exist (the run finds out)", {"-h", "@/none/out.dat", "-c", "2"}, true,
       [](const RunOptions& o, const std::string& d) { EXPECT_EQ(o.batch_path, d + "/none/out.bat"); }},
      {"-h without a name", {"-h"}, false, nullptr},
      {"-md / is accepted as it is", {"-md", "/"}, true,
       [](const RunOptions& o, auto&) { EXPECT_EQ(o.download_dir, "/"); }},
      {"-md of an existing directory with its '/'", {"-md", "@/"}, true,
       [](const RunOptions& o, const std::string& d) { EXPECT_EQ(o.download_dir, d + "/"); }},
      {"-md of a missing directory creates it when headless", {"-md", "@/new"}, true,
       [](const RunOptions& o, const std::string& d) {
         // The stored directory ends in "/" even though the argument had none.
         EXPECT_EQ(o.download_dir, d + "/new/");
         EXPECT_TRUE(is_directory(d + "/new"));
       }},
      {"-md whose parent is missing", {"-md", "@/a/b"}, false, nullptr},
      {"-mx", {"-mx", "@"}, false, nullptr},
      {"-e names the chained program", {"-e", "/bin/prog"}, true,
       [](const RunOptions& o, auto&) {
         EXPECT_TRUE(o.chain);
         EXPECT_EQ(o.chain_path, "/bin/prog");
       }},
      {"-e without a program", {"-e"}, false, nullptr},
      {"argument without a dash", {"x"}, false, nullptr},
      {"switch letter without a dash", {"v"}, false, nullptr},
      {"unknown option", {"-x"}, false, nullptr},
      {"entry number of 9 characters", {"-c", "123456789"}, true,
       [](const RunOptions& o, auto&) { EXPECT_EQ(o.entry_number, "123456789"); }},
      {"entry number of 10 characters", {"-c", "1234567890"}, false, nullptr},
      {"-cs entry number of 10 characters", {"-cs", "1234567890", "1995/100", "1995/101"}, false, nullptr},
      {"chain path of 96 characters", {"-e", std::string(96, 'p')}, true,
       [](const RunOptions& o, auto&) { EXPECT_EQ(o.chain_path.size(), 96u); }},
      {"chain path of 97 characters", {"-e", std::string(97, 'p')}, false, nullptr},
  };
  return c;
}

TEST_F(CommandLine, EveryOptionAndItsEdgeCases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Fresh options for each row, so nothing set by one row can satisfy the check of another.
    RunOptions o;
    EXPECT_EQ(parse_arguments(expand(c.args), o), c.ok);
    if (c.ok && c.check) c.check(o, dir.path());
  }
}

TEST_F(CommandLine, DownloadDirectoryOfAtMost164CharactersWithItsSlash) {
  // A directory text of 163 characters stores 164 with its '/'.
  std::string fits = dir.path() + "/";
  // Fills the last path part so that the whole text has 163 characters: a base of 21 with its
  // slash gets 142 letters. The temporary path has to be shorter than that, as the unsigned
  // subtraction would otherwise wrap round.
  fits += std::string(163 - fits.size(), 'd');
  RunOptions o;
  ASSERT_TRUE(parse_arguments(std::vector<std::string>{"-md", fits + "/"}, o));
  // The argument already ended in "/", and 164 shows that no second one was added.
  EXPECT_EQ(o.download_dir.size(), 164u);
  EXPECT_TRUE(is_directory(fits));

  // One more is refused before anything is created, and said so.
  std::string too_long = fits + "e";
  RunOptions p;
  std::string why;
  EXPECT_FALSE(parse_arguments(std::vector<std::string>{"-md", too_long}, p, &why));
  // The extra letter makes 164 characters, or 165 with the slash. The length is tested before the
  // directory is made, so nothing is left on the disk.
  EXPECT_FALSE(file_exists(too_long));
  EXPECT_EQ(why, "-md " + too_long + ": a directory of more than 163 characters");
}

// Values are read whole and in range; a refusal names the argument and
// the reason.
TEST_F(CommandLine, RefusalsSayWhichArgumentAndWhy) {
  struct Refusal {
    std::vector<std::string> args;
    std::string why;
  };
  // A message repeats the option and the offending argument as typed, even the blank in "24 ",
  // then gives the reason. When arguments are missing, only the option is named. A window that
  // ends too early names both its times.
  const Refusal cases[] = {
      {{"-g", "24x"}, "-g 24x: not a number of hours"},
      {{"-g", "24 "}, "-g 24 : not a number of hours"},
      {{"-d", "48h"}, "-d 48h: not a number of hours"},
      {{"-d"}, "-d: needs a number of hours"},
      {{"-cs", "3", "2024/66/24", "2024/67"}, "-cs 2024/66/24: hour 24 is not 0 to 23"},
      {{"-cs", "3", "2024/66/10:60", "2024/67"}, "-cs 2024/66/10:60: minute 60 is not 0 to 59"},
      {{"-cs", "3", "2024/66/-1", "2024/67"}, "-cs 2024/66/-1: hour -1 is not 0 to 23"},
      {{"-ds", "3", "2024/66x", "2024/67"}, "-ds 2024/66x: characters after the time (year/day[/hh[:mm]])"},
      {{"-ds", "3", "2024/66/", "2024/67"}, "-ds 2024/66/: characters after the time (year/day[/hh[:mm]])"},
      {{"-cs", "3", "2024", "2024/67"}, "-cs 2024: not a time (year/day[/hh[:mm]])"},
      {{"-cs", "3", "2024/67/10", "2024/67/09:59"}, "-cs 2024/67/10 2024/67/09:59: the window ends before it starts"},
      {{"-cs", "3", "2024/67"}, "-cs: needs an entry number and two times"},
      {{"-cp", "3", "67/24", "67/15"}, "-cp 67/24: hour 24 is not 0 to 23"},
      {{"-cp", "3", "67/15:75", "67/16"}, "-cp 67/15:75: minute 75 is not 0 to 59"},
      {{"-cp", "3", "67/15", "67/16", "5s"}, "-cp 5s: characters after the interval"},
      {{"-cf", "3", "2.5x"}, "-cf 2.5x: characters after the interval"},
      {{"-c", "1234567890"}, "-c 1234567890: an entry number of more than 9 characters"},
      {{"-e"}, "-e: needs the program to start at exit"},
      {{"-h"}, "-h: needs a batch file name"},
      {{"-x"}, "-x: unknown option"},
      {{"-c3"}, "-c3: unknown option"},
      {{"x"}, "x: not an option (options start with -)"},
      {{"-md", "@/a/b"}, "-md @/a/b: the directory does not exist and was not created"},
  };
  for (const Refusal& c : cases) {
    RunOptions o;
    std::string why;
    const std::vector<std::string> args = expand(c.args);
    EXPECT_FALSE(parse_arguments(args, o, &why)) << c.why;
    std::string want = c.why;
    // The message quotes the expanded path, so the "@" in the expected text has to be replaced in
    // the same way.
    if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, dir.path());
    EXPECT_EQ(why, want);
  }
  // What stays as it was: a window of one instant, the new year inside a
  // ring's window, an interval that is no number at all.
  RunOptions o;
  // "10" and "10:00" are the same moment, so start equals end; only an end before the start is
  // refused.
  EXPECT_TRUE(parse_arguments(std::vector<std::string>{"-cs", "3", "2024/67/10", "2024/67/10:00"}, o));
  // Ring times carry no year, so an end on day 2 after a start on day 365 is taken as running into
  // the next year, where -cs would compare complete dates.
  EXPECT_TRUE(parse_arguments(std::vector<std::string>{"-cp", "3", "365/23", "2/1"}, o));
  // "-v" holds no number at all and passes as no interval, while "5s" above is refused because
  // text follows a number.
  EXPECT_TRUE(parse_arguments(std::vector<std::string>{"-cp", "3", "67/15", "67/16", "-v"}, o));
  EXPECT_TRUE(parse_arguments(std::vector<std::string>{"-cs", "3", "2024/67/23:59", "2024/68/00:00"}, o));
}

// What only an unattended run uses would start the terminal without one,
// which a scheduler's run never leaves: refused, naming the option and
// what it needs; with a run of any kind it stands.
TEST_F(CommandLine, OptionsOfAnUnattendedRunNeedOne) {
  struct Alone {
    std::vector<std::string> args;
    std::string first;  // the option named
  };
  const std::string why = ": needs -c, -cs, -cp, -cf or -ds (an unattended run)";
  // The message names the bare option without its value. In "-fv" it is -v that is named, since -f
  // may stand alone. With several such options the first on the line is reported, and options the
  // terminal also uses, such as -md or -p1, are passed over.
  const Alone cases[] = {
      {{"-g", "24"}, "-g"},
      {{"-d", "240"}, "-d"},
      {{"-h", "@/night"}, "-h"},
      {{"-s"}, "-s"},
      {{"-v"}, "-v"},
      {{"-G", "24"}, "-G"},  // as written
      {{"-fv"}, "-v"},
      {{"-g", "24", "-md", "@"}, "-g"},
      {{"-md", "@", "-v", "-g", "24"}, "-v"},  // the first of them
      {{"-p1", "-b9600", "-s"}, "-s"},
  };
  const std::vector<std::vector<std::string>> runs = {
      {"-c", "2"}, {"-c", "0"}, {"-c"}, {"-cs", "2", "2024/66", "2024/67"}, {"-cp", "2", "66/1", "66/2"},
      {"-cf", "2"}, {"-ds", "2", "2024/66", "2024/67"}};
  for (const Alone& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions o;
    std::string got;
    EXPECT_FALSE(parse_arguments(expand(c.args), o, &got));
    EXPECT_EQ(got, c.first + why);
    // Each refused line has to become valid with each kind of run, 10 lines times 7 runs. This
    // includes a bare -c and "-c 0", which are direct connections but still count as unattended
    // runs.
    for (const std::vector<std::string>& run : runs) {
      std::vector<std::string> both = expand(c.args);
      both.insert(both.end(), run.begin(), run.end());  // last: -c, -cp and -cf take what follows
      RunOptions with;
      // Clears the refusal left from the call above, so that a failure here prints its own reason.
      got.clear();
      EXPECT_TRUE(parse_arguments(both, with, &got)) << run[0] << ": " << got;
    }
  }
  // What the terminal uses as well stands alone.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f"}, {"-md", "@"}, {"-p1"}, {"-b19200"}, {"-e", "/bin/true"}, {}}) {
    RunOptions o;
    EXPECT_TRUE(parse_arguments(expand(args), o)) << (args.empty() ? "" : args[0]);
  }
}

TEST_F(CommandLine, MissingDirectoryOnTheTerminalAsksTheOperator) {
  // The question is put only on a terminal; headless, the directory would be created at once.
  console_force(ConsoleKind::kTerminal);
  screen().reset();
  std::string d = dir.path() + "/asked";

  // Keys are queued before the call, because check_output_dir reads its answer while it runs and
  // would otherwise find none.
  push_key('a');  // Abort
  std::string text = d;
  EXPECT_FALSE(check_output_dir(text));
  EXPECT_FALSE(file_exists(d));

  push_keys({'x', 'c'});  // a key that is no answer, then Create
  text = d + "/";
  EXPECT_TRUE(check_output_dir(text));
  // check_output_dir changes its argument and takes the trailing "/" off, whereas the download_dir
  // that the parser stores has one.
  EXPECT_EQ(text, d);
  EXPECT_TRUE(is_directory(d));
}

TEST_F(CommandLine, BatchFileNameIsCutAtTheFirstDotOfTheName) {
  EXPECT_EQ(batch_file_name("out.dat"), "out.bat");
  EXPECT_EQ(batch_file_name("run"), "run.bat");
  // Everything from the first dot on is dropped, not just the last extension. Leading dots do not
  // count as that first dot, and dots in the directory part are left alone, as the next two lines
  // show.
  EXPECT_EQ(batch_file_name("a.b.c"), "a.bat");
  EXPECT_EQ(batch_file_name(".hidden"), ".hidden.bat");
  EXPECT_EQ(batch_file_name("../jobs.d/night.x"), "../jobs.d/night.bat");
}

TEST(UsagePages, MatchTheGoldenTextByteForByte) {
  expect_golden("usage_page1.txt", usage_page(1, "rxlink"));
  expect_golden("usage_page2.txt", usage_page(2, "rxlink"));
  expect_golden("usage_page3.txt", usage_page(3, "rxlink"));
  // Page 1 names the program it is given.
  EXPECT_NE(usage_page(1, "other").find("Usage:  other [option_list] [secondary_args]\n"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this asks whether the page begins
  // with the three newlines.
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(usage_page(p, "rxlink").rfind("\n\n\n", 0), 0u) << p;  // three empty lines first
}

// Runs the real binary with four bad lines: no dash, a -cp time of one field, an entry number that
// is too long, and -g without an unattended run. The last one shows that a line whose values are
// all well formed still ends in the usage pages.
TEST(UsageExit, BadLineHeadlessPrintsThePagesAndExitsWithStatus2) {
  rxtest::TempDir home;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"x"}, {"-cp", "3", "100", "101/2"}, {"-c", "1234567890"}, {"-g", "24", "-md", "."}}) {
    std::vector<std::string> argv{rxtest::rxlink_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    rxtest::Child c(argv, {{"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
    ASSERT_EQ(c.wait(10000), kExitUsage) << args[0];
    // No banner: the pages are all there is, without a key prompt as no
    // key is awaited. Standard error says why.
    EXPECT_EQ(c.out(), usage_pages_unpaged("rxlink")) << args[0];
    EXPECT_EQ(c.out().find("HIT ANY KEY"), std::string::npos) << args[0];
    const std::string err = c.err();
    EXPECT_TRUE(err.starts_with("rxlink: " + args[0])) << err;
    // Exactly one newline: one line of reason and nothing else on standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(UsageExit, OnTheTerminalAKeyTurnsEachPage) {
  rxtest::TempDir home;
  const std::string status = home.file("status");
  // The shell writes the status file only after the program has ended, so as long as the file is
  // missing the program is still waiting for a key. The sleep keeps the terminal session open, so
  // that page 3 can still be read afterwards.
  rxtest::Tmux t(std::string(rxtest::rxlink_bin()) + " -x; echo exit=$? > " + status + "; sleep 30",
                 {{"RXLINK_HOME", home.path()}, {"RXLINK_COM2", "/dev/null-rxlink"}});
  // Waiting for text of page 1 makes sure the page is up before the key is sent.
  ASSERT_TRUE(t.wait_for("-g hh.h     Used in conjunction with -c", 5000)) << t.screen_text();
  EXPECT_FALSE(file_exists(status));
  t.send_keys("Space");
  ASSERT_TRUE(t.wait_for("-cp num d1/h1:m1 d2/h2:m2 [interval]", 5000)) << t.screen_text();
  EXPECT_FALSE(file_exists(status));
  t.send_keys("Space");
  // No key after page 3: the program ends and leaves the page on the terminal.
  for (int i = 0; i < 50 && !file_exists(status); ++i) rxtest::sleep_ms(100);
  // The loop above allows up to 50 times 100 ms for the program to end. The status must be the
  // same 2 as in the headless run.
  EXPECT_EQ(read_file(status).value_or(""), "exit=2\n");
  EXPECT_TRUE(t.wait_for("-md dir     Option to choose a directory", 5000)) << t.screen_text();
}

}  // namespace
}  // namespace rx
