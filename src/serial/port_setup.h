// Line settings of both ports, the status line's copy of them, and the
// operations that apply them and send text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/baud_table.h"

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

// Switches to the port if it is not the active one (closing the old one),
// stores and programs the line settings and rewrites LineStatus.
void port_setup(int port, int32_t baud, int data_bits, int stop_bits, int parity, int duplex);
// A port that is closed (its device could not be opened) or whose device
// went away is opened again and given its line settings of CommParams, for
// a device that has come back or been let go by another program meanwhile.
// True when the port is open and its device is there.
bool port_reopen(int port);
// Sends the text byte by byte through the transmit ring.
void com_puts(int port, std::string_view text);

// Sets the carrier text of LineStatus from a modem status value (" ON" when
// data carrier detect, bit 0x80, is set, else "OFF"); true if carrier.
bool update_carrier_text(int msr);
// RTS off (DTR and OUT2 stay on) / RTS back on.
void rts_low(int port);
void rts_high(int port);

}  // namespace rx
