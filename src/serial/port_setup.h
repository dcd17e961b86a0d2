// Line settings of both ports, the status line's copy of them, and the
// operations that apply them and send text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rx {

// Persistent line settings (kept in the configuration file).
struct CommParams {
  uint8_t active_port = 1;  // 0 = COM1, 1 = COM2
  std::array<int32_t, 2> baud{19200, 19200};
  std::array<uint8_t, 2> data_bits{8, 8};
  std::array<uint8_t, 2> stop_bits{1, 1};
  std::array<uint8_t, 2> parity{0, 0};  // 0 none, 1 odd, 2 even
};
CommParams& comm_params();

// What the terminal's status line shows of the active port.
struct LineStatus {
  std::string port_name = "COM2";
  int32_t baud = 19200;
  int16_t data_bits = 8;
  int16_t stop_bits = 1;
  char parity = 'N';
  uint8_t duplex = 1;  // 1 full, 0 half
  std::string duplex_text = "FULL";
  std::string carrier_text = "OFF";
};
LineStatus& line_status();

// The ten supported rates; a rate's position is also the receiver's baud
// code (0 = 300 ... 5 = 9600 ... 9 = 115200).
struct BaudEntry {
  const char* text;  // six characters, right-aligned
  int32_t rate;
};
inline constexpr std::array<BaudEntry, 10> baud_table{{{"   300", 300},
                                                      {"   600", 600},
                                                      {"  1200", 1200},
                                                      {"  2400", 2400},
                                                      {"  4800", 4800},
                                                      {"  9600", 9600},
                                                      {" 19200", 19200},
                                                      {" 38400", 38400},
                                                      {" 57600", 57600},
                                                      {"115200", 115200}}};

// 1 + the position of the rate in baud_table, or 0 when it is not a table
// rate.
int baud_table_index(int32_t rate);

// Switches to the port if it is not the active one (closing the old one),
// stores and programs the line settings and rewrites LineStatus.
void port_setup(int port, int32_t baud, int data_bits, int stop_bits, int parity, int duplex);
// Sends the text byte by byte through the transmit ring.
void com_puts(int port, std::string_view text);

// Sets the carrier text of LineStatus from a modem status value (" ON" when
// data carrier detect, bit 0x80, is set, else "OFF"); true if carrier.
bool update_carrier_text(int msr);
// RTS off (DTR and OUT2 stay on) / RTS back on.
void rts_low(int port);
void rts_high(int port);

}  // namespace rx
