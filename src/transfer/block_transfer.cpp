#include "transfer/block_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/strformat.h"
#include "base/timer.h"
#include "modem/modem.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/reply.h"
#include "serial/uart.h"

namespace rx {

namespace {

constexpr int64_t kFileFrameWaitMs = 4000;
// Taken blocks are collected up to this many bytes before they are written
// to the file, so that most ACKs do not wait for a write to the disk.
constexpr size_t kWriteBehindBytes = 32768;
constexpr int64_t kRequestRepeatMs = 100;
constexpr int64_t kCancelPauseMs = 100;
constexpr int64_t kCancelTxWaitMs = 20;
// After the last byte of a reply, the read goes on for this long when more
// may follow while the first-byte wait has not run out (the reply reader's
// rule, 15 slices of 100 ms).
constexpr int64_t kLongPauseMs = 1500;
// A lone EOT or CAN is a whole reply when nothing follows it this soon
// (plus 16 character times).
constexpr int64_t kControlFollowMs = 50;

// The line of a transfer: gone when the device went away, or, over a
// modem, when the carrier that was there at the start has dropped (a device
// without modem lines never shows a carrier, so it is not watched).
struct Line {
  Link& link;
  bool watch_carrier;
  explicit Line(Link& l) : link(l), watch_carrier(l.modem_link && (com_msr(l) & 0x80) != 0) {}
  bool alive() const {
    if (!port_open(link) || !com_alive(link)) return false;
    return !watch_carrier || (com_msr(link) & 0x80) != 0;
  }
};

int64_t turnaround_ms(const Link& link) { return std::max<int64_t>(0, link.turnaround_ms); }

// While a transfer waits, the status window's clock, byte count and
// percentage move on at least this often (the block updates alone can be
// many seconds apart: an 8 K block takes 8.5 s at 9600 baud).
constexpr int64_t kTickMs = 1000;
// Headless, a progress line at most this often, so a journal shows that a
// long transfer is alive.
constexpr int64_t kProgressLineMs = 60000;

struct FrameRead {
  size_t count = 0;
  bool key = false;  // a key ended the read early
};

class Driver {
 public:
  Driver(const TransferParams& limits, Link& link, File* file, TransferReports reports, std::span<uint8_t> memory,
         TransferStatus& st, int attempt, const FirstBlockHook& hook, LineNoise* noise, bool confirm_all,
         int block_size, bool xmodem = false)
      : limits_(limits), link_(link), line_(link), file_(file), window_(reports.view != nullptr), xmodem_(xmodem),
        memory_(memory), reports_(reports), st_(st), rx_(setup(attempt, hook, noise, confirm_all, block_size), st) {}

  void run() {
    const int64_t start = now_ms();
    next_tick_ = start + kTickMs;
    next_progress_ = start + kProgressLineMs;
    const Reaction first = rx_.start(start);
    if (window_) reports_.view->open(st_, 0);
    carry_out(first);
    startup();
    blocks();
    // What is still held goes to the file before the EOT is answered: if
    // it cannot be written, the receiver gets CANs instead of the ACK.
    if (!write_held()) rx_.on_write_failed();
    carry_out(rx_.finish());
    if (window_ && reports_.view->is_open()) reports_.view->close();
    drain();
    if (rx_.write_failed() && !st_.kept_data_differs) report_write_error();
  }

 private:
  ReceiverSetup setup(int attempt, const FirstBlockHook& hook, LineNoise* noise, bool confirm_all, int block_size) {
    ReceiverSetup s;
    // Any XMODEM sender: the size comes from its first frame, whatever
    // receiver was identified.
    s.block_size = xmodem_ ? 0 : block_size;
    s.short_frames = xmodem_;
    const bool to_memory = file_ == nullptr;
    s.max_startup_errors = limits_.max_startup_errors;
    s.max_consecutive_errors = limits_.max_consecutive_errors;
    s.max_total_errors = limits_.max_total_errors;
    s.to_memory = to_memory;
    s.interactive = window_;
    s.attempt = attempt;
    const int64_t c = char_ms(link_);
    s.t1_ms = c + turnaround_ms(link_) + 100 + (link_.modem_link ? 500 : 0);
    const int frame = (s.block_size > 0 ? s.block_size : blk::kMaxBlockSize) + blk::kFrameOverhead;
    s.t2_ms = to_memory ? c * frame + turnaround_ms(link_) + 100 : kFileFrameWaitMs;
    s.capacity = to_memory ? int64_t(memory_.size()) : -1;
    s.first_block = hook;
    s.expected_is_estimate = bool(hook);
    s.line = noise;
    s.confirm_all = confirm_all;
    return s;
  }

  bool keys_matter() const { return window_ || file_ == nullptr; }

