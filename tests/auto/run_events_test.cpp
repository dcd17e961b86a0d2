// The unattended run's event log line by line: what each event carries,
// attempts counted per file, the deletion lines, the options as the
// command line gave them, bytes that are not UTF-8, a fatal end, and a log
// that cannot be written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "auto/auto_run.h"
#include "auto/run_events.h"
#include "base/gps_time.h"
#include "base/program.h"
#include "base/run_options.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "protocol/receiver.h"
#include "screens/fast_buffer_screen.h"
#include "support/console_state.h"
#include "support/testkit.h"
#include "transfer/fast_buffer.h"
#include "transfer/file_list.h"
#include "transfer/transfer_status.h"

namespace rx {
namespace {

using nlohmann::json;

// A line that is not valid JSON, a blank one included, makes json::parse throw, so the calling
// test fails there. The newline after the last event gives no extra entry, and an empty log gives
// an empty vector.
std::vector<json> lines_of(const std::string& path) {
  std::vector<json> out;
  std::istringstream in(rxtest::slurp_file(path));
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// GoogleTest builds a new fixture for each test, so the temporary directory, file list and phone
// list never carry over from one test to the next.
class RunEventsTest : public ::testing::Test {
 protected:
  // The ports of the run (closed: the log names them, nothing is sent).
  Link com1_{0};
  Link com2_{1};
  // The program's phone list: its default entry.
  PhoneList phones_;

  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    rxtest::reset_console();
    phone_list_add_default(phones_);
    FileList& l = list_;
    l.count = 4;
    l.active = 3;
    const char* names[] = {"RP101A24.065", "RP102A24.066", "RP103A24.067", "RP104A24.067"};
    // The index values start at 1 while list positions start at 0, so an attempt at position 1 is
    // expected in the log as index 2.
    for (int k = 0; k < 4; ++k) {
      l.index[size_t(k)] = uint8_t(k + 1);
      set_text(l.name[size_t(k)], names[k]);
      l.tag[size_t(k)] = kTagNone;
    }
  }
  std::string path() const { return dir_.file("events.jsonl"); }

  rxtest::TempDir dir_;
  FileList list_;  // the run's file list
};

// The expected size is fixed at 2400, so 2400 bytes stands for a whole file and 1024 for one that
// broke off. The result is narrowed to 16 bits, which the kResult constants passed here must fit.
TransferStatus attempt(const std::string& name, int result, int64_t bytes, int64_t resumed_from = 0) {
  TransferStatus s;
  s.target_name = name;
  s.result = int16_t(result);
  s.byte_count = bytes;
  s.resumed_from = resumed_from;
  s.expected_bytes = 2400;
  return s;
}

TEST_F(RunEventsTest, ARunFromStartToEnd) {
  RunOptions o;
  o.auto_download = true;
  o.entry_number = "1";
  o.delete_old_files = true;
  o.deletion_age = 240;
  o.download_dir = "dl/";
  o.batch_path = "night.bat";
  {
    RunEvents ev(path());
    ev.run_start(o, phones_, com1_);
    const Receiver rcv;
    ev.connected(rcv, com1_);
    ev.file_attempt(list_, 0, "dl/RP101A24.065", attempt("RP101A24.065", kResultComplete, 2400));
    ev.file_attempt(list_, 1, "dl/RP102A24.066", attempt("RP102A24.066", kResultRetry, 1024));
    // The same list position as the call before, so this must be logged as attempt 2. The next
    // call, for position 2, must start at 1 again.
    ev.file_attempt(list_, 1, "dl/RP102A24.066", attempt("RP102A24.066", kResultComplete, 2400, 1024));
    ev.file_attempt(list_, 2, "dl/RP103A24.067", attempt("RP103A24.067", kResultCancelled, 0));
    FileList& l = list_;
    // The tags are cleared and set only after the attempts, as deletions() takes its outcome from
    // them. Four entries give two lines: the deleted one with true, the selected one with false,
    // and nothing for the untagged entry or for position 3, which is the active one.
    l.tag = {};
    l.tag[0] = kTagDeleted;
    l.tag[1] = kTagSelected;  // the receiver did not confirm
    l.tag[2] = kTagNone;
    l.tag[3] = kTagSelected;  // the file being recorded is never asked for
    ev.deletions(l);
    // Two different threes: the one inside the report comes back as "selected", the last argument
    // as "exit_status". The 1 is the count of failed files.
    ev.run_end(AutoReport{kAutoCompleted, 3, 1, false}, 3);
  }
  const std::vector<json> lines = lines_of(path());
  // One start, one connect, four attempts, two deletions and one end make nine. It has to be an
  // ASSERT, because the checks below index up to lines[8] and would run past the end of a shorter
  // vector.
  ASSERT_EQ(lines.size(), 9u);
  std::vector<std::string> events;
  for (const json& j : lines) {
    events.push_back(j["event"]);
    // Every line: its time, the run and the site.
    EXPECT_EQ(j["run"], lines[0]["run"]);
    EXPECT_EQ(j["site"], "name");  // the default phone entry's name
    EXPECT_TRUE(j["time"].get<std::string>().ends_with("Z"));
    // An ISO 8601 time with milliseconds has 24 characters: 10 for the date, the T, 12 for the
    // time and the Z.
    EXPECT_EQ(j["time"].get<std::string>().size(), 24u) << j["time"];
  }
  EXPECT_EQ(events, (std::vector<std::string>{"run_start", "connect", "file", "file", "file", "file", "deletion",
                                              "deletion", "run_end"}));
  const json& start = lines[0];
  EXPECT_EQ(start["program"], "rxlink");
  EXPECT_EQ(start["version"], "5.4.00");
  EXPECT_EQ(start["release"], "BXRLNQ00");
  EXPECT_EQ(start["pid"], process_id());
  EXPECT_EQ(start["entry"], "1");
  EXPECT_EQ(start["port"], 0);
  EXPECT_EQ(start["com"], "COM1");
  EXPECT_EQ(start["options"]["download"], "all");
  EXPECT_EQ(start["options"]["deletion"], "age");
  EXPECT_EQ(start["options"]["deletion_age_hours"], 240.0);
  EXPECT_EQ(start["options"]["download_dir"], "dl/");
  EXPECT_EQ(start["options"]["batch_file"], "night.bat");
  // An option that was not given is still a member, with the value null. The key must exist, since
  // operator[] on a const json object may not be used with a missing one.
  EXPECT_TRUE(start["options"]["window"].is_null());

  // Attempts are counted per file, each with the summary's status word.
  struct Want {
    int index;
    std::string name;
    int attempt;
    std::string outcome;
    int64_t bytes;
    int64_t resumed_from = 0;
  };
  // The second attempt at RP102 went on from the first one's block.
  const std::vector<Want> want = {{1, "RP101A24.065", 1, "COMPLETE", 2400},
                                  {2, "RP102A24.066", 1, "ERRORS, RESTART", 1024},
                                  {2, "RP102A24.066", 2, "COMPLETE", 2400, 1024},
                                  {3, "RP103A24.067", 1, "REMOTELY ABORTED", 0}};
  for (size_t i = 0; i < want.size(); ++i) {
    const json& f = lines[2 + i];
    SCOPED_TRACE(f.dump());
    EXPECT_EQ(f["index"], want[i].index);
    EXPECT_EQ(f["name"], want[i].name);
    EXPECT_EQ(f["path"], "dl/" + want[i].name);
    EXPECT_EQ(f["attempt"], want[i].attempt);
    EXPECT_EQ(f["outcome"], want[i].outcome);
    EXPECT_EQ(f["bytes"], want[i].bytes);
    EXPECT_EQ(f["resumed_from"], want[i].resumed_from);
    EXPECT_EQ(f["expected_bytes"], 2400);
  }
  EXPECT_EQ(lines[6]["name"], "RP101A24.065");
  EXPECT_EQ(lines[6]["deleted"], true);
  EXPECT_EQ(lines[7]["name"], "RP102A24.066");
  EXPECT_EQ(lines[7]["deleted"], false);
  const json& end = lines[8];
  EXPECT_EQ(end["result"], 1);
  EXPECT_EQ(end["message"], "");
  EXPECT_EQ(end["exit_status"], 3);
  EXPECT_EQ(end["selected"], 3);
  EXPECT_EQ(end["failed"], 1);
}

TEST_F(RunEventsTest, OptionsAsTheCommandLineGaveThem) {
  struct Case {
    std::string what;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*edit)(RunOptions&);
    std::string expected;  // members of "options", as JSON
  };
  const std::vector<Case> cases = {
      {"-c 0 -g 24", [](RunOptions& o) { o.auto_download = true, o.age_limit_flag = true, o.age_limit = 24; },
       R"({"download":"age","age_limit_hours":24.0,"deletion":null,"window":null,"fast_buffer":null})"},
      {"-cs -f", [](RunOptions& o) {
         o.auto_selective_download = true, o.name_by_open_time = true;
         // Day 66 must be printed with three digits, and an hour and minute left out must read
         // 00:00. The window is kept as GPS hours, so the test also covers the way back to the
         // exact calendar minute.
         o.window_start = calendar_gps_hours(2024, 66, 9, 30);
         o.window_end = calendar_gps_hours(2024, 67);
       },
       R"({"download":"window","by_open_time":true,"window":{"start":"2024/066/09:30","end":"2024/067/00:00"}})"},
      {"-ds", [](RunOptions& o) {
         // The deletion window uses the same two fields as the download window above. Here
         // "download" must stay null although a window is set.
         o.auto_selective_deletion = true;
         o.window_start = calendar_gps_hours(1995, 100, 23, 59);
         o.window_end = calendar_gps_hours(1995, 101);
       },
       R"({"download":null,"deletion":"window","window":{"start":"1995/100/23:59","end":"1995/101/00:00"}})"},
      {"-cf 0 5 -s -v -b9600", [](RunOptions& o) {
         o.fast_buffer_mode = 2, o.fast_buffer_interval = 5;
         o.delete_output_on_error = true, o.match_receiver_baud = true, o.rate = 9600;
       },
       R"({"fast_buffer":"full","fast_buffer_interval":5.0,"delete_failed":true,"match_baud":true,"rate":9600})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is appended to, so without this the second case would find two lines and read the
    // first case's options in lines[0].
    remove_file(path());
    RunOptions o;
    o.entry_number = "0";
    c.edit(o);
    RunEvents ev(path());
    ev.run_start(o, phones_, com2_);
    // The log is read while ev is still alive, so an event must have reached the file by the time
    // its call returns.
    const std::vector<json> lines = lines_of(path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["site"], "DIRECT CONNECT");
    EXPECT_EQ(lines[0]["com"], "COM2");
    const json& got = lines[0]["options"];
    const json expected = json::parse(c.expected);
    // Only the members named in the case are compared. An option that is wrong but not listed
    // there goes unnoticed, so a new case should name every member it is about.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(got[key], value) << key;
  }
}

TEST_F(RunEventsTest, AnEntryNotInTheListHasNoSite) {
  RunOptions o;
  o.auto_download = true;
  o.entry_number = "7";
  RunEvents ev(path());
  ev.run_start(o, phones_, com2_);
  // Only the result is given here; the expected message text has to come from that code.
  ev.run_end(AutoReport{kAutoNotInList}, 12);
  const std::vector<json> lines = lines_of(path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0]["site"].is_null());
  EXPECT_EQ(lines[1]["message"], "ERROR: Requested phone number not in the list.");
  EXPECT_EQ(lines[1]["exit_status"], 12);
}

TEST_F(RunEventsTest, BytesThatAreNotUtf8StillGiveAWholeLine) {
  phones_.clear();
  PhoneList& list = phones_;
  phone_list_add_default(list);
  // Each bad byte must become one U+FFFD and its neighbours must survive: \xE9 would open a
  // three-byte UTF-8 sequence, but the t after it is kept. In these literals the letter after an
  // escape must not be a hex digit, or the escape would swallow it.
  list.front().set_name("Z\x81rich \xE9t\xE9");  // code page 437 / Latin-1, not UTF-8
  RunOptions o;
  o.entry_number = "1";
  o.download_dir = "d\xFFt/";
  RunEvents ev(path());
  ev.run_start(o, phones_, com2_);
  ev.file_attempt(list_, 0, "d\xFFt/RP101A24.065", attempt("RP101A24.065", kResultComplete, 2400));
  const std::vector<json> lines = lines_of(path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["site"], "Z\uFFFDrich \uFFFDt\uFFFD");
  EXPECT_EQ(lines[1]["path"], "d\uFFFDt/RP101A24.065");
}

TEST_F(RunEventsTest, TheFastBufferStep) {
  RunOptions o;
  o.entry_number = "0";
  RunEvents ev(path());
  ev.run_start(o, phones_, com2_);
  FastBufferRequest request;
  request.mode = 2;
  FastBufferAutoOutcome outcome;
  outcome.complete = false;
  const FastBufferDownload none;  // no transfer ran
  ev.fast_buffer(none, request, outcome);
  // The same outcome is passed again with only the mode changed, so the count stays at two lines
  // instead of three.
  request.mode = 0;  // none asked for: no line
  ev.fast_buffer(none, request, outcome);
  const std::vector<json> lines = lines_of(path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["event"], "fast_buffer");
  EXPECT_EQ(lines[1]["mode"], "full");
  EXPECT_EQ(lines[1]["complete"], false);
  EXPECT_TRUE(lines[1]["file"].is_null());  // no transfer ran
}

TEST_F(RunEventsTest, UnsetWritesNothing) {
  RunOptions o;
  o.entry_number = "0";
  RunEvents ev("");
  EXPECT_FALSE(ev.enabled());
  ev.run_start(o, phones_, com2_);
  ev.file_attempt(list_, 0, "x", attempt("x", kResultComplete, 1));
  ev.run_end(AutoReport{}, 0);
  // With -A, ls lists hidden files too, so a log under a dot name would also be caught.
  EXPECT_TRUE(rxtest::sh("ls -A " + dir_.path()).empty());
}

TEST_F(RunEventsTest, ALogThatCannotBeOpenedIsSaidAndNothingElseChanges) {
  RunOptions o;
  o.entry_number = "0";
  RunEvents ev(dir_.file("missing/events.jsonl"));
  // Capturing starts after the constructor has run, so the message is expected from the calls
  // below; anything printed during construction would not be in err.
  testing::internal::CaptureStderr();
  ev.run_start(o, phones_, com2_);
  ev.file_attempt(list_, 0, "x", attempt("x", kResultComplete, 1));
  ev.run_end(AutoReport{}, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Cannot open event log: cannot open " + dir_.file("missing/events.jsonl")),
            std::string::npos)
      << err;
}

TEST_F(RunEventsTest, AFatalEndIsTheRunsEnd) {
  RunOptions o;
  o.entry_number = "0";
  // The statement runs in a child process, and its log file is what the parent reads afterwards.
  // fatal_exit is not handed ev, so it has to find the open run by itself.
  EXPECT_EXIT(
      {
        RunEvents ev(path());
        ev.run_start(o, phones_, com2_);
        fatal_exit("\n\n\n ERROR: Cannot open summary file.\n\n       Program Terminating.\n\n");
      },
      ::testing::ExitedWithCode(1), "");
  const std::vector<json> lines = lines_of(path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["event"], "run_end");
  EXPECT_TRUE(lines[1]["result"].is_null());
  // The message is trimmed at both ends and each run of newlines and spaces inside it becomes one
  // space.
  EXPECT_EQ(lines[1]["message"], "ERROR: Cannot open summary file. Program Terminating.");
  EXPECT_EQ(lines[1]["exit_status"], 1);
  // Once the run has ended, a fatal end is not the run's any more.
  {
    RunEvents ev(path());
    ev.run_start(o, phones_, com2_);
    ev.run_end(AutoReport{}, 0);
  }
  EXPECT_EXIT(fatal_exit("later"), ::testing::ExitedWithCode(1), "");
  // Two lines from the child's run and two from the block above, appended to the same file. A
  // fatal end still tied to the finished run would make it five.
  EXPECT_EQ(lines_of(path()).size(), 4u);
}

}  // namespace
}  // namespace rx
