// The block receiver's state machine, driven by a scripted sender and a
// clock of the test's own: every fault, limit and key case runs in
// microseconds, and the waits the machine asks for are checked as numbers.
#include "transfer/block_receiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame built from the wire rules, independently of check_block: SOH for
// 128 data bytes, STX for the rest.
Bytes make_frame(int number, const Bytes& data) {
  Bytes f;
  f.push_back(data.size() == 128 ? 0x01 : 0x02);
  f.push_back(uint8_t(number));
  f.push_back(uint8_t(255 - uint8_t(number)));
  uint8_t sum = 0;
  for (uint8_t b : data) {
    f.push_back(b);
    sum = uint8_t(sum + b);
  }
  f.push_back(sum);
  return f;
}

// The bytes depend only on the seed and the position, so a failing case repeats exactly and a
// shorter pattern is the start of a longer one with the same seed. Bits 16 to 23 are taken because
// the low bits of such a generator repeat after a short cycle.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(x >> 16);
  }
  return b;
}

// The receiver's side: answers our NAKs and ACKs with frames of `data`
// (padded to whole blocks), and misbehaves as the faults say. Each fault
// fires once unless `always` is set.
struct Sender {
  Bytes data;
  int block_size = 1024;
  std::vector<int> sizes;      // each block's size in turn (an XMODEM sender); empty: all block_size
  int silent_naks = 0;         // start NAKs left unanswered
  bool never_answer = false;   // silent from the start
  std::set<int> corrupt_sum, bad_complement, skip, dup_after, short_frame, noise;
  // Two data bytes changed by +1 and -1: the sum stays right. Each sending
  // changes a different pair, so no two such copies are alike.
  std::set<int> sum_blind;
  int sum_blind_sent = 0;
  std::optional<int> can_after, eot_after, silent_from;
  bool always = false;         // a block fault fires on every sending of the block
  Bytes noise_bytes = {0x55, 0x18, 0x04, 0x99};
  int number_offset = 0;       // added to every block number sent

  int current = 0;             // block on the line (1-based), 0 before the start
  // Once set, a NAK brings the EOT again and an ACK empties the line.
  bool eot_sent = false;
  // Set while the extra copy from dup_after is on the line. The next ACK then belongs to that
  // copy, and the sender moves on without trying the after-block faults a second time.
  bool dup_pending = false;
  std::optional<Bytes> pending;  // what the line holds for our next read
  int naks_heard = 0, acks_heard = 0, cans_heard = 0;

  int blocks() const {
    return sizes.empty() ? int((data.size() + size_t(block_size) - 1) / size_t(block_size)) : int(sizes.size());
  }
  int size_of(int k) const { return sizes.empty() ? block_size : sizes[size_t(k - 1)]; }
  size_t offset_of(int k) const {
    size_t at = 0;
    for (int i = 1; i < k; ++i) at += size_t(size_of(i));
    return at;
  }
  bool fires(std::set<int>& s, int k) {
    if (!s.count(k)) return false;
    if (!always) s.erase(k);
    return true;
  }
  Bytes frame(int k) {
    Bytes d(size_t(size_of(k)), 0xEE);  // the padding of the last block
    for (size_t i = 0; i < d.size(); ++i) {
      const size_t at = offset_of(k) + i;
      if (at < data.size()) d[i] = data[at];
    }
    return make_frame((k + number_offset) & 0xFF, d);
  }
  void send_block(int k) {
    current = k;
    if (silent_from && k >= *silent_from) {
      pending.reset();
      return;
    }
    Bytes f = fires(skip, k) ? frame(k + 1) : frame(k);
    if (fires(corrupt_sum, k)) f.back() = uint8_t(f.back() + 1);
    if (fires(sum_blind, k)) {
      const size_t at = 3 + size_t(sum_blind_sent++ % (size_of(k) - 1));
      f[at] = uint8_t(f[at] + 1);
      f[at + 1] = uint8_t(f[at + 1] - 1);
    }
    if (fires(bad_complement, k)) f[2] = uint8_t(f[2] + 1);
    if (fires(short_frame, k)) f.resize(f.size() / 2);
    if (fires(noise, k)) {
      Bytes n = noise_bytes;
      n.insert(n.end(), f.begin(), f.end());
      n.resize(f.size());  // the reader takes one frame length
      f = n;
    }
    pending = f;
  }
  void hear(int byte) {
    if (byte == 0x18) {
      ++cans_heard;
      pending.reset();
      return;
    }
    if (never_answer) return;
    if (byte == 0x15) {
      ++naks_heard;
      if (current == 0) {
        if (silent_naks > 0) {
          --silent_naks;
          return;
        }
        send_block(1);
      } else if (eot_sent) {
        pending = Bytes{0x04};
      } else {
        send_block(current);
      }
      return;
    }
    if (byte != 0x06) return;
    ++acks_heard;
    if (eot_sent) {
      pending.reset();
      return;
    }
    const int k = current;
    if (dup_pending) {
      dup_pending = false;
    } else {
      if (can_after && *can_after == k && k < blocks()) {
        pending = Bytes{0x18, 0x18};
        can_after.reset();
        return;
      }
      if (eot_after && *eot_after == k && k < blocks()) {
        pending = Bytes{0x04};
        eot_sent = true;
        eot_after.reset();
        return;
      }
      if (fires(dup_after, k)) {
        dup_pending = true;
        pending = frame(k);
        return;
      }
    }
    if (k >= blocks()) {
      pending = Bytes{0x04};
      eot_sent = true;
    } else {
      send_block(k + 1);
    }
  }
};

// Runs a transfer with the machine, the sender and a test clock. A key is
// pressed before the read of frame number key_at_frame (0: never).
struct Transfer {
  ReceiverSetup setup;
  // Tests fill in expected_bytes or resumed_from before go; the receiver works on this same
  // object, so the results are read from it afterwards.
  TransferStatus status;
  Bytes delivered;
  std::vector<int> sent;        // every byte we sent, in order
  // Times on the test clock, taken only while the machine is still in start-up, so that the
  // spacing of the start NAKs can be checked.
  std::vector<int64_t> nak_times;
  std::vector<int64_t> pauses;  // pause before each reply after a bad frame
  int refreshes = 0;
  int64_t clock = 1000;
  bool fail_writes_from = false;
  // Compared with the offset of each piece of data; a negative value lets every write succeed.
  int64_t fail_write_at = -1;   // fail the write of the data at this offset
  int key_at_frame = 0;
  int key = 'x';
  char answer = 'C';
  std::vector<KeyAction> key_actions;
  int quiet_waits = 0;

