// Unattended runs of the real binary against receivers that misbehave on
// purpose: endless text, a directory that claims 255 entries, a length
// prefix of 65535, site names and session letters full of path and shell
// characters, a file size of 0xFFFFFFFF words, a block size code of 0.
//
// Each run must end by itself in bounded time with the exit status and the
// message that say what happened, every file it calls complete must be the
// receiver's data, and nothing may be written anywhere but the download
// directory, the summary and batch files in the working directory, and the
// settings in the program home.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "auto_fixture.h"

namespace rxtest::autorun {
namespace {

// The download directory, two levels down (rxlink creates the last one),
// so that a name that climbed out of it would land in a directory the test
// looks at.
constexpr const char* kDownloadDir = "a/b/dl/";

SimFile file(const std::string& site, const std::string& session, int hour, uint32_t words = 100,
             const std::string& extra = "") {
  const std::string h = (hour < 10 ? "0" : "") + std::to_string(hour);
  return {site, session, "2024-03-05 " + h + ":00:00", "2024-03-05 " + h + ":30:00", words, false, extra};
}

SimFile active_file() { return {"P104", "A", "2024-03-07 14:00:00", "2024-03-07 15:30:00", 300, true}; }

struct Download {
  std::string name;  // under the download directory
  int entry;         // directory entry on the receiver
};

struct HostileCase {
  const char* name;
  std::string model;
  std::vector<std::string> sim_args;
  int status;                         // exit status of rxlink
  std::vector<std::string> messages;  // each on standard error
  std::vector<Download> complete;     // downloaded whole and identical
  std::vector<std::string> other;     // more files the download directory may hold
  double max_seconds;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::vector<HostileCase> cases() {
  const std::vector<SimFile> two = {file("P101", "A", 7, 700), active_file()};
  return {
      {"EndlessTextBackToBack", model_json(two), {"--chatty", "0", "--chatty-in-transfer"}, 10,
       {"ERROR: Attemp to poll baud rate is failed."}, {}, {}, 30},
      // Screen 8 says 255 entries are in use; the directory has room for
      // 100, two of them filled. With the last entry no longer the one
      // being recorded, both files are taken.
      {"FileTableOf255Entries", model_json(two, "\"last_index\": 254"), {}, 0, {},
       {{"RP101A24.065", 0}, {"RP104A24.067", 1}}, {}, 30},
      // The tracking screen's length prefix is 65535 on every reply.
      {"LengthPrefix65535", model_json(two), {"--screen-fault", "length,1,0,65535"}, 14,
       {"5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU"}, {}, {}, 30},
      // Once only: the next query is good and the run goes on.
      {"LengthPrefix65535Once", model_json(two), {"--screen-fault", "length,1,1,65535"}, 0, {},
       {{"RP101A24.065", 0}}, {}, 30},
      {"PathAndShellCharactersInNames",
       model_json({file("../x", "A", 1), file("/etc", "/", 2), file("a b;", " ", 3), file("$(rm", "*", 4),
                   file("..\\\\\\\\", ".", 5), file("`id`", "|", 6), active_file()}),
       {}, 0, {},
       {{"R___XA24.065", 0}, {"R_ETCA24.065", 1}, {"RA_B_B24.065", 2}, {"R__RMC24.065", 3},
        {"R____D24.065", 4}, {"R_ID_E24.065", 5}},
       {}, 30},
      // 8 GiB claimed: the request reaches past the receiver's memory, it
      // cancels each of the 30 attempts, the header-only partial file stays
      // (no -s) and the next file is downloaded.
      {"FileSizeOf0xFFFFFFFFWords",
       model_json({file("BIG1", "A", 7, 700, "\"entry_size_words\": 4294967295"), file("P102", "A", 9),
                   active_file()}),
       {}, 3, {"RBIG1A24.065: 0 bytes, REMOTELY ABORTED", "Canceled by Remote"}, {{"RP102A24.065", 1}},
       {"RBIG1A24.065.part"}, 60},
      // Code 0 means 8 K blocks, on both sides.
      {"BlockSizeCode0",
       [] {
         std::string m = model_json({file("P101", "A", 7, 7000), active_file()});
         m.replace(m.find("\"block_size_code\": 1"), 20, "\"block_size_code\": 0");
         return m;
       }(),
       {}, 0, {}, {{"RP101A24.065", 0}}, {}, 30},
  };
}

// Every regular file under dir, relative to it.
std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_directory()) out.insert(std::filesystem::relative(it->path(), dir).string());
  }
  return out;
}

class HostileReceiver : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileReceiver, EndsWithATruthfulOutcomeAndWritesOnlyWhereItMay) {
  const HostileCase& c = GetParam();
  Site site(c.model, c.sim_args);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  std::filesystem::create_directories(site.work_file("a/b"));
  const RunResult r = site.run({"-c", "0", "-md", kDownloadDir, "-h", "post"}, int(c.max_seconds * 1000));
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_LT(r.seconds, c.max_seconds);
  for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.err, m)) << "no \"" << m << "\" in\n" << r.err;

  // Besides the downloads: the summary, the batch file and the download
  // directory's lock file.
  std::set<std::string> allowed = {"rxlink.SUM", "post.bat", std::string(kDownloadDir) + ".rxlink.lock"};
  const std::string summary = site.summary();
  const std::string batch = slurp_file(site.work_file("post.bat"));
  for (const Download& d : c.complete) {
    allowed.insert(std::string(kDownloadDir) + d.name);
    // The session letter in the header is the one the name carries.
    expect_download(site.sim(), site.work_file(std::string(kDownloadDir) + d.name), d.entry, d.name[5]);
    EXPECT_TRUE(contains(summary, d.name)) << summary;
    EXPECT_TRUE(contains(batch, d.name)) << batch;
  }
  for (const std::string& n : c.other) allowed.insert(std::string(kDownloadDir) + n);
  for (const std::string& f : files_under(site.work())) EXPECT_TRUE(allowed.count(f)) << "unexpected file " << f;
  // The number of COMPLETE lines is the number of files that are.
  size_t complete_lines = 0;
  for (size_t at = summary.find(" COMPLETE"); at != std::string::npos; at = summary.find(" COMPLETE", at + 1))
    ++complete_lines;
  EXPECT_EQ(complete_lines, c.complete.size()) << summary;
  for (const std::string& f : files_under(site.home_file("")))
    EXPECT_TRUE(f == "rxlink.CNF" || f == "PHONENUM.LST") << "unexpected file in the program home: " << f;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileReceiver, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace rxtest::autorun
