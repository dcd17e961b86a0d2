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
#include "protocol/receiver.h"
#include "screens/transfer_window.h"
#include "support/console_state.h"
#include "transfer/download.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_sim.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::SimFile;
using rxtest::SimReceiver;

class SimDownload : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    options_ = rxtest::reset_run_state(out_.path() + "/");
    summary_set_time_source(xfer, [] { return LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}; });
  }
  void TearDown() override {
    unsetenv("RXLINK_RESUME");
  }

  // Starts the simulator, identifies the receiver and reads its table.
  std::unique_ptr<SimReceiver> start(const std::string& model, std::vector<std::string> args = {}) {
    auto sim = std::make_unique<SimReceiver>(model, std::move(args));
    EXPECT_TRUE(sim->ready()) << sim->err();
    sim->connect();
    EXPECT_TRUE(sim->identify(ui_, rcv));
    BoxNotices notices(ui_.attrs(kAttrFiles));
    EXPECT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
    build_file_list(xfer, options_.name_by_open_time);
    return sim;
  }

  // The downloaded file as it must be: header, then the simulator's data.
  std::string expected_file(SimReceiver& sim, int entry) {
    std::string dir = sim.dump_request(strprintf("BLK,%X,50", 10 + 40 * entry));
    EXPECT_EQ(dir.size(), 80u);
    dir[0] = 0, dir[1] = 0, dir[2] = 0x0F, dir[3] = char(0xAA);
    dir[24] = text_of(xfer.list.name[size_t(entry)])[5];
    std::string h(150, '\0');
    const auto& md = rcv.memory_descriptor;
    std::copy(md.begin(), md.end(), h.begin());
    h += std::string(19, '\0') + '\1' + dir + std::string(7920, '\0');
    return h + sim.dump_file(entry);
  }

  std::string path_of(int k) { return out_.file(std::string(text_of(xfer.list.name[size_t(k)]))); }
  std::string summary() { return rxtest::slurp_file(work_.file("rxlink.SUM")); }

  TransferState xfer;
  RunOptions options_;
  rxtest::TempDir out_, work_;
  rxtest::InDirectory in_{work_.path()};

 protected:
  rx::UiState ui_;
};

