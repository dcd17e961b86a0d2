// The file table, deletion and the almanac against rxlink-sim.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/strformat.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/bytes.h"
#include "protocol/receiver.h"
#include "serial/uart.h"
#include "transfer/almanac.h"
#include "transfer/deletion.h"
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

// Drives the file table read, the deletions and the almanac download against a simulated receiver
// in its own process, and checks the results against the simulator's dumps and event log. A test
// turns files() into a JSON model, and start() launches it, connects COM1 and fills rcv and ui_ by
// identifying the receiver. From there read_file_table() fills xfer.table, build_file_list()
// derives xfer.list from it, and the deletion functions act on the tags set in that list, so the
// steps have to run in that order. The last test needs no receiver and feeds hand-made records to
// the file naming.
std::vector<SimFile> files(int n) {
  std::vector<SimFile> v;
  for (int i = 0; i < n; ++i) {
    SimFile f;
    f.site = strprintf("S%03d", i);
    // Sizes run 100, 101, 102 and so on, so an entry read from the wrong slot shows up as a wrong
    // size.
    f.words = uint32_t(100 + i);
    // The last file is the one still being recorded: files(10) makes index 9 active, files(1)
    // makes its single file active.
    f.active = i == n - 1;
    v.push_back(f);
  }
  return v;
}

// GoogleTest builds a new fixture object for each test, so rcv, xfer and ui_ start fresh. The
// console kind, the key queue and the stop signal are reached through free functions and outlive a
// test, which is why they are set or cleared explicitly.
class ReceiverFiles : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    options_ = rxtest::reset_run_state(out_.path() + "/");
    // The fixed clock makes the summary header predictable: Thu Mar 7 16:05:09 2024. The last two
    // fields are the zero-based day of the year (66 is day 067) and the weekday counted from
    // Sunday.
    summary_set_time_source(xfer, [] { return LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}; });
  }
  void TearDown() override {
    // A key that a test pushed but nothing read would otherwise be taken as input by the next
    // test.
    flush_keys();
  }
  std::unique_ptr<SimReceiver> start(const std::string& model, std::vector<std::string> args = {}) {
    auto sim = std::make_unique<SimReceiver>(model, std::move(args));
    // The ASSERT macros need a void function, so a failed start is recorded here and the test
    // still goes on with the returned object.
    EXPECT_TRUE(sim->ready()) << sim->err();
    sim->connect();
    EXPECT_TRUE(sim->identify(ui_, rcv));
    return sim;
  }

  TransferState xfer;
  RunOptions options_;
  // out_ takes the downloads and work_ the summary file rxlink.SUM, so the almanac tests can
  // demand that out_ holds exactly one file.
  rxtest::TempDir out_, work_;
  // Initialised from work_.path(), so it must stay declared after work_. Members are destroyed in
  // reverse order, so in_ also goes before the directory it names.
  rxtest::InDirectory in_{work_.path()};

 protected:
  rx::UiState ui_;
};

TEST_F(ReceiverFiles, FileTableRequestAndEntries) {
  struct Case {
    const char* what;
    int files;
    std::string extra;
    const char* request;
    int count;
  };
  // The last field of the request is the table length in hex, 80 bytes a file: 1 file gives 80 =
  // 50, 100 files give 8000 = 1F40. In the third case the length still follows the 100 files
  // found, not the reported last index of 150.
  const Case cases[] = {
      {"a single (active) file", 1, "", "\"text\":\"PKVTQ,BLK,A,50\"", 1},
      {"a hundred files", 100, "", "\"text\":\"PKVTQ,BLK,A,1F40\"", 100},
      {"screen 8 reports more than the directory holds", 100, "\"last_index\": 150", "\"text\":\"PKVTQ,BLK,A,1F40\"", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sim = start(rxtest::model_json(8, 8, files(c.files), c.extra));
    BoxNotices notices(ui_.attrs(kAttrFiles));
    EXPECT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
    EXPECT_EQ(xfer.table.count, c.count);
    EXPECT_EQ(sim->count_in_log(c.request), 2);  // the request goes out twice
    // The same byte range is asked of the simulator itself, which gives a reference that does not
    // pass through the table code under test.
    const std::string dir = sim->dump_request(strprintf("BLK,A,%X", c.count * 80));
    // Fatal on purpose: the loop below forms spans at i * 80 and would read past the end of a
    // short dump.
    ASSERT_EQ(dir.size(), size_t(c.count) * 80);
    for (int i = 0; i < c.count; ++i) {
      const RcvFileEntry e = xfer.table.entry(i);
      // The dump is in the receiver's big-endian order, hence be16 and be32 here, while the
      // entry's accessors return values already converted.
      const auto raw = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(dir.data()) + i * 80, 80);
      EXPECT_EQ(e.start_address(), be32(raw, 0)) << i;
      EXPECT_EQ(e.size_words(), be32(raw, 4)) << i;
      // Checked against the model as well, so a dump and a table that agree on a wrong size still
      // fail.
      EXPECT_EQ(e.size_words(), uint32_t(100 + i)) << i;
      EXPECT_EQ(std::string(e.site().data(), 4), strprintf("S%03d", i)) << i;
      EXPECT_EQ(e.close_week(), be16(raw, 58)) << i;
      EXPECT_EQ(e.close_seconds(), be32(raw, 60)) << i;
      // Converting back gives the receiver's bytes.
      std::array<uint8_t, 80> copy{};
      std::copy(e.bytes().begin(), e.bytes().end(), copy.begin());
      // The conversion is its own inverse: applied a second time, to a copy so that the table
      // stays as it is, it must restore all 80 raw bytes.
      convert_file_entry(copy);
      EXPECT_TRUE(std::equal(copy.begin(), copy.end(), raw.begin())) << i;
    }
  }
}

