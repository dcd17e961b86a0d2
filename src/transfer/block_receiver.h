// The receiving side of the block protocol as a state machine.
//
// The receiver sends a stretch of its memory as full-length frames
// (STX, block number, 255 - block number, block-size data bytes, 8-bit sum)
// and waits after each for our answer: ACK takes it, NAK asks for it
// again. We start the transfer with NAKs, one every T1, until the receiver
// answers; EOT as a reply ends it, CAN CAN means the receiver gave up; we
// give up with three CANs.
//
// BlockReceiver holds no I/O and reads no clock: the driver (receive_blocks,
// block_transfer.h) feeds it what happened on the line and at the keyboard
// with the time, and carries out the Reaction each event returns, in the
// order the fields are listed: write the data, pause, wait for a quiet
// line, send the reply (or the CANs), refresh the status window. Tests feed
// it events and a clock of their own.
//
//   kStartup --byte--> kBlocks --EOT/CAN/limit/key/write error--> kEnding --finish()--> kDone
//      |                                                             ^
//      +---- start-up limit, key, line lost -------------------------+
//
// An 8-bit sum misses a frame in which two or more bytes were changed in
// ways that cancel (about one in 256 such frames). On a clean line that is
// too rare to matter, but a noisy line delivers such frames regularly, and
// a file would be called complete with wrong bytes in it. So once the line
// has shown itself noisy (a bad frame), a good frame is taken only once a
// second good copy of the same block agrees with it byte for byte, for as
// long as the call lasts (a stretch of clean frames proves nothing about
// the next one): the first copy is answered with a NAK,
// which the receiver answers by sending the block again. Two good copies
// that differ prove a corruption the sum missed and count as a bad frame.
// A clean line never pays for this. The blocks a file took on one copy
// before the line turned noisy are marked in its status
// (TransferStatus::single_copy_bytes), so that they can be read and
// compared again once the call has shown itself noisy.
//
// XMODEM senders that are not a receiver (the terminal's download) also
// send 128-byte frames (SOH, number, complement, 128 data bytes, sum):
// plain XMODEM only those, XMODEM-1K for a short tail of its file. With
// ReceiverSetup::short_frames such a frame is taken wherever a frame of the
// block size may come; the data keeps the sender's padding to the frame.
// What the line has shown is a property of the connection, not of one
// transfer: a line that spoilt the end of one file spoils the start of the
// next just as well. So the noisy state lives in a LineNoise that whoever
// owns the connection (the unattended run, the files screen) keeps for the
// whole call and hands to every transfer; it starts over only with a new
// call or port set-up. A transfer given none keeps a state of its own.
//
// A resumed download asks only for the rest of its file, so the receiver
// serves a new request whose blocks are numbered from 1 again: the
// sequence, the second-copy rule and the limits work on that request,
// while the status (TransferStatus::resumed_from) counts the kept bytes and
// blocks as delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "transfer/transfer_status.h"