TEST_F(SimDownload, EveryBlockSizeAcrossTheBlockNumberWrap) {
  struct Case {
    int type, code, block;
  };
  for (const Case c : {Case{8, 1, 1024}, Case{8, 4, 4096}, Case{8, 8, 8192}, Case{3, 8, 1024}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " block " << c.block);
    rxtest::TempDir out;
    options_.download_dir = out.path() + "/";
    auto path_of = [&](int k) { return out.file(std::string(text_of(xfer.list.name[size_t(k)]))); };
    const uint32_t big = uint32_t((257 * c.block + 300) / 2);  // 258 frames
    auto sim = start(rxtest::model_json(c.type, c.code,
                                        {SimFile{.site = "P101", .words = 1000},
                                         SimFile{.site = "P102", .close = "2024-03-05 09:10:00", .words = big},
                                         SimFile{.site = "P103", .close = "2024-03-07 15:00:00", .words = 10, .active = true}}));
    EXPECT_EQ(transfer_block_bytes(rcv), c.block);
    ASSERT_EQ(xfer.list.count, 3);
    xfer.list.tag[0] = kTagSelected;
    xfer.list.tag[1] = kTagSelected;
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), 1);

    const std::string small = rxtest::slurp_file(path_of(0));
    EXPECT_EQ(small.size(), kFileHeaderSize + 2000);
    EXPECT_EQ(small.substr(170, 4), std::string("\0\0\x0F\xAA", 4));
    EXPECT_TRUE(small == expected_file(*sim, 0)) << "file 0 differs";
    const std::string large = rxtest::slurp_file(path_of(1));
    EXPECT_EQ(large.size(), kFileHeaderSize + size_t(big) * 2);
    EXPECT_TRUE(large == expected_file(*sim, 1)) << "file 1 differs";
    EXPECT_EQ(xfer.list.tag[0], kTagSelected);
    EXPECT_EQ(xfer.list.tag[1], kTagSelected);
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
    options_.download_dir = out.path() + "/";
    ::unlink(work_.file("rxlink.SUM").c_str());
    std::vector<std::string> args = {"--fault-transfer", "2"};
    if (std::string(c.what).find("random") != std::string::npos) args.clear();
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto sim = start(rxtest::model_json(8, 1, {SimFile{.site = "F001", .words = c.size_words},
                                              SimFile{.site = "F002", .words = 10, .active = true}}),
                     args);
    ASSERT_EQ(xfer.list.count, 2);
    xfer.list.tag[0] = kTagSelected;
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), c.run_result);
    EXPECT_EQ(status_words(summary()), c.words) << summary();
    const std::string got = rxtest::slurp_file(out.file(std::string(text_of(xfer.list.name[0]))));
    if (c.identical) {
      EXPECT_TRUE(got == expected_file(*sim, 0)) << "file differs, " << got.size() << " bytes";
      EXPECT_EQ(xfer.list.tag[0], kTagSelected);
    } else {
      EXPECT_LT(got.size(), kFileHeaderSize + size_t(c.size_words) * 2);
      EXPECT_EQ(xfer.list.tag[0], kTagNone);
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
  BoxNotices notices(ui_.attrs(kAttrFiles));
  TransferWindow view(ui_);
  // Nothing tagged.
  EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), 1);
  xfer.list.tag[0] = kTagSelected;
  xfer.list.tag[1] = kTagSelected;
  // An earlier copy of the second file, write protected.
  const std::vector<uint8_t> header = file_header(rcv, xfer, xfer.list.index[1]);
  const std::string keep = std::string(header.begin(), header.end()) + "keep";
  std::ofstream(path_of(1)) << keep;
  chmod(path_of(1).c_str(), 0444);
  EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("NO file to be downloaded!"), std::string::npos) << err;
  EXPECT_NE(err.find("is write protected."), std::string::npos) << err;
  EXPECT_EQ(sim->count_in_log("\"event\":\"transfer_start\""), 1);  // the file table only
  EXPECT_TRUE(rxtest::slurp_file(path_of(1)) == keep);
  EXPECT_EQ(summary(), "");
}

