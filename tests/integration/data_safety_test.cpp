// A night's data is never lost: unattended runs of the real binary against
// rxlink-sim as a cron job meets them — missed nights, a receiver clock
// that runs ahead, failed re-downloads, a name taken by an earlier file, a
// stop from systemd in the middle, a second run on a busy port, links
// planted in a shared directory, a full disk, settings files that are not
// files, and the modem hung up on every kind of line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <set>
#include <thread>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

const std::string kRule = std::string(77, '-') + "\n\n";

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The local names the summary lists as deleted, in order.
std::vector<std::string> deleted_in_summary(const std::string& summary) {
  std::vector<std::string> names;
  const std::string head = "    Files deleted from remote system:\n";
  for (size_t at = summary.find(head); at != std::string::npos; at = summary.find(head, at + 1)) {
    std::istringstream in(summary.substr(at + head.size()));
    for (std::string line; std::getline(in, line) && line.starts_with("       R");) names.push_back(line.substr(7));
  }
  return names;
}

// The local names of the files the simulator logged as deleted (every file
// of these receivers is named by its closing day; the tests keep one
// session letter per site and day).
std::vector<std::string> deleted_by_receiver(Simulator& sim, const std::map<std::string, std::string>& name_of_site) {
  std::vector<std::string> names;
  for (const std::string& e : sim.events("deletion")) {
    const size_t at = e.find("\"site\":\"");
    const std::string site = at == std::string::npos ? "" : e.substr(at + 8, 4);
    names.push_back(name_of_site.count(site) ? name_of_site.at(site) : "?" + site);
  }
  return names;
}

const std::map<std::string, std::string> kStandardNames = {
    {"P101", "RP101A24.065"}, {"P102", "RP102A24.066"}, {"P103", "RP103A24.067"}, {"P104", "RP104A24.067"}};

struct EvidenceCase {
  const char* name;
  std::string model;
  // What happened before this night's run, in the site's directories.
  std::function<void(Site&)> before;
  std::vector<std::string> deleted;  // by this night's run
  std::vector<std::string> kept;     // named on standard error
  bool needs_root = false;           // the case gives a file to another user
};

void PrintTo(const EvidenceCase& c, std::ostream* os) { *os << c.name; }

class DeletionEvidence : public ::testing::TestWithParam<EvidenceCase> {};

