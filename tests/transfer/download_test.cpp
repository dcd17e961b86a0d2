// Target files and the downloaded file's header, without a receiver.
#include "transfer/download.h"
#include "protocol/receiver.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>

#include "block_peer.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/screen_records.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_state.h"
#include "transfer_sim.h"

namespace rx {
namespace {

class TargetFiles : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    flush_keys();
  }
  std::string make(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string p = dir_.file(name);
    std::ofstream(p) << content;
    chmod(p.c_str(), mode);
    return p;
  }
  rxtest::TempDir dir_;

 protected:
  rx::UiState ui_;
  TransferState xfer;
};

TEST(OutputPath, IsDirectoryAndName) {
  EXPECT_EQ(build_output_path("SITE1.096", ""), "SITE1.096");
  EXPECT_EQ(build_output_path("SITE1.096", "data/"), "data/SITE1.096");
}

TEST_F(TargetFiles, AccessStates) {
  EXPECT_EQ(file_access_state(dir_.file("none")), 0);
  EXPECT_EQ(file_access_state(make("rw", "x")), 1);
  EXPECT_EQ(file_access_state(make("ro", "x", 0444)), 2);
  EXPECT_EQ(file_access_state(dir_.path()), 2);
  // A link is replaced by a finished download, never followed: the state
  // of the link, whatever it points at.
  ASSERT_EQ(symlink("/dev/zero", dir_.file("link").c_str()), 0);
  EXPECT_EQ(file_access_state(dir_.file("link")), 1);
  ASSERT_EQ(symlink(dir_.file("nowhere").c_str(), dir_.file("dangling").c_str()), 0);
  EXPECT_EQ(file_access_state(dir_.file("dangling")), 1);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(file_access_state(dir_.file("fifo")), 2);
}

TEST_F(TargetFiles, Prepare) {
  struct Case {
    const char* what;
    std::function<std::string()> target;
    bool silent;
    int want;
    const char* content_after;  // nullptr: the file must not exist
    const char* message;
  };
  // Nothing is created or removed: the download goes to NAME.part and
  // replaces NAME only once it is complete.
  const Case cases[] = {
      {"new file", [&] { return dir_.file("new"); }, false, 1, nullptr, ""},
      {"existing, silent: kept until replaced", [&] { return make("old1", "data"); }, true, 1, "data", ""},
      {"existing, no one to answer: left alone", [&] { return make("old2", "data"); }, false, 0, "data",
       "exists. [O]verwrite it or [A]bort operation?"},
      {"write protected", [&] { return make("ro", "data", 0444); }, false, 0, "data", "is write protected."},
      {"write protected, silent", [&] { return make("ro2", "data", 0444); }, true, 0, "data", ""},
      {"directory missing", [&] { return dir_.file("no/such"); }, false, 0, nullptr, "ERROR: Unable to open file"},
  };
  for (const Case& c : cases) {
    const std::string path = c.target();
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    EXPECT_EQ(prepare_target_file(path, c.silent, notices), c.want) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message) EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    else EXPECT_EQ(err, "") << c.what;
    if (c.content_after) EXPECT_EQ(rxtest::slurp_file(path), c.content_after) << c.what;
    else EXPECT_FALSE(file_exists(path)) << c.what;
  }
}

TEST_F(TargetFiles, ADownloadFileIsCreatedNewAndNeverThroughALink) {
  rxtest::TempDir outside;
  std::ofstream(outside.file("victim")) << "precious";
  const std::string part = dir_.file("RP101A24.065.part");
  ASSERT_EQ(symlink(outside.file("victim").c_str(), part.c_str()), 0);
  File f = open_download_file(part);
  ASSERT_TRUE(f.is_open());
  EXPECT_TRUE(f.write(std::string("new")));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(rxtest::slurp_file(outside.file("victim")), "precious");
  EXPECT_EQ(rxtest::slurp_file(part), "new");
  // An earlier attempt's data is gone: every attempt starts empty.
  File again = open_download_file(part);
  again.close();
  EXPECT_EQ(rxtest::slurp_file(part), "");
}

TEST_F(TargetFiles, OpenFailureEndsTheProgramWithStatus1) {
  const std::string path = dir_.file("no/such/RP101A24.065");
  EXPECT_EXIT(open_download_file(path), testing::ExitedWithCode(1), "Fatal file error while attempting to open file");
}

