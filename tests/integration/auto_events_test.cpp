// The event log of the real binary (RXLINK_EVENTS): the runs of two sites
// appending to one file at the same time, runs that end early or
// fatally, and a log that cannot be opened.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

using nlohmann::json;

// Every line of the file, each of which must be one whole JSON object.
std::vector<json> event_lines(const std::string& path) {
  std::vector<json> out;
  const std::string text = slurp_file(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line without its end";
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << "not a whole JSON object: " << line;
    if (j.is_object()) out.push_back(std::move(j));
  }
  return out;
}

std::vector<std::string> names_of(const std::vector<json>& lines, const std::string& member) {
  std::vector<std::string> out;
  for (const json& j : lines) out.push_back(j.value(member, ""));
  return out;
}

// The lines of each run, in the order written.
std::map<std::string, std::vector<json>> by_run(const std::vector<json>& lines) {
  std::map<std::string, std::vector<json>> runs;
  for (const json& j : lines) runs[j.value("run", "")].push_back(j);
  return runs;
}

TEST(AutoEvents, TwoSitesAppendingToOneFileAtOnceLeaveWholeLinesOneSetPerRun) {
  TempDir shared;
  const std::string events = shared.file("events.jsonl");
  // Both receivers end the first file's transfer early once, so each run
  // has a retried file; one site is on a direct line, one behind a modem.
  const std::vector<std::string> faults = {"--eot-after", "1:1", "--fault-transfer", "2"};
  Settings dialled;
  dialled.phones = {{"Ridge", "555-0102", 19200}};
  std::vector<std::string> modem_faults = modem_args(faults);
  Site direct(model_json(standard_files()), faults);
  Site modem(model_json(standard_files()), modem_faults, dialled);
  ASSERT_TRUE(direct.sim().ready()) << direct.sim().err();
  ASSERT_TRUE(modem.sim().ready()) << modem.sim().err();
  const std::map<std::string, std::string> env = {{"RXLINK_EVENTS", events}};
  auto a = direct.start({"-c", "0", "-d", "40", "-md", "dl"}, env);
  auto b = modem.start({"-c", "2", "-d", "40", "-md", "dl"}, env);
  EXPECT_EQ(a->wait(90000), 0) << a->err();
  EXPECT_EQ(b->wait(90000), 0) << b->err();

  const auto runs = by_run(event_lines(events));
  ASSERT_EQ(runs.size(), 2u);
  std::set<std::string> sites;
  for (const auto& [id, lines] : runs) {
    SCOPED_TRACE(id);
    ASSERT_FALSE(id.empty());
    const std::string site = lines.front().value("site", "");
    sites.insert(site);
    for (const json& j : lines) EXPECT_EQ(j.value("site", ""), site);
    // One set: start, connection, the four attempts (the first file twice),
    // the deletion of the file closed more than 40 hours ago, the end.
    EXPECT_EQ(names_of(lines, "event"), (std::vector<std::string>{"run_start", "connect", "file", "file", "file",
                                                                   "file", "deletion", "run_end"}));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0]["cwd"], site == "Ridge" ? modem.work() : direct.work());
    EXPECT_EQ(lines[1]["link"], site == "Ridge" ? "modem" : "direct");
    EXPECT_EQ(lines[1]["receiver_type"], 8);
    EXPECT_EQ(lines[1]["identification"], "J8,10,3.62,A,1.27");
    const std::vector<json> files(lines.begin() + 2, lines.begin() + 6);
    EXPECT_EQ(names_of(files, "name"),
              (std::vector<std::string>{"RP101A24.065", "RP101A24.065", "RP102A24.066", "RP103A24.067"}));
    EXPECT_EQ(files[0]["attempt"], 1);
    EXPECT_NE(files[0]["outcome"], "COMPLETE");
    EXPECT_EQ(files[1]["attempt"], 2);
    for (size_t i = 1; i < files.size(); ++i) {
      EXPECT_EQ(files[i]["outcome"], "COMPLETE") << files[i].dump();
      EXPECT_EQ(files[i]["bytes"], files[i]["expected_bytes"]) << files[i].dump();
      EXPECT_EQ(files[i]["path"], "dl/" + files[i]["name"].get<std::string>());
    }
    EXPECT_EQ(lines[6]["name"], "RP101A24.065");
    EXPECT_EQ(lines[6]["deleted"], true);
    EXPECT_EQ(lines[7]["result"], 1);
    EXPECT_EQ(lines[7]["exit_status"], 0);
    EXPECT_EQ(lines[7]["selected"], 3);
  }
  EXPECT_EQ(sites, (std::set<std::string>{"DIRECT CONNECT", "Ridge"}));
}

// A run that stops early or cannot go on still ends its set, with the
// status the scheduler sees.
TEST(AutoEvents, EveryWayARunEndsIsItsLastLine) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of run_end's message
  };
  const std::vector<Case> cases = {
      {"not in the phone list", {"-c", "7"}, 12, "ERROR: Requested phone number not in the list."},
      {"batch file cannot be created", {"-c", "0", "-h", "no/such/dir/night"}, 1, "ERROR: Cannot create batch file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site(model_json(standard_files()), {});
    ASSERT_TRUE(site.sim().ready());
    const std::string events = site.work_file("events.jsonl");
    const RunResult r = site.run(c.args, 90000, {{"RXLINK_EVENTS", events}});
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<json> lines = event_lines(events);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["event"], "run_start");
    const json& end = lines.back();
    EXPECT_EQ(end["event"], "run_end");
    EXPECT_EQ(end["exit_status"], c.status);
    EXPECT_EQ(end["message"].get<std::string>().rfind(c.message, 0), 0u) << end.dump();
  }
}

TEST(AutoEvents, AFileThatNeverArrivesHasALinePerAttempt) {
  std::vector<SimFile> files = standard_files();
  files.insert(files.begin() + 1, SimFile{"PBAD", "A", "2024-03-05 10:00:00", "2024-03-05 12:00:00", 600, false,
                                          "\"entry_size_words\": 5000000"});
  Site site(model_json(files), {});
  ASSERT_TRUE(site.sim().ready());
  const std::string events = site.work_file("events.jsonl");
  const RunResult r = site.run({"-c", "0", "-md", "dl"}, 90000, {{"RXLINK_EVENTS", events}});
  EXPECT_EQ(r.status, 3) << r.err;
  int attempts = 0;
  for (const json& j : event_lines(events)) {
    if (j["event"] == "file" && j["name"] == "RPBADA24.065") {
      EXPECT_EQ(j["attempt"], ++attempts);
      EXPECT_EQ(j["outcome"], "REMOTELY ABORTED");
    }
    if (j["event"] == "run_end") {
      EXPECT_EQ(j["exit_status"], 3);
      EXPECT_EQ(j["failed"], 1);
    }
  }
  EXPECT_EQ(attempts, 30);
}

TEST(AutoEvents, ALogThatCannotBeOpenedChangesNothingElse) {
  Site site(model_json(standard_files()), {});
  ASSERT_TRUE(site.sim().ready());
  const RunResult r = site.run({"-c", "0", "-md", "dl"}, 90000, {{"RXLINK_EVENTS", site.work_file("no/events.jsonl")}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "ERROR: Cannot open event log: cannot open " + site.work_file("no/events.jsonl")))
      << r.err;
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
}

}  // namespace
}  // namespace rxtest::autorun
