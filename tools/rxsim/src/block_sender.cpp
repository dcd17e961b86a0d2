/*
 * Runs the sending half of a NAK-started, stop-and-wait block transfer without a thread or clock
 * of its own: callers pass in the time, and output leaves through the emit callback. start() loads
 * the request, the first NAK that is not ignored leads to a block, an EOT or a refusal, and later
 * replies advance or repeat. Comparing emitted_end_ with written_ tells whether a reply can refer
 * to the last output. Endings go through finish(), after which bytes and ticks have no effect
 * until the next start().
 */
#include "block_sender.h"

#include <algorithm>

namespace rxsim {

const char* to_string(SenderState s) {
  switch (s) {
    case SenderState::Idle: return "idle";
    case SenderState::AwaitStart: return "await_start";
    case SenderState::AwaitReply: return "await_reply";
    case SenderState::AwaitEotAck: return "await_eot_ack";
    case SenderState::Done: return "done";
  }
  return "?";
}

// CancelledBySender reads "cancelled_by_receiver" because the sending side here is the simulated
// receiver; a refused request ends with it too.
const char* to_string(SenderOutcome o) {
  switch (o) {
    case SenderOutcome::None: return "none";
    case SenderOutcome::Complete: return "complete";
    case SenderOutcome::CancelledByPc: return "cancelled_by_pc";
    case SenderOutcome::CancelledBySender: return "cancelled_by_receiver";
    case SenderOutcome::EndedEarly: return "ended_early";
    case SenderOutcome::HungUp: return "hung_up";
    case SenderOutcome::TimedOut: return "timed_out";
    case SenderOutcome::Superseded: return "superseded";
    case SenderOutcome::LineReset: return "line_reset";
  }
  return "?";
}

// Resets the state of one transfer but leaves written_ and emitted_end_ alone, since they are
// positions in the line's output, not in the transfer.
void BlockSender::start(TransferRequest req, bool faults_apply, Time now) {
  req_ = std::move(req);
  if (req_.block_size <= 0) req_.block_size = 1024;
  stats_ = {};
  faults_apply_ = faults_apply;
  swap_applies_ = false;
  // Rounds up: 2500 bytes in blocks of 1024 give 3523 / 1024 = 3, and 0 bytes give 0, which
  // on_byte() answers with EOT alone.
  total_blocks_ = static_cast<int>((req_.bytes + static_cast<std::uint64_t>(req_.block_size) - 1) /
                                   static_cast<std::uint64_t>(req_.block_size));
  current_ = 0;
  dup_pending_ = false;
  early_eot_ = false;
  silent_left_ = faults_apply ? faults_.silent_naks : 0;
  cans_in_row_ = 0;
  eot_tries_ = 0;
  hangup_ = false;
  finished_ = false;
  outcome_ = SenderOutcome::None;
  state_ = SenderState::AwaitStart;
  last_activity_ = now;
}

// The flag is tested first, so a transfer not marked for faults does not use one up.
bool BlockSender::fire(BlockFault& f, int k, const char* name) {
  if (!faults_apply_ || !f.fire(k)) return false;
  ++stats_.faults_fired;
  if (note_) note_(name, k);
  return true;
}

// Only the number byte wraps: block 257 carries number 1 and complement 254, but its data is still
// read from offset 256 * block size.
Bytes BlockSender::frame(int k) const {
  const auto bs = static_cast<std::size_t>(req_.block_size);
  Bytes f(bs + 4);
  f[0] = kStx;
  f[1] = static_cast<std::uint8_t>(k & 0xFF);
  f[2] = static_cast<std::uint8_t>(255 - f[1]);
  req_.read(static_cast<std::uint64_t>(k - 1) * bs, std::span(f).subspan(3, bs));
  f[bs + 3] = sum8(std::span(f).subspan(3, bs));
  return f;
}

void BlockSender::send_block(int k, Time now) {
  Bytes out;
  if (fire(faults_.noise, k, "noise")) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < std::max(1, faults_.noise_bytes); ++i) out.push_back(static_cast<std::uint8_t>(byte(rng_)));
  }
  Bytes f;
  // current_ still becomes k below, so a NAK asks for block k again. The other frame faults are
  // neither applied nor consumed on this path.
  if (fire(faults_.skip_block, k, "skip_block")) {
    f = frame(k + 1);  // the PC sees a block number one too far
  } else {
    f = frame(k);
    if (fire(faults_.corrupt_sum, k, "corrupt_sum")) f.back() = static_cast<std::uint8_t>(f.back() + 1);
    if (swap_applies_ && faults_.sum_swap.fire(k)) {
      // The first data byte one up, the last one down: the sum stays.
      ++stats_.faults_fired;
      if (note_) note_("sum_swap", k);
      f[3] = static_cast<std::uint8_t>(f[3] + 1);
      f[f.size() - 2] = static_cast<std::uint8_t>(f[f.size() - 2] - 1);
    }
    if (fire(faults_.bad_complement, k, "bad_complement")) f[2] = static_cast<std::uint8_t>(f[2] + 1);
    // The cut comes last because the edits above count from the end of the full frame; 1028 bytes
    // become 514.
    if (fire(faults_.short_frame, k, "short_frame")) f.resize(f.size() / 2);
  }
  out.insert(out.end(), f.begin(), f.end());
  emitted_end_ = emit_(std::move(out));
  ++stats_.frames_sent;
  current_ = k;
  state_ = SenderState::AwaitReply;
  last_activity_ = now;
}