  // Carries out one reaction in the order data, pause, reply, CANs. The data comes first because
  // an ACK must not leave before its block is stored.
  void apply(BlockReceiver& rx, Sender& tx, const Reaction& r) {
    if (!r.data.empty()) {
      // Leaving here drops the reply that came with the data, so the sender hears no ACK for a
      // block that was not written. on_write_failed has already moved the machine on, and the loop
      // in go picks up its new state.
      if (fail_write_at >= 0 && r.data_offset >= fail_write_at) {
        rx.on_write_failed();
        return;
      }
      // The buffer only grows, and the data goes to the offset the machine names, so a wrong
      // offset shows up as a wrong size or wrong contents.
      if (delivered.size() < size_t(r.data_offset + int64_t(r.data.size())))
        delivered.resize(size_t(r.data_offset) + r.data.size());
      std::copy(r.data.begin(), r.data.end(), delivered.begin() + r.data_offset);
    }
    // The clock moves before the reply goes out, so a NAK time recorded below includes its pause.
    clock += r.pause_ms;
    // A pause of zero is recorded as well if the machine asked for a quiet line, which lets a test
    // see the replies that wait for quiet but add no delay.
    if (r.reply >= 0 && (r.pause_ms > 0 || r.wait_quiet)) pauses.push_back(r.pause_ms);
    if (r.wait_quiet) ++quiet_waits;
    // A negative reply means there is nothing to send.
    if (r.reply >= 0) {
      sent.push_back(r.reply);
      if (r.reply == 0x15 && rx.state() == ReceiverState::kStartup) nak_times.push_back(clock);
      tx.hear(r.reply);
    }
    // Each CAN takes 100 ms of test time and is counted with the other bytes sent.
    for (int i = 0; i < r.cancel; ++i) {
      sent.push_back(0x18);
      tx.hear(0x18);
      clock += 100;
    }
    if (r.refresh) ++refreshes;
  }

  // Plays the caller's part until the machine is done: it looks at the state, makes the one call
  // that state expects and applies the reaction. No real time passes.
  void go(Sender& tx) {
    BlockReceiver rx(setup, status);
    // The first start NAK comes from start itself, so the sender may already have a frame waiting
    // when the loop begins.
    apply(rx, tx, rx.start(clock));
    int frames = 0;
    // The guard ends a transfer that makes no progress; the test then fails on its result and does
    // not hang.
    for (int guard = 0; guard < 100000 && rx.state() != ReceiverState::kDone; ++guard) {
      switch (rx.state()) {
        case ReceiverState::kStartup:
          if (tx.pending) {
            // The frame is left in pending here. on_answer_started only changes the state, and the
            // next round reads the frame as the first block.
            apply(rx, tx, rx.on_answer_started());
          } else {
            // Jumping straight to the deadline makes the gaps between start NAKs exact.
            clock = rx.deadline();
            apply(rx, tx, rx.on_startup_timeout(clock));
          }
          break;
        case ReceiverState::kBlocks: {
          ++frames;
          if (key_at_frame == frames) {
            const KeyAction a = rx.on_key(key);
            key_actions.push_back(a);
            if (a == KeyAction::kAsk) rx.on_question_answer(answer);
            // This break leaves the switch with the frame unread: after an abort or a skip the
            // next call has to be finish, not on_frame. With the answer 'C' the state is unchanged
            // and the frame is read as usual.
            if (rx.state() != ReceiverState::kBlocks) break;
          }
          Bytes line;
          if (tx.pending) {
            line = *tx.pending;
            tx.pending.reset();
          } else {
            // The line stays empty, and on_frame takes an empty line as a bad frame. This is how a
            // silent sender runs into the error limits.
            clock += rx.t2_ms();  // nothing came within T2
          }
          apply(rx, tx, rx.on_frame(line));
          break;
        }
        case ReceiverState::kEnding:
          apply(rx, tx, rx.finish());
          break;
        case ReceiverState::kDone:
          break;
      }
    }
    // Copied out because the receiver exists only inside this function.
    recovered = rx.recovered();
    write_failed = rx.write_failed();
    confirmations = rx.confirmations();
  }
  int recovered = 0;
  bool write_failed = false;
  int confirmations = 0;

  int count_sent(int byte) const { return int(std::count(sent.begin(), sent.end(), byte)); }
};

// A block size of 0 stands for unknown: the receiver then has to find it from the first frame.
ReceiverSetup file_setup(int block_size = 1024) {
  ReceiverSetup s;
  s.block_size = block_size;
  // The time between two start NAKs; an odd figure like 1101 makes the deadline checks
  // unmistakable.
  s.t1_ms = 1101;
  s.t2_ms = 4000;
  return s;
}

// A file transfer of tx's data, whose size is known, with 1 K blocks.
Transfer file_transfer(Sender& tx) {
  Transfer run;
  run.setup = file_setup();
  run.status.expected_bytes = int64_t(tx.data.size());
  run.go(tx);
  return run;
}

TEST(CheckBlock, FramesOfEveryKind) {
  const Bytes data = pattern(1024, 3);
  struct Case {
    const char* what;
    std::function<Bytes()> frame;
    // The number of the last block taken, as the status holds it; 0 before the first block.
    int32_t block_before;
    int want;
    uint8_t reply;
    const char* message;
  };
  // The receiver compares the low byte of its own count. With 255 blocks taken the next is 256,
  // sent as 0; with 256 taken, 0 is a repeat and 1 is block 257. A repeat is answered with ACK but
  // returns 0, since its data is already stored and a NAK would only bring it again.
  const Case cases[] = {
      {"good first block", [&] { return make_frame(1, data); }, 0, 1024, 0x06, "old"},
      {"silence", [&] { return Bytes{}; }, 0, 0, 0x15, "Get 1028 bytes less"},
      {"short", [&] { Bytes f = make_frame(1, data); f.resize(1000); return f; }, 0, 0, 0x15, "Get 28 bytes less"},
      {"not STX", [&] { Bytes f = make_frame(1, data); f[0] = 0x01; return f; }, 0, 0, 0x15, "BAD BLOCK FORMAT"},
      {"wrong complement", [&] { Bytes f = make_frame(2, data); f[2] = 0x00; return f; }, 1, 0, 0x15,
       "BAD BLOCK FORMAT"},
      {"repeat of the last block", [&] { return make_frame(7, data); }, 7, 0, 0x06, "old"},
      {"block too far", [&] { return make_frame(9, data); }, 7, 0, 0x15, "BLOCK SEQUENCE ERROR"},
      {"checksum", [&] { Bytes f = make_frame(8, data); f[500] ^= 1; return f; }, 7, 0, 0x15, "CHECKSUM ERROR"},
      {"block 256 arrives as 0", [&] { return make_frame(0, data); }, 255, 1024, 0x06, "old"},
      {"block 256 again after a lost ACK", [&] { return make_frame(0, data); }, 256, 0, 0x06, "old"},
      {"block 257 as 1", [&] { return make_frame(1, data); }, 256, 1024, 0x06, "old"},
  };
  for (const Case& c : cases) {
    TransferStatus st;
    st.block_number = c.block_before;
    // A marker: if it is still there afterwards, check_block left the message alone, as it must
    // for a good block and for a repeat.
    st.message = "old";
    uint8_t reply = 0;
    EXPECT_EQ(check_block(c.frame(), 1024, reply, st), c.want) << c.what;
    EXPECT_EQ(reply, c.reply) << c.what;
    EXPECT_EQ(st.message, c.message) << c.what;
    // The block number goes up by one only if data was taken; a repeat or a bad frame leaves it as
    // it was.
    EXPECT_EQ(st.block_number, c.block_before + (c.want > 0 ? 1 : 0)) << c.what;
  }
}

