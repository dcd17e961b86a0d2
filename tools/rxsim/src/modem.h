// A Hayes-style modem in front of the simulated receiver.
//
// Offline it takes AT command lines (any number of commands on a line; all
// answered OK except a dial, which is answered after a delay with the next
// result of the dial script). Online it passes bytes both ways until the
// escape "+++" with a guard time of silence before and after it; then it
// takes commands again, and ATH ends the call: the receiver cannot be
// reached until the next dial.
//
// A pseudo-terminal has no DTR line. Dropping DTR is seen in the two ways
// a client can show it there: closing the port, or setting the line speed
// to 0 for a while. Either ends a call like ATH (a modem set to &D2).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_log.h"
#include "peer.h"
#include "receiver.h"

namespace rxsim {

struct ModemConfig {
  std::vector<std::string> dial_script;  // result per attempt; the last repeats; empty: CONNECT <rate>
  int connect_rate = 19200;              // rate named by the default CONNECT
  int dial_delay_ms = 500;
  int guard_ms = 1000;
  int dial_timeout_ms = 60000;           // a silent dial gives NO CARRIER after this
  bool echo = false;
  int at_errors = 0;                     // first N command lines answered ERROR
};

enum class ModemState {
  Command,        // offline, taking AT command lines
  Dialing,        // dial under way, result due at result_due_
  Online,         // connected: bytes pass between the PC and the receiver
  OnlineCommand,  // connected, but escaped: taking AT command lines
};

const char* to_string(ModemState s);

class Modem : public Peer {
 public:
  Modem(ModemConfig cfg, Receiver& rx, EventLog& log);

  void on_line_bytes(std::span<const std::uint8_t> bytes, Time now) override;
  void on_tick(Time now) override;
  std::optional<Time> next_deadline() const override;
  OutQueue& out() override { return out_; }
  void on_written(std::uint64_t position, Time now) override;
  void on_line_reset(Time now, const std::string& reason) override;
  bool take_line_hangup() override { return false; }
  // A port that is closed, or set to speed 0, drops DTR; like a modem set
  // to &D2 this one then hangs up.
  void on_dtr_drop(Time now) override;
  void on_speed_zero(Time now) override { on_dtr_drop(now); }
  std::optional<int> strict_rate() const override { return std::nullopt; }
  int pace_rate(int requested) const override { return requested; }

  // Called when call n (counted from 1) has connected and the receiver's
  // session has been reset, before the CONNECT goes out.
  void set_on_call(std::function<void(int n, Time now)> f) { on_call_ = std::move(f); }

  ModemState state() const { return state_; }
  int dial_attempts() const { return attempts_; }
  int calls() const { return calls_; }
  bool call_up() const { return state_ == ModemState::Online || state_ == ModemState::OnlineCommand; }

 private:
  void command_byte(std::uint8_t b, Time now);
  void command_line(const std::string& line, Time now);
  void online_byte(std::uint8_t b, Time now);
  void flush_pluses(Time now);
  void check_escape(Time now);
  void result(const std::string& text, Time now);
  void dial(const std::string& number, Time now);
  void end_call(const std::string& reason, Time now, bool carrier_lost);
  void pump(Time now);

  ModemConfig cfg_;
  Receiver& rx_;
  EventLog& log_;
  OutQueue out_;
  ModemState state_ = ModemState::Command;
  bool echo_;
  int at_errors_left_;
  std::string line_;
  int attempts_ = 0;
  int calls_ = 0;  // dials that connected
  std::function<void(int, Time)> on_call_;
  std::string pending_result_;
  std::optional<Time> result_due_;
  // escape detection
  Time last_rx_{};
  int pluses_ = 0;
  Time last_plus_{};
  std::optional<Time> escape_due_;
  // output position of this modem -> output position of the receiver
  std::deque<std::pair<std::uint64_t, std::uint64_t>> relayed_;
};

}  // namespace rxsim
