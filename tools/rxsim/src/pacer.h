// Paces bytes at a serial line's rate: 10 bit times per byte (start bit,
// eight data bits, stop bit).
//
// A byte is released only once it would have arrived completely over the
// real line, so the PC never sees data earlier than a wire could deliver
// it. Bytes are released in bursts of about 2 ms, and the last byte of what
// is waiting exactly when it is due, so the host does not wake for every
// byte. Times are computed from the start of a run of bytes in whole
// nanoseconds, rounded up, so they neither drift nor come early.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "sim_time.h"
#include "wire.h"

namespace rxsim {

// Nanoseconds that n bytes take on the wire at `baud`, rounded up.
inline std::int64_t wire_ns(std::int64_t n, int baud) {
  return (n * 10'000'000'000LL + baud - 1) / baud;
}

class Pacer {
 public:
  static constexpr std::int64_t kBurstNs = 2'000'000;

  void set_rate(int baud) {
    if (baud == baud_) return;
    // A new rate starts a new run where the old one has got to.
    run_start_ = line_free();
    run_bytes_ = 0;
    baud_ = baud;
  }
  int rate() const { return baud_; }

  // Bytes became waiting at `now` after the line had nothing to send.
  void on_available(Time now) {
    if (baud_ > 0 && now > line_free()) {
      run_start_ = now;  // an idle line saves up no time
      run_bytes_ = 0;
    }
  }
  // How many of `pending` bytes may be written at `now`.
  std::size_t allowance(Time now, std::size_t pending) const {
    if (baud_ <= 0) return pending;
    const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - run_start_).count();
    if (elapsed <= 0) return 0;
    const std::int64_t total = elapsed * baud_ / 10'000'000'000LL;
    const std::int64_t n = total - run_bytes_;
    return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), pending);
  }
  void consumed(std::size_t n) { run_bytes_ += static_cast<std::int64_t>(n); }
  // When n more bytes than those consumed will have arrived (none unpaced).
  std::optional<Time> due(std::size_t n) const {
    if (baud_ <= 0) return std::nullopt;
    return run_start_ + std::chrono::nanoseconds(wire_ns(run_bytes_ + static_cast<std::int64_t>(n), baud_));
  }
  // When to wake to write more of `pending` bytes.
  std::optional<Time> next_release(std::size_t pending) const {
    if (baud_ <= 0 || pending == 0) return std::nullopt;
    const std::int64_t burst = std::max<std::int64_t>(1, (kBurstNs * baud_ + 9'999'999'999LL) / 10'000'000'000LL);
    const std::int64_t n = std::min<std::int64_t>(burst, static_cast<std::int64_t>(pending));
    return run_start_ + std::chrono::nanoseconds(wire_ns(run_bytes_ + n, baud_));
  }

 private:
  Time line_free() const {
    if (baud_ <= 0) return run_start_;
    return run_start_ + std::chrono::nanoseconds(wire_ns(run_bytes_, baud_));
  }
  int baud_ = 0;
  Time run_start_{};
  std::int64_t run_bytes_ = 0;
};

// A serial device server's packing on the TCP line: the bytes the line has
// delivered to the server go on to the client in packets of `bytes`, a
// whole packet at once, and a part-filled one once its first byte has
// waited `interval` (the server's packet length and force-transmit
// interval). Off (bytes 0), every delivered byte goes on at once.
class Packer {
 public:
  Packer() = default;
  Packer(std::size_t bytes, std::int64_t interval_ms) : bytes_(bytes), interval_(std::chrono::milliseconds(interval_ms)) {}
  bool active() const { return bytes_ > 0; }

  // Of `arrived` bytes waiting at the server, how many go on at `now`.
  std::size_t sendable(Time now, std::size_t arrived) {
    if (!active()) return arrived;
    if (arrived == 0) {
      filling_ = false;
      return 0;
    }
    if (!filling_) first_ = now;
    filling_ = true;
    if (arrived >= bytes_) return arrived / bytes_ * bytes_;
    return now - first_ >= interval_ ? arrived : 0;
  }
  // Packets went out at `now`; `arrived` bytes still wait at the server
  // and start the next packet.
  void sent(Time now, std::size_t arrived) {
    filling_ = arrived > 0;
    first_ = now;
  }
  // When to look again with `pending` bytes not yet sent.
  std::optional<Time> next_wake(const Pacer& pacer, std::size_t pending) const {
    if (!active()) return pacer.next_release(pending);
    if (pending == 0) return std::nullopt;
    if (!filling_) return pacer.next_release(pending);  // the next packet's first byte
    Time wake = first_ + interval_;
    if (pending >= bytes_) {
      if (const auto full = pacer.due(bytes_); full && *full < wake) wake = *full;
    }
    return wake;
  }

 private:
  std::size_t bytes_ = 0;
  Duration interval_{};
  bool filling_ = false;  // a packet has its first byte
  Time first_{};          // when it got it
};

// The same rule for the other direction: bytes the PC writes reach the
// receiver only when the line could have carried them.
class InputPacer {
 public:
  void set_rate(int baud) { baud_ = baud; }
  void arrive(Time now, Bytes bytes) {
    if (bytes.empty()) return;
    if (baud_ <= 0) {
      q_.push_back({now, std::move(bytes)});
      return;
    }
    free_ = std::max(free_, now) + std::chrono::nanoseconds(wire_ns(static_cast<std::int64_t>(bytes.size()), baud_));
    q_.push_back({free_, std::move(bytes)});
  }
  // Bytes that have arrived by `now`.
  Bytes take(Time now) {
    Bytes out;
    while (!q_.empty() && q_.front().first <= now) {
      out.insert(out.end(), q_.front().second.begin(), q_.front().second.end());
      q_.pop_front();
    }
    return out;
  }
  // Everything queued, arrived or not.
  Bytes take_all() {
    Bytes out;
    for (auto& [t, b] : q_) out.insert(out.end(), b.begin(), b.end());
    q_.clear();
    return out;
  }
  std::optional<Time> next() const {
    if (q_.empty()) return std::nullopt;
    return q_.front().first;
  }
  void clear() { q_.clear(); }

 private:
  int baud_ = 0;
  Time free_{};
  std::deque<std::pair<Time, Bytes>> q_;
};

}  // namespace rxsim
