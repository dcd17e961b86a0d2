// Line settings of both ports: the configuration's record of them
// (CommParams), each port's own (its Link's LineStatus, which the status
// line shows), and the operations that apply them and send text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/baud_table.h"
#include "serial/link.h"

namespace rx {

// The line settings of both ports and which one is active, as the
// configuration file keeps them. Start-up owns it: it loads it, puts the
// settings on the links (apply_comm_params) and, for every save, takes
// the links' settings back (store_comm_params). Switching the active port
// (switch_port) keeps active_port.
struct CommParams {
  uint8_t active_port = 1;  // 0 = COM1, 1 = COM2
  std::array<int32_t, 2> baud{19200, 19200};
  std::array<uint8_t, 2> data_bits{8, 8};
  std::array<uint8_t, 2> stop_bits{1, 1};
  std::array<uint8_t, 2> parity{0, 0};  // 0 none, 1 odd, 2 even
};
// Each port's stored settings into its LineStatus (name, rate, data bits,
// stop bits, parity), as they are before port_setup programs them.
void apply_comm_params(const CommParams& cp, Ports& ports);
// Each port's LineStatus settings back into cp.
void store_comm_params(CommParams& cp, const Ports& ports);
// The parity code (0 none, 1 odd, 2 even) of a LineStatus letter.
int parity_code(char parity);

// Makes the port of that index (0 COM1, 1 COM2) the active one if it is
// not (closing the old one, opening the new one). Returns its Link.
Link& switch_port(CommParams& cp, Ports& ports, int index);
// Programs the line settings of the link (the active port) and stores
// them in its LineStatus.
void port_setup(Link& link, int32_t baud, int data_bits, int stop_bits, int parity, int duplex);
// A port that is closed (its device could not be opened) or whose device
// went away is opened again and given its line settings (its LineStatus),
// for a device that has come back or been let go by another program
// meanwhile.
// True when the port is open and its device is there.
bool port_reopen(Link& link);
// Sends the text byte by byte through the transmit ring.
void com_puts(Link& link, std::string_view text);

// Sets the carrier text of the link's LineStatus from a modem status value
// (" ON" when data carrier detect, bit 0x80, is set, else "OFF"); true if
// carrier.
bool update_carrier_text(Link& link, int msr);
// RTS off (DTR and OUT2 stay on) / RTS back on.
void rts_low(Link& link);
void rts_high(Link& link);

}  // namespace rx