  // Once a second while the transfer runs: the window shows the time and
  // counts as they are now; headless, once a minute, a progress line.
  void tick() {
    const int64_t now = now_ms();
    if (now < next_tick_) return;
    next_tick_ = now + kTickMs;
    const bool running = rx_.state() == ReceiverState::kStartup || rx_.state() == ReceiverState::kBlocks;
    if (!running || st_.result != kResultNone) return;
    if (window_) reports_.view->tick(st_, rx_.recovered());
    if (console_headless() && now >= next_progress_) {
      next_progress_ = now + kProgressLineMs;
      console_message(transfer_progress_line(st_, now - st_.start_time));
    }
  }

  // When the wait must end for the window's clock or the progress line:
  // once a second while the window is on a screen, headless once a minute
  // (a headless window is still kept up to date, once a second as the
  // frames come, but nobody sees it between them).
  int64_t tick_at() const {
    if (console_headless()) return std::max(next_tick_, next_progress_);
    if (window_ && reports_.view->is_open()) return next_tick_;
    return INT64_MAX;
  }

  // Blocks until want bytes are ready (with lead >= 0: or the first is not
  // lead), the line is gone, the deadline passes or (with keys) a key is
  // waiting, waking for the tick (tick_at). first_byte false: the first
  // byte need not be seen as it comes (see RxExpectation). Returns
  // rx_ready.
  bool wait_line(int64_t deadline, bool keys, int want = 1, int lead = -1, bool first_byte = true) {
    RxExpectation bytes(link_, want, deadline, lead, first_byte);
    for (;;) {
      wait_until([&] { return bytes.met() || !line_.alive(); }, std::min(deadline, tick_at()), keys);
      tick();
      if (bytes.met() || !line_.alive() || (keys && key_waiting()) || now_ms() >= deadline)
        return rx_ready(link_);
    }
  }

  // Reads one reply of up to buf.size() bytes: waits for its first byte
  // until first_deadline, then takes bytes until the buffer is full or the
  // line pauses. A pause of 16 character times ends it (at least
  // kNetworkPauseMs on a network link, whose server sends the line's bytes
  // in packets), unless the bytes are not a whole frame yet: the rest of
  // the frame then has until its time on the line from the first byte, plus
  // kLongPauseMs, and up to 1.5 s more while the first-byte deadline has
  // not passed. So a frame ends when its bytes have arrived, however they
  // were packed. A reply of EOT or CAN alone ends as soon as nothing
  // follows it. With keys, a key press ends the read (the key stays
  // unread). The waits wake once for the bytes a frame still lacks, not for
  // every burst of them: with the block size known, the first wait is for
  // the whole frame unless its first byte is not STX. While data is still
  // due (so no EOT can come but a sender's abort), the first byte is not
  // watched for either: a CAN then ends the wait at the frame's time.
  FrameRead read_frame(std::span<uint8_t> buf, int64_t first_deadline, bool keys) {
    FrameRead r;
    const int whole = rx_.block_size_known() ? int(buf.size()) : 1;
    while (!rx_ready(link_)) {
      if (keys && key_waiting()) {
        r.key = true;
        return r;
      }
      if (now_ms() >= first_deadline || !line_.alive()) return r;
      wait_line(first_deadline, keys, whole, blk::kStx, !rx_.data_due());
    }
    const int64_t first_byte = now_ms();
    const int64_t gap = pause_limit_ms(link_, 16);
    for (;;) {
      if (r.count < buf.size() && rx_ready(link_)) r.count += com_read(link_, buf.subspan(r.count));
      if (r.count >= buf.size()) return r;
      const bool control = (buf[0] == blk::kEot || buf[0] == blk::kCan) && r.count <= 3 &&
                           std::all_of(buf.begin(), buf.begin() + std::ptrdiff_t(r.count), [&](uint8_t b) { return b == buf[0]; });
      int64_t end = now_ms() + gap;
      int missing = 1;
      if (control) {
        end += kControlFollowMs;
      } else if (!rx_.frame_complete(buf.first(r.count))) {
        const int64_t expected = rx_.expected_frame_length(r.count);
        if (int64_t(r.count) < expected) {
          end = std::max(end, first_byte + arrival_ms(link_, expected) + kLongPauseMs);
          missing = int(std::min<int64_t>(expected, int64_t(buf.size())) - int64_t(r.count));
        }
        if (first_deadline > end) end = std::min(first_deadline, end + kLongPauseMs);
      }
      wait_line(end, keys && !control, missing);
      if (rx_ready(link_)) continue;
      if (keys && key_waiting()) r.key = true;
      return r;
    }
  }