TEST_F(ReceiverFiles, FailedReadLeavesNoTable) {
  auto sim = start(rxtest::model_json(8, 1, files(3)), {"--corrupt-sum", "1:always", "--fault-transfer", "1"});
  BoxNotices notices(ui_.attrs(kAttrFiles));
  // 6 bad frames in a row, the memory limit.
  EXPECT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultTooMany);
  // A read that fails leaves a count of 0 and no partial entries, so the list built from it below
  // is empty too.
  EXPECT_EQ(xfer.table.count, 0);
  EXPECT_EQ(build_file_list(xfer, options_.name_by_open_time), 0);
}

TEST_F(ReceiverFiles, ChattyReceiverOrAKeyGivesUpTheRead) {
  for (bool key : {false, true}) {
    // Built directly instead of through start(), which would also connect at the default speed and
    // expect the identification to succeed.
    SimReceiver sim(rxtest::model_json(8, 8, files(2)), {"--chatty", "0", "--baud", "19200"});
    ASSERT_TRUE(sim.ready());
    // The port at 1200 baud waits 40 ms for a pause while the receiver
    // talks at 19200: a busy machine that delays the talk for a few
    // milliseconds must not look like a quiet line.
    sim.connect(1200);
    // No identification has filled the screens here, so this one value is put in by hand.
    store<int16_t>(rcv.screens.receiver_info, 0, 1);
    // Without this wait the read could begin before the first byte arrives and find a quiet line.
    ASSERT_TRUE(com_wait_rx(sim.com1(), now_ms() + 3000));  // the talk has begun
    if (key) push_key('x');
    testing::internal::CaptureStderr();
    const int64_t t0 = now_ms();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    EXPECT_EQ(read_file_table(rcv, xfer.table, notices, sim.com1(), 400), 0) << key;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Receiving garbage from receiver!"), std::string::npos) << err;
    // The read is given 400 ms. Ending in under 300 ms with a key waiting shows that the key ended
    // it and not the time limit.
    EXPECT_LT(now_ms() - t0, key ? 300 : 1500) << key;
    // The key that stopped the read must have been taken from the queue, or the next prompt would
    // receive it.
    EXPECT_FALSE(key_waiting());
  }
}

