// The block sender's state machine, driven byte by byte with hand-set time:
// start NAK, full-length frames, repeats on NAK, answers that cannot yet be
// answers, CAN, EOT and its ACK, and every block fault.
#include "block_sender.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

// A sender wired to a list of emitted chunks. written() marks everything
// emitted so far as gone out on the line.
class SenderBench {
 public:
  // Starts the transfer at once, with faults allowed, so each test begins with a sender waiting
  // for the PC's start NAK.
  explicit SenderBench(std::uint64_t bytes, int block_size = 16, Faults f = {})
      : faults_(f),
        sender_([this](Bytes b) {
          // Returns the running total of emitted bytes. written() later reports the same total,
          // which is how the sender learns that its output has left.
          pos_ += b.size();
          out_.push_back(std::move(b));
          return pos_;
        }, faults_, rng_) {
    TransferRequest r;
    r.kind = "BLK";
    r.bytes = bytes;
    r.block_size = block_size;
    r.read = [](std::uint64_t off, std::span<std::uint8_t> o) {
      // Each byte depends on its offset, so a frame read from the wrong place shows up. The
      // pattern repeats after 256 bytes, or 16 blocks of 16.
      for (std::size_t i = 0; i < o.size(); ++i) o[i] = static_cast<std::uint8_t>((off + i) * 7 + 3);
    };
    sender_.start(r, true, now_);
  }
  void written() { sender_.on_written(pos_); }
  // Sends one byte from the PC, with the line caught up first.
  void pc(std::uint8_t b, bool caught_up = true) {
    // Passing false for caught_up leaves the last frame still on its way out when the byte
    // arrives.
    if (caught_up) written();
    sender_.on_byte(b, now_);
  }
  Bytes last() const { return out_.empty() ? Bytes{} : out_.back(); }
  std::size_t emitted() const { return out_.size(); }
  BlockSender& s() { return sender_; }
  void advance(std::int64_t n) {
    // Moves the time first, so the tick sees the new value.
    now_ += ms(n);
    sender_.on_tick(now_);
  }

 private:
  // Members are constructed in declaration order, and sender_ is built from faults_ and rng_, so
  // it has to stay below them.
  Faults faults_;
  std::mt19937_64 rng_{5};
  std::uint64_t pos_ = 0;
  std::vector<Bytes> out_;
  Time now_ = Time{} + std::chrono::hours(1);
  BlockSender sender_;
};

// What a correct frame of block k looks like (16-byte blocks).
Bytes expected_frame(int k, int bs = 16) {
  // STX, block number modulo 256, its complement to 255, the data and an 8-bit sum: 20 bytes for a
  // 16-byte block.
  Bytes f{kStx, static_cast<std::uint8_t>(k & 0xFF), static_cast<std::uint8_t>(255 - (k & 0xFF))};
  unsigned sum = 0;
  for (int i = 0; i < bs; ++i) {
    // Must match the read callbacks in this file. Blocks count from 1, so block 2 starts at offset
    // 16 with 16 * 7 + 3 = 115.
    const auto b = static_cast<std::uint8_t>((static_cast<std::uint64_t>(k - 1) * bs + i) * 7 + 3);
    f.push_back(b);
    // The sum covers the data bytes alone, not the three header bytes.
    sum += b;
  }
  f.push_back(static_cast<std::uint8_t>(sum));
  return f;
}

TEST(BlockSender, WholeTransferWithFullLengthFrames) {
  SenderBench b(40);  // 3 blocks, the last one padded
  EXPECT_EQ(b.s().state(), SenderState::AwaitStart);
  EXPECT_EQ(b.emitted(), 0u);
  b.pc(kAck);  // an ACK does not start a transfer
  EXPECT_EQ(b.emitted(), 0u);
  for (int k = 1; k <= 3; ++k) {
    // The start NAK brings out block 1; after that each ACK brings out the next block.
    b.pc(k == 1 ? kNak : kAck);
    EXPECT_EQ(b.last(), expected_frame(k)) << k;
    EXPECT_EQ(b.s().state(), SenderState::AwaitReply);
  }
  b.pc(kAck);
  EXPECT_EQ(b.last(), Bytes{kEot});
  EXPECT_EQ(b.s().state(), SenderState::AwaitEotAck);
  b.pc(kAck);
  EXPECT_EQ(b.s().state(), SenderState::Done);
  EXPECT_EQ(b.s().outcome(), SenderOutcome::Complete);
  EXPECT_EQ(b.s().stats().blocks_acked, 3);
  // Counts the 40 bytes requested, not the 48 carried by three full frames.
  EXPECT_EQ(b.s().stats().bytes_acked, 40u);
  EXPECT_TRUE(b.s().stats().eot_acked);
  // The finished flag is handed out once; the second call must return false.
  EXPECT_TRUE(b.s().take_finished());
  EXPECT_FALSE(b.s().take_finished());
}

