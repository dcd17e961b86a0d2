// Downloads against rxlink-sim on a pseudo-terminal: the whole path from
// the file table to the file on disk, byte for byte, with every block size
// and with the faults the simulator can inject.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/strformat.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "support/program_state.h"
#include "transfer/download.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_sim.h"

namespace rx {
namespace {

using rxtest::SimFile;
using rxtest::SimReceiver;

class SimDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    rxtest::reset_run_state(out_.path() + "/");
    summary_set_time_source([] { return LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}; });
  }
  void TearDown() override { summary_set_time_source({}); }

  // Starts the simulator, identifies the receiver and reads its table.
  std::unique_ptr<SimReceiver> start(const std::string& model, std::vector<std::string> args = {}) {
    auto sim = std::make_unique<SimReceiver>(model, std::move(args));
    EXPECT_TRUE(sim->ready()) << sim->err();
    sim->connect();
    EXPECT_TRUE(sim->identify());
    EXPECT_EQ(read_file_table(0), kResultComplete);
    build_file_list(file_list());
    return sim;
  }

  // The downloaded file as it must be: header, then the simulator's data.
  std::string expected_file(SimReceiver& sim, int entry) {
    std::string dir = sim.dump_request(strprintf("BLK,%X,50", 10 + 40 * entry));
    EXPECT_EQ(dir.size(), 80u);
    dir[0] = 0, dir[1] = 0, dir[2] = 0x0F, dir[3] = char(0xAA);
    dir[24] = text_of(file_list().name[size_t(entry)])[5];
    std::string h(150, '\0');
    const auto& md = memory_descriptor();
    std::copy(md.begin(), md.end(), h.begin());
    h += std::string(19, '\0') + '\1' + dir + std::string(7920, '\0');
    return h + sim.dump_file(entry);
  }

  std::string path_of(int k) { return out_.file(std::string(text_of(file_list().name[size_t(k)]))); }
  std::string summary() { return rxtest::slurp(work_.file("rxlink.SUM")); }

  rxtest::TempDir out_, work_;
  rxtest::InDirectory in_{work_.path()};
};

TEST_F(SimDownload, EveryBlockSizeAcrossTheBlockNumberWrap) {
  struct Case {
    int type, code, block;
  };
  for (const Case c : {Case{8, 1, 1024}, Case{8, 4, 4096}, Case{8, 8, 8192}, Case{3, 8, 1024}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " block " << c.block);
    rxtest::TempDir out;
    rxtest::edit_run_options([&](rx::RunOptions& o) { o.download_dir = out.path() + "/"; });
    auto path_of = [&](int k) { return out.file(std::string(text_of(file_list().name[size_t(k)]))); };
    const uint32_t big = uint32_t((257 * c.block + 300) / 2);  // 258 frames
    auto sim = start(rxtest::model_json(c.type, c.code,
                                        {SimFile{.site = "P101", .words = 1000},
                                         SimFile{.site = "P102", .close = "2024-03-05 09:10:00", .words = big},
                                         SimFile{.site = "P103", .close = "2024-03-07 15:00:00", .words = 10, .active = true}}));
    EXPECT_EQ(transfer_block_bytes(), c.block);
    ASSERT_EQ(file_list().count, 3);
    file_list().tag[0] = kTagSelected;
    file_list().tag[1] = kTagSelected;
    EXPECT_EQ(download_tagged_files(0, nullptr), 1);

    const std::string small = rxtest::slurp(path_of(0));
    EXPECT_EQ(small.size(), kFileHeaderSize + 2000);
    EXPECT_EQ(small.substr(170, 4), std::string("\0\0\x0F\xAA", 4));
    EXPECT_TRUE(small == expected_file(*sim, 0)) << "file 0 differs";
    const std::string large = rxtest::slurp(path_of(1));
    EXPECT_EQ(large.size(), kFileHeaderSize + size_t(big) * 2);
    EXPECT_TRUE(large == expected_file(*sim, 1)) << "file 1 differs";
    EXPECT_EQ(file_list().tag[0], kTagSelected);
    EXPECT_EQ(file_list().tag[1], kTagSelected);
    EXPECT_NE(summary().find("COMPLETE"), std::string::npos);
    ::unlink(work_.file("rxlink.SUM").c_str());
  }
}

// The status words of the summary lines, in order.
std::vector<std::string> status_words(const std::string& summary) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = summary.find('\n', at)) != std::string::npos) {
    ++at;
    const size_t end = summary.find('\n', at);
    const std::string line = summary.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Download lines: number, name, bytes, the listed fields, time, word.
    if (line.size() > 72 && line[0] >= '1' && line[0] <= '9') words.push_back(line.substr(72));
  }
  return words;
}