TEST_F(ReceiverFiles, DeletesTaggedFilesLastFirstAndWaitsForEachC) {
  auto sim = start(rxtest::model_json(8, 8, files(10)));
  BoxNotices notices(ui_.attrs(kAttrFiles));
  ASSERT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
  ASSERT_EQ(build_file_list(xfer, options_.name_by_open_time), 10);
  for (int k : {3, 5, 8, 9}) xfer.list.tag[size_t(k)] = kTagSelected;  // 9 is the active file
  // The last argument says whether the active file may go. With false, file 9 is passed over and
  // keeps its tag, and the call still returns 1 for the other three.
  EXPECT_EQ(delete_tagged_files(rcv, xfer, sim->com1(), notices, false), 1);
  for (int k : {3, 5, 8}) EXPECT_EQ(xfer.list.tag[size_t(k)], kTagDeleted) << k;
  EXPECT_EQ(xfer.list.tag[9], kTagSelected);

  // Each command after the 'C' of the one before, from the last to the first.
  const std::string log = sim->log();
  std::vector<size_t> at;
  for (const char* e : {"\"index\":8", "\"deletion_done\",\"index\":8", "\"index\":5", "\"deletion_done\",\"index\":5",
                        "\"index\":3", "\"deletion_done\",\"index\":3"}) {
    // Each search starts one past the previous hit, so the six texts must occur in this order:
    // command 8, its completion, command 5, and so on. A completion logged after the next command
    // would break the chain.
    at.push_back(log.find(e, at.empty() ? 0 : at.back() + 1));
    EXPECT_NE(at.back(), std::string::npos) << e << "\n" << log;
  }
  // The closing quote in the pattern keeps the deletion_done events out of the count.
  EXPECT_EQ(sim->count_in_log("\"event\":\"deletion\""), 3);

  static BoxNotices summary_notices(master_attrs());
  summary_open(xfer, options_, summary_notices, false);
  summary_deleted(xfer);
  summary_close(xfer);
  const std::string s = rxtest::slurp_file(work_.file("rxlink.SUM"));
  // The summary lists the names in table order, 3, 5, 8, although the deletions ran from 8 down to
  // 3.
  EXPECT_NE(s.find("    Files deleted from remote system:\n       RS003A24.065\n       RS005A24.065\n       "
                   "RS008A24.065\n"),
            std::string::npos)
      << s;
}

TEST_F(ReceiverFiles, MenuDeletionAsksFirstAndLogsWhatWent) {
  auto sim = start(rxtest::model_json(8, 8, files(4)));
  BoxNotices notices(ui_.attrs(kAttrFiles));
  ASSERT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
  build_file_list(xfer, options_.name_by_open_time);
  // The question needs a terminal console to be asked and answered. The headless kind is put back
  // before the checks.
  console_force(ConsoleKind::kTerminal);
  screen().reset();
  // The 'n' pass comes first: it must return 0 and send nothing, which the total of two deletions
  // after both passes confirms.
  for (char answer : {'n', 'y'}) {
    xfer.list.tag[1] = kTagSelected;
    xfer.list.tag[3] = kTagSelected;  // the active file goes too
    push_key(answer);
    EXPECT_EQ(delete_selected_files(rcv, xfer, options_, sim->com1(), notices), answer == 'y' ? 1 : 0) << answer;
  }
  console_force(ConsoleKind::kHeadless);
  EXPECT_EQ(sim->count_in_log("\"event\":\"deletion\""), 2);
  EXPECT_EQ(xfer.list.tag[1], kTagDeleted);
  EXPECT_EQ(xfer.list.tag[3], kTagDeleted);
  // Compared whole, so a block written for the refused pass would fail here as well.
  EXPECT_EQ(rxtest::slurp_file(work_.file("rxlink.SUM")),
            "\n\n  MENU-DELETE SUMMARY: Thu Mar  7 16:05:09 2024\n"
            "\n\n    Files deleted from remote system:\n       RS001A24.065\n       RS003A24.065\n" +
                std::string(77, '-') + "\n\n");
}

TEST_F(ReceiverFiles, NothingTaggedAndTheActiveFile) {
  auto sim = start(rxtest::model_json(8, 8, files(3)));
  BoxNotices notices(ui_.attrs(kAttrFiles));
  ASSERT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
  build_file_list(xfer, options_.name_by_open_time);
  // With nothing tagged the result is -1, even though the active file is allowed.
  EXPECT_EQ(delete_tagged_files(rcv, xfer, sim->com1(), notices, true), -1);
  xfer.list.tag[2] = kTagSelected;  // the active one
  // A tagged active file that may not go counts as nothing to delete. Its tag has to survive this
  // call, because the next one deletes it without tagging it again.
  EXPECT_EQ(delete_tagged_files(rcv, xfer, sim->com1(), notices, false), -1);
  EXPECT_EQ(delete_tagged_files(rcv, xfer, sim->com1(), notices, true), 1);
  EXPECT_EQ(sim->count_in_log("\"event\":\"deletion\""), 1);
}

