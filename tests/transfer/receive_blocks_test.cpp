// receive_blocks and send_block_request on a real pseudo-terminal with a
// scripted sender: the request on the wire, the error limits, keys, write
// failures and the end of a transfer, byte for byte and (loosely) in time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <vector>
#include <thread>
#include <mutex>
#include <string>

#include "block_peer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "screens/transfer_window.h"
#include "serial/fake_line.h"
#include "transfer/block_transfer.h"
#include "transfer/deletion.h"
#include "transfer/transfer_params.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::BlockPeer;

class ReceiveBlocks : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    flush_keys();
    rcv.reset();
    rcv.type = 3;  // 1 K blocks
  }
  void TearDown() override { flush_keys(); }

  // Receives into a new file; returns its content.
  std::string receive_to_file(Link& link, TransferStatus& st, bool window = false, int attempt = 0) {
    File f;
    EXPECT_TRUE(f.open(dir_.file("out"), File::Mode::kWrite));
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    receive_blocks(rcv, TransferParams{}, link, &f, {notices, window ? &view : nullptr}, {}, st, attempt);
    f.close();
    return rxtest::slurp_file(dir_.file("out"));
  }

  rxtest::TempDir dir_;

 protected:
  rx::UiState ui_;
};

TEST_F(ReceiveBlocks, RequestGoesOutTwice100msApart) {
  BlockPeer peer;
  send_block_request(block_request_args(10, 80), peer.link());
  rxtest::sleep_ms(50);
  EXPECT_EQ(peer.text(), "$PKVTQ,BLK,A,50\r\n$PKVTQ,BLK,A,50\r\n");
  const auto h = peer.heard();
  ASSERT_EQ(h.size(), 34u);
  EXPECT_GE(h[17].at - h[16].at, 90);
  EXPECT_EQ(block_request_args(10, 8000), "A,1F40\r\n");
  EXPECT_EQ(block_request_args(0x1FF8A0, 2240), "1FF8A0,8C0\r\n");
}

TEST_F(ReceiveBlocks, SilentReceiverGets16NaksThenRetryOrTooMany) {
  for (auto [attempt, result] : {std::pair{28, kResultRetry}, {29, kResultTooMany}}) {
    BlockPeer peer;
    TransferStatus st;
    st.expected_bytes = 1000;
    const int64_t t0 = now_ms();
    receive_to_file(peer.link(), st, false, attempt);
    EXPECT_EQ(st.result, result) << attempt;
    const auto naks = peer.times_of(0x15);
    ASSERT_EQ(naks.size(), 16u) << attempt;
    // One NAK every T1 (1 character time + 0 turnaround + 100 ms).
    for (size_t i = 1; i < naks.size(); ++i) EXPECT_GE(naks[i] - naks[i - 1], 95) << i;
    EXPECT_LT(now_ms() - t0, 16 * 101 + 1500);
    EXPECT_EQ(peer.count(0x18), 3);
  }
}

TEST_F(ReceiveBlocks, ErrorLimitsOnTheLine) {
  struct Case {
    const char* what;
    int attempt;
    std::function<bool(int block, int sending)> spoiled;
    int16_t result;
    int total_errors;
  };
  const Case cases[] = {
      {"31 bad frames in a row", 0, [](int block, int) { return block == 2; }, kResultTooMany, 31},
      {"101 bad frames in all", 0, [](int, int sending) { return sending == 1; }, kResultRetry, 101},
      {"101 bad frames in all on the thirtieth attempt", 29, [](int, int sending) { return sending == 1; },
       kResultTooMany, 101},
  };
  for (const Case& c : cases) {
    BlockPeer peer;
    const std::string data = rxtest::test_pattern(120 * 1024, 3);
    peer.serve_blocks(data, 1024, [&](int block, int sending, std::string& f) {
      if (c.spoiled(block, sending)) f[f.size() - 1] = char(f.back() + 1);
    });
    TransferStatus st;
    st.expected_bytes = int64_t(data.size());
    receive_to_file(peer.link(), st, false, c.attempt);
    EXPECT_EQ(st.result, c.result) << c.what;
    EXPECT_EQ(st.total_errors, c.total_errors) << c.what;
    rxtest::sleep_ms(50);
    EXPECT_EQ(peer.count(0x18), 3) << c.what;
  }
}

