// Telnet with the com port control option, as the client of a serial
// device server speaks it (rfc2217:HOST:PORT).
//
// A device server that takes its port's rate, framing and modem lines from
// the client talks telnet: data bytes, with every 0xFF (IAC) doubled, mixed
// with option negotiation (IAC WILL/WONT/DO/DONT option) and
// subnegotiations (IAC SB option ... IAC SE). The com port option (44)
// carries the port's settings in subnegotiations: the client sends a
// command, the server answers with the command's number plus 100 and
// reports its modem lines unasked (NOTIFY-MODEMSTATE).
//
// TelnetClient is the client's side as a state machine fed the server's
// bytes: it hands back the data bytes, answers the server's negotiation
// (BINARY and SUPPRESS-GO-AHEAD both ways and COM-PORT-OPTION on this side
// are taken, everything else refused) and keeps what the server reported.
// The free functions encode what the client sends. No I/O and no clock:
// the device code (serial_device.cpp) moves the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rx {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

// Com port option commands, client to server; the server's answer is the
// same number plus kServerReply.
inline constexpr uint8_t kSetBaudrate = 1;
inline constexpr uint8_t kSetDatasize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopsize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyModemstate = 7;
inline constexpr uint8_t kServerReply = 100;

// SET-PARITY values, SET-CONTROL values.
inline constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
inline constexpr uint8_t kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
}  // namespace telnet

// Appends data as telnet sends it: every IAC doubled.
void telnet_escape(std::span<const uint8_t> data, std::vector<uint8_t>& out);
// Appends IAC SB COM-PORT-OPTION command value IAC SE (value escaped).
void com_port_command(uint8_t command, std::span<const uint8_t> value, std::vector<uint8_t>& out);
// Appends the four commands that set the server's port: the rate (four
// bytes, most significant first), data bits, parity (0 none, 1 odd,
// 2 even, as CommParams has it) and stop bits.
void com_port_line(uint32_t baud, int data_bits, int stop_bits, int parity, std::vector<uint8_t>& out);
// Appends a SET-CONTROL command (telnet::kDtrOn ...).
void com_port_control(uint8_t value, std::vector<uint8_t>& out);

// Where the com port option stands.
enum class ComPortState {
  kAsked,     // offered, the server has not answered yet
  kAccepted,  // the server takes the port's settings from this client
  kRefused    // the server will not: the link is a raw one
};

class TelnetClient {
 public:
  // The opening offers: WILL and DO BINARY, WILL and DO SUPPRESS-GO-AHEAD,
  // WILL COM-PORT-OPTION.
  void start(std::vector<uint8_t>& out);

  // Decodes n bytes from the server in place: the data bytes among them
  // are moved to the front of buf, in order, and their count returned.
  // Answers to the server's negotiation are appended to reply. A command
  // or subnegotiation split across calls is carried over to the next.
  size_t feed(uint8_t* buf, size_t n, std::vector<uint8_t>& reply);

  ComPortState com_port() const;
  // The server's modem lines from its last NOTIFY-MODEMSTATE, in the bit
  // layout of a PC UART's modem status register (carrier detect 0x80);
  // -1 until the server has sent one.
  int modem_state() const { return modem_state_; }
  // The rate the server last said its port runs at (0: none said).
  uint32_t server_baud() const { return server_baud_; }

 private:
  // Each side of an option: off, on, or asked for and not yet answered.
  enum class Side : uint8_t { kNo, kYes, kWantYes };
  enum class State : uint8_t {
    kData,      // data bytes
    kIac,       // after IAC: a command, or IAC for a data 0xFF
    kVerb,      // after IAC WILL/WONT/DO/DONT: the option
    kSb,        // inside a subnegotiation
    kSbIac      // IAC inside a subnegotiation: IAC for 0xFF, SE for the end
  };
  void negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
  void subnegotiation();

  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::array<Side, 256> us_{};   // options this side performs
  std::array<Side, 256> him_{};  // options the server performs
  // A subnegotiation's bytes after SB; a longer one than any com port
  // answer is cut short and ignored.
  static constexpr size_t kSbMax = 16;
  std::array<uint8_t, kSbMax> sb_{};
  size_t sb_len_ = 0;
  bool sb_overlong_ = false;
  int modem_state_ = -1;
  uint32_t server_baud_ = 0;
};

}  // namespace rx
