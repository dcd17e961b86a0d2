// What the host loop drives: the receiver alone (direct link) or the modem
// with the receiver behind it. Everything is fed with the current time; the
// peer never reads a clock or touches a file descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "out_queue.h"
#include "sim_time.h"

namespace rxsim {

class Peer {
 public:
  virtual ~Peer() = default;
  // Bytes heard from the PC.
  virtual void on_line_bytes(std::span<const std::uint8_t> bytes, Time now) = 0;
  // Time has passed (called on every wake-up).
  virtual void on_tick(Time now) = 0;
  // When on_tick must be called next at the latest.
  virtual std::optional<Time> next_deadline() const = 0;
  // Bytes to send to the PC.
  virtual OutQueue& out() = 0;
  // The line has written everything of out() up to this position.
  virtual void on_written(std::uint64_t position, Time now) = 0;
  // The device went away and came back, or a TCP client changed.
  virtual void on_line_reset(Time now, const std::string& reason) = 0;
  // The last client closed the port: on a serial line DTR drops.
  virtual void on_dtr_drop(Time) {}
  // The client set the line speed to 0 (B0), which is how a port without
  // modem-line control (a pseudo-terminal) drops DTR.
  virtual void on_speed_zero(Time now) = 0;
  // True once when the peer wants the line hung up (pseudo-terminal closed
  // and reopened, TCP connection closed).
  virtual bool take_line_hangup() = 0;
  // The rate the receiver listens at, when the line's rate must match it.
  virtual std::optional<int> strict_rate() const = 0;
  // The rate the peer's output is paced at, given the rate asked for on the
  // command line.
  virtual int pace_rate(int requested) const = 0;
};

}  // namespace rxsim