// A stop request (a termination signal during an unattended run) waits
// for the deletion the receiver is doing, then sends no further command:
// the tags say exactly what the receiver did.
TEST_F(ReceiverFiles, AStopRequestEndsTheDeletionsAfterTheOneUnderWay) {
  // A deletion lasting 400 ms leaves time for the stop request to arrive while the first one is
  // still under way.
  auto sim = start(rxtest::model_json(8, 8, files(6)), {"--delete-ms", "400"});
  BoxNotices notices(ui_.attrs(kAttrFiles));
  ASSERT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
  build_file_list(xfer, options_.name_by_open_time);
  for (int k : {1, 2, 3, 4}) xfer.list.tag[size_t(k)] = kTagSelected;
  std::thread stop([&] {
    // Polls for the first deletion up to 500 times at 10 ms, about 5 seconds, so the thread ends
    // and can be joined even if no deletion is ever logged.
    for (int i = 0; i < 500 && sim->count_in_log("\"event\":\"deletion\"") < 1; ++i) rxtest::sleep_ms(10);
    set_stop_signal_for_test(SIGTERM);
  });
  EXPECT_EQ(delete_tagged_files(rcv, xfer, sim->com1(), notices, false), 0);
  // Joined before the signal is cleared. Otherwise the thread could set it afterwards and stop the
  // deletions of a later test.
  stop.join();
  set_stop_signal_for_test(0);
  EXPECT_EQ(sim->count_in_log("\"event\":\"deletion\""), 1);
  EXPECT_EQ(sim->count_in_log("\"event\":\"deletion_done\""), 1);
  // Deletion goes from the highest index down, so the one that was under way is file 4, and files
  // 1 to 3 keep their tags for a later attempt.
  EXPECT_EQ(xfer.list.tag[4], kTagDeleted);
  for (int k : {1, 2, 3}) EXPECT_EQ(xfer.list.tag[size_t(k)], kTagSelected) << k;
}

// Screen 8 names a last entry past the table: any file may be the one
// being recorded, so none is deleted, even when asked with the active one.
TEST_F(ReceiverFiles, AFileCountOutsideTheTableDeletesNothing) {
  auto sim = start(rxtest::model_json(8, 8, files(3), "\"last_index\": 254"));
  BoxNotices notices(ui_.attrs(kAttrFiles));
  ASSERT_EQ(read_file_table(rcv, xfer.table, notices, sim->com1()), kResultComplete);
  ASSERT_EQ(build_file_list(xfer, options_.name_by_open_time), 3);
  EXPECT_FALSE(xfer.list.active_known);
  for (int k = 0; k < 3; ++k) xfer.list.tag[size_t(k)] = kTagSelected;
  testing::internal::CaptureStderr();
  // Returns 0 for a refusal, unlike the -1 for nothing to delete. The tags are cleared as well,
  // whereas a stop request leaves them set.
  EXPECT_EQ(delete_tagged_files(rcv, xfer, sim->com1(), notices, true), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nothing deleted"), std::string::npos);
  EXPECT_EQ(sim->count_in_log("\"event\":\"deletion\""), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(xfer.list.tag[size_t(k)], kTagNone) << k;
}

TEST_F(ReceiverFiles, DeletionWaitGivesUp) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool esc;
    int64_t wait_ms;
    int64_t max_ms;
  };
  // The simulated deletion takes 5000 ms in the first two cases, so an end within 1000 or 1500 ms
  // cannot come from a late 'C'. It must come from the key or from the 300 ms limit.
  const Case cases[] = {
      {"Esc", {"--delete-ms", "5000"}, true, kDeletionWaitMs, 1000},
      {"no 'C' within the limit", {"--delete-ms", "5000"}, false, 300, 1500},
      {"command not acknowledged", {"--nak-commands", "5"}, false, kDeletionWaitMs, 3000},
  };
  for (const Case& c : cases) {
    auto sim = start(rxtest::model_json(8, 8, files(3)), c.args);
    // Pushed before the call, so it is already waiting when the wait begins.
    if (c.esc) push_key(key::kEsc);
    const int64_t t0 = now_ms();
    BoxNotices notices(ui_.attrs(kAttrFiles));
    EXPECT_EQ(delete_receiver_file(sim->com1(), notices, 1, c.wait_ms), 0) << c.what;
    EXPECT_LT(now_ms() - t0, c.max_ms) << c.what;
    // Clears a leftover Esc, which would cut the next case short.
    flush_keys();
  }
}

