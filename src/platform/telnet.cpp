/*
 * Turns a serial line's bytes and settings into a Telnet stream and back. The free functions
 * append outgoing bytes to a caller's vector: escaped data, or COM port commands wrapped as
 * subnegotiations. TelnetClient takes the incoming side: feed() runs each byte through a state
 * machine, keeps the plain data and hands completed commands to negotiate() and subnegotiation().
 * Those update the option states, modem state and server rate, and answers collect in the reply
 * vector, which the caller has to send.
 */
#include "platform/telnet.h"

namespace rx {

using namespace telnet;

namespace {

// The options taken when the server asks or offers; anything else is
// refused (the server's ECHO among them: a serial line echoes nothing).
bool we_perform(uint8_t option) { return option == kBinary || option == kSuppressGoAhead || option == kComPort; }
bool server_may_perform(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

void send_verb(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
  out.push_back(kIac);
  out.push_back(verb);
  out.push_back(option);
}

}  // namespace

// data must not point into out, because growing the vector may move its storage. The reserve does
// not count doubled bytes, so it is only a lower bound.
void telnet_escape(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  out.reserve(out.size() + data.size());
  for (uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
}

void com_port_command(uint8_t command, std::span<const uint8_t> value, std::vector<uint8_t>& out) {
  out.push_back(kIac);
  out.push_back(kSb);
  out.push_back(kComPort);
  out.push_back(command);
  // Only the value is escaped: a rate of 65280 has the bytes 0, 0, 255, 0 and goes out as 0, 0,
  // 255, 255, 0, so its 255 is not taken for the closing IAC.
  telnet_escape(value, out);
  out.push_back(kIac);
  out.push_back(kSe);
}

void com_port_line(uint32_t baud, int data_bits, int stop_bits, int parity, std::vector<uint8_t>& out) {
  // The rate goes out high byte first: 9600 becomes 0, 0, 37, 128.
  const uint8_t rate[4] = {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
  com_port_command(kSetBaudrate, rate, out);
  const uint8_t size[1] = {uint8_t(data_bits)};
  com_port_command(kSetDatasize, size, out);
  const uint8_t par[1] = {parity == 1 ? kParityOdd : parity == 2 ? kParityEven : kParityNone};
  com_port_command(kSetParity, par, out);
  const uint8_t stop[1] = {uint8_t(stop_bits == 2 ? 2 : 1)};
  com_port_command(kSetStopsize, stop, out);
}

void com_port_control(uint8_t value, std::vector<uint8_t>& out) {
  const uint8_t v[1] = {value};
  com_port_command(kSetControl, v, out);
}

void TelnetClient::start(std::vector<uint8_t>& out) {
  for (uint8_t option : {kBinary, kSuppressGoAhead}) {
    send_verb(kWill, option, out);
    // Marking the option as asked for before any answer arrives lets negotiate() take the server's
    // DO as a confirmation; otherwise it would send a second WILL.
    us_[option] = Side::kWantYes;
    send_verb(kDo, option, out);
    him_[option] = Side::kWantYes;
  }
  send_verb(kWill, kComPort, out);
  us_[kComPort] = Side::kWantYes;
}

ComPortState TelnetClient::com_port() const {
  // The result follows later negotiation too: a DONT after acceptance turns it into kRefused.
  switch (us_[kComPort]) {
    case Side::kYes: return ComPortState::kAccepted;
    case Side::kWantYes: return ComPortState::kAsked;
    case Side::kNo: break;
  }
  return ComPortState::kRefused;
}

// One answer per change of state and none to a confirmation, so two sides
// that both offer an option never loop.
void TelnetClient::negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
  const bool enable = verb == kWill || verb == kDo;
  const bool ours = verb == kDo || verb == kDont;  // about what this side performs
  Side& side = ours ? us_[option] : him_[option];
  const uint8_t yes = ours ? kWill : kDo, no = ours ? kWont : kDont;
  if (enable) {
    if (side == Side::kWantYes) {
      side = Side::kYes;
    } else if (side == Side::kNo) {
      if (ours ? we_perform(option) : server_may_perform(option)) {
        side = Side::kYes;
        send_verb(yes, option, reply);
      } else {
        send_verb(no, option, reply);
      }
    }
  } else {
    // Only an option that was on is acknowledged; a repeated refusal finds kNo and stays silent.
    if (side == Side::kYes) send_verb(no, option, reply);
    side = Side::kNo;  // a refused offer (kWantYes) needs no answer
  }
}

void TelnetClient::subnegotiation() {
  if (sb_overlong_ || sb_len_ < 2 || sb_[0] != kComPort) return;
  const uint8_t answer = sb_[1];
  // The lengths count the option and command bytes, so one value byte needs 3 and a four-byte rate
  // needs 6.
  if (answer == kServerReply + kNotifyModemstate && sb_len_ >= 3) {
    modem_state_ = sb_[2];
  } else if (answer == kServerReply + kSetBaudrate && sb_len_ >= 6) {
    server_baud_ = uint32_t(sb_[2]) << 24 | uint32_t(sb_[3]) << 16 | uint32_t(sb_[4]) << 8 | uint32_t(sb_[5]);
  }
}

// Compacts the data in place and returns its new length; out never passes i, so no unread byte is
// overwritten. The state lives in members, so a command split between two calls resumes where it
// stopped.
size_t TelnetClient::feed(uint8_t* buf, size_t n, std::vector<uint8_t>& reply) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = buf[i];
    switch (state_) {
      case State::kData:
        if (b == kIac)
          state_ = State::kIac;
        else
          buf[out++] = b;
        break;
      case State::kIac:
        if (b == kIac) {
          buf[out++] = b;
          state_ = State::kData;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kVerb;
        } else if (b == kSb) {
          sb_len_ = 0;
          sb_overlong_ = false;
          state_ = State::kSb;
        } else {
          state_ = State::kData;  // NOP, GA, a stray SE ...: nothing to do
        }
        break;
      case State::kVerb:
        negotiate(verb_, b, reply);
        state_ = State::kData;
        break;
      case State::kSb:
      case State::kSbIac:
        if (state_ == State::kSb && b == kIac) {
          state_ = State::kSbIac;
          break;
        }
        if (state_ == State::kSbIac && b == kSe) {
          subnegotiation();
          state_ = State::kData;
          break;
        }
        if (state_ == State::kSbIac && b != kIac) {
          // IAC and a command inside a subnegotiation: the server ended it
          // without SE. The command counts; the subnegotiation does not.
          state_ = State::kIac;
          // Steps back so the loop reads this byte again as a command in kIac. At i == 0 the
          // unsigned index wraps, and the loop's ++i brings it back to 0.
          --i;
          break;
        }
        // Reached by a plain byte or the second of a doubled IAC, which is thus stored once.
        state_ = State::kSb;
        if (sb_len_ < kSbMax)
          sb_[sb_len_++] = b;
        else
          sb_overlong_ = true;
        break;
    }
  }
  return out;
}

}  // namespace rx