// Compares with a golden file; RXLINK_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(rxtest::source_dir()) + "/tests/golden/" + name;
  if (std::getenv("RXLINK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, rxtest::slurp_file(path)) << "golden file " << name;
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
  PhoneList phones;
  const PhoneEntry& site = *phone_entry_new(phones, "NORTH RIDGE", "555-0100", 9600, 'N', 8, 1, 'F', phones.end());
  // The third file fails at the fifth bad frame in a row (the limits
  // themselves are tested on their own).
  xfer.params.max_consecutive_errors = 4;
  auto sim = start(rxtest::model_json(8, 1,
                                      {SimFile{.site = "P101", .words = 400},
                                       SimFile{.site = "P102", .close = "2024-03-05 12:00:00", .words = 1500},
                                       SimFile{.site = "P103", .close = "2024-03-06 09:00:00", .words = 3000},
                                       SimFile{.site = "P104", .close = "2024-03-07 15:00:00", .words = 10, .active = true}}),
                   {"--eot-after", "1", "--corrupt-sum", "5:always"});
  set_modem_connected_entry(sim->com1(), &site);  for (int k = 0; k < 3; ++k) xfer.list.tag[size_t(k)] = kTagSelected;
  BoxNotices notices(ui_.attrs(kAttrFiles));
  TransferWindow view(ui_);
  EXPECT_EQ(download_tagged_files(rcv, xfer, options_, phones, sim->com1(), {notices, &view}), 0);
  set_modem_connected_entry(sim->com1(), nullptr);
  phones.clear();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(xfer.list.tag[size_t(k)], kTagNone) << k;
  EXPECT_TRUE(rxtest::slurp_file(path_of(0)) == expected_file(*sim, 0));
  EXPECT_TRUE(rxtest::slurp_file(path_of(1)) == expected_file(*sim, 1));
  expect_golden("summary_menu_download.txt", without_times(summary()));
}

// ---------------------------------------------------------------- resuming

// A block request the receiver served, and what it sent for it.
struct Served {
  long address = -1, bytes = -1, frames = -1;
  bool operator==(const Served&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Served& s) {
  return os << "{address " << s.address << ", bytes " << s.bytes << ", frames " << s.frames << "}";
}

// The file transfers of the simulator's log (every transfer after the
// first, which is the file table), once each has ended.
std::vector<Served> file_transfers(SimReceiver& sim, size_t count) {
  EXPECT_TRUE(rxtest::eventually([&] { return sim.events("transfer_end").size() >= count + 1; }, 10000))
      << sim.log();
  const auto starts = sim.events("transfer_start"), ends = sim.events("transfer_end");
  std::vector<Served> out;
  for (size_t i = 1; i < starts.size(); ++i) {
    Served s{rxtest::json_number(starts[i], "address"), rxtest::json_number(starts[i], "bytes")};
    if (i < ends.size()) s.frames = rxtest::json_number(ends[i], "frames");
    out.push_back(s);
  }
  return out;
}

// The word address of a directory entry's data, as the receiver's
// directory gives it (most significant byte first).
long entry_address(SimReceiver& sim, int entry) {
  const std::string dir = sim.dump_request(strprintf("BLK,%X,50", 10 + 40 * entry));
  if (dir.size() < 4) return -1;
  return long(uint8_t(dir[0])) << 24 | long(uint8_t(dir[1])) << 16 | long(uint8_t(dir[2])) << 8 | long(uint8_t(dir[3]));
}

// A transfer that the receiver cancels after block k on the first attempt
// only: the second attempt keeps the k blocks and asks for the rest from
// the last of them on, which must come back as kept (so the receiver
// sends k - 1 frames fewer than a restart would), with every block
// size and a file of more than 256 blocks, whose resumed request numbers
// its blocks from 1 and wraps past 255. With RXLINK_RESUME=0 the second
// attempt starts the file again.
TEST_F(SimDownload, ACanceledDownloadResumesFromItsLastBlock) {
  struct Case {
    int code, block;
    bool resume;
  };
  constexpr int kBlocks = 301, kCut = 20;
  for (const Case c : {Case{1, 1024, true}, Case{4, 4096, true}, Case{8, 8192, true}, Case{1, 1024, false}}) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << (c.resume ? "" : ", RXLINK_RESUME=0"));
    rxtest::TempDir out;
    options_.download_dir = out.path() + "/";
    auto path_of = [&](int k) { return out.file(std::string(text_of(xfer.list.name[size_t(k)]))); };
    ::unlink(work_.file("rxlink.SUM").c_str());
    if (c.resume) unsetenv("RXLINK_RESUME");
    else setenv("RXLINK_RESUME", "0", 1);
    const long bytes = long(kBlocks - 1) * c.block + 300;
    auto sim = start(rxtest::model_json(8, c.code, {SimFile{.site = "R001", .words = uint32_t(bytes / 2)},
                                                   SimFile{.site = "R002", .words = 10, .active = true}}),
                     {"--fault-transfer", "2", "--can-after", std::to_string(kCut)});
    ASSERT_EQ(transfer_block_bytes(rcv), c.block);
    std::vector<TransferWindowValues> drawn;
    xfer.list.tag[0] = kTagSelected;
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    view.set_observer([&](TransferWindowEvent e, const TransferWindowValues& v) {
      if (e == TransferWindowEvent::kDrawn) drawn.push_back(v);
    });
    EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), 1);
    const std::string err = testing::internal::GetCapturedStderr();

    const long address = entry_address(*sim, 0);
    const long kept = long(kCut) * c.block;
    const long from = kept - c.block;  // the last kept block is asked for again
    const std::vector<Served> want =
        c.resume ? std::vector<Served>{{address, bytes, kCut}, {address + from / 2, bytes - from, kBlocks - kCut + 1}}
                 : std::vector<Served>{{address, bytes, kCut}, {address, bytes, kBlocks}};
    EXPECT_EQ(file_transfers(*sim, 2), want);
    EXPECT_EQ(status_words(summary()), (std::vector<std::string>{"REMOTELY ABORTED", "COMPLETE"}));
    EXPECT_TRUE(rxtest::slurp_file(path_of(0)) == expected_file(*sim, 0)) << "file differs";
    EXPECT_FALSE(file_exists(path_of(0) + ".part"));
    const std::string name(text_of(xfer.list.name[0]));
    // The summary's lines and the headless lines give the file's bytes.
    EXPECT_NE(summary().find(name + " " + std::to_string(kept) + " "), std::string::npos) << summary();
    EXPECT_NE(summary().find(name + " " + std::to_string(bytes) + " "), std::string::npos) << summary();
    const std::string last = name + ": " + std::to_string(bytes) + " bytes, COMPLETE";
    EXPECT_NE(err.find(c.resume ? last + " (resumed from byte " + std::to_string(from) + ")\n" : last + "\n"),
              std::string::npos)
        << err;
    // The second attempt's window opens on the whole file, the kept bytes
    // counted.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].file_size, bytes);
    EXPECT_EQ(drawn[1].total_blocks, kBlocks);
    EXPECT_EQ(drawn[1].byte_count, c.resume ? from : 0);
    EXPECT_EQ(drawn[1].percent, c.resume ? strprintf("%ld%%", from * 100 / bytes) : "0%");
  }
}