TEST(BlockSender, NakRepeatsTheSameFrame) {
  SenderBench b(32);
  b.pc(kNak);
  b.pc(kNak);
  b.pc(kNak);
  EXPECT_EQ(b.emitted(), 3u);
  EXPECT_EQ(b.last(), expected_frame(1));
  b.pc(kAck);
  EXPECT_EQ(b.last(), expected_frame(2));
  b.pc(kNak);
  EXPECT_EQ(b.last(), expected_frame(2));
  // Two repeats of block 1 and one of block 2. The NAK that started the transfer is not counted.
  EXPECT_EQ(b.s().stats().naks, 3);
}

TEST(BlockSender, AnswerWhileTheFrameIsStillGoingOutIsStale) {
  SenderBench b(48);
  b.pc(kNak);
  b.pc(kAck);  // block 1 acknowledged: block 2 is emitted
  ASSERT_EQ(b.last(), expected_frame(2));
  // A duplicate ACK arrives before block 2 has left: it cannot answer it.
  b.pc(kAck, false);
  b.pc(kNak, false);
  EXPECT_EQ(b.last(), expected_frame(2));
  // Neither early answer may cause a frame: the ACK must not skip block 2 and the NAK must not
  // repeat it. Both are counted as stale instead.
  EXPECT_EQ(b.emitted(), 2u);
  EXPECT_EQ(b.s().stats().stale, 2);
  b.pc(kAck);  // the real answer
  EXPECT_EQ(b.last(), expected_frame(3));
}

TEST(BlockSender, BlockNumberWrapsAfter255) {
  SenderBench b(16 * 300);
  b.pc(kNak);
  // The start NAK sends block 1, and 256 ACKs then lead to block 257, whose number byte is 257 &
  // 0xFF = 1.
  for (int k = 2; k <= 257; ++k) b.pc(kAck);
  const Bytes f = b.last();
  EXPECT_EQ(f[1], 1);  // block 257
  EXPECT_EQ(f[2], 254);
  b.pc(kNak);
  EXPECT_EQ(b.last(), expected_frame(257));
  SenderBench c(16 * 300);
  c.pc(kNak);
  for (int k = 2; k <= 256; ++k) c.pc(kAck);
  // One ACK fewer stops at block 256, which is numbered 0 with complement 255, so the count passes
  // through 0 and does not jump to 1.
  EXPECT_EQ(c.last()[1], 0);
  EXPECT_EQ(c.last()[2], 255);
}

TEST(BlockSender, CanCanFromThePcEndsTheTransfer) {
  SenderBench b(64);
  b.pc(kNak);
  b.pc(kCan);
  b.pc(kAck);  // one stray CAN is not a cancel
  EXPECT_EQ(b.s().state(), SenderState::AwaitReply);
  EXPECT_EQ(b.last(), expected_frame(2));
  // The ACK in between cleared the first CAN, so two in a row are needed again.
  b.pc(kCan);
  b.pc(kCan);
  EXPECT_EQ(b.s().state(), SenderState::Done);
  EXPECT_EQ(b.s().outcome(), SenderOutcome::CancelledByPc);
  const auto n = b.emitted();
  b.pc(kAck);
  EXPECT_EQ(b.emitted(), n);  // nothing more after the end
}

TEST(BlockSender, EotIsRepeatedOnNakAndAfterSilence) {
  SenderBench b(16);
  b.pc(kNak);
  b.pc(kAck);
  ASSERT_EQ(b.last(), Bytes{kEot});
  b.pc(kNak);
  EXPECT_EQ(b.last(), Bytes{kEot});
  EXPECT_EQ(b.s().stats().eots_sent, 2);
  // Marks the EOT as sent before time moves on, so that the silence under test is the PC's and not
  // a line still busy.
  b.written();
  b.advance(BlockSender::kEotRepeatMs);
  EXPECT_EQ(b.s().stats().eots_sent, 3);
  b.written();
  b.advance(BlockSender::kEotRepeatMs);
  b.written();
  b.advance(BlockSender::kEotRepeatMs);
  EXPECT_EQ(b.s().state(), SenderState::Done);
  // The only block was acknowledged, so an unanswered EOT still ends as Complete; eot_acked
  // staying false records the difference.
  EXPECT_EQ(b.s().outcome(), SenderOutcome::Complete);
  EXPECT_FALSE(b.s().stats().eot_acked);
}

