// The receiver files screen against rxlink-sim in the process, on the
// screen model: its pages and paging, tags, edited names, and what each
// command key does on the wire and on disk. Keys are queued before the
// screen runs; once they are used up the screen ends as Esc would. A key
// queued behind a download would be taken by the transfer (which looks at
// the keyboard), so the questions that follow a download (F6) are answered
// in the tmux tests of the real program, where keys come when typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/strformat.h"
#include "base/text.h"
#include "integration/auto_fixture.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "screens/files_screen.h"
#include "screens/receiver_menu.h"
#include "support/key_list.h"
#include "support/console_state.h"
#include "support/sim_receiver.h"
#include "transfer/file_list.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_sim.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using K = rxtest::KeyList;
using rxtest::operator+;
using rxtest::SimFile;

K text(const std::string& t) { return rxtest::typed(t); }
K repeat(int key, int n) { return K(size_t(n), key); }

std::string at(int r, int col, size_t n) { return screen().row_text(r).substr(size_t(col - 1), n); }

// n files of sites S000.., 100 + i words; the last one is being recorded.
std::vector<SimFile> files(int n) {
  std::vector<SimFile> v;
  for (int i = 0; i < n; ++i)
    v.push_back(SimFile{.site = strprintf("S%03d", i), .words = uint32_t(100 + i), .active = i == n - 1});
  return v;
}

class FilesScreen : public ::testing::Test {
 protected:
  Receiver rcv_;
  void SetUp() override {
    options_ = rxtest::reset_run_state(out_.path() + "/");
    console_force(ConsoleKind::kTerminal);
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 0;
    summary_set_time_source(xfer, [] { return LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}; });
  }
  void TearDown() override {
    flush_keys();
    console_force(ConsoleKind::kHeadless);
  }

  void start(const std::string& model, std::vector<std::string> args = {}) {
    sim_ = std::make_unique<rxtest::SimReceiver>(model, std::move(args));
    ASSERT_TRUE(sim_->ready()) << sim_->err();
    sim_->connect();
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    rcv_.type = int16_t(query_receiver_type(notices, sim_->com1()));
    ASSERT_GT(rcv_.type, 0);
  }
  // Prepares the screen, then runs it with the keys queued (a key waiting
  // while the file table is read would end the read). The screen's last
  // page stays on the screen model.
  void run(const K& keys) {
    ui_.receiver_screen = kScreenFiles;
    WindowPtr window;
    ASSERT_EQ(open_files_screen(ui_, rcv_, xfer, options_, sim_->com1(), window), 1);
    push_keys(keys);
    files_screen(ui_, rcv_, xfer, options_, sim_->phones(), sim_->com1(), std::move(window));
    flush_keys();
  }
  std::string listed_name(int k) { return std::string(text_of(xfer.list.name[size_t(k)])); }
  std::string summary() { return rxtest::slurp_file(work_.file("rxlink.SUM")); }
  std::vector<long> deleted_indexes() {
    std::vector<long> out;
    for (const std::string& l : sim_->events("deletion")) out.push_back(rxtest::json_number(l, "index"));
    return out;
  }
  // The files in the download directory but its lock file.
  std::vector<std::string> downloaded() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(out_.path()))
      if (e.path().filename() != ".rxlink.lock") out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  TransferState xfer;
  RunOptions options_;
  std::unique_ptr<rxtest::SimReceiver> sim_;
  rxtest::TempDir out_, work_;
  rxtest::InDirectory in_{work_.path()};

 protected:
  rx::UiState ui_;
};

