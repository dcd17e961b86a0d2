// The receiver's side of the block protocol: it sends a stretch of data as
// numbered, checksummed, full-length frames, one at a time, each waiting for
// the PC's answer.
//
// An explicit state machine: start() takes a request, then the PC's bytes
// arrive through on_byte(), time through on_tick(), and the line reports
// through on_written() how far its output has gone. A reply that arrives
// while the frame it would answer is still going out cannot be an answer to
// it (the PC has not seen the frame yet); it is counted as stale and
// ignored. Frames leave through the Emit callback.
//
// Faults from `Faults` are applied here when the transfer is marked for
// them; each consumes itself as it fires.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "faults.h"
#include "sim_time.h"
#include "wire.h"

namespace rxsim {

enum class SenderState {
  Idle,         // no transfer
  AwaitStart,   // request taken; waiting for the PC's NAK that starts it
  AwaitReply,   // a frame is out; waiting for ACK (next) or NAK (again)
  AwaitEotAck,  // EOT is out; waiting for the PC's ACK
  Done,         // ended; outcome() says how
};

enum class SenderOutcome {
  None,
  Complete,         // every block acknowledged, EOT sent (and acknowledged or not)
  CancelledByPc,    // two CAN bytes in a row from the PC
  CancelledBySender,// fault: CAN sent in place of a block
  EndedEarly,       // fault: EOT sent before the last block
  HungUp,           // fault: the line was hung up
  TimedOut,         // the PC stopped answering
  Superseded,       // a new command arrived
  LineReset,        // the line went away
};

const char* to_string(SenderState s);
const char* to_string(SenderOutcome o);

struct TransferRequest {
  std::string kind;         // "BLK" or "RIN"
  std::uint32_t address = 0;
  std::uint64_t bytes = 0;  // logical length; the last frame is padded
  int block_size = 1024;
  bool refuse = false;      // cannot be served: answered with CAN CAN at the start
  // Fills `out` with the bytes from `offset` (padding included).
  std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)> read;
};

struct SenderStats {
  int start_naks = 0;          // NAKs heard while waiting for the start
  int start_naks_ignored = 0;  // of those, ignored by the silent-NAK fault
  int frames_sent = 0;         // every frame, repeats included
  int blocks_acked = 0;        // distinct blocks acknowledged
  int acks = 0;
  int naks = 0;                // NAKs during the block phase (each a repeat)
  int stale = 0;               // answers heard while the frame was still going out
  int cans = 0;
  int eots_sent = 0;
  bool eot_acked = false;
  std::uint64_t bytes_acked = 0;   // logical bytes of acknowledged blocks
  int faults_fired = 0;
};

class BlockSender {
 public:
  using Emit = std::function<std::uint64_t(Bytes)>;  // returns the output position after the bytes
  using Note = std::function<void(const std::string& kind, int block)>;  // a fault fired

  static constexpr std::int64_t kIdleTimeoutMs = 60000;
  static constexpr std::int64_t kEotRepeatMs = 3000;
  static constexpr int kEotTries = 3;

  BlockSender(Emit emit, Faults& faults, std::mt19937_64& rng, Note note = {})
      : emit_(std::move(emit)), faults_(faults), rng_(rng), note_(std::move(note)) {}

  // The sum-preserving swap (Faults::sum_swap) may fire in the transfer
  // just started; start() clears it.
  void allow_sum_swap(bool on) { swap_applies_ = on; }
  void start(TransferRequest req, bool faults_apply, Time now);
  void on_byte(std::uint8_t b, Time now);
  void on_tick(Time now);
  void on_written(std::uint64_t position) { written_ = std::max(written_, position); }
  void abort(SenderOutcome why);

  std::optional<Time> deadline() const;
  bool active() const { return state_ == SenderState::AwaitStart || state_ == SenderState::AwaitReply || state_ == SenderState::AwaitEotAck; }
  SenderState state() const { return state_; }
  SenderOutcome outcome() const { return outcome_; }
  const SenderStats& stats() const { return stats_; }
  const TransferRequest& request() const { return req_; }
  int total_blocks() const { return total_blocks_; }
  int current_block() const { return current_; }
  // True once, after a hang-up fault fired.
  bool take_hangup_request() { const bool h = hangup_; hangup_ = false; return h; }
  // True once per finished transfer, so the owner logs its end once.
  bool take_finished() { const bool f = finished_; finished_ = false; return f; }

 private:
  Bytes frame(int k) const;
  void send_block(int k, Time now);
  void send_eot(Time now);
  void finish(SenderOutcome o);
  bool in_flight() const { return written_ < emitted_end_; }
  bool fire(BlockFault& f, int k, const char* name);

  Emit emit_;
  Faults& faults_;
  std::mt19937_64& rng_;
  Note note_;

  SenderState state_ = SenderState::Idle;
  SenderOutcome outcome_ = SenderOutcome::None;
  TransferRequest req_;
  SenderStats stats_;
  bool faults_apply_ = false;
  bool swap_applies_ = false;  // the sum-preserving swap may fire in this transfer
  int total_blocks_ = 0;
  int current_ = 0;           // block the PC is answering (1-based)
  bool dup_pending_ = false;  // the frame out is a repeat sent as after a lost ACK
  bool early_eot_ = false;
  int silent_left_ = 0;
  int cans_in_row_ = 0;
  int eot_tries_ = 0;
  Time last_activity_{};
  Time eot_sent_at_{};
  std::uint64_t written_ = 0;
  std::uint64_t emitted_end_ = 0;
  bool hangup_ = false;
  bool finished_ = false;
};

}  // namespace rxsim
