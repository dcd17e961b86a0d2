#include "transfer/block_receiver.h"

#include <algorithm>

#include "base/strformat.h"
#include "platform/keys.h"

namespace rx {

namespace {

constexpr int kBlockSizes[] = {1024, 4096, 8192};

// The smallest block size whose frame is at least n bytes long (the largest
// for anything longer).
int nearest_block_size(size_t n) {
  for (int size : kBlockSizes)
    if (n <= size_t(size) + blk::kFrameOverhead) return size;
  return blk::kMaxBlockSize;
}

int16_t protocol_of(int block_size) {
  switch (block_size) {
    case 1024: return kProtocol1K;
    case 4096: return kProtocol4K;
    case 8192: return kProtocol8K;
    default: return -1;
  }
}

// The block size of a frame that is exactly one good frame of 1024, 4096
// or 8192 data bytes following block last; 0 for anything else.
int good_frame_block_size(std::span<const uint8_t> frame, uint8_t last) {
  for (int size : kBlockSizes) {
    if (frame.size() != size_t(size) + blk::kFrameOverhead) continue;
    uint8_t reply = 0;
    std::string message;
    return check_frame(frame, size, last, reply, message) == size ? size : 0;
  }
  return 0;
}

}  // namespace

int first_frame_block_size(std::span<const uint8_t> frame) { return good_frame_block_size(frame, 0); }

int check_frame(std::span<const uint8_t> frame, int block_size, uint8_t last, uint8_t& reply, std::string& message) {
  const size_t length = size_t(block_size) + blk::kFrameOverhead;
  reply = blk::kNak;
  if (frame.size() < length) {
    message = strprintf("Get %d bytes less", int(length - frame.size()));
    return 0;
  }
  const uint8_t start = block_size == blk::kShortBlockSize ? blk::kSoh : blk::kStx;
  if (frame[0] != start || frame[1] + frame[2] != 255) {
    message = "BAD BLOCK FORMAT";
    return 0;
  }
  if (frame[1] == last) {
    // The block just taken, sent again because our ACK was lost: take it
    // again without its data.
    reply = blk::kAck;
    return 0;
  }
  if (frame[1] != uint8_t(last + 1)) {
    message = "BLOCK SEQUENCE ERROR";
    return 0;
  }
  uint8_t sum = 0;
  for (uint8_t b : frame.subspan(3, size_t(block_size))) sum = uint8_t(sum + b);
  if (sum != frame[length - 1]) {
    message = "CHECKSUM ERROR";
    return 0;
  }
  reply = blk::kAck;
  return block_size;
}

int check_block(std::span<const uint8_t> frame, int block_size, uint8_t& reply, TransferStatus& status,
                const FirstBlockHook& first_block) {
  const int n = check_frame(frame, block_size, uint8_t(status.block_number & 0xFF), reply, status.message);
  if (n == 0) return 0;
  ++status.block_number;
  if (status.expected_bytes == 0 && status.block_number == 1 && first_block)
    first_block(frame.subspan(3, size_t(block_size)), status);
  return n;
}

BlockReceiver::BlockReceiver(ReceiverSetup setup, TransferStatus& status) : setup_(std::move(setup)), st_(status) {}

Reaction BlockReceiver::start(int64_t now) {
  st_.block_size = 0;
  if (block_size_known()) set_block_size(setup_.block_size);
  st_.start_time = now;
  // What a resumed download kept counts as delivered; this request's own
  // blocks are numbered from 1.
  st_.byte_count = std::max<int64_t>(0, st_.resumed_from);
  kept_blocks_ = block_size_known() ? int32_t(st_.byte_count / setup_.block_size) : 0;
  set_request_blocks(-1);
  st_.consecutive_errors = 0;
  st_.total_errors = 0;
  st_.result = kResultNone;
  st_.message = "Awaiting Start";
  recovered_ = 0;
  own_line_.reset();
  confirmations_ = 0;
  copies_.clear();
  state_ = ReceiverState::kStartup;
  deadline_ = now + setup_.t1_ms;
  Reaction r;
  r.reply = blk::kNak;
  r.refresh = true;
  return r;
}

void BlockReceiver::set_block_size(int size) {
  setup_.block_size = size;
  st_.block_size = int16_t(size);
  // Another size leaves the caller's protocol.
  if (protocol_of(size) >= 0) st_.protocol = protocol_of(size);
}

bool BlockReceiver::short_frame(std::span<const uint8_t> bytes) const {
  return setup_.short_frames && !bytes.empty() && bytes[0] == blk::kSoh;
}

bool BlockReceiver::frame_complete(std::span<const uint8_t> bytes) const {
  if (short_frame(bytes)) return bytes.size() >= size_t(blk::kShortBlockSize) + blk::kFrameOverhead;
  if (block_size_known()) return bytes.size() >= size_t(frame_length());
  return first_frame_block_size(bytes) > 0;
}

int BlockReceiver::expected_frame_length(size_t have) const {
  if (block_size_known()) return frame_length();
  return nearest_block_size(have + 1) + blk::kFrameOverhead;
}

void BlockReceiver::set_result(int16_t r) {
  st_.result = r;
  state_ = ReceiverState::kEnding;
}

Reaction BlockReceiver::on_answer_started() {
  if (state_ != ReceiverState::kStartup) return {};
  state_ = ReceiverState::kBlocks;
  st_.message = " ";
  st_.consecutive_errors = 0;
  set_request_blocks(0);
  return {};
}

void BlockReceiver::set_request_blocks(int32_t n) {
  request_blocks_ = n;
  st_.block_number = n < 0 ? -1 : kept_blocks_ + n;
}

Reaction BlockReceiver::on_startup_timeout(int64_t now) {
  if (state_ != ReceiverState::kStartup) return {};
  const int before = st_.consecutive_errors;
  ++st_.consecutive_errors;
  if (before < setup_.max_startup_errors) {
    deadline_ = now + setup_.t1_ms;
    Reaction r;
    r.reply = blk::kNak;
    r.refresh = true;
    return r;
  }
  // Every NAK went unanswered.
  set_result(setup_.attempt <= kLastAttemptForRetry ? kResultRetry : kResultTooMany);
  return {};
}

Reaction BlockReceiver::bad_frame(uint8_t reply) {
  line().noisy = true;
  ++st_.total_errors;
  ++st_.consecutive_errors;
  if (st_.consecutive_errors > setup_.max_consecutive_errors) {
    set_result(kResultTooMany);
  } else if (st_.total_errors > setup_.max_total_errors) {
    set_result(setup_.attempt > kLastAttemptForRetry ? kResultTooMany : kResultRetry);
  }
  Reaction r;
  r.refresh = true;
  if (state_ == ReceiverState::kEnding) return r;
  if (st_.consecutive_errors > kBackoffAfter) r.pause_ms = kBackoffMs;
  r.wait_quiet = true;
  r.reply = reply;
  return r;
}

Reaction BlockReceiver::on_frame(std::span<const uint8_t> bytes) {
  if (state_ != ReceiverState::kBlocks) return {};
  // A control byte ends the transfer only when it is the whole reply (CAN
  // may come doubled); with frame bytes behind it, it is line noise in
  // front of a frame and the frame counts as bad.
  if (!bytes.empty() && bytes[0] == blk::kEot && bytes.size() == 1) {
    eot_ = true;
    state_ = ReceiverState::kEnding;
    return {};
  }
  if (!bytes.empty() && bytes[0] == blk::kCan && (bytes.size() == 1 || bytes[1] == blk::kCan)) {
    remote_cancel_ = true;
    state_ = ReceiverState::kEnding;
    return {};
  }

  int size = setup_.block_size;
  if (short_frame(bytes)) {
    size = blk::kShortBlockSize;
    // The sender waits for our answer after each frame: more bytes behind
    // one are not part of it.
    if (bytes.size() > size_t(size) + blk::kFrameOverhead) {
      st_.message = "BAD BLOCK FORMAT";
      return bad_frame(blk::kNak);
    }
    // A sender of 128-byte frames only: the window names the protocol.
    if (!block_size_known()) st_.protocol = kProtocolXmodem;
  } else if (!block_size_known()) {
    // Usually block 1; after 128-byte frames, the next block.
    size = good_frame_block_size(bytes, last_number());
    if (size == 0) {
      // Not a good first frame of any size the receiver sends.
      uint8_t reply = blk::kNak;
      check_frame(bytes, nearest_block_size(bytes.size()), last_number(), reply, st_.message);
      return bad_frame(reply);
    }
    set_block_size(size);
  }

  Reaction held;
  if (!confirmed(bytes, size, &held)) return held;

  uint8_t reply = blk::kNak;
  const int n = check_frame(bytes, size, last_number(), reply, st_.message);
  if (n == 0) return bad_frame(reply);
  set_request_blocks(request_blocks_ + 1);
  const std::span<const uint8_t> data = bytes.subspan(3, size_t(n));
  if (st_.expected_bytes == 0 && request_blocks_ == 1 && setup_.first_block) setup_.first_block(data, st_);
  copies_.clear();

  // Deliver no more than the expected bytes (the tail of the last
  // full-length frame is padding) and no more than the destination holds.
  // Both counts include what a resumed download kept, so what is left of
  // the file is what is left of this request.
  int64_t take = n;
  if (st_.expected_bytes > 0 && !setup_.expected_is_estimate) take = std::min(take, std::max<int64_t>(0, st_.expected_bytes - st_.byte_count));
  const int64_t delivered = transferred_bytes(st_);
  if (setup_.capacity >= 0) take = std::min(take, std::max<int64_t>(0, setup_.capacity - delivered));

  Reaction r;
  r.data = data.first(size_t(take));
  r.data_offset = delivered;
  if (st_.consecutive_errors > 0) {
    recovered_ += st_.consecutive_errors;
    st_.consecutive_errors = 0;
    st_.message = " ";
  }
  st_.byte_count += take;
  if (!confirming()) st_.single_copy_bytes = st_.byte_count;
  r.reply = blk::kAck;
  r.refresh = request_blocks_ % 5 == 0 || request_blocks_ == 1;
  return r;
}

bool BlockReceiver::confirmed(std::span<const uint8_t> bytes, int block_size, Reaction* held) {
  if (!confirming()) return true;
  // Check the frame without taking it: a bad frame or a repeat goes the
  // ordinary way.
  uint8_t reply = blk::kNak;
  std::string unused;
  if (check_frame(bytes, block_size, last_number(), reply, unused) == 0) return true;
  const std::span<const uint8_t> frame = bytes.first(size_t(block_size) + blk::kFrameOverhead);
  for (const auto& copy : copies_)
    if (std::equal(copy.begin(), copy.end(), frame.begin(), frame.end())) return true;

  const bool first = copies_.empty();
  if (copies_.size() == kMaxCopies) copies_.erase(copies_.begin());
  copies_.emplace_back(frame.begin(), frame.end());
  ++confirmations_;
  if (!first) {
    // Two good copies that differ: at least one was corrupted in a way
    // the sum does not show.
    st_.message = "BLOCK MISMATCH";
    *held = bad_frame(blk::kNak);
    return false;
  }
  *held = Reaction{};
  held->reply = blk::kNak;
  return false;
}

void BlockReceiver::on_write_failed() {
  if (state_ == ReceiverState::kDone) return;
  write_failed_ = true;
  // An outcome already decided (the operator's skip or abort, a limit, a
  // lost line) stands; the failed write is reported beside it.
  if (st_.result != kResultNone) return;
  eot_ = false;
  remote_cancel_ = false;
  set_result(kResultTooMany);
}

void BlockReceiver::on_line_lost() {
  if (state_ == ReceiverState::kDone || state_ == ReceiverState::kEnding) return;
  line_lost_ = true;
  st_.message = "CONNECTION LOST";
  set_result(kResultTooMany);
}

KeyAction BlockReceiver::on_key(int key) {
  if (state_ != ReceiverState::kStartup && state_ != ReceiverState::kBlocks) return KeyAction::kIgnore;
  if (setup_.interactive) return key == key::alt('a') ? KeyAction::kAttrMenu : KeyAction::kAsk;
  if (setup_.to_memory) {
    set_result(kResultAbortAll);
    return KeyAction::kAborted;
  }
  return KeyAction::kIgnore;
}

void BlockReceiver::on_stop() {
  if (state_ != ReceiverState::kStartup && state_ != ReceiverState::kBlocks) return;
  set_result(kResultAbortAll);
}

void BlockReceiver::on_question_answer(char answer) {
  if (state_ != ReceiverState::kStartup && state_ != ReceiverState::kBlocks) return;
  if (answer == 'S' || answer == 's') set_result(kResultSkipFile);
  else if (answer == 'A' || answer == 'a') set_result(kResultAbortAll);
}

Reaction BlockReceiver::finish() {
  Reaction r;
  if (state_ == ReceiverState::kDone) return r;
  state_ = ReceiverState::kDone;
  r.refresh = true;
  if (remote_cancel_) {
    st_.result = kResultCancelled;
    return r;
  }
  if (st_.result != kResultNone) {
    r.cancel = kCancelBytes;
    return r;
  }
  // EOT: the receiver has sent everything it is going to send.
  r.reply = blk::kAck;
  if (st_.expected_bytes > 0 && st_.byte_count < st_.expected_bytes && !setup_.expected_is_estimate) {
    // It ended early: what arrived is not the whole file.
    st_.message = "ENDED TOO EARLY";
    st_.result = kResultRetry;
  } else {
    st_.result = kResultComplete;
  }
  return r;
}

}  // namespace rx
