// Paces bytes at a serial line's rate: 10 bit times per byte (start bit,
// eight data bits, stop bit).
//
// A byte is released only once it would have arrived completely over the
// real line, so the PC never sees data earlier than a wire could deliver
// it. Bytes are released in bursts of a few milliseconds, and the last byte
// of what is waiting exactly when it is due, so the host does not wake for
// every byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "sim_time.hpp"
#include "wire.hpp"

namespace rxsim {

class Pacer {
 public:
  static constexpr std::int64_t kBurstUs = 2000;

  void set_rate(int baud) {
    baud_ = baud;
    byte_ = baud > 0 ? std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(10'000'000'000LL / baud))
                     : Duration::zero();
  }
  int rate() const { return baud_; }
  Duration byte_time() const { return byte_; }

  // Bytes became waiting at `now` after the line had nothing to send.
  void on_available(Time now) {
    if (baud_ > 0) line_free_ = std::max(line_free_, now);
  }
  // How many of `pending` bytes may be written at `now`.
  std::size_t allowance(Time now, std::size_t pending) const {
    if (baud_ <= 0) return pending;
    if (now < line_free_ + byte_) return 0;
    const auto n = static_cast<std::size_t>((now - line_free_) / byte_);
    return std::min(n, pending);
  }
  void consumed(std::size_t n) {
    if (baud_ > 0) line_free_ += byte_ * static_cast<std::int64_t>(n);
  }
  // When to wake to write more of `pending` bytes.
  std::optional<Time> next_release(std::size_t pending) const {
    if (baud_ <= 0 || pending == 0) return std::nullopt;
    const auto burst = std::max<std::int64_t>(1, us(kBurstUs) / byte_);
    const auto n = std::min<std::int64_t>(burst, static_cast<std::int64_t>(pending));
    return line_free_ + byte_ * n;
  }

 private:
  int baud_ = 0;
  Duration byte_{};
  Time line_free_{};  // when the last released byte has fully left
};

// The same rule for the other direction: bytes the PC writes reach the
// receiver only when the line could have carried them.
class InputPacer {
 public:
  void set_rate(int baud) { out_.set_rate(baud); }
  void arrive(Time now, Bytes bytes) {
    if (bytes.empty()) return;
    if (out_.rate() <= 0) {
      q_.push_back({now, std::move(bytes)});
      return;
    }
    free_ = std::max(free_, now) + out_.byte_time() * static_cast<std::int64_t>(bytes.size());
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
  std::optional<Time> next() const {
    if (q_.empty()) return std::nullopt;
    return q_.front().first;
  }
  void clear() { q_.clear(); }

 private:
  Pacer out_;  // only for the byte time
  Time free_{};
  std::deque<std::pair<Time, Bytes>> q_;
};

}  // namespace rxsim