// A NAME.part an earlier run left: resumed only when it is this
// download's own (a file of this user's that nobody else may write, the
// header a download of this very entry writes into its part, data shorter
// than the file), from its last whole block, which is asked for again and
// must come back as kept; anything in doubt is written from the start.
// What was kept and what came then make exactly the receiver's file, with
// the header this download writes. The file is entry 1, whose data does
// not start at word 4010, so its part's header differs from the file's.
TEST_F(SimDownload, APartIsResumedOnlyWhenItIsThisDownloadsOwn) {
  using Make = std::function<std::string(const std::string& header, const std::string& other, const std::string& data)>;
  struct Case {
    const char* what;
    int code;
    Make part;
    long from;  // where the download's request starts (0: the start)
    bool resume = true;
    bool link = false;        // the part is a link to the made file, elsewhere
    mode_t mode = 0644;       // the part's permissions
    bool foreign = false;     // the part belongs to another user (needs root)
    bool restart = false;     // the request from `from` is cancelled, a second one starts at 0
  };
  auto torn = [](const std::string& data, size_t whole, size_t tail) {
    std::string t = data.substr(whole, tail);
    for (char& ch : t) ch = char(ch ^ 0x5A);  // never the receiver's bytes
    return data.substr(0, whole) + t;
  };
  auto changed = [](const std::string& h, size_t at) {
    std::string x = h;
    x.replace(at, 1, 1, char(h.at(at) ^ 1));
    return x;
  };
  const std::vector<Case> cases = {
      {"this download's, a torn tail", 8,
       [&](auto& h, auto&, auto& d) { return h + torn(d, 3 * 8192, 100); }, 2 * 8192},
      {"this download's, whole blocks", 4, [](auto& h, auto&, auto& d) { return h + d.substr(0, 6 * 4096); },
       5 * 4096},
      // Its block size may have been another: kept in whole blocks of the
      // largest size, a whole number of blocks of every size.
      {"1 K blocks, a torn tail: kept in whole 8 K", 1,
       [&](auto& h, auto&, auto& d) { return h + torn(d, 20 * 1024, 300); }, 16384 - 1024},
      {"less than a whole block", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 8000); }, 0},
      {"no more than the block asked for again", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 8192); },
       0},
      {"another entry's part of the same name", 8, [](auto&, auto& o, auto& d) { return o + d.substr(0, 3 * 8192); },
       0},
      // A receiver that goes on recording changes its memory's figures
      // between two runs; the file is still the same.
      {"this entry, the memory's figures changed", 8,
       [&](auto& h, auto&, auto& d) { return changed(changed(h, 42), 54) + d.substr(0, 3 * 8192); }, 2 * 8192},
      {"this entry, another receiver model", 8,
       [&](auto& h, auto&, auto& d) { return changed(h, 0) + d.substr(0, 3 * 8192); }, 0},
      {"this entry with the finished file's start address", 8,
       [](auto& h, auto&, auto& d) {
         std::string x = h;
         x.replace(170, 4, std::string("\0\0\x0F\xAA", 4));
         return x + d.substr(0, 3 * 8192);
       },
       0},
      {"this entry, another session letter", 8,
       [](auto& h, auto&, auto& d) {
         std::string x = h;
         x[170 + 24] = 'Q';
         return x + d.substr(0, 3 * 8192);
       },
       0},
      {"the whole file, never renamed", 8, [](auto& h, auto&, auto& d) { return h + d; }, 0},
      {"longer than the file", 8, [](auto& h, auto&, auto& d) { return h + d + "more"; }, 0},
      {"the header cut short", 8, [](auto& h, auto&, auto&) { return h.substr(0, 5000); }, 0},
      {"RXLINK_RESUME=0", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 3 * 8192); }, 0, false},
      {"a link to this download's part elsewhere", 8,
       [](auto& h, auto&, auto& d) { return h + d.substr(0, 3 * 8192); }, 0, true, true},
      {"not readable", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 3 * 8192); }, 0, true, false, 0200},
      {"writable by the group", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 3 * 8192); }, 0, true,
       false, 0664},
      {"writable by others", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 3 * 8192); }, 0, true, false,
       0646},
      {"another user's", 8, [](auto& h, auto&, auto& d) { return h + d.substr(0, 3 * 8192); }, 0, true, false, 0644,
       true},
      // The kept data was changed after it was written: the block asked for
      // again shows it, and the file starts again from byte 0.
      {"its last kept block differs from the receiver's", 8,
       [&](auto& h, auto&, auto& d) { return h + changed(d.substr(0, 3 * 8192), 3 * 8192 - 100); }, 2 * 8192, true,
       false, 0644, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.mode & 0400) == 0 && geteuid() == 0) continue;  // root reads it anyway
    if (c.foreign && geteuid() != 0) continue;              // giving a file away needs root
    rxtest::TempDir out, elsewhere;
    options_.download_dir = out.path() + "/";
    auto path_of = [&](int k) { return out.file(std::string(text_of(xfer.list.name[size_t(k)]))); };
    ::unlink(work_.file("rxlink.SUM").c_str());
    if (c.resume) unsetenv("RXLINK_RESUME");
    else setenv("RXLINK_RESUME", "0", 1);
    const long bytes = 12 * 8192 + 500;
    auto sim = start(rxtest::model_json(8, c.code, {SimFile{.site = "R001", .words = uint32_t(bytes / 2)},
                                                   SimFile{.site = "R002", .words = uint32_t(bytes / 2)},
                                                   SimFile{.site = "R003", .words = 10, .active = true}}));
    const long address = entry_address(*sim, 1);
    ASSERT_NE(address, 4010);
    // The part's header: the file's, with the entry's own start address.
    std::string header = expected_file(*sim, 1).substr(0, kFileHeaderSize);
    header.replace(170, 4, sim->dump_request("BLK,32,50").substr(0, 4));
    const std::string other = expected_file(*sim, 0).substr(0, kFileHeaderSize);
    const std::string made = c.part(header, other, sim->dump_file(1));
    const std::string part = path_of(1) + ".part";
    if (c.link) {
      std::ofstream(elsewhere.file("part"), std::ios::binary) << made;
      ASSERT_EQ(::symlink(elsewhere.file("part").c_str(), part.c_str()), 0);
    } else {
      std::ofstream(part, std::ios::binary) << made;
      ASSERT_EQ(::chmod(part.c_str(), c.mode), 0);
      if (c.foreign) {
        ASSERT_EQ(::chown(part.c_str(), 65534, 65534), 0);
      }
    }
    xfer.list.tag[1] = kTagSelected;
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const long block = transfer_block_bytes(rcv);
    const Served rest{address + c.from / 2, bytes - c.from, (bytes - c.from + block - 1) / block};
    if (c.restart) {
      const std::vector<Served> served = file_transfers(*sim, 2);
      ASSERT_EQ(served.size(), 2u);
      EXPECT_EQ(served[0].address, rest.address);
      EXPECT_EQ(served[1], (Served{address, bytes, (bytes + block - 1) / block}));
      EXPECT_EQ(status_words(summary()),
                (std::vector<std::string>{"ERRORS, RESTART (KEPT DATA DIFFERS, RESTART FROM BYTE 0)", "COMPLETE"}));
      EXPECT_NE(err.find("differs from the receiver's: starting again from byte 0"), std::string::npos) << err;
    } else {
      EXPECT_EQ(file_transfers(*sim, 1), (std::vector<Served>{rest}));
      EXPECT_EQ(status_words(summary()), (std::vector<std::string>{"COMPLETE"}));
    }
    EXPECT_TRUE(rxtest::slurp_file(path_of(1)) == expected_file(*sim, 1)) << "file differs";
    EXPECT_FALSE(file_exists(part));
    if (c.link) {
      EXPECT_TRUE(rxtest::slurp_file(elsewhere.file("part")) == made) << "the link's file was written";
    }
  }
}