// Every fault of the simulator on one file: the file ends byte-identical
// after the retries the fault calls for, or the run ends with the right
// outcome and nothing is reported complete that is not.
TEST_F(SimDownload, FaultMatrix) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> words;  // summary status words, one per attempt
    bool identical;                  // the file on disk is the whole file
    int run_result;                  // download_tagged_files
    uint32_t size_words = 25000;
  };
  const std::vector<Case> cases = {
      {"corrupted sum", {"--corrupt-sum", "3"}, {"COMPLETE"}, true, 1},
      {"wrong complement", {"--bad-complement", "3"}, {"COMPLETE"}, true, 1},
      {"skipped block", {"--skip-block", "3"}, {"COMPLETE"}, true, 1},
      {"lost-ACK duplicate", {"--dup-block", "3"}, {"COMPLETE"}, true, 1},
      {"short frame", {"--short-frame", "3"}, {"COMPLETE"}, true, 1},
      {"noise", {"--noise", "3"}, {"COMPLETE"}, true, 1},
      {"random corruption of 1 % of the frames", {"--corrupt-rate", "0.00001", "--seed", "5"}, {"COMPLETE"}, true, 1,
       150000},
      {"CAN", {"--can-after", "3"}, {"REMOTELY ABORTED", "COMPLETE"}, true, 1},
      {"silence for the first start NAKs", {"--silent-naks", "6"}, {"COMPLETE"}, true, 1},
      {"EOT too early", {"--eot-after", "3"}, {"ERRORS, RESTART", "COMPLETE"}, true, 1},
      {"hang-up mid-transfer", {"--hangup-after", "3"}, {"ABORTED BY ERROR"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rxtest::TempDir out;
    rxtest::edit_run_options([&](rx::RunOptions& o) { o.download_dir = out.path() + "/"; });
    ::unlink(work_.file("rxlink.SUM").c_str());
    std::vector<std::string> args = {"--fault-transfer", "2"};
    if (std::string(c.what).find("random") != std::string::npos) args.clear();
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto sim = start(rxtest::model_json(8, 1, {SimFile{.site = "F001", .words = c.size_words},
                                              SimFile{.site = "F002", .words = 10, .active = true}}),
                     args);
    ASSERT_EQ(file_list().count, 2);
    file_list().tag[0] = kTagSelected;
    EXPECT_EQ(download_tagged_files(0, nullptr), c.run_result);
    EXPECT_EQ(status_words(summary()), c.words) << summary();
    const std::string got = rxtest::slurp(out.file(std::string(text_of(file_list().name[0]))));
    if (c.identical) {
      EXPECT_TRUE(got == expected_file(*sim, 0)) << "file differs, " << got.size() << " bytes";
      EXPECT_EQ(file_list().tag[0], kTagSelected);
    } else {
      EXPECT_LT(got.size(), kFileHeaderSize + size_t(c.size_words) * 2);
      EXPECT_EQ(file_list().tag[0], kTagNone);
    }
    if (c.args[0] != "--silent-naks" && c.args[0] != "--hangup-after") {
      EXPECT_GE(sim->count_in_log("\"event\":\"fault\"") + sim->count_in_log("\"event\":\"corrupted\""), 1) << "no fault fired";
    }
  }
}

TEST_F(SimDownload, ARefusedTargetAbandonsTheRunBeforeAnyTransfer) {
  auto sim = start(rxtest::model_json(8, 8, {SimFile{.site = "P101"}, SimFile{.site = "P102"},
                                            SimFile{.site = "P103", .active = true}}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(download_tagged_files(0, nullptr), 1);  // nothing tagged
  file_list().tag[0] = kTagSelected;
  file_list().tag[1] = kTagSelected;
  // An earlier copy of the second file, write protected.
  const std::vector<uint8_t> header = file_header(file_list().index[1]);
  const std::string keep = std::string(header.begin(), header.end()) + "keep";
  std::ofstream(path_of(1)) << keep;
  chmod(path_of(1).c_str(), 0444);
  EXPECT_EQ(download_tagged_files(0, nullptr), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("NO file to be downloaded!"), std::string::npos) << err;
  EXPECT_NE(err.find("is write protected."), std::string::npos) << err;
  EXPECT_EQ(sim->count_in_log("\"event\":\"transfer_start\""), 1);  // the file table only
  EXPECT_TRUE(rxtest::slurp(path_of(1)) == keep);
  EXPECT_EQ(summary(), "");
}

// Compares with a golden file; RXLINK_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(rxtest::source_dir()) + "/tests/golden/" + name;
  if (std::getenv("RXLINK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, rxtest::slurp(path)) << "golden file " << name;
}

// The download times of the summary lines depend on the machine: they are
// compared as 00:00:00.
std::string without_times(std::string summary) {
  size_t at = 0;
  while ((at = summary.find('\n', at)) != std::string::npos) {
    ++at;
    if (at + 71 < summary.size() && summary[at] >= '1' && summary[at] <= '9' && summary[at + 65] == ':')
      summary.replace(at + 63, 8, "00:00:00");
  }
  return summary;
}

// A menu download of three tagged files: the first arrives, the second
// needs a second attempt (its first ends too early), the third fails
// (every sending of its fifth block is corrupted) and ends the run.
TEST_F(SimDownload, MenuDownloadSummary) {
  PhoneList& phones = phone_list();
  phones.clear();
  const PhoneEntry& site = *phone_entry_new(phones, "NORTH RIDGE", "555-0100", 9600, 'N', 8, 1, 'F', phones.end());
  set_modem_connected_entry(&site);
  // The third file fails at the fifth bad frame in a row (the limits
  // themselves are tested on their own).
  transfer_params().max_consecutive_errors = 4;
  auto sim = start(rxtest::model_json(8, 1,
                                      {SimFile{.site = "P101", .words = 400},
                                       SimFile{.site = "P102", .close = "2024-03-05 12:00:00", .words = 1500},
                                       SimFile{.site = "P103", .close = "2024-03-06 09:00:00", .words = 3000},
                                       SimFile{.site = "P104", .close = "2024-03-07 15:00:00", .words = 10, .active = true}}),
                   {"--eot-after", "1", "--corrupt-sum", "5:always"});
  for (int k = 0; k < 3; ++k) file_list().tag[size_t(k)] = kTagSelected;
  EXPECT_EQ(download_tagged_files(0, nullptr), 0);
  set_modem_connected_entry(nullptr);
  phones.clear();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(file_list().tag[size_t(k)], kTagNone) << k;
  EXPECT_TRUE(rxtest::slurp(path_of(0)) == expected_file(*sim, 0));
  EXPECT_TRUE(rxtest::slurp(path_of(1)) == expected_file(*sim, 1));
  expect_golden("summary_menu_download.txt", without_times(summary()));
}

}  // namespace
}  // namespace rx