TEST(BlockSender, EmptyRequestAnswersTheStartWithEot) {
  // With no bytes there is no block to send, and the start NAK is met with EOT rather than an
  // empty frame.
  SenderBench b(0);
  b.pc(kNak);
  EXPECT_EQ(b.last(), Bytes{kEot});
  b.pc(kAck);
  EXPECT_EQ(b.s().outcome(), SenderOutcome::Complete);
}

TEST(BlockSender, SilentPcTimesOut) {
  SenderBench b(16);
  // Checks the limit to the millisecond: still active one before it, timed out on reaching it.
  b.advance(BlockSender::kIdleTimeoutMs - 1);
  EXPECT_TRUE(b.s().active());
  ASSERT_TRUE(b.s().deadline().has_value());
  b.advance(1);
  EXPECT_EQ(b.s().outcome(), SenderOutcome::TimedOut);
}

TEST(BlockSender, SilentNaksAreIgnoredAtTheStart) {
  Faults f;
  f.silent_naks = 3;
  SenderBench b(16, 16, f);
  for (int i = 0; i < 3; ++i) b.pc(kNak);
  EXPECT_EQ(b.emitted(), 0u);
  // The fourth NAK is the first one to be answered, and it must bring block 1 as a normal start
  // would.
  b.pc(kNak);
  EXPECT_EQ(b.last(), expected_frame(1));
  EXPECT_EQ(b.s().stats().start_naks_ignored, 3);
}

// One fault each: what block k looks like when first sent, and that the
// repeat after the PC's NAK is clean (or not, for "always").
struct FaultCase {
  const char* name;
  // Pointer to the member of Faults that this case arms, so one loop can serve every kind of
  // fault.
  BlockFault Faults::*slot;
  // "2" spoils the first sending of block 2, "2:2" its first two sendings, and "2:always" the
  // repeat as well.
  const char* fault;
  std::function<bool(const Bytes&)> first_is_spoiled;
  bool repeat_clean;
};

TEST(BlockSender, BlockFaults) {
  // The intact block 2 that the predicates compare with. They capture it by reference, so it must
  // outlive the table.
  const auto good2 = expected_frame(2);
  const FaultCase cases[] = {
      {"corrupt sum once", &Faults::corrupt_sum, "2",
       [&](const Bytes& f) { return f.size() == good2.size() && f.back() != good2.back() && Bytes(f.begin(), f.end() - 1) == Bytes(good2.begin(), good2.end() - 1); }, true},
      {"corrupt sum always", &Faults::corrupt_sum, "2:always", [&](const Bytes& f) { return f.back() != good2.back(); }, false},
      {"corrupt sum twice", &Faults::corrupt_sum, "2:2", [&](const Bytes& f) { return f.back() != good2.back(); }, false},
      {"bad complement", &Faults::bad_complement, "2",
       [&](const Bytes& f) { return f[1] == 2 && f[1] + f[2] != 255; }, true},
      {"skipped block number", &Faults::skip_block, "2", [&](const Bytes& f) { return f == expected_frame(3); }, true},
      {"short frame", &Faults::short_frame, "2",
       [&](const Bytes& f) { return f.size() == good2.size() / 2 && Bytes(good2.begin(), good2.begin() + static_cast<long>(f.size())) == f; }, true},
      {"noise in front", &Faults::noise, "2",
       [&](const Bytes& f) { return f.size() == good2.size() + 16 && Bytes(f.end() - static_cast<long>(good2.size()), f.end()) == good2; }, true},
  };
  for (const auto& c : cases) {
    // A fresh set for each case, because a fault that has fired may be used up.
    Faults f;
    f.*c.slot = *parse_block_fault(c.fault);
    SenderBench b(64, 16, f);
    b.pc(kNak);
    // Block 1 has to go out intact, which shows that the fault waits for its own block.
    ASSERT_EQ(b.last(), expected_frame(1)) << c.name;
    b.pc(kAck);
    EXPECT_TRUE(c.first_is_spoiled(b.last())) << c.name;
    b.pc(kNak);
    if (c.repeat_clean) EXPECT_EQ(b.last(), good2) << c.name;
    else EXPECT_NE(b.last(), good2) << c.name;
    // At least one, since cases that also spoil the repeat fire more than once.
    EXPECT_GE(b.s().stats().faults_fired, 1) << c.name;
  }
}