TEST_F(ReceiverFiles, AlmanacIsSavedAsReceived) {
  for (int code : {1, 8}) {  // three 1 K frames; one 8 K frame, larger than the reply buffer
    SCOPED_TRACE(code);
    auto sim = start(rxtest::model_json(8, code, files(2),
                                        "\"almanac\": {\"time\": \"1999-03-07 17:04:00\", \"prns\": [6, 7, 9]}"));
    // 7 March 1999 is day 31 + 28 + 7 = 66 of its year, hence ALM99.066.
    const std::string path = out_.file("ALM99.066");
    rxtest::sh("echo old > " + path);  // replaced without a question
    BoxNotices notices(ui_.attrs(kAttrFiles));
    download_almanac(rcv, sim->com1(), notices, options_.download_dir);
    const std::string got = rxtest::slurp_file(path);
    EXPECT_EQ(got.size(), kAlmanacBytes);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary blocks.
    EXPECT_TRUE(got == sim->dump_almanac()) << "almanac differs";
    // Records 0..4 are empty: the name comes from record 5.
    EXPECT_EQ(be16(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(got.data()), got.size()), 62), 0);
    // Nothing else is left in the directory.
    EXPECT_EQ(rxtest::sh("ls -A " + out_.path()), "ALM99.066\n");
  }
}

TEST_F(ReceiverFiles, ShortAlmanacTransferFails) {
  // The early end of transmission applies to transfer 1 alone, which lets the second read at the
  // end succeed on the same connection.
  auto sim = start(rxtest::model_json(8, 1, files(2)), {"--eot-after", "1", "--fault-transfer", "1"});
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrFiles));
  download_almanac(rcv, sim->com1(), notices, options_.download_dir);  // ends after its first block
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Could not download Almananc."), std::string::npos) << err;
  EXPECT_EQ(rxtest::sh("ls " + out_.path()), "");
  EXPECT_EQ(read_almanac(rcv, notices, sim->com1()), 1);  // the receiver's next transfer is whole
}

// The almanac read whole but not written (a full disk, here a file size
// limit below the almanac's size): the earlier file of that name stays as
// it was and no piece of the new one is left.
TEST_F(ReceiverFiles, AFailedAlmanacWriteKeepsTheEarlierFile) {
  auto sim = start(rxtest::model_json(8, 1, files(2),
                                      "\"almanac\": {\"time\": \"1999-03-07 17:04:00\", \"prns\": [6, 7, 9]}"));
  const std::string path = out_.file("ALM99.066");
  // Same length as a real almanac, so the later check has to compare contents and a matching size
  // proves nothing.
  const std::string earlier(kAlmanacBytes, 'e');
  std::ofstream(path, std::ios::binary) << earlier;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error, whose text
  // "File too large" is looked for below.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit lim = old;
  // Lowers the soft limit alone; the hard limit stays, so the process may raise it again
  // afterwards.
  lim.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrFiles));
  download_almanac(rcv, sim->com1(), notices, options_.download_dir);
  const std::string err = testing::internal::GetCapturedStderr();
  // The limit goes back first, while the signal is still ignored, so no write can meet the low
  // limit with the default action in force.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(err.find("ERROR: Cannot write file " + path), std::string::npos) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_TRUE(rxtest::slurp_file(path) == earlier);
  EXPECT_EQ(rxtest::sh("ls -A " + out_.path()), "ALM99.066\n");
  // Written whole the next time.
  download_almanac(rcv, sim->com1(), notices, options_.download_dir);
  EXPECT_TRUE(rxtest::slurp_file(path) == sim->dump_almanac());
}

TEST(AlmanacName, FromTheFirstRecordWithAWeek) {
  std::vector<uint8_t> a(kAlmanacBytes, 0);
  EXPECT_EQ(almanac_file_name(a), "");
  // Writes one 70-byte record's week at offset 62 and its seconds at 64 to 67, both big-endian.
  auto put = [&](size_t rec, int16_t week, uint32_t seconds) {
    std::span<uint8_t> r(a.data() + rec * 70, 70);
    put_be16(r, 62, uint16_t(week));
    for (int i = 0; i < 4; ++i) r[64 + size_t(i)] = uint8_t(seconds >> (24 - 8 * i));
  };
  put(2, -3, 0);  // a negative week is empty too
  // GPS week 1000 began on Sunday 7 March 1999, and 61440 s is 17:04 that day, so the name is
  // ALM99.066. Record 6, with a later date, must not be used.
  put(5, 1000, 61440);
  put(6, 2304, 401400);
  EXPECT_EQ(almanac_file_name(a), "ALM99.066");
  // Record 1 is written last but comes first in the table, so it now decides the name: week 2304
  // plus 401400 s is 7 March 2024, day 067.
  put(1, 2304, 401400);
  EXPECT_EQ(almanac_file_name(a), "ALM24.067");
}

}  // namespace
}  // namespace rx