TEST_F(ReceiveBlocks, PauseBeforeNaksFromTheFourthBadFrameInARow) {
  BlockPeer peer;
  const std::string data = rxtest::test_pattern(3 * 1024, 4);
  std::vector<int64_t> sent_at;
  peer.serve_blocks(data, 1024, [&](int block, int sending, std::string& f) {
    if (block == 2 && sending <= 6) f[f.size() - 1] = char(f.back() + 1);
    if (block == 2) sent_at.push_back(rxtest::mono_now_ms());
  });
  TransferStatus st;
  st.expected_bytes = int64_t(data.size());
  EXPECT_EQ(receive_to_file(peer.link(), st), data);
  EXPECT_EQ(st.result, kResultComplete);
  // The start NAK, one per bad frame, then one each asking blocks 2 and 3
  // (after a noisy stretch) for a second copy.
  const auto naks = peer.times_of(0x15);
  ASSERT_EQ(naks.size(), 9u);
  ASSERT_GE(sent_at.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const int64_t answer = naks[i + 1] - sent_at[i];
    if (i < 3) EXPECT_LT(answer, 90) << "bad frame " << i + 1;
    else EXPECT_GE(answer, 100) << "bad frame " << i + 1;
  }
}

TEST_F(ReceiveBlocks, AnyKeyDuringAMemoryReadAbortsWithThreeCans) {
  BlockPeer peer;
  peer.serve_blocks(rxtest::test_pattern(4096, 5), 1024);
  push_key('x');
  std::array<uint8_t, 8192> memory{};
  TransferStatus st;
  st.expected_bytes = 4096;
  BoxNotices notices(ui_.attrs(kAttrFiles));
  receive_blocks(rcv, kMemoryReadLimits, peer.link(), nullptr, {notices}, memory, st);
  EXPECT_EQ(st.result, kResultAbortAll);
  rxtest::sleep_ms(50);
  EXPECT_EQ(peer.count(0x18), 3);
  EXPECT_FALSE(key_waiting());
}

// Taken blocks reach the file in stretches of up to 32 KB, the last before
// the EOT is answered. A write that fails ends the transfer as a local
// abort with three CANs, never as complete.
TEST_F(ReceiveBlocks, WriteFailureIsALocalAbortWithTheMessage) {
  struct Case {
    const char* what;
    size_t bytes;
    int acks;  // ACKs the receiver heard
  };
  const Case cases[] = {
      {"the last stretch fails: the EOT gets the CANs", 10 * 1024, 10},
      {"the first 32 KB fail: the transfer ends there", 100 * 1024, 32},
  };
  for (const Case& c : cases) {
    BlockPeer peer;
    const std::string data = rxtest::test_pattern(c.bytes, 6);
    peer.serve_blocks(data, 1024);
    File f;
    ASSERT_TRUE(f.open(dir_.file("limited"), File::Mode::kWrite));
    // The file may not grow past 3000 bytes.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    testing::internal::CaptureStderr();
    TransferStatus st;
    st.expected_bytes = int64_t(data.size());
    BoxNotices notices(ui_.attrs(kAttrFiles));
    receive_blocks(rcv, TransferParams{}, peer.link(), &f, {notices}, {}, st);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    const std::string err = testing::internal::GetCapturedStderr();
    f.close();
    EXPECT_EQ(st.result, kResultTooMany) << c.what;
    EXPECT_NE(err.find("ERROR: Cannot write file " + dir_.file("limited")), std::string::npos) << c.what << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << c.what << err;
    rxtest::sleep_ms(50);
    EXPECT_EQ(peer.count(0x18), 3) << c.what;
    EXPECT_EQ(peer.count(0x06), c.acks) << c.what;
  }
}

TEST_F(ReceiveBlocks, EndOfTransferDrainStopsWhenTheLineIsQuiet) {
  BlockPeer peer;
  const std::string data = rxtest::test_pattern(2048, 7);
  peer.serve_blocks(data, 1024);
  TransferStatus st;
  st.expected_bytes = int64_t(data.size());
  const std::string got = receive_to_file(peer.link(), st);
  EXPECT_EQ(st.result, kResultComplete);
  EXPECT_EQ(got, data);
  // The ACK of the EOT went out; the call returned long before T2 (4 s).
  const auto h = peer.heard();
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.back().byte, 0x06);
  EXPECT_LT(rxtest::mono_now_ms() - h.back().at, 500);
}

TEST_F(ReceiveBlocks, StrayCanIsNoise) {
  BlockPeer peer;
  const std::string data = rxtest::test_pattern(3072, 8);
  peer.serve_blocks(data, 1024, [](int block, int sending, std::string& f) {
    if (block == 2 && sending == 1) f = std::string(1, char(0x18)) + f;
  });
  TransferStatus st;
  st.expected_bytes = int64_t(data.size());
  EXPECT_EQ(receive_to_file(peer.link(), st), data);
  EXPECT_EQ(st.result, kResultComplete);
  EXPECT_EQ(st.total_errors, 1);
}