TEST(CheckBlock, FirstBlockHookRunsOnceWhenTheSizeIsUnknown) {
  const Bytes data = pattern(1024, 4);
  int calls = 0;
  // Setting expected_bytes here stands for a hook that finds the size in the first block's data.
  FirstBlockHook hook = [&](std::span<const uint8_t> d, TransferStatus& st) {
    ++calls;
    EXPECT_EQ(d.size(), 1024u);
    EXPECT_EQ(d[0], data[0]);
    st.expected_bytes = 6638;
  };
  TransferStatus st;
  uint8_t reply = 0;
  EXPECT_EQ(check_block(make_frame(1, data), 1024, reply, st, hook), 1024);
  EXPECT_EQ(st.expected_bytes, 6638);
  EXPECT_EQ(check_block(make_frame(2, data), 1024, reply, st, hook), 1024);
  EXPECT_EQ(calls, 1);

  // A fresh status makes this a first block again, so only the known size can be what keeps the
  // hook from running; the count stays at 1.
  TransferStatus known;
  known.expected_bytes = 2048;
  EXPECT_EQ(check_block(make_frame(1, data), 1024, reply, known, hook), 1024);
  EXPECT_EQ(calls, 1);
}

TEST(FirstFrameBlockSize, OnlyAWholeGoodFirstFrameTellsTheSize) {
  struct Case {
    const char* what;
    std::function<Bytes()> frame;
    int size;
  };
  // Only the whole lengths 1028, 4100 and 8196 can give a size, and a frame of such a length must
  // still be a valid block 1.
  const Case cases[] = {
      {"1 K", [] { return make_frame(1, pattern(1024, 1)); }, 1024},
      {"4 K", [] { return make_frame(1, pattern(4096, 2)); }, 4096},
      {"8 K", [] { return make_frame(1, pattern(8192, 3)); }, 8192},
      {"nothing", [] { return Bytes{}; }, 0},
      {"1 K and one byte more", [] { Bytes f = make_frame(1, pattern(1024, 1)); f.push_back(0); return f; }, 0},
      {"1 K short by one", [] { Bytes f = make_frame(1, pattern(1024, 1)); f.pop_back(); return f; }, 0},
      {"a size the receiver never sends", [] { return make_frame(1, pattern(2048, 4)); }, 0},
      {"bad sum", [] { Bytes f = make_frame(1, pattern(4096, 2)); f.back() ^= 1; return f; }, 0},
      {"bad complement", [] { Bytes f = make_frame(1, pattern(1024, 1)); f[2] ^= 1; return f; }, 0},
      {"not STX", [] { Bytes f = make_frame(1, pattern(8192, 3)); f[0] = 0x01; return f; }, 0},
      {"block 2 first", [] { return make_frame(2, pattern(1024, 1)); }, 0},
      {"block 0", [] { return make_frame(0, pattern(1024, 1)); }, 0},
      // A 4 K frame whose first 1028 bytes happen to be a good 1 K frame is
      // still a 4 K frame when it is read whole.
      {"4 K frame starting like a 1 K one", [] {
         Bytes f = make_frame(1, pattern(1024, 1));
         Bytes rest = pattern(4096 - 1025, 5);
         // Everything behind the header of the 1 K frame, 1024 data bytes and their sum, becomes
         // the first 1025 data bytes here. With 3071 more that is 4096, and since the header is
         // the same, the first 1028 bytes equal the 1 K frame.
         Bytes data(f.begin() + 3, f.end());
         data.insert(data.end(), rest.begin(), rest.end());
         return make_frame(1, data);
       }, 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(first_frame_block_size(c.frame()), c.size) << c.what;
}

// With no block size known, the first frame tells it (1028, 4100 or 8196
// bytes with a good sum and sequence) and the transfer goes on as usual;
// bad first frames are answered as bad frames until a good one comes.
TEST(BlockReceiver, UnknownBlockSizeIsTakenFromTheFirstFrame) {
  struct Case {
    const char* what;
    int size;
    std::function<void(Sender&)> fault;
    int total_errors;
  };
  const Case cases[] = {
      {"1 K", 1024, [](Sender&) {}, 0},
      {"4 K", 4096, [](Sender&) {}, 0},
      {"8 K", 8192, [](Sender&) {}, 0},
      {"8 K, first frame's sum wrong", 8192, [](Sender& s) { s.corrupt_sum = {1}; }, 1},
      {"4 K, first frame cut in half", 4096, [](Sender& s) { s.short_frame = {1}; }, 1},
      {"8 K, first frame cut in half", 8192, [](Sender& s) { s.short_frame = {1}; }, 1},
      {"1 K, noise in front of the first frame", 1024, [](Sender& s) { s.noise = {1}; }, 1},
      {"4 K, block 2 in place of block 1", 4096, [](Sender& s) { s.skip = {1}; }, 1},
      {"1 K, first frame's complement wrong", 1024, [](Sender& s) { s.bad_complement = {1}; }, 1},
  };
  for (const Case& c : cases) {
    Sender tx;
    tx.block_size = c.size;
    // Three whole blocks and 100 bytes make four blocks of every size, the last one mostly
    // padding.
    tx.data = pattern(size_t(c.size) * 3 + 100, 13);
    c.fault(tx);
    Transfer run;
    run.setup = file_setup(0);
    run.status.expected_bytes = -1;
    run.go(tx);
    EXPECT_EQ(run.status.result, kResultComplete) << c.what;
    EXPECT_EQ(run.status.block_size, c.size) << c.what;
    EXPECT_EQ(run.status.protocol, c.size == 1024 ? kProtocol1K : c.size == 4096 ? kProtocol4K : kProtocol8K)
        << c.what;
    // A bad first frame counts once. The NAKs that afterwards ask for a second copy of good blocks
    // are not errors and do not show here.
    EXPECT_EQ(run.status.total_errors, c.total_errors) << c.what;
    // Every frame whole (the size is unknown to the caller): four blocks.
    ASSERT_EQ(run.delivered.size(), size_t(c.size) * 4) << c.what;
    // Only the start is compared, because the padding of the fourth block was delivered too.
    EXPECT_TRUE(std::equal(tx.data.begin(), tx.data.end(), run.delivered.begin())) << c.what;
  }
}

TEST(BlockReceiver, UnknownBlockSizeMessagesBeforeTheFirstGoodFrame) {
  struct Case {
    const char* what;
    Bytes line;
    const char* message;
    int reply;
  };
  const Bytes k1 = make_frame(1, pattern(1024, 1));
  Bytes bad_sum = make_frame(1, pattern(4096, 2));
  bad_sum.back() ^= 1;
  // The number of missing bytes is counted up to the next possible frame length: 1028 - 1000 = 28
  // for part of a 1 K frame, and 4100 - 3000 = 1100 once a 1 K frame is ruled out.
  const Case cases[] = {
      {"silence", {}, "Get 1028 bytes less", 0x15},
      {"part of a frame", Bytes(k1.begin(), k1.begin() + 1000), "Get 28 bytes less", 0x15},
      {"between 1 K and 4 K", Bytes(3000, 0x02), "Get 1100 bytes less", 0x15},
      {"a 4 K frame with a wrong sum", bad_sum, "CHECKSUM ERROR", 0x15},
      {"block 0: a repeat of nothing", make_frame(0, pattern(1024, 1)), "old", 0x06},
  };
  for (const Case& c : cases) {
    TransferStatus st;
    BlockReceiver rx(file_setup(0), st);
    rx.start(0);
    rx.on_answer_started();
    // Set after start, which writes a message of its own.
    st.message = "old";
    const Reaction r = rx.on_frame(c.line);
    EXPECT_EQ(st.message, c.message) << c.what;
    EXPECT_EQ(r.reply, c.reply) << c.what;
    EXPECT_FALSE(rx.block_size_known()) << c.what;
    // The repeat of block 0 counts as an error as well, although it is answered with ACK.
    EXPECT_EQ(st.total_errors, 1) << c.what;
    // Until the size is known the receiver must be ready for the longest frame, 8192 + 4 bytes.
    EXPECT_EQ(rx.frame_length(), 8196) << c.what;
  }
}

TEST(BlockReceiver, AFrameIsCompleteAtItsLengthOrAsAGoodFirstFrame) {
  const Bytes k1 = make_frame(1, pattern(1024, 1));
  const Bytes k4 = make_frame(1, pattern(4096, 1));
  TransferStatus st;
  const BlockReceiver unknown(file_setup(0), st);
  EXPECT_TRUE(unknown.frame_complete(k1));
  EXPECT_TRUE(unknown.frame_complete(k4));
  EXPECT_FALSE(unknown.frame_complete(std::span<const uint8_t>(k1).first(1027)));
  // The length of a 1 K frame is not enough: these 1028 bytes are the start of a 4 K frame and do
  // not check out as a 1 K one, so reading must go on.
  EXPECT_FALSE(unknown.frame_complete(std::span<const uint8_t>(k4).first(1028)));
  const BlockReceiver known(file_setup(1024), st);
  EXPECT_TRUE(known.frame_complete(k1));
  EXPECT_FALSE(known.frame_complete(std::span<const uint8_t>(k1).first(1027)));
}

// The frame sizes of an XMODEM-1K sender: 1 K frames, and 128-byte ones
// for a tail of 896 bytes or less.
std::vector<int> xmodem_1k_sizes(size_t n) {
  std::vector<int> sizes;
  for (size_t left = n; left > 0;) {
    const int size = left > 896 ? 1024 : 128;
    sizes.push_back(size);
    left -= std::min(left, size_t(size));
  }
  return sizes;
}

size_t sum_of(const std::vector<int>& sizes) {
  size_t n = 0;
  for (int s : sizes) n += size_t(s);
  return n;
}

// With short frames (any XMODEM sender), 128-byte SOH frames are taken
// wherever a frame may come, before, between and after frames of the
// block size, through the faults of the line; the file keeps the padding.
TEST(BlockReceiver, ShortFramesAreTakenBesideTheBlockSize) {
  struct Case {
    const char* what;
    int block_size;  // the setup's: 0 unknown
    size_t bytes;
    std::function<std::vector<int>(size_t)> sizes;
    std::function<void(Sender&)> fault;
    int16_t protocol;
    int total_errors;
  };
  const auto all_128 = [](size_t n) { return std::vector<int>((n + 127) / 128, 128); };
  const auto none = [](Sender&) {};
  const Case cases[] = {
      {"plain XMODEM", 0, 3172, all_128, none, kProtocolXmodem, 0},
      {"one short frame", 0, 100, all_128, none, kProtocolXmodem, 0},
      {"XMODEM-1K, a tail of 100", 0, 3172, xmodem_1k_sizes, none, kProtocol1K, 0},
      {"XMODEM-1K, a tail of 896", 0, 2944, xmodem_1k_sizes, none, kProtocol1K, 0},
      {"XMODEM-1K, 1 K known", 1024, 5 * 1024 + 900, xmodem_1k_sizes, none, kProtocol1K, 0},
      {"128-byte frames, then 1 K", 0, 2304, [](size_t) { return std::vector<int>{128, 128, 1024, 1024}; }, none,
       kProtocol1K, 0},
      {"a short frame's sum wrong", 0, 3172, xmodem_1k_sizes, [](Sender& s) { s.corrupt_sum = {4}; }, kProtocol1K, 1},
      {"a short frame cut in half", 0, 2944, xmodem_1k_sizes, [](Sender& s) { s.short_frame = {5}; }, kProtocol1K, 1},
      {"a short frame's complement wrong", 0, 640, all_128, [](Sender& s) { s.bad_complement = {2}; },
       kProtocolXmodem, 1},
      {"noise in front of a short frame", 0, 640, all_128, [](Sender& s) { s.noise = {3}; }, kProtocolXmodem, 1},
      {"a short frame again after a lost ACK", 0, 640, all_128, [](Sender& s) { s.dup_after = {2}; },
       kProtocolXmodem, 1},  // ACKed again, counted as a bad frame like any repeat
      {"sum-blind short frame on a noisy line", 0, 2944, xmodem_1k_sizes,
       [](Sender& s) { s.corrupt_sum = {1}; s.sum_blind = {4}; }, kProtocol1K, 2},
  };
  for (const Case& c : cases) {
    Sender tx;
    tx.data = pattern(c.bytes, 31);
    tx.sizes = c.sizes(c.bytes);
    c.fault(tx);
    Transfer run;
    run.setup = file_setup(c.block_size);
    run.setup.short_frames = true;
    run.status.expected_bytes = -1;
    run.go(tx);
    EXPECT_EQ(run.status.result, kResultComplete) << c.what;
    EXPECT_EQ(run.status.protocol, c.protocol) << c.what;
    EXPECT_EQ(run.status.total_errors, c.total_errors) << c.what;
    EXPECT_EQ(run.status.block_number, int32_t(tx.sizes.size())) << c.what;
    // Every frame whole, padding and all.
    Bytes want = tx.data;
    want.resize(sum_of(tx.sizes), 0xEE);
    EXPECT_EQ(run.delivered, want) << c.what;
  }
}

TEST(BlockReceiver, AShortFrameIsOneOnlyWhereShortFramesAreTaken) {
  const Bytes soh = make_frame(1, pattern(128, 7));
  ASSERT_EQ(soh.size(), 132u);
  Bytes longer = soh;
  longer.push_back(0x55);
  struct Case {
    const char* what;
    bool short_frames;
    int block_size;
    Bytes line;
    const char* message;  // after the frame; "" for one taken
    int reply;
  };
  const Case cases[] = {
      {"taken", true, 0, soh, " ", 0x06},
      {"taken with 8 K known", true, 8192, soh, " ", 0x06},
      {"a byte behind it", true, 0, longer, "BAD BLOCK FORMAT", 0x15},
      {"a receiver's transfer", false, 1024, soh, "Get 896 bytes less", 0x15},
      {"a receiver's transfer, size unknown", false, 0, soh, "Get 896 bytes less", 0x15},
  };
  for (const Case& c : cases) {
    TransferStatus st;
    ReceiverSetup setup = file_setup(c.block_size);
    setup.short_frames = c.short_frames;
    BlockReceiver rx(setup, st);
    rx.start(0);
    rx.on_answer_started();
    EXPECT_EQ(rx.frame_complete(soh), c.short_frames) << c.what;
    EXPECT_FALSE(rx.frame_complete(std::span<const uint8_t>(soh).first(131))) << c.what;
    const Reaction r = rx.on_frame(c.line);
    EXPECT_EQ(r.reply, c.reply) << c.what;
    EXPECT_EQ(st.message, c.message) << c.what;
    EXPECT_EQ(r.data.size(), c.reply == 0x06 ? 128u : 0u) << c.what;
    EXPECT_EQ(st.total_errors, c.reply == 0x06 ? 0 : 1) << c.what;
  }
}

// Every line fault of the sender: the transfer either ends complete with
// exactly the data, or with the result the fault calls for.
TEST(BlockReceiver, FaultTable) {
  struct Case {
    const char* what;
    std::function<void(Sender&)> fault;
    int16_t result;
    bool data_whole;
    int min_total_errors;
    int cans;  // CANs we send at the end
  };
  // Thirty bad frames in a row are allowed and the next one ends the transfer, hence 31 errors
  // where a block never arrives. CANs go out when the receiver gives up, but not when the sender
  // itself has ended with CAN or EOT.
  const Case cases[] = {
      {"clean", [](Sender&) {}, kResultComplete, true, 0, 0},
      {"corrupted sum", [](Sender& s) { s.corrupt_sum = {3}; }, kResultComplete, true, 1, 0},
      {"wrong complement", [](Sender& s) { s.bad_complement = {2}; }, kResultComplete, true, 1, 0},
      {"skipped block", [](Sender& s) { s.skip = {4}; }, kResultComplete, true, 1, 0},
      {"lost-ACK duplicate", [](Sender& s) { s.dup_after = {2}; }, kResultComplete, true, 1, 0},
      {"short frame", [](Sender& s) { s.short_frame = {5}; }, kResultComplete, true, 1, 0},
      {"noise in front of a frame", [](Sender& s) { s.noise = {1}; }, kResultComplete, true, 1, 0},
      {"a stray CAN in front of a frame", [](Sender& s) { s.noise = {3}; s.noise_bytes = {0x18}; },
       kResultComplete, true, 1, 0},
      {"a stray EOT in front of a frame", [](Sender& s) { s.noise = {2}; s.noise_bytes = {0x04}; },
       kResultComplete, true, 1, 0},
      {"silent start", [](Sender& s) { s.silent_naks = 4; }, kResultComplete, true, 0, 0},
      {"CAN after block 3", [](Sender& s) { s.can_after = 3; }, kResultCancelled, false, 0, 0},
      {"EOT too early", [](Sender& s) { s.eot_after = 2; }, kResultRetry, false, 0, 0},
      {"receiver goes silent", [](Sender& s) { s.silent_from = 4; }, kResultTooMany, false, 31, 3},
      {"never answers", [](Sender& s) { s.never_answer = true; }, kResultRetry, false, 0, 3},
      {"every sending of block 2 corrupted", [](Sender& s) { s.corrupt_sum = {2}; s.always = true; },
       kResultTooMany, false, 31, 3},
  };
  for (const Case& c : cases) {
    Sender tx;
    tx.data = pattern(5000, 11);  // five blocks, the last one partly padding
    c.fault(tx);
    const Transfer run = file_transfer(tx);
    EXPECT_EQ(run.status.result, c.result) << c.what;
    if (c.data_whole) {
      // The fifth frame carries 904 bytes of data and 120 of padding, so equality also shows that
      // the padding was cut off.
      EXPECT_EQ(run.delivered, tx.data) << c.what;
      EXPECT_EQ(run.status.byte_count, 5000) << c.what;
    } else {
      EXPECT_LT(run.status.byte_count, 5000) << c.what;
    }
    EXPECT_GE(run.status.total_errors, c.min_total_errors) << c.what;
    EXPECT_EQ(run.count_sent(0x18), c.cans) << c.what;
  }
}

// A frame whose corruption the 8-bit sum cannot see is never taken on a
// line that has shown noise: a good frame then needs a second, identical
// copy, however long the line has been clean since. A clean line sends
// every block once; the status marks how far the file was taken so.
TEST(BlockReceiver, SecondCopyConfirmsBlocksOnANoisyLine) {
  struct Case {
    const char* what;
    int blocks;
    std::function<void(Sender&)> fault;
    int16_t result;
    int naks;           // every NAK we send, the start NAK included
    int total_errors;
    int64_t single_copy;  // bytes taken on one copy (TransferStatus::single_copy_bytes)
  };
  const Case cases[] = {
      {"clean line: one NAK to start, nothing confirmed", 40, [](Sender&) {}, kResultComplete, 1, 0, 40 * 1024},
      {"sum-blind first copy of a block after the noise", 6,
       [](Sender& s) { s.corrupt_sum = {1}; s.sum_blind = {4}; }, kResultComplete,
       // start, bad 1, each of 1..6 held once, 4's clean copy differing from the blind one
       1 + 1 + 6 + 1, 2, 0},
      {"a long clean stretch after the noise: still every block confirmed", 40,
       [](Sender& s) { s.corrupt_sum = {1}; s.sum_blind = {38}; }, kResultComplete, 1 + 1 + 40 + 1, 2, 0},
      {"every copy of block 3 sum-blind: never taken", 6,
       [](Sender& s) { s.corrupt_sum = {1}; s.sum_blind = {3}; s.always = true; }, kResultTooMany, -1, 31, 0},
      {"noise after three clean blocks: those three on one copy", 6, [](Sender& s) { s.corrupt_sum = {4}; },
       // start, bad 4, each of 4..6 held once
       kResultComplete, 1 + 1 + 3, 1, 3 * 1024},
      {"a sum-blind block before any noise is taken on one copy", 6, [](Sender& s) { s.sum_blind = {2}; },
       kResultComplete, 1, 0, 6 * 1024},
  };
  for (const Case& c : cases) {
    Sender tx;
    tx.data = pattern(size_t(c.blocks) * 1024, 21);
    c.fault(tx);
    const Transfer run = file_transfer(tx);
    EXPECT_EQ(run.status.result, c.result) << c.what;
    EXPECT_EQ(run.status.single_copy_bytes, c.single_copy) << c.what;
    // Whatever was delivered past the one-copy bytes is the sender's data:
    // no sum-blind byte got in there.
    ASSERT_LE(run.delivered.size(), tx.data.size()) << c.what;
    const auto checked = std::min<size_t>(size_t(c.single_copy), run.delivered.size());
    EXPECT_TRUE(std::equal(run.delivered.begin() + long(checked), run.delivered.end(), tx.data.begin() + long(checked)))
        << c.what;
    if (c.result == kResultComplete && c.single_copy == 0) {
      EXPECT_EQ(run.delivered, tx.data) << c.what;
    }
    if (c.naks >= 0) {
      EXPECT_EQ(run.count_sent(0x15), c.naks) << c.what;
    }
    EXPECT_EQ(run.status.total_errors, c.total_errors) << c.what;
  }
}

// What a line has shown outlasts the transfer: the next file of the same
// call starts with the second-copy rule when the one before ended noisy. A
// transfer without the call's state, or after a new call, starts clean.
TEST(BlockReceiver, TheLineStaysNoisyForTheNextTransferOfTheCall) {
  struct Case {
    const char* what;
    bool shared;      // both transfers get the call's LineNoise
    bool new_call;    // the state is reset between them
    bool caught;      // the sum-blind first block of the second file is refused
  };
  const Case cases[] = {
      {"one call: the state carries over", true, false, true},
      {"each transfer on its own", false, false, false},
      {"a new call in between", true, true, false},
  };
  for (const Case& c : cases) {
    LineNoise noise;
    Sender first;
    first.data = pattern(4 * 1024, 5);
    first.corrupt_sum = {4};  // the last block of the first file
    Transfer one;
    one.setup = file_setup();
    if (c.shared) one.setup.line = &noise;
    one.status.expected_bytes = int64_t(first.data.size());
    one.go(first);
    ASSERT_EQ(one.status.result, kResultComplete) << c.what;
    if (c.new_call) noise.reset();

    Sender second;
    second.data = pattern(3 * 1024, 6);
    second.sum_blind = {1};  // its first copy of block 1 only
    Transfer two;
    two.setup = file_setup();
    if (c.shared) two.setup.line = &noise;
    two.status.expected_bytes = int64_t(second.data.size());
    two.go(second);
    EXPECT_EQ(two.status.result, kResultComplete) << c.what;
    EXPECT_EQ(two.delivered == second.data, c.caught) << c.what;
    EXPECT_EQ(two.status.total_errors, c.caught ? 1 : 0) << c.what;  // the copies that differ
    EXPECT_EQ(two.confirmations > 0, c.caught) << c.what;
  }
}

// The file table's blocks are taken on two identical copies even on a
// clean line: a sum-blind first copy never gets in.
TEST(BlockReceiver, ConfirmAllNeedsASecondCopyOfEveryBlock) {
  for (bool blind : {false, true}) {
    Sender tx;
    tx.data = pattern(3 * 1024, 8);
    if (blind) tx.sum_blind = {2};
    Transfer run;
    run.setup = file_setup();
    run.setup.confirm_all = true;
    run.status.expected_bytes = int64_t(tx.data.size());
    run.go(tx);
    EXPECT_EQ(run.status.result, kResultComplete) << blind;
    EXPECT_EQ(run.delivered, tx.data) << blind;
    // The start NAK, one per block for its second copy, and for the blind
    // copy one more (its clean copy differs, a third agrees).
    EXPECT_EQ(run.count_sent(0x15), 1 + 3 + (blind ? 1 : 0)) << blind;
    EXPECT_EQ(run.status.single_copy_bytes, 0) << blind;
  }
}

TEST(BlockReceiver, DeliversExactlyTheExpectedBytes) {
  // 2500 bytes in three 1 K frames: the padding of the last frame is not
  // written, whatever the expected size's alignment.
  for (size_t size : {1u, 1023u, 1024u, 1025u, 2500u, 3072u}) {
    Sender tx;
    tx.data = pattern(size, 5);
    Transfer run;
    run.setup = file_setup();
    // For 2500 bytes the third frame may add only 2500 - 2048 = 452.
    run.status.expected_bytes = int64_t(size);
    run.go(tx);
    EXPECT_EQ(run.status.result, kResultComplete) << size;
    EXPECT_EQ(run.delivered, tx.data) << size;
  }
  // Unknown size (-1, as the terminal's download): every frame whole.
  Sender tx;
  tx.data = pattern(2500, 6);
  Transfer run;
  run.setup = file_setup();
  run.status.expected_bytes = -1;
  run.go(tx);
  EXPECT_EQ(run.status.result, kResultComplete);
  EXPECT_EQ(run.delivered.size(), 3072u);
}

TEST(BlockReceiver, DataIsDueOnlyWhileAKnownSizeHasNotAllCome) {
  // Whether the next frame is sure to carry data (so no EOT can come yet):
  // only with the size and the block size known, the size not an estimate,
  // and less of it taken than it says.
  struct Case {
    const char* name;
    int block_size;
    int64_t expected;
    bool estimate;
    int good_frames;  // taken before asking
    bool due;
  };
  const Case cases[] = {
      {"a known size, nothing taken yet", 1024, 2500, false, 0, true},
      {"a known size, the last block to come", 1024, 2500, false, 2, true},
      {"a known size, all of it taken", 1024, 2500, false, 3, false},
      {"a size that ends on a block", 1024, 2048, false, 2, false},
      {"an unknown size", 1024, -1, false, 1, false},
      {"a size not known yet", 1024, 0, false, 0, false},
      {"an estimated size", 1024, 5000, true, 1, false},
      {"the block size not known yet", 0, 2500, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferStatus st;
    st.expected_bytes = c.expected;
    ReceiverSetup setup = file_setup(c.block_size);
    setup.expected_is_estimate = c.estimate;
    BlockReceiver rx(setup, st);
    rx.start(0);
    rx.on_answer_started();
    const Bytes data = pattern(3 * 1024, 9);
    for (int k = 1; k <= c.good_frames; ++k) {
      const Bytes block(data.begin() + (k - 1) * 1024, data.begin() + k * 1024);
      rx.on_frame(make_frame(k, block));
    }
    EXPECT_EQ(rx.data_due(), c.due);
  }
}

TEST(BlockReceiver, AnEstimatedSizeCutsNothingAndAnEarlyEotEndsComplete) {
  // The fast buffer's size comes from the receiver's framing, an estimate:
  // every frame is kept, whether the estimate is above or below the data.
  for (int64_t estimate : {5000, 2000}) {
    Sender tx;
    tx.data = pattern(2500, 7);
    Transfer run;
    run.setup = file_setup();
    // Without this flag 5000 would make the EOT after 3072 bytes look too early, and 2000 would
    // cut the second frame. The flag turns off both uses of the size.
    run.setup.expected_is_estimate = true;
    run.status.expected_bytes = estimate;
    run.go(tx);
    EXPECT_EQ(run.status.result, kResultComplete) << estimate;
    EXPECT_EQ(run.delivered.size(), 3072u) << estimate;
    EXPECT_EQ(run.status.byte_count, 3072) << estimate;
  }
}

TEST(BlockReceiver, AStopRequestIsAbortAllWhateverTheTransfer) {
  for (const bool memory : {false, true}) {
    for (const bool started : {false, true}) {
      ReceiverSetup setup = file_setup();
      setup.to_memory = memory;
      TransferStatus st;
      BlockReceiver rx(setup, st);
      rx.start(0);
      // Covers both waiting states: without this call the machine is still in start-up, with it
      // the machine is reading blocks.
      if (started) rx.on_answer_started();
      rx.on_stop();
      // on_stop only moves the machine to its ending; the CANs come from finish, so a caller has
      // to go on and call it.
      EXPECT_EQ(rx.state(), ReceiverState::kEnding);
      const Reaction end = rx.finish();
      EXPECT_EQ(st.result, kResultAbortAll);
      EXPECT_EQ(end.cancel, 3);
    }
  }
}

TEST(BlockReceiver, MemoryDestinationIsNeverWrittenPastItsEnd) {
  Sender tx;
  tx.block_size = 8192;
  tx.data = pattern(8192, 8);
  Transfer run;
  run.setup = file_setup(8192);
  run.setup.to_memory = true;
  // The one frame is received and acknowledged whole, but only its first 5000 bytes are handed
  // over, and byte_count follows what was handed over.
  run.setup.capacity = 5000;  // the reply buffer, smaller than one frame
  run.status.expected_bytes = -1;
  run.go(tx);
  EXPECT_EQ(run.status.result, kResultComplete);
  EXPECT_EQ(run.delivered.size(), 5000u);
  EXPECT_EQ(run.status.byte_count, 5000);
}

TEST(BlockReceiver, WrapsPastBlock255) {
  Sender tx;
  // 300 whole blocks and 17 bytes make 301, enough to carry the number byte past 255 and on to 45.
  tx.data = pattern(300 * 1024 + 17, 9);
  tx.dup_after = {256};  // block 256 (number byte 0) repeated after a lost ACK
  Transfer run;
  run.setup = file_setup();
  run.status.expected_bytes = int64_t(tx.data.size());
  run.go(tx);
  EXPECT_EQ(run.status.result, kResultComplete);
  EXPECT_EQ(run.delivered, tx.data);
  EXPECT_EQ(run.status.block_number, 301);
  EXPECT_EQ(run.status.total_errors, 1);
}

// A resumed download asks for the rest of its file: the receiver numbers
// that request's blocks from 1, and the status counts the kept bytes and
// blocks as delivered, so it shows the whole file.
TEST(BlockReceiver, AResumedRequestIsNumberedFromOneWhileTheStatusShowsTheWholeFile) {
  struct Case {
    const char* what;
    int kept_blocks;
    size_t rest;  // bytes the request asks for
    std::function<void(Sender&)> fault;
    int16_t result;
    int64_t delivered;  // of the request
    int32_t block_number;
    int16_t total_errors;
  };
  // Rows with kept blocks add them only to the status: in the first row 7 blocks and 17 bytes are
  // 8 frames, so the status ends at 3 + 8 = 11. In the second row the first frame says 4 where 1
  // is expected, and every resending is refused for the same reason until the limit.
  const Case cases[] = {
      {"clean", 3, 7 * 1024 + 17, [](Sender&) {}, kResultComplete, 7 * 1024 + 17, 3 + 8, 0},
      {"numbered on from the kept blocks: never taken", 3, 7 * 1024, [](Sender& s) { s.number_offset = 3; },
       kResultTooMany, 0, 3, 31},
      {"the request ends early", 3, 7 * 1024, [](Sender& s) { s.eot_after = 5; }, kResultRetry, 5 * 1024, 3 + 5, 0},
      {"more than 256 blocks: the request's numbers wrap", 10, 300 * 1024,
       [](Sender& s) { s.dup_after = {256}; }, kResultComplete, 300 * 1024, 310, 1},
      {"noise: the second copy is asked within the request", 4, 20 * 1024, [](Sender& s) { s.corrupt_sum = {2}; },
       kResultComplete, 20 * 1024, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sender tx;
    tx.data = pattern(c.rest, 31);
    c.fault(tx);
    Transfer run;
    run.setup = file_setup();
    const int64_t kept = int64_t(c.kept_blocks) * 1024;
    run.status.resumed_from = kept;
    // The whole file's size, kept part included, so the receiver has to subtract the kept bytes to
    // know where this request ends.
    run.status.expected_bytes = kept + int64_t(c.rest);
    run.go(tx);
    EXPECT_EQ(run.status.result, c.result);
    // The buffer starts empty and is filled by offset, so this size also proves that the offsets
    // count from the start of the request and not of the file.
    EXPECT_EQ(int64_t(run.delivered.size()), c.delivered);
    EXPECT_TRUE(std::equal(run.delivered.begin(), run.delivered.end(), tx.data.begin()));
    EXPECT_EQ(run.status.byte_count, kept + c.delivered);
    EXPECT_EQ(run.status.block_number, c.block_number);
    EXPECT_EQ(run.status.total_errors, c.total_errors);
  }
  // Before the receiver answers the block number is -1; from its answer
  // on, the kept blocks.
  TransferStatus st;
  st.resumed_from = 5 * 4096;
  st.expected_bytes = 9 * 4096;
  BlockReceiver rx(file_setup(4096), st);
  rx.start(0);
  EXPECT_EQ(st.byte_count, 5 * 4096);
  EXPECT_EQ(st.block_number, -1);
  rx.on_answer_started();
  EXPECT_EQ(st.block_number, 5);
}

TEST(BlockReceiver, StartUpLimit) {
  struct Case {
    int attempt;
    int16_t result;
  };
  // Attempts count from 0, so 29 is the thirtieth and last: the same silence that earlier asks for
  // a retry is then final.
  for (const Case c : {Case{0, kResultRetry}, Case{28, kResultRetry}, Case{29, kResultTooMany}}) {
    Sender tx;
    tx.data = pattern(100, 1);
    tx.never_answer = true;
    Transfer run;
    run.setup = file_setup();
    run.setup.attempt = c.attempt;
    run.go(tx);
    EXPECT_EQ(run.status.result, c.result) << c.attempt;
    // One NAK from start and fifteen from timeouts; the sixteenth timeout ends the attempt.
    EXPECT_EQ(run.count_sent(0x15), 16) << c.attempt;
    ASSERT_EQ(run.nak_times.size(), 16u);
    for (size_t i = 1; i < run.nak_times.size(); ++i) EXPECT_EQ(run.nak_times[i] - run.nak_times[i - 1], 1101);
    EXPECT_EQ(run.count_sent(0x18), 3);
  }
}

TEST(BlockReceiver, AnswerToTheLastStartNakIsTaken) {
  Sender tx;
  tx.data = pattern(3000, 2);
  tx.silent_naks = 15;  // the sixteenth NAK gets its answer
  Transfer run;
  run.setup = file_setup();
  run.status.expected_bytes = 3000;
  run.go(tx);
  EXPECT_EQ(run.status.result, kResultComplete);
  EXPECT_EQ(run.delivered, tx.data);
}

TEST(BlockReceiver, ConsecutiveAndTotalLimits) {
  struct Case {
    const char* what;
    int bad_in_a_row;    // bad frames before each good one
    int attempt;
    int16_t result;
    int total_errors;
  };
  // With one bad frame for each block, the 101st error falls on block 101 of the 200 and passes
  // the total limit of 100, long before the limit in a row matters. The last attempt turns the
  // same failure from a retry into a final one.
  const Case cases[] = {
      {"30 in a row are still accepted", 30, 0, kResultComplete, 30},
      {"31 in a row", 31, 0, kResultTooMany, 31},
      {"101 in total", 1, 0, kResultRetry, 101},
      {"101 in total on the thirtieth attempt", 1, 29, kResultTooMany, 101},
  };
  for (const Case& c : cases) {
    Sender tx;
    tx.data = pattern(size_t(200) * 1024, 7);
    Transfer run;
    run.setup = file_setup();
    run.setup.attempt = c.attempt;
    run.status.expected_bytes = int64_t(tx.data.size());
    // Bad frames: each block's first c.bad_in_a_row sendings are corrupted
    // (block 2 only for the long runs).
    int left = c.bad_in_a_row;
    int block = 0;
    // Driven by hand and not by go, because the sender's faults fire once or always, while these
    // cases need an exact number of bad copies.
    BlockReceiver rx(run.setup, run.status);
    run.apply(rx, tx, rx.start(run.clock));
    while (rx.state() != ReceiverState::kDone) {
      if (rx.state() == ReceiverState::kStartup) {
        run.apply(rx, tx, rx.on_answer_started());
        continue;
      }
      if (rx.state() == ReceiverState::kEnding) {
        run.apply(rx, tx, rx.finish());
        continue;
      }
      Bytes line = *tx.pending;
      tx.pending.reset();
      // The sender's current block changes only after an ACK, so this sees a new block and not a
      // resending. The EOT leaves it unchanged with nothing left to corrupt, and so arrives
      // intact.
      if (tx.current != block) {
        block = tx.current;
        left = (c.bad_in_a_row > 1 && block != 2) ? 0 : c.bad_in_a_row;
      }
      if (left > 0) {
        --left;
        line.back() = uint8_t(line.back() + 1);
      }
      run.apply(rx, tx, rx.on_frame(line));
    }
    EXPECT_EQ(run.status.result, c.result) << c.what;
    EXPECT_EQ(run.status.total_errors, c.total_errors) << c.what;
  }
}

TEST(BlockReceiver, PausesBeforeNaksFromTheFourthBadFrameInARow) {
  Sender tx;
  tx.data = pattern(3000, 3);
  tx.corrupt_sum = {2};
  tx.always = true;
  Transfer run;
  run.setup = file_setup();
  // A low limit keeps the run short while still passing the point where the pauses begin.
  run.setup.max_consecutive_errors = 6;
  run.go(tx);
  EXPECT_EQ(run.status.result, kResultTooMany);
  ASSERT_EQ(run.pauses.size(), 6u);  // the seventh bad frame ends it
  // The first three bad frames wait only for a quiet line; from the fourth on, 100 ms are added to
  // that.
  EXPECT_EQ(run.pauses, (std::vector<int64_t>{0, 0, 0, 100, 100, 100}));
  EXPECT_EQ(run.quiet_waits, 6);
}

TEST(BlockReceiver, RecoveredBlocksAndMessages) {
  Sender tx;
  tx.data = pattern(4096, 3);
  tx.corrupt_sum = {2, 3};
  Transfer run;
  run.setup = file_setup();
  run.status.expected_bytes = 4096;
  run.go(tx);
  EXPECT_EQ(run.status.result, kResultComplete);
  // Counts blocks that came through after an error: 2 and 3 each failed once and were good when
  // sent again.
  EXPECT_EQ(run.recovered, 2);
  EXPECT_EQ(run.status.total_errors, 2);
  // The checksum message of the bad frames must not remain on the display after a good end.
  EXPECT_EQ(run.status.message, " ");
}

TEST(BlockReceiver, Keys) {
  struct Case {
    const char* what;
    bool memory, window;
    int key;
    char answer;
    KeyAction action;
    int16_t result;
    int cans;
  };
  // The answer is used only where the action is kAsk, so the 'C' or 'A' in the other rows has no
  // effect. A memory read has no question to put and ends at once.
  const Case cases[] = {
      {"memory read: any key aborts all", true, false, 'x', 'C', KeyAction::kAborted, kResultAbortAll, 3},
      {"window: S skips the file", false, true, 'x', 'S', KeyAction::kAsk, kResultSkipFile, 3},
      {"window: A aborts all", false, true, 'x', 'A', KeyAction::kAsk, kResultAbortAll, 3},
      {"window: C goes on", false, true, 'x', 'C', KeyAction::kAsk, kResultComplete, 0},
      {"window: Alt-A opens the colours", false, true, key::alt('a'), 'C', KeyAction::kAttrMenu, kResultComplete, 0},
      {"file without window: ignored", false, false, 'x', 'A', KeyAction::kIgnore, kResultComplete, 0},
  };
  for (const Case& c : cases) {
    Sender tx;
    tx.data = pattern(4096, 1);
    Transfer run;
    run.setup = file_setup();
    run.setup.to_memory = c.memory;
    run.setup.interactive = c.window;
    run.status.expected_bytes = 4096;
    // One block has been taken by then, so the key falls in the middle of a running transfer.
    run.key_at_frame = 2;
    run.key = c.key;
    run.answer = c.answer;
    run.go(tx);
    ASSERT_EQ(run.key_actions.size(), 1u) << c.what;
    EXPECT_EQ(run.key_actions[0], c.action) << c.what;
    EXPECT_EQ(run.status.result, c.result) << c.what;
    EXPECT_EQ(run.count_sent(0x18), c.cans) << c.what;
  }
}

TEST(BlockReceiver, WriteFailureIsALocalAbort) {
  Sender tx;
  tx.data = pattern(5000, 1);
  Transfer run;
  run.setup = file_setup();
  run.status.expected_bytes = 5000;
  // The offset of the third block: the blocks at 0 and 1024 are stored and acknowledged, and the
  // next one fails.
  run.fail_write_at = 2048;
  run.go(tx);
  EXPECT_TRUE(run.write_failed);
  EXPECT_EQ(run.status.result, kResultTooMany);
  EXPECT_EQ(run.count_sent(0x18), 3);
  // The frame that could not be written was not acknowledged.
  EXPECT_EQ(run.count_sent(0x06), 2);
}

TEST(BlockReceiver, AWriteFailureAfterTheOutcomeLeavesIt) {
  struct Case {
    char answer;
    int16_t result;
  };
  // The user's answer has already settled the result. A later write failure is still noted in its
  // flag but must not turn a skip or an abort into kResultTooMany.
  for (const Case c : {Case{'S', kResultSkipFile}, Case{'A', kResultAbortAll}}) {
    TransferStatus st;
    ReceiverSetup setup = file_setup();
    setup.interactive = true;
    BlockReceiver rx(setup, st);
    rx.start(0);
    rx.on_answer_started();
    ASSERT_EQ(rx.on_key('x'), KeyAction::kAsk);
    rx.on_question_answer(c.answer);
    rx.on_write_failed();  // what was held could not be written
    EXPECT_TRUE(rx.write_failed());
    EXPECT_EQ(rx.finish().cancel, 3);
    EXPECT_EQ(st.result, c.result) << c.answer;
  }
}

TEST(BlockReceiver, LineLostEndsAtOnce) {
  TransferStatus st;
  BlockReceiver rx(file_setup(), st);
  rx.start(0);
  rx.on_answer_started();
  rx.on_line_lost();
  EXPECT_EQ(rx.state(), ReceiverState::kEnding);
  const Reaction r = rx.finish();
  EXPECT_EQ(st.result, kResultTooMany);
  // The CANs are asked for even with the line gone; the result is final and not a retry.
  EXPECT_EQ(r.cancel, 3);
  EXPECT_TRUE(rx.line_lost());
}

TEST(BlockReceiver, StartFillsTheStatus) {
  // The first element is written as std::pair so that the list's type can be deduced; the plain
  // braces after it follow that type.
  for (auto [size, protocol] : {std::pair{1024, kProtocol1K}, {4096, kProtocol4K}, {8192, kProtocol8K}}) {
    TransferStatus st;
    // Left-over values from an earlier transfer, which start has to replace.
    st.block_number = 9;
    st.byte_count = 9;
    BlockReceiver rx(file_setup(size), st);
    const Reaction r = rx.start(777);
    EXPECT_EQ(st.protocol, protocol);
    EXPECT_EQ(st.block_size, size);
    EXPECT_EQ(st.start_time, 777);
    EXPECT_EQ(st.block_number, -1);
    EXPECT_EQ(st.byte_count, 0);
    EXPECT_EQ(st.message, "Awaiting Start");
    EXPECT_EQ(r.reply, 0x15);
    // The wait is counted from the time passed to start: 777 + 1101 = 1878.
    EXPECT_EQ(rx.deadline(), 777 + 1101);
    EXPECT_EQ(rx.frame_length(), size + 4);
  }
}

}  // namespace
}  // namespace rx