namespace rx {

// Control bytes of the block protocol.
namespace blk {
inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;
// Frame = STX (SOH for 128 data bytes), number, complement, data, sum.
inline constexpr int kFrameOverhead = 4;
inline constexpr int kShortBlockSize = 128;
inline constexpr int kMaxBlockSize = 8192;
inline constexpr int kMaxFrame = kMaxBlockSize + kFrameOverhead;
}  // namespace blk

// Called once, with the data of the first good block, when the expected
// bytes are still 0 (unknown until the first block). The fast buffer
// download passes its first-block header reader here, which sets
// status.expected_bytes; every other transfer passes none. Expected bytes
// known that way are the receiver's estimate (ReceiverSetup).
using FirstBlockHook = std::function<void(std::span<const uint8_t> first_block_data, TransferStatus& status)>;

// The block size of a frame that is exactly one good first frame (block 1,
// its complement, STX and a right sum) of 1024, 4096 or 8192 data bytes;
// 0 for anything else. A transfer whose block size is not known takes it
// from its first frame this way.
int first_frame_block_size(std::span<const uint8_t> frame);

// Checks one frame as read from the line (bytes may be shorter than a
// frame, even empty; a block size of 128 means an SOH frame) against the block numbered last (its low 8 bits) of
// the request. Returns the number of data bytes of a new good block (the
// block size); 0 for a bad frame or a repeat of block last. Sets reply to
// ACK or NAK and, for a bad frame, message.
int check_frame(std::span<const uint8_t> frame, int block_size, uint8_t last, uint8_t& reply, std::string& message);
// check_frame after status.block_number, which it advances for a good
// block; the message goes to status.message.
int check_block(std::span<const uint8_t> frame, int block_size, uint8_t& reply, TransferStatus& status,
                const FirstBlockHook& first_block = {});

// Whether the line of a connection has delivered a bad frame; carried
// from transfer to transfer of the same call.
struct LineNoise {
  bool noisy = false;  // a bad frame has been seen on this connection
  void reset() { *this = LineNoise{}; }
};

struct ReceiverSetup {
  int block_size = 1024;  // 1024, 4096 or 8192; 0: not known, taken from the first frame
  uint16_t max_startup_errors = 15;
  uint16_t max_consecutive_errors = 30;
  uint16_t max_total_errors = 100;
  bool to_memory = false;    // memory destination: any key aborts (result 5)
  bool interactive = false;  // status window shown: a key asks continue / skip / abort
  int attempt = 0;           // earlier attempts at this file (0..29): 6 or 4 at a limit
  int64_t t1_ms = 1100;      // start-up wait per NAK
  int64_t t2_ms = 4000;      // wait for a frame's first byte
  int64_t capacity = -1;     // bytes the destination can take; -1: no bound
  FirstBlockHook first_block;
  // The expected bytes only estimate the size (the fast buffer's framing):
  // they serve the status window, every block received is kept, and an EOT
  // before them ends the transfer complete.
  bool expected_is_estimate = false;
  // 128-byte SOH frames are taken too, between frames of the block size
  // (any XMODEM sender; a receiver never sends them).
  bool short_frames = false;
  // The connection's noise state, kept across its transfers; null: this
  // transfer starts clean and keeps its own.
  LineNoise* line = nullptr;
  // Every block needs a second, identical copy, clean line or not: for the
  // few blocks of the file table, from which the downloads take their
  // addresses and the deletions what a file is.
  bool confirm_all = false;
};

enum class ReceiverState {
  kStartup,  // a NAK is out; waiting up to T1 for the receiver's first byte
  kBlocks,   // waiting for the next frame (T2 for its first byte)
  kEnding,   // the outcome is decided; finish() gives the closing bytes
  kDone,     // finished; the driver drains the line
};

// What the driver does after an event, in this order.
struct Reaction {
  std::span<const uint8_t> data;  // write to the destination first
  int64_t data_offset = 0;        // where in a memory destination
  int64_t pause_ms = 0;           // then pause
  bool wait_quiet = false;        // then wait until the line is quiet
  int reply = -1;                 // then send this byte (ACK, NAK), -1 none
  int cancel = 0;                 // or this many CANs, each followed by 100 ms
  bool refresh = false;           // then update the status window
};

enum class KeyAction {
  kIgnore,    // the key does not matter here (a file transfer without window)
  kAttrMenu,  // Alt-A with the window: open the colour menu, then go on
  kAsk,       // ask "continue, skip or abort" and report with on_question_answer
  kAborted,   // a memory read: the key ended the transfer (result 5)
};

class BlockReceiver {
 public:
  static constexpr int64_t kBackoffMs = 100;       // pause before NAKs after the fourth bad frame in a row
  static constexpr int kBackoffAfter = 3;          // consecutive errors before the pause starts
  static constexpr int kLastAttemptForRetry = 28;  // attempt counter up to which a limit gives 6
  static constexpr int kCancelBytes = 3;
  static constexpr size_t kMaxCopies = 4;          // good copies of one block kept for the comparison

  BlockReceiver(ReceiverSetup setup, TransferStatus& status);

  // Fills the status for the start and sends the first NAK.
  Reaction start(int64_t now);

