/*
 * Simulates a dial-up modem sitting between the PC and the receiver. Bytes from the PC reach
 * on_line_bytes(), which sends them to the AT command interpreter or, while Online, through the
 * "+++" escape detector to the receiver. In the other direction pump() moves receiver output into
 * out_, the same queue that carries echo and result texts, so the PC sees them in one order.
 * Nothing here reads a clock: dial results and guard times take effect when a call with a later
 * `now` arrives, and next_deadline() says when on_tick() is next needed.
 */
#include "modem.h"

#include <algorithm>
#include <cctype>

namespace rxsim {

const char* to_string(ModemState s) {
  switch (s) {
    case ModemState::Command: return "command";
    case ModemState::Dialing: return "dialing";
    case ModemState::Online: return "online";
    case ModemState::OnlineCommand: return "online_command";
  }
  return "?";
}

// The last two initialisers read cfg_ because cfg has already been moved from, so cfg_ must stay
// declared before echo_ and at_errors_left_.
Modem::Modem(ModemConfig cfg, Receiver& rx, EventLog& log)
    : cfg_(std::move(cfg)), rx_(rx), log_(log), echo_(cfg_.echo), at_errors_left_(cfg_.at_errors) {
  rx_.set_behind_modem(true);
}

void Modem::result(const std::string& text, Time now) {
  Bytes b;
  append(b, "\r\n" + text + "\r\n");
  out_.push(now, std::move(b));
}

// Settles an escape sequence by elapsed time. Three pluses followed by a full guard time enter
// OnlineCommand with the call still up; one or two followed by the same silence were plain data
// and go to the receiver.
void Modem::check_escape(Time now) {
  if (state_ != ModemState::Online) return;
  if (pluses_ == 3 && escape_due_ && now >= *escape_due_) {
    pluses_ = 0;
    escape_due_.reset();
    state_ = ModemState::OnlineCommand;
    log_.log(now, "escape", nlohmann::json::object());
    result("OK", now);
  } else if (pluses_ > 0 && pluses_ < 3 && ms_between(last_plus_, now) >= cfg_.guard_ms) {
    flush_pluses(now);
  }
}

void Modem::on_line_bytes(std::span<const std::uint8_t> bytes, Time now) {
  // Guard times that ran out before these bytes arrived must be settled first, otherwise a command
  // typed after "+++" would be taken as data.
  check_escape(now);
  for (auto b : bytes) {
    switch (state_) {
      case ModemState::Command:
      case ModemState::OnlineCommand:
        command_byte(b, now);
        break;
      case ModemState::Dialing:
        // Any character from the PC while dialling abandons the call.
        state_ = ModemState::Command;
        result_due_.reset();
        log_.log(now, "dial_aborted", {{"attempt", attempts_}});
        result("NO CARRIER", now);
        command_byte(b, now);
        break;
      case ModemState::Online:
        online_byte(b, now);
        break;
    }
    last_rx_ = now;
  }
  pump(now);
}

void Modem::command_byte(std::uint8_t b, Time now) {
  if (echo_) out_.push(now, Bytes{b});
  if (b == '\r') {
    // line_ is emptied before the command runs, so the next command starts clean whatever this one
    // does.
    std::string line;
    line.swap(line_);
    command_line(line, now);
    return;
  }
  if (b == '\n') return;
  if (b == 8 || b == 127) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  // Characters beyond 255 are echoed but dropped; the carriage return still ends the line.
  if (line_.size() < 255) line_ += static_cast<char>(b);
}

void Modem::command_line(const std::string& raw, Time now) {
  // Find "AT" (in either case); anything before it is line noise.
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < raw.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(raw[i])) == 'A' && std::toupper(static_cast<unsigned char>(raw[i + 1])) == 'T') {
      at = i;
      break;
    }
  if (at == std::string::npos) {
    if (!raw.empty()) log_.log(now, "modem_ignored", {{"text", printable(raw)}});
    return;
  }
  const std::string cmd = raw.substr(at + 2);
  std::string upper(cmd);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The configured number of ERROR replies is spent only on lines without a D, so a dial line
  // neither fails here nor uses one up.
  if (at_errors_left_ > 0 && upper.find('D') == std::string::npos) {
    --at_errors_left_;
    log_.log(now, "modem_command", {{"text", printable(raw)}, {"result", "ERROR"}});
    result("ERROR", now);
    return;
  }
  std::size_t i = 0;
  // Reads the digits at i and moves past them. Without digits it gives 0, so "ATE" acts like
  // "ATE0" and turns echo off.
  auto number = [&]() {
    int v = 0;
    while (i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i]))) v = v * 10 + (upper[i++] - '0');
    return v;
  };
  std::string outcome = "OK";
  while (i < upper.size()) {
    const char c = upper[i++];
    if (c == 'D') {
      std::string number_text = cmd.substr(i);
      log_.log(now, "modem_command", {{"text", printable(raw)}, {"result", "dial"}});
      dial(number_text, now);
      return;
    }
    if (c == 'H') {
      number();
      if (call_up()) end_call("ATH", now, false);
    } else if (c == 'O') {
      number();
      if (state_ == ModemState::OnlineCommand) {
        state_ = ModemState::Online;
        outcome = "CONNECT " + std::to_string(cfg_.connect_rate);
        log_.log(now, "online", {{"text", printable(raw)}});
        result(outcome, now);
        return;
      }
      outcome = "NO CARRIER";
    } else if (c == 'E') {
      echo_ = number() != 0;
    } else if (c == 'Z') {
      number();
      echo_ = cfg_.echo;
    } else if (c == '&') {
      // The letter after '&' is consumed here, so the D in "AT&D2" is not taken as a dial command.
      if (i < upper.size()) ++i;
      number();
    } else if (c == 'S') {
      number();
      if (i < upper.size() && (upper[i] == '=' || upper[i] == '?')) {
        ++i;
        number();
      }
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      number();
    }
    // Other characters (blanks, '~', punctuation) are skipped.
  }
  log_.log(now, "modem_command", {{"text", printable(raw)}, {"result", outcome}});
  result(outcome, now);
}