TEST(BlockSender, FaultsOnlyInTheTransferMarkedForThem) {
  Faults f;
  f.corrupt_sum = *parse_block_fault("1");
  std::mt19937_64 rng(1);
  std::vector<Bytes> out;
  BlockSender s([&](Bytes b) { out.push_back(b); return std::uint64_t{0}; }, f, rng);
  TransferRequest r;
  r.bytes = 16;
  r.block_size = 16;
  r.read = [](std::uint64_t off, std::span<std::uint8_t> o) {
    for (std::size_t i = 0; i < o.size(); ++i) o[i] = static_cast<std::uint8_t>((off + i) * 7 + 3);
  };
  const Time t{};
  // The false argument marks this transfer as not meant for faults, so block 1 goes out intact
  // although a fault for it is armed.
  s.start(r, false, t);
  s.on_byte(kNak, t);
  EXPECT_EQ(out.back(), expected_frame(1));
  EXPECT_TRUE(f.corrupt_sum.armed()) << "not consumed by an unmarked transfer";
}

TEST(BlockSender, LostAckDuplicateIsSentOnceAndTheTransferGoesOn) {
  Faults f;
  f.dup_block = *parse_block_fault("1");
  SenderBench b(32, 16, f);
  b.pc(kNak);
  b.pc(kAck);
  EXPECT_EQ(b.last(), expected_frame(1));  // block 1 again, as if its ACK was lost
  b.pc(kAck);                              // the PC acknowledges the repeat
  EXPECT_EQ(b.last(), expected_frame(2));
  b.pc(kAck);
  EXPECT_EQ(b.last(), Bytes{kEot});
  b.pc(kAck);
  EXPECT_EQ(b.s().outcome(), SenderOutcome::Complete);
  // Three data frames were acknowledged but only two blocks count, as the duplicate adds nothing.
  EXPECT_EQ(b.s().stats().blocks_acked, 2);
}

struct EndFaultCase {
  const char* name;
  BlockFault Faults::*slot;
  Bytes emitted;  // what follows the ACK of block 1
  SenderOutcome outcome;
  // A hang-up emits nothing after the ACK, so the last chunk remains block 1 and the request is
  // seen through take_hangup_request().
  bool hangup;
};

TEST(BlockSender, FaultsThatEndTheTransferAfterBlockK) {
  const EndFaultCase cases[] = {
      {"CAN after 1", &Faults::can_after, {kCan, kCan}, SenderOutcome::CancelledBySender, false},
      {"EOT after 1", &Faults::eot_after, {kEot}, SenderOutcome::EndedEarly, false},
      {"hang-up after 1", &Faults::hangup_after, expected_frame(1), SenderOutcome::HungUp, true},
  };
  for (const auto& c : cases) {
    Faults f;
    f.*c.slot = *parse_block_fault("1");
    SenderBench b(48, 16, f);
    b.pc(kNak);
    b.pc(kAck);
    EXPECT_EQ(b.last(), c.emitted) << c.name;
    // An early EOT still waits for its ACK before the outcome is settled; the other two cases end
    // without a further byte.
    if (c.outcome == SenderOutcome::EndedEarly) b.pc(kAck);
    EXPECT_EQ(b.s().outcome(), c.outcome) << c.name;
    EXPECT_EQ(b.s().take_hangup_request(), c.hangup) << c.name;
  }
}

TEST(BlockSender, RefusedRequestIsCancelledAtTheStart) {
  Faults f;
  std::mt19937_64 rng(1);
  std::vector<Bytes> out;
  BlockSender s([&](Bytes b) { out.push_back(b); return std::uint64_t{0}; }, f, rng);
  TransferRequest r;
  r.bytes = 100;
  // A refused request answers the start NAK with CAN CAN and no data frame, so the read callback
  // can be left empty.
  r.refuse = true;
  r.read = [](std::uint64_t, std::span<std::uint8_t>) {};
  s.start(r, false, Time{});
  s.on_byte(kNak, Time{});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Bytes{kCan, kCan}));
  EXPECT_EQ(s.outcome(), SenderOutcome::CancelledBySender);
}

}  // namespace
}  // namespace rxsim::test