// With -s a failed file's part stays while attempts may still go on from
// it, and goes once the last has failed; without -s it stays, with what
// every attempt took.
TEST_F(SimDownload, WithSThePartOfAFailedFileGoesAfterItsLastAttempt) {
  for (const bool remove_failed : {true, false}) {
    SCOPED_TRACE(remove_failed ? "-s" : "without -s");
    rxtest::TempDir out;
    options_.download_dir = out.path() + "/";
    options_.delete_output_on_error = remove_failed;
    auto path_of = [&](int k) { return out.file(std::string(text_of(xfer.list.name[size_t(k)]))); };
    ::unlink(work_.file("rxlink.SUM").c_str());
    xfer.params.max_consecutive_errors = 2;
    // 8 K blocks, so the file table is one block and the faults hit the
    // file: CAN after its fifth block, then its (resumed) request's eighth
    // block is always corrupted. The resumed request starts at the fifth
    // block, the last kept, so 4 + 7 blocks are kept at the end.
    auto sim = start(rxtest::model_json(8, 8, {SimFile{.site = "R001", .words = 30 * 4096},
                                              SimFile{.site = "R002", .words = 10, .active = true}}),
                     {"--can-after", "5", "--corrupt-sum", "8:always"});
    xfer.list.tag[0] = kTagSelected;
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    EXPECT_EQ(download_tagged_files(rcv, xfer, options_, sim->phones(), sim->com1(), {notices, &view}), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status_words(summary()), (std::vector<std::string>{"REMOTELY ABORTED", "ABORTED BY ERROR"}));
    const std::vector<Served> served = file_transfers(*sim, 2);
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].address, entry_address(*sim, 0) + 4 * 8192 / 2) << "the second attempt did not resume";
    const std::string part = path_of(0) + ".part";
    EXPECT_EQ(file_exists(part), !remove_failed);
    if (!remove_failed) {
      const std::string expected = expected_file(*sim, 0);
      EXPECT_TRUE(rxtest::slurp_file(part) == expected.substr(0, kFileHeaderSize + 11 * 8192));
    }
    EXPECT_FALSE(file_exists(path_of(0)));
  }
}

}  // namespace
}  // namespace rx