void Modem::dial(const std::string& number, Time now) {
  if (call_up()) {
    log_.log(now, "dial", {{"number", printable(number)}, {"attempt", attempts_}, {"result", "ERROR"}});
    result("ERROR", now);
    return;
  }
  ++attempts_;
  std::string text;
  if (cfg_.dial_script.empty()) {
    text = "CONNECT " + std::to_string(cfg_.connect_rate);
  } else {
    // Attempts count from 1, and the last script entry repeats: with two entries, attempts 1, 2
    // and 3 use entries 0, 1 and 1.
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(attempts_ - 1), cfg_.dial_script.size() - 1);
    text = cfg_.dial_script[k];
  }
  log_.log(now, "dial", {{"number", printable(number)}, {"attempt", attempts_}, {"result", text}});
  state_ = ModemState::Dialing;
  if (text == "SILENT" || text == "NONE") {
    // A silent call still ends with a result, but only after the dial timeout instead of the dial
    // delay.
    pending_result_ = "NO CARRIER";
    result_due_ = now + ms(cfg_.dial_timeout_ms);
  } else {
    pending_result_ = text;
    result_due_ = now + ms(cfg_.dial_delay_ms);
  }
}

void Modem::online_byte(std::uint8_t b, Time now) {
  // The first plus needs a guard time of silence before it, while the second and third must follow
  // the previous plus within that time. A fourth plus fails the test, so the three held ones are
  // released, followed by it.
  const std::int64_t quiet = ms_between(pluses_ > 0 ? last_plus_ : last_rx_, now);
  if (b == '+' && pluses_ < 3 && (pluses_ > 0 ? quiet < cfg_.guard_ms : quiet >= cfg_.guard_ms)) {
    ++pluses_;
    last_plus_ = now;
    if (pluses_ == 3) escape_due_ = now + ms(cfg_.guard_ms);
    return;
  }
  flush_pluses(now);
  rx_.on_line_bytes(std::span(&b, 1), now);
}