TEST_F(TargetFiles, HeaderIsTheImageOfAMemoryHoldingOneFile) {
  rcv.reset();
  auto& md = rcv.memory_descriptor;
  for (size_t i = 0; i < md.size(); ++i) md[i] = uint8_t(i + 1);
  // Entry 2 as the receiver sent it, then in host order as after a read.
  std::array<uint8_t, 80> wire{};
  for (size_t i = 0; i < wire.size(); ++i) wire[i] = uint8_t(0xA0 + i);
  const uint8_t start[4] = {0x00, 0x01, 0x23, 0x45};
  std::copy(start, start + 4, wire.begin());
  xfer.table = FileTable{};
  xfer.table.count = 3;
  std::copy(wire.begin(), wire.end(), xfer.table.entry(2).bytes().begin());
  convert_file_entry(xfer.table.entry(2).bytes());
  EXPECT_EQ(xfer.table.entry(2).start_address(), 0x00012345u);
  xfer.table.entry(2).set_session('Q');

  File f;
  ASSERT_TRUE(f.open(dir_.file("h"), File::Mode::kWrite));
  ASSERT_TRUE(write_file_header(rcv, xfer, f, 2));
  f.close();
  const std::string h = rxtest::slurp_file(dir_.file("h"));
  ASSERT_EQ(h.size(), kFileHeaderSize);
  for (size_t i = 0; i < 150; ++i) EXPECT_EQ(uint8_t(h[i]), uint8_t(i + 1)) << i;
  EXPECT_EQ(h.substr(150, 19), std::string(19, '\0'));
  EXPECT_EQ(h[169], 1);
  std::string want(wire.begin(), wire.end());
  want.replace(0, 4, std::string("\0\0\x0F\xAA", 4));
  want[24] = 'Q';
  EXPECT_TRUE(h.substr(170, 80) == want);
  EXPECT_EQ(h.substr(250), std::string(7920, '\0'));
  // The table itself is unchanged.
  EXPECT_EQ(xfer.table.entry(2).start_address(), 0x00012345u);
}

// A file table of three closed files (sizes 100, 200 and 300 words; the
// entry being recorded after them is empty, so not listed) and the list
// built from it.
class LocalCopies : public TargetFiles {
 protected:
  void SetUp() override {
    TargetFiles::SetUp();
    rcv.reset();
    xfer.table = FileTable{};
    xfer.table.count = 4;
    xfer.table.last_index = 3;
    for (int i = 0; i < 3; ++i) {
      std::array<uint8_t, 80> e{};
      const uint32_t words = uint32_t(100 * (i + 1));
      e[4] = uint8_t(words >> 24), e[5] = uint8_t(words >> 16), e[6] = uint8_t(words >> 8), e[7] = uint8_t(words);
      std::copy_n("SITE", 4, e.begin() + 8);
      e[12] = 1;
      e[14] = 0x09, e[15] = 0x0C;  // week 2316
      e[16] = 0, e[17] = 0x01, e[18] = 0x51, e[19] = uint8_t(0x80 + i);  // 86400 + i seconds: day 2 of the week
      e[24] = 'A';
      e[58] = 0x09, e[59] = 0x0C;
      e[60] = 0, e[61] = 0x01, e[62] = 0x60, e[63] = uint8_t(0x20 + i);
      e[74] = uint8_t(i);  // the file's serial: entries differ in more than their size
      std::copy(e.begin(), e.end(), xfer.table.entry(i).bytes().begin());
      convert_file_entry(xfer.table.entry(i).bytes());
    }
    build_file_list(xfer, false);
    ASSERT_EQ(xfer.list.count, 3);
  }
  std::string name(int k) const { return std::string(text_of(xfer.list.name[size_t(k)])); }
  // A download of entry `entry` as rxlink writes it, cut to `data` bytes.
  std::string copy_of(int entry, int64_t data = -1) {
    const std::vector<uint8_t> h = file_header(rcv, xfer, entry);
    const int64_t whole = int64_t(xfer.table.entry(entry).size_words()) * 2;
    return std::string(h.begin(), h.end()) + std::string(size_t(data < 0 ? whole : data), 'd');
  }
};

TEST_F(LocalCopies, StateOfWhatIsAtTheName) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    LocalCopy want;
  };
  const Case cases[] = {
      {"nothing", [](auto&) {}, LocalCopy::kMissing},
      {"its complete copy", [&](auto& p) { std::ofstream(p) << copy_of(0); }, LocalCopy::kComplete},
      {"its copy, cut short", [&](auto& p) { std::ofstream(p) << copy_of(0, 10); }, LocalCopy::kSameEntry},
      {"its copy, too long", [&](auto& p) { std::ofstream(p) << copy_of(0) << "x"; }, LocalCopy::kSameEntry},
      {"another entry's copy", [&](auto& p) { std::ofstream(p) << copy_of(1); }, LocalCopy::kOther},
      {"a foreign file", [](auto& p) { std::ofstream(p) << std::string(9000, 'f'); }, LocalCopy::kOther},
      {"a short file", [](auto& p) { std::ofstream(p) << "x"; }, LocalCopy::kOther},
      {"a link to its complete copy",
       [&](auto& p) {
         std::ofstream(p + ".real") << copy_of(0);
         ASSERT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
       },
       LocalCopy::kOther},
      {"a FIFO", [](auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, LocalCopy::kOther},
  };
  for (const Case& c : cases) {
    rxtest::TempDir d;
    const std::string path = d.file("RSITEA24.148");
    c.make(path);
    EXPECT_EQ(local_copy_state(xfer, path, 0), c.want) << c.what;
  }
  // Another receiver memory (the descriptor) and another session letter
  // still make the same entry's copy.
  std::string copy = copy_of(0);
  copy[20] = 'X';
  copy[194] = 'C';
  std::ofstream(dir_.file("c")) << copy;
  EXPECT_EQ(local_copy_state(xfer, dir_.file("c"), 0), LocalCopy::kComplete);
}