  ReceiverState state() const { return state_; }
  // Start-up: the end of the current NAK's wait (now scale).
  int64_t deadline() const { return deadline_; }
  // The frame length to read: the largest frame while the block size is not
  // known yet.
  int frame_length() const { return (block_size_known() ? setup_.block_size : blk::kMaxBlockSize) + blk::kFrameOverhead; }
  bool block_size_known() const { return setup_.block_size > 0; }
  // Whether bytes read so far already make a whole frame, so the read need
  // not wait for more: a full frame length, or, while the block size is not
  // known, a good first frame of one of the three sizes; with short frames,
  // also a whole SOH frame.
  bool frame_complete(std::span<const uint8_t> bytes) const;
  // The length of the frame that `have` bytes read so far are part of: the
  // frame length once the block size is known; before, the shortest of the
  // three frame lengths above have (the largest frame's beyond it).
  int expected_frame_length(size_t have) const;
  int64_t t2_ms() const { return setup_.t2_ms; }
  // Whether the next frame is sure to carry data: the size is known exactly
  // and not all of it has come, so the sender's EOT is not due yet.
  bool data_due() const {
    return block_size_known() && st_.expected_bytes > 0 && !setup_.expected_is_estimate &&
           st_.byte_count < st_.expected_bytes;
  }
  // Good frames that followed bad ones: the consecutive errors each ended.
  int recovered() const { return recovered_; }
  bool write_failed() const { return write_failed_; }
  bool line_lost() const { return line_lost_; }
  // Good copies answered with a NAK to have them confirmed.
  int confirmations() const { return confirmations_; }
  // Whether the next good frame needs a second copy before it is taken.
  bool confirming() const { return setup_.confirm_all || line().noisy; }

  // Start-up: a byte arrived (the receiver answered).
  Reaction on_answer_started();
  // Start-up: the NAK's wait ended without a byte.
  Reaction on_startup_timeout(int64_t now);
  // Block phase: what one read of up to a frame length brought (empty for a
  // silent line). While the block size is not known, a good frame of 1028,
  // 4100 or 8196 bytes (block 1, or the next after 128-byte frames) sets
  // it; anything else is a bad frame, judged
  // at the nearest frame length above its length. With short frames, bytes
  // that start with SOH are judged as a 128-byte frame.
  Reaction on_frame(std::span<const uint8_t> bytes);
  // A stop request (a termination signal during an unattended run): the
  // operator's abort-all, whatever the transfer's kind.
  void on_stop();
  // Writing data failed (disk full, I/O error, file size limit): a local
  // abort, unless the transfer's outcome was already decided.
  void on_write_failed();
  // The line went away (device gone, carrier lost on a modem link).
  void on_line_lost();
  // A key was pressed while the transfer runs.
  KeyAction on_key(int key);
  // The operator's answer to the question: 'C' go on, 'S' skip this file,
  // 'A' abort all.
  void on_question_answer(char answer);

  // kEnding -> kDone: sets the final result and gives the closing bytes
  // (ACK after EOT, three CANs after a local outcome, nothing after the
  // receiver's CAN).
  Reaction finish();

 private:
  void set_result(int16_t r);
  void set_block_size(int size);
  // Blocks taken of this request (-1 before the receiver answered); the
  // status's block number adds the blocks a resumed download kept.
  void set_request_blocks(int32_t n);
  uint8_t last_number() const { return uint8_t(request_blocks_ & 0xFF); }
  Reaction bad_frame(uint8_t reply);
  // Confirmation of a good frame on a noisy line: true when the block may
  // be taken now, false when *held holds the reaction that asks again.
  bool confirmed(std::span<const uint8_t> bytes, int block_size, Reaction* held);
  bool short_frame(std::span<const uint8_t> bytes) const;
  LineNoise& line() { return setup_.line ? *setup_.line : own_line_; }
  const LineNoise& line() const { return setup_.line ? *setup_.line : own_line_; }

  ReceiverSetup setup_;
  TransferStatus& st_;
  ReceiverState state_ = ReceiverState::kStartup;
  int64_t deadline_ = 0;
  int recovered_ = 0;
  int32_t request_blocks_ = -1;
  int32_t kept_blocks_ = 0;     // whole blocks a resumed download kept
  bool eot_ = false;
  bool remote_cancel_ = false;
  bool write_failed_ = false;
  bool line_lost_ = false;
  LineNoise own_line_;          // the noise state when the setup brings none
  int confirmations_ = 0;
  std::vector<std::vector<uint8_t>> copies_;  // good copies of the block on the line, oldest first
};

}  // namespace rx