void Modem::flush_pluses(Time now) {
  if (pluses_ == 0) return;
  const Bytes held(static_cast<std::size_t>(pluses_), '+');
  pluses_ = 0;
  escape_due_.reset();
  rx_.on_line_bytes(held, now);
}

// Only a loss the PC did not ask for reports NO CARRIER; ATH gets its OK from command_line(), and
// a DTR drop gets no text.
void Modem::end_call(const std::string& reason, Time now, bool carrier_lost) {
  state_ = ModemState::Command;
  pluses_ = 0;
  escape_due_.reset();
  log_.log(now, "hangup", {{"reason", reason}});
  rx_.on_line_reset(now, "hangup");
  if (carrier_lost) result("NO CARRIER", now);
}

void Modem::on_dtr_drop(Time now) {
  line_.clear();
  if (call_up()) end_call("dtr", now, false);
  if (state_ == ModemState::Dialing) {
    state_ = ModemState::Command;
    result_due_.reset();
    log_.log(now, "dial_aborted", {{"attempt", attempts_}});
  }
}

void Modem::on_tick(Time now) {
  if (state_ == ModemState::Dialing && result_due_ && now >= *result_due_) {
    result_due_.reset();
    const std::string text = pending_result_;
    if (text.rfind("CONNECT", 0) == 0) {
      state_ = ModemState::Online;
      last_rx_ = now;  // the guard time before an escape counts from here
      pluses_ = 0;
      rx_.on_line_reset(now, "call");
      ++calls_;
      if (on_call_) on_call_(calls_, now);
      log_.log(now, "connect", {{"result", text}, {"attempt", attempts_}});
    } else {
      state_ = ModemState::Command;
    }
    result(text, now);
  }
  check_escape(now);
  rx_.on_tick(now);
  if (call_up() && rx_.take_line_hangup()) end_call("fault", now, true);
  pump(now);
}

// Mirrors the conditions in on_tick() and check_escape(); a timer added there must be added here
// too, or it may be noticed late.
std::optional<Time> Modem::next_deadline() const {
  std::optional<Time> t = rx_.next_deadline();
  auto take = [&t](std::optional<Time> c) { if (c && (!t || *c < *t)) t = c; };
  if (state_ == ModemState::Dialing) take(result_due_);
  if (state_ == ModemState::Online) {
    if (pluses_ == 3) take(escape_due_);
    else if (pluses_ > 0) take(last_plus_ + ms(cfg_.guard_ms));
  }
  return t;
}

void Modem::pump(Time now) {
  auto chunks = rx_.out().take_chunks();
  const std::uint64_t rx_pos = rx_.out().consumed();
  if (chunks.empty()) return;
  if (state_ != ModemState::Online) {
    // Nobody is connected: what the receiver says is lost.
    rx_.on_written(rx_pos, now);
    return;
  }
  for (auto& c : chunks) {
    Bytes rest(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.taken), c.bytes.end());
    out_.push(c.due, std::move(rest));
  }
  // Positions differ between the queues because out_ also holds echo and results. If a 16-byte
  // CONNECT text precedes the first 100 receiver bytes in fresh queues, the pair is (116, 100).
  relayed_.emplace_back(out_.pushed(), rx_pos);
}

void Modem::on_written(std::uint64_t position, Time now) {
  std::optional<std::uint64_t> rx_pos;
  // Only batches written in full count, and the newest one covers those before it. With the pair
  // (116, 100), position 115 reports nothing and 116 reports 100.
  while (!relayed_.empty() && relayed_.front().first <= position) {
    rx_pos = relayed_.front().second;
    relayed_.pop_front();
  }
  if (rx_pos) rx_.on_written(*rx_pos, now);
  pump(now);
}

void Modem::on_line_reset(Time now, const std::string& reason) {
  out_.clear();
  // These pairs describe bytes just dropped from out_, so they must go with them.
  relayed_.clear();
  line_.clear();
  if (call_up() || state_ == ModemState::Dialing) {
    state_ = ModemState::Command;
    result_due_.reset();
    log_.log(now, "hangup", {{"reason", reason}});
  }
  rx_.on_line_reset(now, reason);
}

}  // namespace rxsim