// -g 24 -d 48: the night's files come home, those older than two days are
// deleted — but only when they are known to be on the PC whole.
TEST_P(DeletionEvidence, OnlyFilesKnownToBeOnThePcWholeAreDeleted) {
  const EvidenceCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Site site(c.model, {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  if (c.before) c.before(site);
  const RunResult r = site.run({"-c", "0", "-g", "24", "-d", "48", "-md", "dl"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string sum = site.summary();
  const size_t night = sum.rfind("\n\n  AUTO-DOWNLOAD SUMMARY: ");
  ASSERT_NE(night, std::string::npos) << sum;
  EXPECT_EQ(deleted_in_summary(sum.substr(night)), c.deleted) << sum;
  EXPECT_EQ(deleted_by_receiver(site.sim(), kStandardNames), c.deleted);
  if (c.kept.empty()) {
    EXPECT_FALSE(contains(r.err, "not known to be downloaded completely")) << r.err;
  } else {
    std::string names;
    for (const std::string& k : c.kept) names += " " + k;
    EXPECT_TRUE(contains(r.err, "Not deleted, not known to be downloaded completely:" + names + "\n")) << r.err;
  }
}

// The run of the night before: every closed file downloaded, nothing deleted.
void earlier_run(Site& site) { ASSERT_EQ(site.run({"-c", "0", "-md", "dl"}).status, 0); }

// A summary someone else put into the shared working directory, claiming
// that RP101 (never downloaded) came home whole, as a real line says it.
void planted_summary(Site& site, mode_t mode, uid_t owner) {
  std::ofstream(site.work_file("rxlink.SUM"))
      << "\n\n  AUTO-DOWNLOAD SUMMARY: Wed Mar  6 03:00:00 2024\n   SITE: DIRECT CONNECT\n"
      << "1   RP101A24.065 1400     1   A   065/07:00:00  065/08:30:00   00:00:01 COMPLETE\n"
      << std::string(77, '-') << "\n\n";
  ASSERT_EQ(::chmod(site.work_file("rxlink.SUM").c_str(), mode), 0);
  if (owner != geteuid()) {
    ASSERT_EQ(::chown(site.work_file("rxlink.SUM").c_str(), owner, gid_t(-1)), 0);
  }
}

void copy_moved_away(Site& site) {
  earlier_run(site);
  std::filesystem::create_directory(site.work_file("archive"));
  std::filesystem::rename(site.work_file("dl/RP101A24.065"), site.work_file("archive/RP101A24.065"));
}

INSTANTIATE_TEST_SUITE_P(
    Nights, DeletionEvidence,
    ::testing::Values(
        // Last night's run did not happen: the file closed 55 hours ago was
        // never downloaded.
        EvidenceCase{"MissedNight", model_json(standard_files()), nullptr, {}, {"RP101A24.065"}},
        EvidenceCase{"CompleteCopyFromTheNightBefore", model_json(standard_files()), earlier_run, {"RP101A24.065"}, {}},
        // The post-processing moved the copy away: the summary remembers it.
        EvidenceCase{"CopyMovedAwaySince", model_json(standard_files()),
                     [](Site& site) {
                       earlier_run(site);
                       std::filesystem::create_directory(site.work_file("archive"));
                       std::filesystem::rename(site.work_file("dl/RP101A24.065"),
                                               site.work_file("archive/RP101A24.065"));
                     },
                     {"RP101A24.065"}, {}},
        // What counts comes only from files nobody but this user (or root)
        // can have written.
        EvidenceCase{"PlantedSummaryWritableByAll", model_json(standard_files()),
                     [](Site& site) { planted_summary(site, 0666, geteuid()); }, {}, {"RP101A24.065"}},
        EvidenceCase{"PlantedSummaryWritableByTheGroup", model_json(standard_files()),
                     [](Site& site) { planted_summary(site, 0664, geteuid()); }, {}, {"RP101A24.065"}},
        EvidenceCase{"PlantedSummaryOfAnotherUser", model_json(standard_files()),
                     [](Site& site) { planted_summary(site, 0644, 65534); }, {}, {"RP101A24.065"}, true},
        EvidenceCase{"CopyMovedAwaySummaryMadeWritableByAll", model_json(standard_files()),
                     [](Site& site) {
                       copy_moved_away(site);
                       ASSERT_EQ(::chmod(site.work_file("rxlink.SUM").c_str(), 0666), 0);
                     },
                     {}, {"RP101A24.065"}},
        EvidenceCase{"CopyWritableByTheGroup", model_json(standard_files()),
                     [](Site& site) {
                       earlier_run(site);
                       ASSERT_EQ(::chmod(site.work_file("dl/RP101A24.065").c_str(), 0664), 0);
                     },
                     {}, {"RP101A24.065"}},
        EvidenceCase{"CopyOfAnotherUser", model_json(standard_files()),
                     [](Site& site) {
                       earlier_run(site);
                       ASSERT_EQ(::chown(site.work_file("dl/RP101A24.065").c_str(), 65534, gid_t(-1)), 0);
                     },
                     {}, {"RP101A24.065"}, true},
        EvidenceCase{"CopyCutShort", model_json(standard_files()),
                     [](Site& site) {
                       earlier_run(site);
                       std::filesystem::resize_file(site.work_file("dl/RP101A24.065"), 8170 + 1000);
                     },
                     {}, {"RP101A24.065"}},
        // The receiver's clock runs nine days ahead (its time not valid):
        // every file looks old, none is taken, none may go.
        EvidenceCase{"ReceiverClockAhead",
                     [] {
                       std::string m = model_json(standard_files());
                       m.replace(m.find("2024-03-07 15:30:00"), 19, "2024-03-16 15:30:00");
                       return m;
                     }(),
                     nullptr, {}, {"RP101A24.065", "RP102A24.066", "RP103A24.067"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataSafety, AFailedRedownloadLeavesTheEarlierCompleteCopy) {
  std::vector<SimFile> files = standard_files();
  files[0].words = 25600;  // 50 blocks
  Site site(model_json(files), {});
  ASSERT_EQ(site.run({"-c", "0", "-md", "dl"}).status, 0);
  const std::string good = slurp_file(site.work_file("dl/RP101A24.065"));
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  // The same receiver, but now every transfer of more than two blocks is
  // cancelled at its third: each attempt asks again for the last block it
  // kept and takes one more block of RP101 (they resume), and its 30
  // attempts end with 31 of its 50 blocks. RP102 (3 blocks) arrives at its
  // second attempt.
  site.replace_simulator(model_json(files), {"--can-after", "2:always"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "0", "-md", "dl", "-d", "0"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(slurp_file(site.work_file("dl/RP101A24.065")) == good) << "the good copy changed";
  // The partial copy of the last attempt: the header (as a part carries it:
  // RP101 starts at word 4010 anyway) and the first 31 blocks, as the good
  // copy has them.
  const std::string part = slurp_file(site.work_file("dl/RP101A24.065.part"));
  EXPECT_EQ(part.size(), 8170u + 31 * 1024u);
  EXPECT_TRUE(part.compare(0, part.size(), good, 0, part.size()) == 0);
  // Only the files that arrived in this run go; the failed one stays.
  EXPECT_EQ(deleted_by_receiver(site.sim(), kStandardNames), (std::vector<std::string>{"RP103A24.067", "RP102A24.066"}));
}

TEST(DataSafety, ADifferentFileNeverReplacesAnEarlierDownload) {
  // Night 1: P101 session A closed on day 65, downloaded and deleted.
  Site site(model_json(standard_files()), {});
  ASSERT_EQ(site.run({"-c", "0", "-md", "dl", "-d", "48"}).status, 0);
  const std::string first = slurp_file(site.work_file("dl/RP101A24.065"));
  ASSERT_EQ(site.sim().events("deletion").size(), 1u);
  // Night 2: another P101 session A file closed on day 65 — the same name.
  std::vector<SimFile> files = standard_files();
  files[0] = {"P101", "A", "2024-03-05 16:00:00", "2024-03-05 18:00:00", 900};
  site.replace_simulator(model_json(files), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  RunResult r = site.run({"-c", "0", "-md", "dl", "-h", "night"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(slurp_file(site.work_file("dl/RP101A24.065")) == first) << "the earlier download was replaced";
  expect_download(site.sim(), site.work_file("dl/RP101B24.065"), 0, 'B');
  std::string sum = site.summary();
  EXPECT_TRUE(contains(sum.substr(sum.rfind("AUTO-DOWNLOAD")), "RP101B24.065 1800     1   A   065/16:00:00")) << sum;
  EXPECT_TRUE(contains(slurp_file(site.work_file("night.bat")), "CVDRAV -ra dl/RP101B24.065\n"));
  // Night 3: the same file again replaces its own copy, under B (and,
  // closed 45.5 hours ago, goes).
  r = site.run({"-c", "0", "-md", "dl", "-d", "40"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP101B24.065"), 0, 'B');
  EXPECT_FALSE(exists(site.work_file("dl/RP101C24.065")));
  EXPECT_TRUE(slurp_file(site.work_file("dl/RP101A24.065")) == first);
  sum = site.summary();
  EXPECT_EQ(deleted_in_summary(sum.substr(sum.rfind("AUTO-DOWNLOAD"))), std::vector<std::string>{"RP101B24.065"});
}

// Every signal that would end the process by default is a request to
// stop: systemd's SIGTERM, a hang-up, a CPU limit, a user's SIGUSR1 or
// SIGQUIT alike.
struct StopSignalCase {
  int sig;
  const char* name;
};

void PrintTo(const StopSignalCase& c, std::ostream* os) { *os << c.name; }

class StopBySignal : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(StopBySignal, DuringADownloadEndsTheBlockAndTheCall) {
  const StopSignalCase& c = GetParam();
  std::vector<SimFile> files = standard_files();
  files[0].words = 200000;  // paced at 38400 baud: a minute and more
  Settings s;
  s.phones = {{"Base camp", "555-0199", 38400}};
  Site site(model_json(files), modem_args({"--baud", "38400"}), s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  auto run = site.start({"-c", "2", "-md", "dl", "-d", "0", "-h", "night"});
  ASSERT_TRUE(site.wait_events("transfer_start", 2, 30000)) << site.sim().log();
  // Inside the file: its first blocks have arrived.
  const std::string part = site.work_file("dl/RP101A24.065.part");
  ASSERT_TRUE(eventually([&] { return !slurp_file(part).empty(); }, 10000)) << site.sim().log();
  const double t0 = now_s();
  run->signal(c.sig);
  EXPECT_EQ(run->wait(30000), 128 + c.sig) << run->err();
  EXPECT_LT(now_s() - t0, 15.0);
  const std::string sum = site.summary();
  EXPECT_TRUE(contains(sum, "RP101A24.065 ")) << sum;
  EXPECT_TRUE(contains(sum, " CANCELED LOCALLY\n")) << sum;
  EXPECT_TRUE(sum.ends_with(std::string("\n\n    Stopped by ") + c.name + ". \n\n\n\n    Quit download operation. \n\n" +
                            kRule))
      << sum;
  // Nothing was deleted, nothing more asked for, the call ended.
  EXPECT_TRUE(site.sim().events("deletion").empty());
  EXPECT_EQ(site.sim().events("transfer_start").size(), 2u);
  EXPECT_TRUE(site.wait_events("hangup", 1, 5000)) << site.sim().log();
  EXPECT_TRUE(exists(site.work_file("dl/RP101A24.065.part")));
  EXPECT_FALSE(exists(site.work_file("dl/RP101A24.065")));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopBySignal,
    ::testing::Values(StopSignalCase{SIGTERM, "SIGTERM"}, StopSignalCase{SIGINT, "SIGINT"},
                      StopSignalCase{SIGHUP, "SIGHUP"}, StopSignalCase{SIGQUIT, "SIGQUIT"},
                      StopSignalCase{SIGUSR1, "SIGUSR1"}, StopSignalCase{SIGUSR2, "SIGUSR2"},
                      StopSignalCase{SIGALRM, "SIGALRM"}, StopSignalCase{SIGVTALRM, "SIGVTALRM"},
                      StopSignalCase{SIGPROF, "SIGPROF"}, StopSignalCase{SIGXCPU, "SIGXCPU"},
                      StopSignalCase{SIGPOLL, "SIGPOLL"}, StopSignalCase{SIGPWR, "SIGPWR"},
                      StopSignalCase{SIGSTKFLT, "SIGSTKFLT"}, StopSignalCase{SIGRTMIN + 1, "SIGRTMIN+1"}),
    [](const auto& info) {
      std::string id;
      for (char ch : std::string(info.param.name).substr(3))
        if (std::isalnum(static_cast<unsigned char>(ch))) id += ch;
      return id;
    });

// Five old files to delete, each deletion taking a while on the receiver.
std::vector<SimFile> five_old_files() {
  std::vector<SimFile> files;
  for (int i = 0; i < 5; ++i)
    files.push_back({"Q10" + std::to_string(i), "A", "2024-03-05 0" + std::to_string(i) + ":00:00",
                     "2024-03-05 0" + std::to_string(i) + ":30:00", 100});
  files.push_back({"P104", "A", "2024-03-07 14:00:00", "2024-03-07 15:30:00", 300, true});
  return files;
}

std::string with_delete_ms(std::string model, int ms) {
  model.replace(model.find("\"delete_ms\": 50"), 15, "\"delete_ms\": " + std::to_string(ms));
  return model;
}

TEST(DataSafety, SigtermDuringDeletionsListsEveryDeletionTheReceiverMade) {
  Site site(with_delete_ms(model_json(five_old_files()), 700), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  auto run = site.start({"-ds", "0", "2024/60", "2024/66"});
  ASSERT_TRUE(site.wait_events("deletion", 2, 30000)) << site.sim().log();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(30000), 128 + SIGTERM) << run->err();
  const std::string sum = site.summary();
  std::map<std::string, std::string> names;
  for (int i = 0; i < 5; ++i) names["Q10" + std::to_string(i)] = "RQ10" + std::to_string(i) + "A24.065";
  const std::vector<std::string> by_receiver = deleted_by_receiver(site.sim(), names);
  EXPECT_GE(by_receiver.size(), 2u);
  EXPECT_LT(by_receiver.size(), 5u) << "the run did not stop";
  // The deletion under way when the signal came was waited for.
  EXPECT_EQ(deleted_in_summary(sum), std::vector<std::string>(by_receiver.rbegin(), by_receiver.rend())) << sum;
  EXPECT_EQ(site.sim().events("deletion_done").size(), by_receiver.size());
  EXPECT_TRUE(sum.ends_with("\n\n    Stopped by SIGTERM. \n\n\n\n    Quit download operation. \n\n" + kRule)) << sum;
}

TEST(DataSafety, ASecondSignalEndsAtOnce) {
  Site site(with_delete_ms(model_json(five_old_files()), 20000), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  auto run = site.start({"-ds", "0", "2024/60", "2024/66"});
  ASSERT_TRUE(site.wait_events("deletion", 1, 30000)) << site.sim().log();
  run->signal(SIGTERM);
  // The first request has been taken (the deletion under way is waited
  // for) before the second comes: a person's or a supervisor's pause.
  sleep_ms(300);
  const double t0 = now_s();
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(10000), 128 + SIGTERM) << run->err();
  EXPECT_LT(now_s() - t0, 5.0);
}

TEST(DataSafety, ASecondRunRefusedAtABusyPortLeavesTheBatchFile) {
  std::vector<SimFile> files = standard_files();
  files[1].words = 60000;
  Site site(model_json(files), {"--baud", "115200"}, {.baud = 115200});
  auto first = site.start({"-c", "0", "-md", "dl", "-h", "night"});
  ASSERT_TRUE(site.wait_events("transfer_start", 3, 20000));
  const std::string before = slurp_file(site.work_file("night.bat"));
  EXPECT_EQ(before, "CVDRAV -ra dl/RP101A24.065\n");
  // From a working directory of its own: a run sharing the first's summary
  // file would wait at its end for the first's block to close.
  TempDir elsewhere;
  const RunResult second =
      site.run({"-c", "0", "-md", site.work_file("dl"), "-h", site.work_file("night")}, 30000, {}, elsewhere.path());
  EXPECT_EQ(second.status, 13) << second.err;
  EXPECT_EQ(slurp_file(site.work_file("night.bat")), before);
  EXPECT_EQ(first->wait(60000), 0) << first->err();
  EXPECT_EQ(slurp_file(site.work_file("night.bat")),
            "CVDRAV -ra dl/RP101A24.065\nCVDRAV -ra dl/RP102A24.066\nCVDRAV -ra dl/RP103A24.067\n");
}

// A serial server's port is one line too: a second run on the same
// tcp:HOST:PORT is refused before it connects.
TEST(DataSafety, TwoRunsOnOneSerialServerPortAreRefusedLikeTwoOnADevice) {
  std::vector<SimFile> files = standard_files();
  files[1].words = 20000;
  Settings s;
  s.phones = {{"Base camp", "555-0199", 38400}};
  Site site(model_json(files), modem_args({"--baud", "38400"}), s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  // Each run has a runtime directory of its own, as under two login
  // sessions or a cron job beside a shell: the lock is the same.
  TempDir runtime_a, runtime_b;
  auto first = site.start({"-c", "2", "-md", "dl"}, {{"XDG_RUNTIME_DIR", runtime_a.path()}});
  ASSERT_TRUE(site.wait_events("transfer_start", 2, 30000)) << site.sim().log() << first->err();
  // From a working directory of its own, as in the test above.
  TempDir elsewhere;
  const RunResult second = site.run({"-c", "2", "-md", "dl"}, 30000, {{"XDG_RUNTIME_DIR", runtime_b.path()}}, elsewhere.path());
  EXPECT_EQ(second.status, 13) << second.err;
  EXPECT_LT(second.seconds, 5.0);
  EXPECT_TRUE(contains(second.err, "cannot open " + site.sim().link() + ": Device or resource busy")) << second.err;
  EXPECT_TRUE(site.sim().events("client_refused").empty());  // it never connected
  EXPECT_EQ(first->wait(60000), 0) << first->err();
}

TEST(DataSafety, ABadCommandLineTouchesNoFile) {
  Site site(model_json(standard_files()), {});
  std::ofstream(site.work_file("night.bat")) << "yesterday\n";
  const RunResult r = site.run({"-c", "0", "-h", "night", "-g", "24x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "rxlink: -g 24x: not a number of hours\n")) << r.err;
  EXPECT_EQ(slurp_file(site.work_file("night.bat")), "yesterday\n");
  EXPECT_FALSE(exists(site.work_file("rxlink.SUM")));
}

// Links at the names rxlink writes, pointing at a file outside the site
// or at names beside it that do not exist yet: the partial files, the
// batch file, a download's own name and the settings. A thread keeps
// planting them again while the run goes on.
TEST(DataSafety, PlantedLinksAreNeverWrittenThrough) {
  Site site(model_json(standard_files()), {});
  TempDir outside;
  const std::string victim = outside.file("victim");
  std::ofstream(victim) << "precious\n";
  // The settings, read through a link of this user's, written back as a
  // file of their own.
  const std::string settings = slurp_file(site.home_file("rxlink.CNF"));
  std::ofstream(outside.file("settings")) << settings;
  ::unlink(site.home_file("rxlink.CNF").c_str());
  ASSERT_EQ(::symlink(outside.file("settings").c_str(), site.home_file("rxlink.CNF").c_str()), 0);
  std::filesystem::create_directory(site.work_file("dl"));
  // RP102's own name holds a link: it is left to it, and the file takes B.
  ASSERT_EQ(::symlink(victim.c_str(), site.work_file("dl/RP102A24.066").c_str()), 0);
  const std::vector<std::string> names = {"night.bat", "dl/RP101A24.065.part", "dl/RP102B24.066.part",
                                          "dl/RP103A24.067.part"};
  auto plant = [&](size_t i) {
    const std::string target = i % 2 ? victim : outside.file("new" + std::to_string(i));
    return ::symlink(target.c_str(), site.work_file(names[i]).c_str()) == 0;
  };
  for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(plant(i)) << names[i];
  std::atomic<bool> stop{false};
  std::thread replant([&] {
    for (size_t i = 0; !stop; i = (i + 1) % names.size()) {
      if (!exists(site.work_file(names[i]))) plant(i);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const RunResult r = site.run({"-c", "0", "-md", "dl", "-h", "night"});
  stop = true;
  replant.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp_file(victim), "precious\n");
  EXPECT_EQ(slurp_file(outside.file("settings")), settings);
  for (const auto& e : std::filesystem::directory_iterator(outside.path())) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "victim" || n == "settings") << "created through a link: " << n;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(site.home_file("rxlink.CNF").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_download(site.sim(), site.work_file("dl/RP102B24.066"), 1, 'B');
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
  EXPECT_EQ(slurp_file(site.work_file("night.bat")),
            "CVDRAV -ra dl/RP101A24.065\nCVDRAV -ra dl/RP102B24.066\nCVDRAV -ra dl/RP103A24.067\n");
}

TEST(DataSafety, ASummaryLinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  Site site(model_json(standard_files()), {});
  TempDir outside;
  std::ofstream(outside.file("victim")) << "precious\n";
  ASSERT_EQ(::symlink(outside.file("victim").c_str(), site.work_file("rxlink.SUM").c_str()), 0);
  ASSERT_EQ(::lchown(site.work_file("rxlink.SUM").c_str(), 65534, gid_t(-1)), 0);
  const RunResult r = site.run({"-c", "0", "-md", "dl"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "ERROR: Cannot open summary file.")) << r.err;
  EXPECT_EQ(slurp_file(outside.file("victim")), "precious\n");
  EXPECT_TRUE(site.sim().events("transfer_start").empty());
}

// The disk is full for the summary: it has reached the largest file the
// run may write (a file size limit, inherited by the run).
TEST(DataSafety, ASummaryOnAFullDiskEndsTheRunWithStatus1) {
  Site site(model_json(standard_files()), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  constexpr rlim_t kLimit = 4096;
  std::ofstream(site.work_file("rxlink.SUM")) << std::string(kLimit, '-');
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto run = site.start({"-c", "0", "-md", "dl", "-d", "0"});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(run->wait(90000), 1) << run->err();
  EXPECT_TRUE(contains(run->err(), "ERROR: Cannot write summary file rxlink.SUM: cannot write rxlink.SUM: File too large"))
      << run->err();
  // Nothing is done that the summary could not record.
  EXPECT_TRUE(site.sim().events("transfer_start").empty());
  EXPECT_TRUE(site.sim().events("deletion").empty());
}

struct NotAFileCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* kind;
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

const auto kNotFiles = ::testing::Values(
    NotAFileCase{"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
    NotAFileCase{"link_to_a_device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
                 "a character device"});

class SummaryNotAFile : public ::testing::TestWithParam<NotAFileCase> {};

// A summary that is not a file ends the run before a byte goes to the
// receiver, at once (a FIFO nobody reads is never waited for).
TEST_P(SummaryNotAFile, EndsTheRunBeforeTheReceiverIsContacted) {
  Site site(model_json(standard_files()), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  GetParam().make(site.work_file("rxlink.SUM"));
  const RunResult r = site.run({"-c", "0", "-md", "dl", "-d", "0"}, 30000);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_LT(r.seconds, 10.0);
  EXPECT_TRUE(contains(r.err, std::string("cannot open rxlink.SUM: not a regular file (") + GetParam().kind + ")"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "ERROR: Cannot open summary file.")) << r.err;
  EXPECT_TRUE(site.sim().events("sentence").empty()) << site.sim().log();
  EXPECT_TRUE(site.sim().events("command").empty()) << site.sim().log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SummaryNotAFile, kNotFiles, [](const auto& info) { return std::string(info.param.name); });

class EventLogNotAFile : public ::testing::TestWithParam<NotAFileCase> {};

// The event log is extra: one that is not a file is said once, and the
// run goes on without it.
TEST_P(EventLogNotAFile, IsReportedOnceAndTheRunGoesOn) {
  Site site(model_json(standard_files()), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const std::string events = site.work_file("events.jsonl");
  GetParam().make(events);
  const RunResult r = site.run({"-c", "0", "-g", "24", "-md", "dl"}, 60000, {{"RXLINK_EVENTS", events}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string warning = "ERROR: Cannot open event log: cannot open " + events + ": not a regular file (" +
                              GetParam().kind + ")";
  EXPECT_TRUE(contains(r.err, warning)) << r.err;
  EXPECT_EQ(r.err.find("event log"), r.err.rfind("event log")) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventLogNotAFile, kNotFiles, [](const auto& info) { return std::string(info.param.name); });

// Settings read by root through another user's link: a secret file it
// points at is neither read into the settings nor shown in a message, and
// the settings saved at the end are a file of the run's own, with no mode
// taken from the link's target.
TEST(DataSafety, SettingsAreNotReadThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  TempDir outside;
  const std::string secret = "root:SECRET-HASH-7f3a:19000:0:99999\ndaemon:*:19000\nbin:*:19000\n";
  std::ofstream(outside.file("shadow")) << secret;
  ASSERT_EQ(::chmod(outside.file("shadow").c_str(), 0606), 0);
  const auto plant = [&](Site& site, const char* name) {
    ::unlink(site.home_file(name).c_str());
    ASSERT_EQ(::symlink(outside.file("shadow").c_str(), site.home_file(name).c_str()), 0);
    ASSERT_EQ(::lchown(site.home_file(name).c_str(), 65534, gid_t(-1)), 0);
  };
  const auto refused = [](Site& site, const char* name) {
    return "cannot read " + site.home_file(name) +
           ": Permission denied (a symbolic link owned by user 65534, who is neither "
           "this user nor the owner of its directory, is not followed)";
  };
  const auto expect_no_secret = [&](Site& site, const RunResult& r, const std::string& events) {
    EXPECT_FALSE(contains(r.err, "SECRET")) << r.err;
    EXPECT_FALSE(contains(r.out, "SECRET"));
    EXPECT_FALSE(contains(slurp_file(events), "SECRET"));
    EXPECT_FALSE(contains(site.summary(), "SECRET"));
  };

  // A direct run reads the configuration file (and not the phone list).
  Site site(model_json(standard_files()), {});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  plant(site, "rxlink.CNF");
  const std::string events = site.work_file("events.jsonl");
  const RunResult r = site.run({"-c", "0", "-g", "24", "-md", "dl"}, 60000, {{"RXLINK_EVENTS", events}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, refused(site, "rxlink.CNF"))) << r.err;
  expect_no_secret(site, r, events);
  EXPECT_EQ(slurp_file(outside.file("shadow")), secret);
  struct stat st {};
  ASSERT_EQ(::lstat(site.home_file("rxlink.CNF").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  const mode_t mask = ::umask(022);  // the run's, inherited from here
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);

  // A run that dials reads the phone list: the link is not followed either.
  Site dialled(model_json(standard_files()), modem_args());
  ASSERT_TRUE(dialled.sim().ready()) << dialled.sim().err();
  plant(dialled, "PHONENUM.LST");
  const std::string dialled_events = dialled.work_file("events.jsonl");
  const RunResult d = dialled.run({"-c", "1", "-g", "24"}, 60000, {{"RXLINK_EVENTS", dialled_events}});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.err, refused(dialled, "PHONENUM.LST"))) << d.err;
  expect_no_secret(dialled, d, dialled_events);
  EXPECT_EQ(slurp_file(outside.file("shadow")), secret);
}

TEST(DataSafety, SettingsFilesThatAreNotFilesAreNotWaitedFor) {
  Site site(model_json(standard_files()), {});
  for (const char* name : {"rxlink.CNF", "PHONENUM.LST"}) {
    ::unlink(site.home_file(name).c_str());
    ASSERT_EQ(::mkfifo(site.home_file(name).c_str(), 0600), 0);
  }
  const RunResult r = site.run({"-c", "0", "-g", "24", "-md", "dl"}, 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.seconds, 30.0);
  EXPECT_TRUE(contains(r.err, "rxlink.CNF: not a regular file (a FIFO)")) << r.err;
  // A direct-line run does not read the phone list at all.
  EXPECT_FALSE(contains(r.err, "PHONENUM.LST")) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);

  // A run that dials reads it, and does not wait for it either: it dials
  // the default entry.
  Site dialled(model_json(standard_files()), modem_args());
  ::unlink(dialled.home_file("PHONENUM.LST").c_str());
  ASSERT_EQ(::mkfifo(dialled.home_file("PHONENUM.LST").c_str(), 0600), 0);
  const RunResult d = dialled.run({"-c", "1", "-g", "24"}, 60000);
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_LT(d.seconds, 30.0);
  EXPECT_TRUE(contains(d.err, "PHONENUM.LST: not a regular file (a FIFO)")) << d.err;
}

TEST(DataSafety, AFileCountOutsideTheTableDeletesNothing) {
  Site site(model_json({{"P101", "A", "2024-03-05 07:00:00", "2024-03-05 08:30:00", 700},
                        {"P104", "A", "2024-03-07 14:00:00", "2024-03-07 15:30:00", 300, true}},
                       "\"last_index\": 254"),
            {});
  const RunResult r = site.run({"-c", "0", "-md", "dl", "-d", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  // What can be read comes home; nothing goes, and the run says why.
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  EXPECT_TRUE(site.sim().events("deletion").empty());
  const std::string why = "the file being recorded is unknown, nothing deleted.";
  EXPECT_TRUE(contains(r.err, why)) << r.err;
  EXPECT_TRUE(contains(site.summary(), why)) << site.summary();
  EXPECT_TRUE(deleted_in_summary(site.summary()).empty());
}

// How often the simulator logged a fault of the kind.
int faults_logged(Simulator& sim, const std::string& kind) {
  int n = 0;
  for (const std::string& e : sim.events("fault")) n += contains(e, "\"kind\":\"" + kind + "\"");
  return n;
}

// A line that spoilt the last block of one file is still noisy when the
// next file starts: a frame of that file whose bytes were changed so that
// its 8-bit sum still matches is not taken on one copy.
TEST(DataSafety, ASumPreservingSwapAfterEarlierNoiseIsCaught) {
  // Transfer 1 reads the file table, 2 and 3 are RP101 (2 blocks) and
  // RP102 (3 blocks).
  Site site(model_json(standard_files()),
            {"--corrupt-sum", "2", "--fault-transfer", "2", "--sum-swap", "1", "--sum-swap-transfer", "3"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "0", "-md", "dl"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(faults_logged(site.sim(), "sum_swap"), 1) << site.sim().log();
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
}

// The memory requests the simulator served, in order: (address, bytes).
std::vector<std::pair<long, long>> requests_served(Simulator& sim) {
  auto number = [](const std::string& e, const std::string& key) {
    const size_t at = e.find("\"" + key + "\":");
    return at == std::string::npos ? -1L : std::stol(e.substr(at + key.size() + 3));
  };
  std::vector<std::pair<long, long>> served;
  for (const std::string& e : sim.events("transfer_start")) served.emplace_back(number(e, "address"), number(e, "bytes"));
  return served;
}

struct OneCopyCase {
  const char* name;
  std::vector<std::string> sim_args;
  // The files read again after the downloads (list position, bytes).
  std::vector<std::pair<int, long>> read_again;
  bool corrected;  // RP101 was corrected
  bool unproven;   // RP101 could not be read again: it stays on the receiver
};

void PrintTo(const OneCopyCase& c, std::ostream* os) { *os << c.name; }

class OneCopyData : public ::testing::TestWithParam<OneCopyCase> {};

// Blocks taken on one copy before the call shows a bad frame are not
// proven by their 8-bit sum. Once the call has turned noisy they are read
// again, two copies each, before anything is deleted; a file they prove
// wrong is corrected, one that cannot be read again is not deleted. A call that stays clean, or is noisy from its first
// file on, reads nothing again.
TEST_P(OneCopyData, IsReadAgainOnceTheCallTurnsNoisy) {
  const OneCopyCase& c = GetParam();
  Site site(model_json(standard_files()), c.sim_args);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "0", "-md", "dl", "-d", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names = {"RP101A24.065", "RP102A24.066", "RP103A24.067"};
  for (int k = c.unproven ? 1 : 0; k < 3; ++k) expect_download(site.sim(), site.work_file("dl/" + names[size_t(k)]), k);

  // Transfer 1 is the file table, 2 to 4 the files; the reads again come next.
  const auto served = requests_served(site.sim());
  ASSERT_GE(served.size(), 4u) << site.sim().log();
  std::vector<std::pair<long, long>> want;
  for (const auto& [k, bytes] : c.read_again) want.emplace_back(served[size_t(k) + 1].first, bytes);
  std::vector<std::pair<long, long>> again;
  for (size_t i = 4; i < served.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (served[i].first == served[size_t(k) + 1].first) again.push_back(served[i]);
  EXPECT_EQ(again, want) << site.sim().log();

  const std::string sum = site.summary();
  const std::string corrected =
      "RP101A24.065: data taken on one copy before the line turned noisy was wrong, corrected from a second reading.";
  EXPECT_EQ(contains(sum, corrected), c.corrected) << sum;
  EXPECT_EQ(contains(r.err, corrected), c.corrected) << r.err;
  const std::string unproven =
      "RP101A24.065: data taken on one copy before the line turned noisy could not be read again, not deleted.";
  EXPECT_EQ(contains(sum, unproven), c.unproven) << sum;
  EXPECT_EQ(contains(r.err, unproven), c.unproven) << r.err;
  std::vector<std::string> deleted = deleted_by_receiver(site.sim(), kStandardNames);
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, std::vector<std::string>(names.begin() + (c.unproven ? 1 : 0), names.end()));
}

// Transfer 2 is RP101 (2 blocks of 1 KB), 3 RP102 (3 blocks).
INSTANTIATE_TEST_SUITE_P(
    DataSafety, OneCopyData,
    ::testing::Values(
        // The first damage of the call is a swap the sum does not show, in
        // RP101; a bad sum in RP102's second block turns the call noisy.
        OneCopyCase{"SwapBeforeTheFirstBadFrame",
                    {"--sum-swap", "1", "--sum-swap-transfer", "2", "--corrupt-sum", "2", "--fault-transfer", "3"},
                    {{0, 1400}, {1, 1024}},
                    true,
                    false},
        // The same, but the receiver refuses the reading again of RP101
        // (transfer 5).
        OneCopyCase{"ReadingAgainRefused",
                    {"--sum-swap", "1", "--sum-swap-transfer", "2", "--corrupt-sum", "2", "--fault-transfer", "3",
                     "--refuse-transfer", "5"},
                    {{0, 1400}, {1, 1024}},
                    false,
                    true},
        OneCopyCase{"CleanCall", {}, {}, false, false},
        OneCopyCase{"NoisyFromTheFirstBlock", {"--corrupt-sum", "1", "--fault-transfer", "2"}, {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpoiltDeletionCase {
  const char* name;
  int delete_ms;  // how long the receiver takes: its 'C' before or after rxlink looks again
};

void PrintTo(const SpoiltDeletionCase& c, std::ostream* os) { *os << c.name; }

class SpoiltDeletionAck : public ::testing::TestWithParam<SpoiltDeletionCase> {};

// The receiver deletes the second file it is asked for (RQ103, entry 3)
// but its ACK arrives as a NAK. The file being recorded moves up into
// place 3: a repeat by number would delete it. rxlink looks the file up
// again instead, counts it deleted, and deletes the rest by what they are.
TEST_P(SpoiltDeletionAck, OnlyTheSameFileIsDeletedAgain) {
  Site site(with_delete_ms(model_json(five_old_files()), GetParam().delete_ms), {"--delete-nak", "2"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-ds", "0", "2024/60", "2024/66"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> names;
  for (int i = 0; i < 5; ++i) names["Q10" + std::to_string(i)] = "RQ10" + std::to_string(i) + "A24.065";
  const std::vector<std::string> all = {"RQ104A24.065", "RQ103A24.065", "RQ102A24.065", "RQ101A24.065",
                                        "RQ100A24.065"};
  EXPECT_EQ(deleted_by_receiver(site.sim(), names), all) << site.sim().log();
  const std::string sum = site.summary();
  std::vector<std::string> listed = deleted_in_summary(sum);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, std::vector<std::string>(all.rbegin(), all.rend())) << sum;
  EXPECT_FALSE(contains(sum, "NOT deleted")) << sum;
  EXPECT_EQ(faults_logged(site.sim(), "delete_nak"), 1);
}

INSTANTIATE_TEST_SUITE_P(DataSafety, SpoiltDeletionAck,
                         ::testing::Values(SpoiltDeletionCase{"CBeforeTheTableIsReadAgain", 0},
                                           SpoiltDeletionCase{"TableReadAgainBeforeTheC", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A receiver that confirms a deletion (ACK and 'C') but keeps the file:
// the table read after the deletions shows it, and the summary and the
// standard error say it was not deleted.
TEST(DataSafety, AFileTheReceiverStillListsIsReportedNotDeleted) {
  Site site(model_json(five_old_files()), {"--delete-keep", "1"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-ds", "0", "2024/60", "2024/66"});
  const std::string sum = site.summary();
  EXPECT_EQ(deleted_in_summary(sum),
            (std::vector<std::string>{"RQ100A24.065", "RQ101A24.065", "RQ102A24.065", "RQ103A24.065"}))
      << sum;
  EXPECT_TRUE(contains(sum, "    NOT deleted (confirmed, but still listed by the receiver):\n       RQ104A24.065\n"))
      << sum;
  EXPECT_TRUE(contains(r.err, "RQ104A24.065: the receiver confirmed its deletion but still lists it: NOT deleted."))
      << r.err;
  EXPECT_EQ(site.sim().events("deletion").size(), 4u);
}

struct HangUpCase {
  const char* name;
  std::vector<std::string> sim_args;
  const char* reason;  // of the simulator's hangup event
  bool escape;         // the modem heard its escape sequence first
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUpByDtr : public ::testing::TestWithParam<HangUpCase> {};

// Hang-up by DTR is chosen: a pseudo-terminal has no modem lines, so DTR
// drops as the speed set to 0; a TCP link has no DTR at all, so the modem
// gets its escape and hang-up string.
TEST_P(HangUpByDtr, TheCallEnds) {
  const HangUpCase& c = GetParam();
  Settings s;
  s.phones = {{"Base camp", "555-0199", 19200}};
  s.hang_up_dtr = 'Y';
  Site site(model_json(standard_files()), c.sim_args, s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const RunResult r = site.run({"-c", "2", "-g", "24", "-md", "dl"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(site.wait_events("hangup", 1, 5000)) << site.sim().log();
  EXPECT_TRUE(contains(site.sim().events("hangup")[0], std::string("\"reason\":\"") + c.reason + "\""))
      << site.sim().events("hangup")[0];
  EXPECT_EQ(!site.sim().events("escape").empty(), c.escape);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HangUpByDtr,
    ::testing::Values(HangUpCase{"PseudoTerminal", {"--modem", "--guard-ms", "60", "--dial-delay-ms", "50"}, "dtr", false},
                      HangUpCase{"Tcp", modem_args(), "ATH", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rxtest::autorun
