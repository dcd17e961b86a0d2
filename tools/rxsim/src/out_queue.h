// Bytes waiting to go out on the line, each stretch with the time before
// which it must not leave (replies can be held back to simulate a slow
// receiver). Positions count every byte ever pushed, so a producer can learn
// when a particular frame has left: the host reports how far the line has
// written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

#include "sim_time.h"
#include "wire.h"

namespace rxsim {

class OutQueue {
 public:
  struct Chunk {
    Time due;
    Bytes bytes;
    std::size_t taken = 0;  // bytes of this chunk already taken
  };

  // Appends bytes; they leave no earlier than `due` and never before bytes
  // pushed earlier. Returns the position just past them.
  std::uint64_t push(Time due, Bytes bytes) {
    if (!chunks_.empty()) due = std::max(due, chunks_.back().due);
    pushed_ += bytes.size();
    if (!bytes.empty()) chunks_.push_back({due, std::move(bytes), 0});
    return pushed_;
  }

  bool empty() const { return chunks_.empty(); }
  std::uint64_t pushed() const { return pushed_; }
  std::uint64_t consumed() const { return pushed_ - pending(); }
  std::size_t pending() const {
    std::size_t n = 0;
    for (const auto& c : chunks_) n += c.bytes.size() - c.taken;
    return n;
  }

  std::optional<Time> next_due() const {
    if (chunks_.empty()) return std::nullopt;
    return chunks_.front().due;
  }

  // Takes up to max bytes that are due at `now`.
  Bytes take(Time now, std::size_t max) {
    Bytes out;
    while (!chunks_.empty() && out.size() < max && chunks_.front().due <= now) {
      auto& c = chunks_.front();
      const std::size_t n = std::min(max - out.size(), c.bytes.size() - c.taken);
      out.insert(out.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.taken),
                 c.bytes.begin() + static_cast<std::ptrdiff_t>(c.taken + n));
      c.taken += n;
      if (c.taken == c.bytes.size()) chunks_.pop_front();
    }
    return out;
  }

  // Moves every chunk out, due times kept (for a relay in front).
  std::deque<Chunk> take_chunks() {
    std::deque<Chunk> out;
    out.swap(chunks_);
    return out;
  }

  // Drops everything that has not left yet.
  void clear() { chunks_.clear(); }

 private:
  std::deque<Chunk> chunks_;
  std::uint64_t pushed_ = 0;
};

}  // namespace rxsim