TEST_F(LocalCopies, ANameHeldByAnotherDownloadIsLeftToIt) {
  const std::string dir = dir_.path() + "/";
  // The three files share a day: A, B and C.
  EXPECT_EQ(name(0), "RSITEA24.148");
  EXPECT_EQ(name(1), "RSITEB24.148");
  EXPECT_EQ(name(2), "RSITEC24.148");
  // A: the download of a receiver file deleted since (another entry); B:
  // entry 1's own copy; C: free.
  std::ofstream(dir + "RSITEA24.148") << copy_of(2);
  std::ofstream(dir + "RSITEB24.148") << copy_of(1, 5);
  EXPECT_TRUE(settle_local_names(xfer, dir));
  // Entry 0 passes B (another listed file's name) and C (the same) for D.
  EXPECT_EQ(name(0), "RSITED24.148");
  EXPECT_EQ(xfer.table.entry(0).session(), 'D');
  EXPECT_EQ(file_header(rcv, xfer, 0)[194], 'D');
  EXPECT_EQ(name(1), "RSITEB24.148");
  EXPECT_EQ(name(2), "RSITEC24.148");
  // The next run finds entry 0 under D again.
  std::ofstream(dir + "RSITED24.148") << copy_of(0);
  build_file_list(xfer, false);
  settle_local_names(xfer, dir);
  EXPECT_EQ(name(0), "RSITED24.148");
}

TEST_F(LocalCopies, EvidenceThatAFileIsOnThePcWhole) {
  const std::string dir = dir_.path() + "/";
  FileList& list = xfer.list;
  CompleteDownloads none;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(download_evidence(xfer, k, dir, none), Evidence::kNone) << k;
  list.downloaded[0] = true;
  EXPECT_EQ(download_evidence(xfer, 0, dir, none), Evidence::kThisRun);
  std::ofstream(dir + name(1)) << copy_of(1);
  EXPECT_EQ(download_evidence(xfer, 1, dir, none), Evidence::kLocalCopy);
  std::ofstream(dir + name(2)) << copy_of(2, 599);  // one byte short
  EXPECT_EQ(download_evidence(xfer, 2, dir, none), Evidence::kNone);
  // Moved away by the post-processing, but the summary has it: same name,
  // size, start and end.
  CompleteDownloads summary;
  const std::string start = listed_start_text(list, 2), end = listed_end_text(list, 2);
  EXPECT_EQ(start, "148/00:00:02");
  summary.add_line("7   " + name(2) + " 600      1   A   " + start + "  " + end + "   00:00:03 COMPLETE");
  EXPECT_EQ(summary.size(), 1u);
  // Not while the short copy is there: the summary speaks only for a copy
  // that went away.
  EXPECT_EQ(download_evidence(xfer, 2, dir, summary), Evidence::kNone);
  ASSERT_EQ(::unlink((dir + name(2)).c_str()), 0);
  EXPECT_EQ(download_evidence(xfer, 2, dir, summary), Evidence::kSummary);
  for (const std::string& other :
       {"7   " + name(2) + " 598      1   A   " + start + "  " + end + "   00:00:03 COMPLETE",
        "7   " + name(2) + " 600      1   A   " + start + "  " + end + "   00:00:03 ERRORS, RESTART",
        "7   " + name(2) + " 600      1   A   " + start + "  148/09:00:00   00:00:03 COMPLETE",
        "7   RSITEC24.149 600      1   A   " + start + "  " + end + "   00:00:03 COMPLETE"}) {
    CompleteDownloads s;
    s.add_line(other);
    EXPECT_EQ(download_evidence(xfer, 2, dir, s), Evidence::kNone) << other;
  }
}

TEST_F(LocalCopies, FilesWithoutEvidenceAreKeptAndNamed) {
  const std::string dir = dir_.path() + "/";
  rxtest::TempDir work;
  rxtest::InDirectory in(work.path());
  FileList& list = xfer.list;
  for (int k = 0; k < 3; ++k) list.tag[size_t(k)] = kTagSelected;
  list.downloaded[0] = true;
  std::ofstream(work.file("rxlink.SUM")) << "\n\n  AUTO-DOWNLOAD SUMMARY: Thu Mar  7 16:05:09 2024\n"
                                         << "1   " << name(1) << " 400      1   A   " << listed_start_text(list, 1)
                                         << "  " << listed_end_text(list, 1) << "   00:00:03 COMPLETE\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(keep_unproven_files(xfer, dir), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not known to be downloaded completely: " + name(2)), std::string::npos) << err;
  EXPECT_EQ(list.tag[0], kTagSelected);
  EXPECT_EQ(list.tag[1], kTagSelected);
  EXPECT_EQ(list.tag[2], kTagNone);
}

}  // namespace
}  // namespace rx
