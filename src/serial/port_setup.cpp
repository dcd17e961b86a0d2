/*
 * Keeps the one shared copy of the stored line settings and of the status line's values, and
 * applies changes through the UART layer. port_setup writes both copies and programs the port in
 * the same call; port_reopen reads the stored settings back to program a port that had to be
 * opened anew.
 */
#include "serial/port_setup.h"

#include "base/timer.h"
#include "serial/link.h"
#include "serial/uart.h"

namespace rx {

CommParams& comm_params() {
  static CommParams p;
  return p;
}

LineStatus& line_status() {
  static LineStatus s;
  return s;
}

void port_setup(int port, int32_t baud, int data_bits, int stop_bits, int parity, int duplex) {
  CommParams& cp = comm_params();
  if (port != 0 && port != 1) return;
  // Another port or another rate may reach another receiver.
  link_changed();
  if (port != cp.active_port) {
    // The old port is flushed and closed while active_port still names it; only then does
    // active_port move to the new one.
    com_flush_rx(cp.active_port);
    com_flush_tx(cp.active_port);
    com_close(cp.active_port);
    cp.active_port = uint8_t(port);
    com_open(port);
    delay_ms(200);
  }
  int p = cp.active_port;
  cp.baud[size_t(p)] = baud;
  cp.data_bits[size_t(p)] = uint8_t(data_bits);
  cp.stop_bits[size_t(p)] = uint8_t(stop_bits);
  cp.parity[size_t(p)] = uint8_t(parity);
  com_set_line(p, baud, data_bits, stop_bits, parity);
  LineStatus& ls = line_status();
  ls.port_name = p == 1 ? "COM2" : "COM1";
  ls.baud = baud;
  ls.data_bits = int16_t(data_bits);
  ls.stop_bits = int16_t(stop_bits);
  ls.parity = parity == 1 ? 'O' : parity == 2 ? 'E' : 'N';
  ls.duplex_text = duplex ? "FULL" : "HALF";
  ls.duplex = duplex ? 1 : 0;
}

bool port_reopen(int port) {
  if (port != 0 && port != 1) return false;
  if (port_open(port) && com_alive(port)) return true;
  if (!com_open(port)) return false;
  const CommParams& cp = comm_params();
  const size_t p = size_t(port);
  // com_open leaves the port at 9600 8N1, so the stored settings have to be programmed again.
  com_set_line(port, cp.baud[p], cp.data_bits[p], cp.stop_bits[p], cp.parity[p]);
  return true;
}

void com_puts(int port, std::string_view text) { com_write(port, text); }

bool update_carrier_text(int msr) {
  bool carrier = (msr & 0x80) != 0;
  line_status().carrier_text = carrier ? " ON" : "OFF";
  return carrier;
}

void rts_low(int port) { com_set_mcr(port, kMcrRtsOff); }
void rts_high(int port) { com_set_mcr(port, kMcrNormal); }

}  // namespace rx