  void startup() {
    while (rx_.state() == ReceiverState::kStartup) {
      if (!line_.alive()) {
        rx_.on_line_lost();
        break;
      }
      wait_line(rx_.deadline(), keys_matter());
      if (rx_ready(link_)) {
        carry_out(rx_.on_answer_started());
        break;
      }
      if (keys_matter() && key_waiting()) {
        handle_key();
        continue;
      }
      if (now_ms() >= rx_.deadline()) carry_out(rx_.on_startup_timeout(now_ms()));
    }
  }

  void blocks() {
    auto& buf = frame_;
    while (rx_.state() == ReceiverState::kBlocks) {
      // The largest frame until the first frame has told the block size.
      const std::span<uint8_t> frame(buf.data(), size_t(rx_.frame_length()));
      const int64_t first_deadline = now_ms() + rx_.t2_ms();
      FrameRead fr;
      for (;;) {
        fr = read_frame(frame, first_deadline, keys_matter());
        if (!(fr.key && fr.count == 0)) break;
        // A key while waiting for the frame: settle it, then wait on.
        handle_key();
        if (rx_.state() != ReceiverState::kBlocks) return;
      }
      if (fr.count < frame.size() && !line_.alive()) {
        rx_.on_line_lost();
        return;
      }
      carry_out(rx_.on_frame(std::span<const uint8_t>(frame.data(), fr.count)));
      if (fr.key && rx_.state() == ReceiverState::kBlocks) handle_key();
    }
  }

  void carry_out(const Reaction& r) {
    if (!r.data.empty()) {
      if (file_ && !repeat_checked(r.data)) {
        // A local abort, as after a failed write, but reported as what it is.
        rx_.on_write_failed();
        return;
      }
      if (file_) {
        if (!hold(r.data)) {
          // Nothing more is sent for this frame; the end sends the CANs.
          rx_.on_write_failed();
          return;
        }
      } else if (r.data_offset >= 0 && size_t(r.data_offset) < memory_.size()) {
        const size_t n = std::min(r.data.size(), memory_.size() - size_t(r.data_offset));
        std::memcpy(memory_.data() + r.data_offset, r.data.data(), n);
      }
    }
    if (r.pause_ms > 0) delay_ms(r.pause_ms);
    if (r.wait_quiet) rx_wait_quiet(link_);
    if (r.reply >= 0) {
      MsTimer t;
      timer_start(gap_ms(link_), t);
      com_putc(uint8_t(r.reply), link_);
      com_wait_tx(link_, t.deadline);
    }
    for (int i = 0; i < r.cancel; ++i) {
      com_putc(blk::kCan, link_);
      delay_ms(kCancelPauseMs);
    }
    if (r.cancel > 0) com_wait_tx(link_, now_ms() + kCancelTxWaitMs);
    if (r.refresh && window_ && reports_.view->is_open()) reports_.view->update(st_, rx_.recovered());
  }

  // The first block of a resumed request against the kept bytes it must
  // repeat (TransferStatus::must_repeat); true when there is nothing (more)
  // to compare.
  bool repeat_checked(std::span<const uint8_t> data) {
    if (st_.must_repeat.empty()) return true;
    const bool same = std::equal(data.begin(), data.end(), st_.must_repeat.begin(), st_.must_repeat.end());
    st_.must_repeat.clear();
    if (!same) {
      st_.kept_data_differs = true;
      st_.message = "KEPT DATA DIFFERS";
    }
    return same;
  }

  // Takes a block's data for the file: it is written once the held bytes
  // would pass kWriteBehindBytes, first what is held (false when that
  // write fails, and this block is not taken).
  bool hold(std::span<const uint8_t> data) {
    if (held_.size() + data.size() > kWriteBehindBytes && !write_held()) return false;
    held_.insert(held_.end(), data.begin(), data.end());
    return true;
  }

  bool write_held() {
    if (!file_ || held_.empty()) return true;
    const bool ok = file_->write(held_);
    held_.clear();
    return ok;
  }

  void handle_key() {
    if (stop_signal() != 0) {
      rx_.on_stop();
      return;
    }
    const int key = read_key();
    switch (rx_.on_key(key)) {
      case KeyAction::kAttrMenu:
        if (window_) reports_.view->take_key(key);
        break;
      case KeyAction::kAsk: {
        Notices& asks = window_ ? reports_.view->notices() : reports_.notices;
        rx_.on_question_answer(asks.ask({21, 16}, "  <C>ontinue or <S>kip curr.file, or <A>bort all? ", "CSA", 'C'));
        break;
      }
      case KeyAction::kIgnore:
      case KeyAction::kAborted:
        break;
    }
  }