TEST_F(ReceiveBlocks, CancelAndEarlyEnd) {
  struct Case {
    const char* what;
    std::string reply_after_block_1;
    int16_t result;
    int acks;  // our ACKs: block 1, and the EOT's
  };
  const Case cases[] = {
      {"CAN CAN", std::string(2, char(0x18)), kResultCancelled, 1},
      {"a lone CAN", std::string(1, char(0x18)), kResultCancelled, 1},
      {"EOT before the expected bytes", std::string(1, char(0x04)), kResultRetry, 2},
  };
  for (const Case& c : cases) {
    BlockPeer peer;
    const std::string data = rxtest::test_pattern(3072, 9);
    int acks = 0;
    peer.serve([&](BlockPeer& p, uint8_t b) {
      if (b == 0x15 && acks == 0) p.send(rxtest::block_frame(1, data.substr(0, 1024)));
      if (b == 0x06 && ++acks == 1) p.send(c.reply_after_block_1);
    });
    TransferStatus st;
    st.expected_bytes = int64_t(data.size());
    EXPECT_EQ(receive_to_file(peer.link(), st), data.substr(0, 1024)) << c.what;
    EXPECT_EQ(st.result, c.result) << c.what;
    rxtest::sleep_ms(50);
    EXPECT_EQ(peer.count(0x06), c.acks) << c.what;
    EXPECT_EQ(peer.count(0x18), 0) << c.what;
  }
}

// Over a modem a dropped carrier ends the transfer at the next wait, not
// after 31 silent frames.
TEST_F(ReceiveBlocks, CarrierLostOverAModem) {
  rxtest::FakeLine line;
  line.dev().set_msr(0x80);
  line.link().modem_link = true;
  line.link().turnaround_ms = 0;
  const std::string data = rxtest::test_pattern(8192, 3);
  int acks = 0;
  line.serve([&](rxtest::FakeLine& l, std::string& pending) {
    for (char c : pending) {
      if (c == 0x15 && acks == 0) l.reply(rxtest::block_frame(1, data.substr(0, 1024)));
      if (c == 0x06 && ++acks == 1) l.dev().set_msr(0);  // hung up
    }
    pending.clear();
  });
  TransferStatus st;
  st.expected_bytes = int64_t(data.size());
  const int64_t t0 = now_ms();
  receive_to_file(line.link(), st);
  EXPECT_EQ(st.result, kResultTooMany);
  EXPECT_EQ(st.message, "CONNECTION LOST");
  EXPECT_EQ(st.byte_count, 1024);
  EXPECT_LT(now_ms() - t0, 6000);
  line.link().modem_link = false;
}

// The deletion wait ends at the first 'C', whatever comes before it.
TEST_F(ReceiveBlocks, DeletionCompleteAtTheFirstC) {
  rxtest::FakeLine line;
  line.link().turnaround_ms = 0;
  std::string command;
  line.serve([&](rxtest::FakeLine& l, std::string& pending) {
    const size_t end = pending.find("\r\n");
    if (end == std::string::npos) return;
    command = pending.substr(0, end + 2);
    pending.clear();
    l.reply(std::string(1, char(0x06)) + "x\x15\x18 c" + "C");
  });
  const int64_t t0 = now_ms();
  BoxNotices notices(ui_.attrs(kAttrFiles));
  EXPECT_EQ(delete_receiver_file(line.link(), notices, 7), 1);
  EXPECT_LT(now_ms() - t0, 2000);
  EXPECT_EQ(command, "$PKVTS,FIL,D,7*56\r\n");
}