void BlockSender::send_eot(Time now) {
  emitted_end_ = emit_(Bytes{kEot});
  ++stats_.eots_sent;
  state_ = SenderState::AwaitEotAck;
  eot_sent_at_ = now;
  last_activity_ = now;
}

void BlockSender::finish(SenderOutcome o) {
  state_ = SenderState::Done;
  outcome_ = o;
  finished_ = true;
}

// Does nothing once a transfer has ended, so its recorded outcome is not overwritten.
void BlockSender::abort(SenderOutcome why) {
  if (active()) finish(why);
}

void BlockSender::on_byte(std::uint8_t b, Time now) {
  if (!active()) return;
  // Tested before the in-flight check, so the PC can cancel in the middle of a frame.
  if (b == kCan) {
    ++stats_.cans;
    if (++cans_in_row_ >= 2) finish(SenderOutcome::CancelledByPc);
    return;
  }
  // Any other byte breaks the run: CAN, noise, CAN does not cancel.
  cans_in_row_ = 0;
  if (b != kAck && b != kNak) return;  // anything else is line noise
  // While waiting for the start, nothing of this transfer is out yet, so the check is skipped.
  // Stale replies return before last_activity_ is set and so do not put off the idle timeout.
  if (state_ != SenderState::AwaitStart && in_flight()) {
    ++stats_.stale;  // the PC cannot have seen what is still going out
    return;
  }
  last_activity_ = now;

  switch (state_) {
    case SenderState::AwaitStart:
      if (b != kNak) return;
      ++stats_.start_naks;
      if (silent_left_ > 0) {
        --silent_left_;
        ++stats_.start_naks_ignored;
        if (note_) note_("silent_nak", 0);
        return;
      }
      if (req_.refuse) {
        emitted_end_ = emit_(Bytes{kCan, kCan});
        finish(SenderOutcome::CancelledBySender);
      } else if (total_blocks_ == 0) {
        send_eot(now);
      } else {
        send_block(1, now);
      }
      return;

    case SenderState::AwaitReply: {
      if (b == kNak) {
        ++stats_.naks;
        send_block(current_, now);
        return;
      }
      ++stats_.acks;
      const int k = current_;
      // With dup_block at 3, the first ACK of block 3 counts it and sends it again; the second
      // only moves on to block 4. A NAK in between leaves the flag set.
      if (dup_pending_) {
        dup_pending_ = false;  // the PC acknowledged the repeat; go on
      } else {
        ++stats_.blocks_acked;
        // Padding is not counted: block 3 of 2500 bytes gives min(2500, 3072) = 2500.
        const std::uint64_t end = std::min<std::uint64_t>(req_.bytes, static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(req_.block_size));
        stats_.bytes_acked = std::max(stats_.bytes_acked, end);
        if (fire(faults_.hangup_after, k, "hangup")) {
          hangup_ = true;
          finish(SenderOutcome::HungUp);
          return;
        }
        // The block test comes first, so the fault is not used up after the last block, where
        // nothing would be replaced.
        if (k < total_blocks_ && fire(faults_.can_after, k, "can")) {
          emitted_end_ = emit_(Bytes{kCan, kCan});
          finish(SenderOutcome::CancelledBySender);
          return;
        }
        if (k < total_blocks_ && fire(faults_.eot_after, k, "eot_early")) {
          early_eot_ = true;
          send_eot(now);
          return;
        }
        if (fire(faults_.dup_block, k, "dup_block")) {
          dup_pending_ = true;
          // Built by frame() directly, so no frame fault fires on the repeat.
          emitted_end_ = emit_(frame(k));
          ++stats_.frames_sent;
          return;
        }
      }
      if (k >= total_blocks_) send_eot(now);
      else send_block(k + 1, now);
      return;
    }

    case SenderState::AwaitEotAck:
      if (b == kNak) {
        send_eot(now);
        return;
      }
      ++stats_.acks;
      stats_.eot_acked = true;
      finish(early_eot_ ? SenderOutcome::EndedEarly : SenderOutcome::Complete);
      return;

    default:
      return;
  }
}

void BlockSender::on_tick(Time now) {
  if (!active()) return;
  if (state_ == SenderState::AwaitEotAck && !in_flight() && ms_between(eot_sent_at_, now) >= kEotRepeatMs) {
    // Only timed repeats count, not those asked for by NAK. Unanswered, EOT goes out at about 0, 3
    // and 6 seconds, and the transfer ends at 9 with eot_acked still false.
    if (++eot_tries_ >= kEotTries) {
      finish(early_eot_ ? SenderOutcome::EndedEarly : SenderOutcome::Complete);
      return;
    }
    send_eot(now);
    return;
  }
  if (ms_between(last_activity_, now) >= kIdleTimeoutMs) finish(SenderOutcome::TimedOut);
}

// Mirrors the conditions of on_tick(). It can move earlier when on_written() reports the EOT gone,
// so a value fetched before that may be too late.
std::optional<Time> BlockSender::deadline() const {
  if (!active()) return std::nullopt;
  Time t = last_activity_ + ms(kIdleTimeoutMs);
  if (state_ == SenderState::AwaitEotAck && !in_flight()) t = std::min(t, eot_sent_at_ + ms(kEotRepeatMs));
  return t;
}

}  // namespace rxsim