TEST_F(FilesScreen, TwelveFilesPageForwardEightAndBackNine) {
  start(rxtest::model_json(8, 1, files(12)));
  // Each line: number, tag, name, then the display line of the list.
  auto expect_lines = [&](int first, int shown) {
    for (int i = 0; i < 10; ++i) {
      const int r = 8 + i, k = first + i;
      if (i >= shown) {
        EXPECT_EQ(at(r, 1, 80), std::string(80, ' ')) << r;
        continue;
      }
      EXPECT_EQ(at(r, 2, 2), strprintf("%2d", k + 1)) << r;
      EXPECT_EQ(at(r, 7, 1), " ") << r;
      EXPECT_EQ(at(r, 11, 12), listed_name(k)) << r;
      const std::string display(text_of(xfer.list.display[size_t(k)]));
      EXPECT_EQ(at(r, 27, display.size()), display) << r;
    }
  };
  run({key::kEsc});
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_EQ(at(2, 36, 14), "RECEIVER FILES");
  EXPECT_EQ(at(4, 35, 16), "Total Files:  12");
  EXPECT_EQ(at(6, 11, 11) + at(6, 26, 4) + at(6, 42, 5) + at(6, 60, 3) + at(6, 72, 4), "DESTINATIONDATASTARTENDSIZE");
  EXPECT_EQ(at(7, 6, 71), "TAG  FILE NAME      TYPE  SESS  DAY/TIME (GMT)  DAY/TIME (GMT)    WORDS");
  EXPECT_EQ(at(19, 34, 13) + at(19, 49, 1), "Free Memory: %");
  EXPECT_EQ(at(19, 1, 8), "        ");
  EXPECT_EQ(at(19, 72, 6), "<PgDn>");
  EXPECT_EQ(at(22, 5, 72), "<CR>-Toggle Tag   <F5>-Delete Tagged Files   <F10>-Download Tagged Files");
  EXPECT_EQ(at(23, 5, 71), "<F1>-Dnld Almanac <F6>-Dnld & Del Tagged Files <F8>- Dnld Fast Mem Menu");
  expect_lines(0, 10);
  EXPECT_EQ(listed_name(0), "RS000A24.065");
  EXPECT_EQ(at(17, 27, 51).find("-- ACTIVE --"), std::string::npos) << "file 10 is not the active one";

  run({key::kPgDn, key::kEsc});
  expect_lines(8, 4);
  EXPECT_EQ(at(19, 3, 6), "<PgUp>");
  EXPECT_EQ(at(19, 72, 6), "      ");
  EXPECT_NE(at(11, 27, 51).find("-- ACTIVE --"), std::string::npos);

  // A second PgDn has nothing more to show; PgUp goes back to the start.
  run({key::kPgDn, key::kPgDn, key::kPgUp, key::kEsc});
  expect_lines(0, 10);
}

TEST_F(FilesScreen, OneHundredFilesPageToTheEnd) {
  start(rxtest::model_json(8, 8, files(100)));
  run(repeat(key::kPgDn, 13) + K{key::kEsc});
  EXPECT_EQ(at(4, 48, 3), "100");
  EXPECT_EQ(at(8, 2, 2), "97");
  EXPECT_EQ(at(11, 2, 3), "100");
  EXPECT_EQ(at(11, 11, 12), listed_name(99));
  EXPECT_EQ(at(12, 1, 80), std::string(80, ' '));
}

TEST_F(FilesScreen, EnterTogglesATagAndWhatIsTypedThereIsUndone) {
  start(rxtest::model_json(8, 1, files(4)));
  // Enter tags file 1 and goes down; a letter on file 2's tag changes
  // nothing (and the full field moves on to its name); back on that tag,
  // Up, and Enter takes file 1's tag off; Enter tags file 2; Del and an
  // exit key on file 3's tag change nothing either.
  run(K{key::kEnter, 'x', key::kShiftTab, key::kUp, key::kEnter, key::kEnter, key::kDel, key::kEsc});
  const FileList& l = xfer.list;
  EXPECT_EQ(l.tag[0], kTagNone);
  EXPECT_EQ(l.tag[1], kTagSelected);
  EXPECT_EQ(l.tag[2], kTagNone);
  EXPECT_EQ(screen().cell(7, 9).ch, 0xFB);
  EXPECT_EQ(screen().cell(7, 8).ch, ' ');
  EXPECT_EQ(listed_name(1), "RS001A24.065");
}

TEST_F(FilesScreen, AnEditedNameKeepsOnlyWhatAFileNameMayHold) {
  start(rxtest::model_json(8, 1, files(3)));
  struct Case {
    std::string typed;
    std::string name;
    int leave_by;  // the key that leaves the field
  };
  const Case cases[] = {
      {"my file.1", "MY_FILE.1", key::kTab},
      {"a.b.c", "A_B.C", key::kTab},
      {"../../x", "____._X", key::kTab},
      {"/etc/passwd", "_ETC_PASSWD", key::kEsc},  // an exit key straight from the field
      {".hidden", "_HIDDEN", key::kEnter},
      {"", "RS000A24.065", key::kTab},     // nothing left: the name it had
      {"   ", "RS000A24.065", key::kTab},  // blanks only, the same
      {"rs001a24.065", "RS000A24.065", key::kTab},  // another file's name, the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    run(K{key::kTab, key::kCtrlT} + text(c.typed) + K{c.leave_by, key::kEsc});
    EXPECT_EQ(listed_name(0), c.name);
    EXPECT_EQ(at(8, 11, 12), (c.name + "            ").substr(0, 12));
  }
}

