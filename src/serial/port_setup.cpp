#include "serial/port_setup.h"

#include "base/timer.h"
#include "serial/link.h"
#include "serial/uart.h"

namespace rx {

CommParams& comm_params() {
  static CommParams p;
  return p;
}

Link& switch_port(Ports& ports, int index) {
  CommParams& cp = comm_params();
  Link& to = ports.at(index);
  if (to.index() != cp.active_port) {
    Link& from = ports.at(cp.active_port);
    com_flush_rx(from);
    com_flush_tx(from);
    com_close(from);
    cp.active_port = uint8_t(to.index());
    com_open(to);
    delay_ms(200);
  }
  return to;
}

void port_setup(Link& link, int32_t baud, int data_bits, int stop_bits, int parity, int duplex) {
  CommParams& cp = comm_params();
  // Another rate may reach another receiver.
  link_changed(link);
  const int p = link.index();
  cp.baud[size_t(p)] = baud;
  cp.data_bits[size_t(p)] = uint8_t(data_bits);
  cp.stop_bits[size_t(p)] = uint8_t(stop_bits);
  cp.parity[size_t(p)] = uint8_t(parity);
  com_set_line(link, baud, data_bits, stop_bits, parity);
  LineStatus& ls = link.line_status;
  ls.port_name = p == 1 ? "COM2" : "COM1";
  ls.baud = baud;
  ls.data_bits = int16_t(data_bits);
  ls.stop_bits = int16_t(stop_bits);
  ls.parity = parity == 1 ? 'O' : parity == 2 ? 'E' : 'N';
  ls.duplex_text = duplex ? "FULL" : "HALF";
  ls.duplex = duplex ? 1 : 0;
}

bool port_reopen(Link& link) {
  if (port_open(link) && com_alive(link)) return true;
  if (!com_open(link)) return false;
  const CommParams& cp = comm_params();
  const size_t p = size_t(link.index());
  com_set_line(link, cp.baud[p], cp.data_bits[p], cp.stop_bits[p], cp.parity[p]);
  return true;
}

void com_puts(Link& link, std::string_view text) { com_write(link, text); }

bool update_carrier_text(Link& link, int msr) {
  bool carrier = (msr & 0x80) != 0;
  link.line_status.carrier_text = carrier ? " ON" : "OFF";
  return carrier;
}

void rts_low(Link& link) { com_set_mcr(link, kMcrRtsOff); }
void rts_high(Link& link) { com_set_mcr(link, kMcrNormal); }

}  // namespace rx
