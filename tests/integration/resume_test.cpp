// A night whose line dropped in the middle of a file: the next run of the
// real binary goes on from what the first one left in NAME.part, and the
// summary, standard error and the event log say so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "auto_fixture.h"
#include "support/sim_receiver.h"

namespace rxtest::autorun {
namespace {

using nlohmann::json;

// The block requests for file data the receiver served (the directory
// lies below word 4010): word address and bytes.
std::vector<std::pair<long, long>> data_requests(Simulator& sim) {
  std::vector<std::pair<long, long>> out;
  for (const std::string& e : sim.events("transfer_start"))
    if (json_number(e, "address") >= 4010) out.emplace_back(json_number(e, "address"), json_number(e, "bytes"));
  return out;
}

std::vector<json> file_events(const std::string& path) {
  std::vector<json> out;
  std::istringstream in(slurp_file(path));
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == "file") out.push_back(std::move(j));
  }
  return out;
}

TEST(Resume, TheNextRunGoesOnFromWhereADroppedLineLeftTheFile) {
  // One file of 59 blocks of 1 K; the line hangs up once its 25th block is
  // taken.
  std::vector<SimFile> files = {standard_files()[0], standard_files()[3]};
  files[0].words = 30000;
  const long bytes = 60000;
  Site site(model_json(files), {"--hangup-after", "25", "--fault-transfer", "2"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const std::string events = site.work_file("events.jsonl");
  const std::map<std::string, std::string> env = {{"RXLINK_EVENTS", events}};
  const std::vector<std::string> args = {"-c", "0", "-md", "dl", "-h", "night"};

  const RunResult first = site.run(args, 90000, env);
  EXPECT_EQ(first.status, 21) << first.err;
  EXPECT_TRUE(contains(first.err, "RP101A24.065: 25600 bytes, ABORTED BY ERROR\n")) << first.err;
  const std::string part = site.work_file("dl/RP101A24.065.part");
  EXPECT_EQ(slurp_file(part).size(), 8170u + 25 * 1024);

  // The line is back after its downtime.
  ASSERT_TRUE(site.wait_events("line_open", 2, 10000)) << site.sim().log();
  const RunResult second = site.run(args, 90000, env);
  EXPECT_EQ(second.status, 0) << second.err;
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  EXPECT_NE(::access(part.c_str(), F_OK), 0) << "the part is still there";

  // What an earlier run left is kept in whole blocks of the largest size
  // (8 K: 24 of its 25 blocks), whatever block size it came in; the
  // request asks again for the last kept block, which must come back as
  // kept.
  const long kept = 24 * 1024 - 1024;
  const auto dir = site.sim().dump_request("BLK,A,50");
  ASSERT_EQ(dir.size(), 80u);
  const long address = long(uint8_t(dir[0])) << 24 | long(uint8_t(dir[1])) << 16 | long(uint8_t(dir[2])) << 8 |
                       long(uint8_t(dir[3]));
  EXPECT_EQ(data_requests(site.sim()),
            (std::vector<std::pair<long, long>>{{address, bytes}, {address + kept / 2, bytes - kept}}));
  const auto ends = site.sim().events("transfer_end");
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(json_number(ends.back(), "frames"), 59 - 23);

  EXPECT_TRUE(contains(second.err, "RP101A24.065: 60000 bytes, COMPLETE (resumed from byte 23552)\n")) << second.err;
  const std::string sum = site.summary();
  EXPECT_TRUE(contains(sum, "RP101A24.065 25600 ")) << sum;
  EXPECT_TRUE(contains(sum, "RP101A24.065 60000 ")) << sum;
  EXPECT_EQ(slurp_file(site.work_file("night.bat")), "CVDRAV -ra dl/RP101A24.065\n");
  const std::vector<json> lines = file_events(events);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["resumed_from"], 0);
  EXPECT_EQ(lines[0]["bytes"], 25600);
  EXPECT_EQ(lines[1]["resumed_from"], kept);
  EXPECT_EQ(lines[1]["bytes"], bytes);
  EXPECT_EQ(lines[1]["outcome"], "COMPLETE");
}

// The second night after a first whose line dropped at RP101's 25th block,
// with something changed in between: the part is resumed only when it is
// this user's own and the receiver confirms its last kept block; a
// receiver that went on recording (its memory's figures changed) still
// resumes.
struct SecondNight {
  const char* name;
  std::function<void(Site&, const std::string& part)> between;
  long from;             // where the second night's request starts (0: the start)
  bool restart = false;  // that request is cancelled, and one from the start follows
  bool needs_root = false;
};

void PrintTo(const SecondNight& c, std::ostream* os) { *os << c.name; }

class ResumeAcrossNights : public ::testing::TestWithParam<SecondNight> {};

std::vector<SimFile> one_long_file(uint32_t recording_words = 300) {
  std::vector<SimFile> files = {standard_files()[0], standard_files()[3]};
  files[0].words = 30000;
  files[1].words = recording_words;
  return files;
}

TEST_P(ResumeAcrossNights, OnlyConfirmedDataOfThisUsersOwnIsKept) {
  const SecondNight& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Site site(model_json(one_long_file()), {"--hangup-after", "25", "--fault-transfer", "2"});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  const std::vector<std::string> args = {"-c", "0", "-md", "dl"};
  ASSERT_EQ(site.run(args).status, 21);
  const std::string part = site.work_file("dl/RP101A24.065.part");
  ASSERT_EQ(slurp_file(part).size(), 8170u + 25 * 1024);
  ASSERT_TRUE(site.wait_events("line_open", 2, 10000)) << site.sim().log();
  const long address = json_number(site.sim().events("transfer_start").back(), "address");
  c.between(site, part);

  const RunResult second = site.run(args);
  EXPECT_EQ(second.status, 0) << second.err;
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  const long bytes = 60000;
  std::vector<std::pair<long, long>> want = {{address + c.from / 2, bytes - c.from}};
  if (c.restart) want.push_back({address, bytes});
  std::vector<std::pair<long, long>> got = data_requests(site.sim());
  // A simulator that stayed also served the first night's request.
  if (got.size() > want.size()) got.erase(got.begin());
  EXPECT_EQ(got, want);
  const std::string sum = site.summary();
  EXPECT_EQ(contains(sum, " ERRORS, RESTART (KEPT DATA DIFFERS, RESTART FROM BYTE 0)\n"), c.restart) << sum;
  EXPECT_EQ(contains(second.err, "RP101A24.065: 23552 bytes, ERRORS, RESTART (the data kept before byte 24576 "
                                 "differs from the receiver's: starting again from byte 0)\n"),
            c.restart)
      << second.err;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ResumeAcrossNights,
    ::testing::Values(
        SecondNight{"Untouched", [](Site&, const std::string&) {}, 23552},
        // The receiver recorded on between the nights: its file being
        // recorded grew, so the memory it describes changed.
        SecondNight{"ReceiverStillRecording",
                    [](Site& site, const std::string&) {
                      site.replace_simulator(model_json(one_long_file(9000)), {});
                      ASSERT_TRUE(site.sim().ready()) << site.sim().err();
                    },
                    23552},
        // A byte of the last kept block changed on the disk.
        SecondNight{"KeptDataChanged",
                    [](Site&, const std::string& part) {
                      std::fstream f(part, std::ios::in | std::ios::out | std::ios::binary);
                      f.seekp(8170 + 24576 - 100);
                      f.put('\x5A');
                    },
                    23552, true},
        SecondNight{"PartWritableByTheGroup",
                    [](Site&, const std::string& part) { ASSERT_EQ(::chmod(part.c_str(), 0664), 0); }, 0},
        SecondNight{"PartWritableByOthers",
                    [](Site&, const std::string& part) { ASSERT_EQ(::chmod(part.c_str(), 0646), 0); }, 0},
        SecondNight{"PartOfAnotherUser",
                    [](Site&, const std::string& part) { ASSERT_EQ(::chown(part.c_str(), 65534, 65534), 0); }, 0,
                    false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rxtest::autorun