// A deletion names the file by its entry number, and the receiver moves the
// entries behind it up as it deletes: a command by number is sent once,
// whatever the answer (a NAK may be a spoilt ACK). The 'C' tells that the
// receiver deleted; a repeat is the business of the caller, who finds the
// file in the table again (delete_file_by_identity).
TEST_F(ReceiveBlocks, ADeletionByNumberIsSentOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // to the first, second, ... command
    int result;
    int sent;
  };
  const Case cases[] = {
      {"refused", {"\x15", "\x06" "C"}, 0, 1},
      {"a NAK and a 'C': only the table can tell", {"\x15" "C"}, 0, 1},
      {"the ACK spoilt, the deletion done", {"\x16" "C"}, 1, 1},
      {"no answer, then the C", {"", "C"}, 1, 1},
      {"no answer at all", {"", ""}, 0, 1},
  };
  for (const Case& c : cases) {
    rxtest::FakeLine line;
    line.link().turnaround_ms = 0;
    std::mutex mu;
    int commands = 0;
    line.serve([&](rxtest::FakeLine& l, std::string& pending) {
      const size_t end = pending.find("\r\n");
      if (end == std::string::npos) return;
      pending.erase(0, end + 2);
      std::lock_guard<std::mutex> g(mu);
      const size_t n = size_t(commands++);
      const std::string& a = n < c.answers.size() ? c.answers[n] : c.answers.back();
      if (!a.empty()) l.reply(a);
    });
    if (c.answers.size() == 2 && c.answers[0].empty() && c.answers[1] == "C") {
      // The 'C' of a deletion whose ACK was lost arrives while rxlink waits.
      std::thread late([&] {
        rxtest::sleep_ms(2500);
        line.reply("C");
      });
      BoxNotices notices(ui_.attrs(kAttrFiles));
      EXPECT_EQ(delete_receiver_file(line.link(), notices, 3, 4000), c.result) << c.what;
      late.join();
    } else {
      BoxNotices notices(ui_.attrs(kAttrFiles));
      EXPECT_EQ(delete_receiver_file(line.link(), notices, 3, 1500), c.result) << c.what;
    }
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(commands, c.sent) << c.what;
  }
}

// No block size known (no receiver identified): the first frame tells it,
// and the read of that frame ends as soon as it is whole, not after the
// pause allowed inside a frame.
TEST_F(ReceiveBlocks, UnknownBlockSizeComesFromTheFirstFrame) {
  for (const int size : {1024, 4096, 8192}) {
    rcv.type = 0;
    rcv.block_size.block_size = 0;
    ASSERT_EQ(transfer_block_bytes(rcv), 0);
    BlockPeer peer;
    const std::string data = rxtest::test_pattern(size_t(size) * 2, uint32_t(size));
    peer.serve_blocks(data, size);
    TransferStatus st;
    st.expected_bytes = -1;
    EXPECT_EQ(receive_to_file(peer.link(), st), data) << size;
    EXPECT_EQ(st.result, kResultComplete) << size;
    EXPECT_EQ(st.block_size, size);
    EXPECT_EQ(st.total_errors, 0) << size;
    const auto naks = peer.times_of(0x15), acks = peer.times_of(0x06);
    ASSERT_FALSE(naks.empty());
    ASSERT_FALSE(acks.empty());
    EXPECT_LT(acks[0] - naks[0], 1000) << size;
  }
}

TEST(TransferProgressLine, NameBytesPercentRateAndFileOfFiles) {
  struct Case {
    const char* name;
    int64_t expected, bytes, elapsed_ms;
    FileCount file;
    const char* line;
    int64_t resumed_from = 0;
  };
  const Case cases[] = {
      {"RP307B24.067", 524288, 61440, 60000, {2, 5}, "RP307B24.067: 61440 of 524288 bytes (11%), 1024 bytes/s, file 2 of 5"},
      {"RP307B24.067", 1000, 1024, 120000, {1, 1}, "RP307B24.067: 1024 of 1000 bytes (100%), 8 bytes/s, file 1 of 1"},
      {"got.bin", -1, 8192, 60500, {}, "got.bin: 8192 bytes, 135 bytes/s"},
      {"", 0, 0, 0, {}, "transfer: 0 bytes, 0 bytes/s"},
      // Resumed: the kept bytes count in the file's progress, not in the
      // pace of this transfer.
      {"RP307B24.067", 524288, 491520, 60000, {1, 1},
       "RP307B24.067: 491520 of 524288 bytes (93%), 1024 bytes/s, file 1 of 1", 430080},
  };
  for (const Case& c : cases) {
    TransferStatus st;
    st.target_name = c.name;
    st.expected_bytes = c.expected;
    st.byte_count = c.bytes;
    st.resumed_from = c.resumed_from;
    st.file = c.file;
    EXPECT_EQ(transfer_progress_line(st, c.elapsed_ms), c.line);
  }
}

TEST(TransferBlockBytes, ByReceiverType) {
  Receiver rcv;
  struct Case {
    int type;
    int16_t screen4_size;
    int want;
  };
  const Case cases[] = {{1, 8192, 1024}, {7, 4096, 1024}, {3, 0, 1024}, {8, 4096, 4096},
                        {8, 8192, 8192}, {8, 0, 0},       {0, 0, 0},    {0, 8192, 8192}};
  for (const Case& c : cases) {
    rcv.reset();
    rcv.type = int16_t(c.type);
    rcv.block_size.block_size = c.screen4_size;
    EXPECT_EQ(transfer_block_bytes(rcv), c.want) << c.type << " " << c.screen4_size;
  }
}

}  // namespace
}  // namespace rx