TEST_F(FilesScreen, F10DownloadsExactlyTheTaggedFilesUnderTheirNames) {
  start(rxtest::model_json(8, 1, files(4)));
  // Files 1 and 3; file 3 under a name of the operator's, which cannot
  // lead out of the download directory.
  run(K{key::kEnter, key::kDown, key::kEnter, key::kUp, key::kTab, key::kCtrlT} + text("../../OUT") +
      K{key::kF10});
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_EQ(downloaded(), (std::vector<std::string>{"RS000A24.065", "____._OUT"}));
  rxtest::autorun::expect_download(*sim_, out_.file("RS000A24.065"), 0);
  rxtest::autorun::expect_download(*sim_, out_.file("____._OUT"), 2);
  EXPECT_EQ(sim_->events("transfer_start").size(), 3u);  // the table and two files
  EXPECT_TRUE(deleted_indexes().empty());
  const std::string s = summary();
  EXPECT_NE(s.find("\n\n  MENU-DOWNLOAD SUMMARY: Thu Mar  7 16:05:09 2024\n   SITE: DIRECT CONNECT\n"), std::string::npos)
      << s;
  EXPECT_NE(s.find("1   RS000A24.065 200      1   A   065/07:00:00  065/08:29:45"), std::string::npos) << s;
  EXPECT_NE(s.find("2   ____._OUT 204      1   A   065/07:00:00  065/08:29:45"), std::string::npos) << s;
}

TEST_F(FilesScreen, F5DeletesTheTaggedFilesLastFirstAfterTheQuestion) {
  start(rxtest::model_json(8, 1, files(5)));
  // Files 2 and 4 tagged. N keeps them and the screen; Y deletes, last
  // first, each after the receiver's 'C', and leaves.
  run(K{key::kDown, key::kEnter, key::kDown, key::kEnter, key::kF5, 'n', key::kF5, 'y'});
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_EQ(deleted_indexes(), (std::vector<long>{3, 1}));
  EXPECT_EQ(sim_->events("deletion_done").size(), 2u);
  EXPECT_TRUE(downloaded().empty());
  EXPECT_EQ(summary(), "\n\n  MENU-DELETE SUMMARY: Thu Mar  7 16:05:09 2024\n"
                       "\n\n    Files deleted from remote system:\n       RS001A24.065\n       RS003A24.065\n" +
                           std::string(77, '-') + "\n\n");
}

TEST_F(FilesScreen, SelectionKeysDownloadTheTaggedFilesFirst) {
  start(rxtest::model_json(8, 1, files(3)));
  run(K{key::kEnter, key::alt('s')});
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus);
  EXPECT_EQ(downloaded(), (std::vector<std::string>{"RS000A24.065"}));
  // Nothing tagged: the download has nothing to do and says so.
  console_force(ConsoleKind::kHeadless);
  testing::internal::CaptureStderr();
  run(K{key::alt('e')});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("NO file to be downloaded!"), std::string::npos) << err;
  EXPECT_EQ(ui_.receiver_screen, kScreenParameters);
}

TEST_F(FilesScreen, F1SavesTheAlmanacAsReceived) {
  start(rxtest::model_json(8, 1, files(2), "\"almanac\": {\"time\": \"1999-03-07 17:04:00\", \"prns\": [6, 7, 9]}"));
  // Nothing queued behind F1: a key waiting during the read would end it.
  run(K{key::kF1});
  EXPECT_EQ(downloaded(), (std::vector<std::string>{"ALM99.066"}));
  EXPECT_TRUE(rxtest::slurp_file(out_.file("ALM99.066")) == sim_->dump_almanac());
}

TEST_F(FilesScreen, F8GoesToTheFastBufferScreen) {
  start(rxtest::model_json(8, 1, files(2)));
  run(K{key::kF8, key::kEsc});
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_EQ(sim_->count_in_log("\"screen\":10"), 1);
  EXPECT_EQ(at(2, 23, 33), "RECEIVER FAST BUFFER INFO DISPLAY");
}

}  // namespace
}  // namespace rx