  // Discards what the receiver still sends until the line has been quiet
  // for one poll interval (at most T2), then empties both rings.
  void drain() {
    const int64_t end = now_ms() + rx_.t2_ms();
    while (line_.alive()) {
      while (rx_ready(link_)) com_getc(link_);
      const int64_t quiet = std::min<int64_t>(end, now_ms() + gap_ms(link_));
      if (!com_wait_rx(link_, quiet, false) || now_ms() >= end) break;
    }
    // The last ACK or CAN must leave before the transmit ring is emptied.
    com_wait_tx(link_, now_ms() + 40 * int64_t(char_ms(link_)));
    com_flush_rx(link_);
    com_flush_tx(link_);
  }

  void report_write_error() {
    Notices& notices = window_ ? reports_.view->notices() : reports_.notices;
    console_message(file_->error());
    notices.show({12, 10}, strprintf(" ERROR: Cannot write file %s ", file_->path().c_str()), Tone::kError,
                 Notices::kUsualDelay);
  }

  const TransferParams& limits_;
  Link& link_;
  Line line_;
  File* file_;
  bool window_;
  bool xmodem_;
  std::span<uint8_t> memory_;
  TransferReports reports_;
  TransferStatus& st_;
  BlockReceiver rx_;
  std::vector<uint8_t> held_;  // taken blocks not yet written to file_
  // The frame being read and checked: room for the largest frame.
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(blk::kMaxFrame);
  int64_t next_tick_ = 0;
  int64_t next_progress_ = 0;
};

}  // namespace

int transfer_block_bytes(const Receiver& rcv) {
  const int type = rcv.type;
  if (type >= 1 && type < kTypeEight) return 1024;
  const int b = rcv.block_size.block_size;
  if (b == 1024 || b == 4096 || b == 8192) return b;
  return 0;
}

std::string block_request_args(uint64_t word_address, uint64_t bytes) {
  return strprintf("%llX,%llX\r\n", static_cast<unsigned long long>(word_address),
                   static_cast<unsigned long long>(bytes));
}

void send_block_request(std::string_view args, Link& link) {
  const std::string sentence = "$PKVTQ,BLK," + std::string(args);
  const int64_t tx_wait = 40 * int64_t(char_ms(link));
  if (tx_pending(link)) com_wait_tx(link, now_ms() + tx_wait);
  while (rx_ready(link)) com_getc(link);
  com_flush_rx(link);
  for (int i = 0; i < 2; ++i) {
    com_write(link, sentence);
    com_wait_tx(link, now_ms() + tx_wait);
    if (i == 0) delay_ms(kRequestRepeatMs);
  }
  if (link.modem_link) delay_ms(turnaround_ms(link));
}

void receive_blocks(const Receiver& rcv, const TransferParams& limits, Link& link, File* file, TransferReports reports,
                    std::span<uint8_t> memory, TransferStatus& status, int attempt, const FirstBlockHook& first_block,
                    LineNoise* noise, bool confirm_all) {
  Driver(limits, link, file, reports, memory, status, attempt, first_block, noise, confirm_all,
         transfer_block_bytes(rcv))
      .run();
}

void receive_xmodem(const TransferParams& limits, Link& link, File* file, TransferReports reports,
                    TransferStatus& status) {
  Driver(limits, link, file, reports, {}, status, 0, {}, nullptr, false, 0, true).run();
}

std::string transfer_progress_line(const TransferStatus& st, int64_t elapsed_ms) {
  std::string line = st.target_name.empty() ? std::string("transfer") : st.target_name;
  const long long bytes = std::max<long long>(0, st.byte_count);
  if (st.expected_bytes > 0) {
    const long long pct = std::min<long long>(100, bytes * 100 / st.expected_bytes);
    line += strprintf(": %lld of %lld bytes (%lld%%)", bytes, static_cast<long long>(st.expected_bytes), pct);
  } else {
    line += strprintf(": %lld bytes", bytes);
  }
  // The pace of this transfer: what a resumed download kept is not in it.
  const long long moved = transferred_bytes(st);
  line += strprintf(", %lld bytes/s", elapsed_ms > 0 ? moved * 1000 / elapsed_ms : 0LL);
  if (st.file.count > 0) line += strprintf(", file %d of %d", st.file.number, st.file.count);
  return line;
}

void report_transfer_attempt(const TransferStatus& status) {
  std::string line = strprintf("%s: %lld bytes, %s", status.target_name.c_str(),
                               static_cast<long long>(status.byte_count),
                               std::string(result_status_word(status.result)).c_str());
  if (status.kept_data_differs)
    line += strprintf(" (the data kept before byte %lld differs from the receiver's: starting again from byte 0)",
                      static_cast<long long>(status.resumed_from + int64_t(status.block_size)));
  else if (status.resumed_from > 0)
    line += strprintf(" (resumed from byte %lld)", static_cast<long long>(status.resumed_from));
  console_message(line);
}

}  // namespace rx
