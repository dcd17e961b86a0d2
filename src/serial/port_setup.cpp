/*
 * Carries line settings between the configuration record, each port's LineStatus and the driver.
 * LineStatus sits in the middle: port_setup records there what it programs, and port_reopen
 * programs a reopened device from it.
 */
#include "serial/port_setup.h"

#include "base/timer.h"
#include "serial/link.h"
#include "serial/uart.h"

namespace rx {

void apply_comm_params(const CommParams& cp, Ports& ports) {
  for (Link* link : {&ports.com1, &ports.com2}) {
    const size_t p = size_t(link->index());
    LineStatus& ls = link->line_status;
    ls.port_name = p == 1 ? "COM2" : "COM1";
    ls.baud = cp.baud[p];
    ls.data_bits = int16_t(cp.data_bits[p]);
    ls.stop_bits = int16_t(cp.stop_bits[p]);
    // Any code other than 1 or 2 becomes 'N', which parity_code turns back into 0.
    ls.parity = cp.parity[p] == 1 ? 'O' : cp.parity[p] == 2 ? 'E' : 'N';
  }
}

void store_comm_params(CommParams& cp, const Ports& ports) {
  for (const Link* link : {&ports.com1, &ports.com2}) {
    const size_t p = size_t(link->index());
    const LineStatus& ls = link->line_status;
    cp.baud[p] = ls.baud;
    cp.data_bits[p] = uint8_t(ls.data_bits);
    cp.stop_bits[p] = uint8_t(ls.stop_bits);
    cp.parity[p] = uint8_t(parity_code(ls.parity));
  }
}

int parity_code(char parity) { return parity == 'O' ? 1 : parity == 'E' ? 2 : 0; }

Link& switch_port(CommParams& cp, Ports& ports, int index) {
  Link& to = ports.at(index);
  // Compares the link's own index, so an argument of 5 counts as COM2, just as in Ports::at.
  if (to.index() != cp.active_port) {
    Link& from = ports.at(cp.active_port);
    com_flush_rx(from);
    com_flush_tx(from);
    com_close(from);
    // Changes whether or not the new device opens; port_reopen can try it again later. No line
    // settings are programmed in this function.
    cp.active_port = uint8_t(to.index());
    com_open(to);
    delay_ms(200);
  }
  return to;
}

void port_setup(Link& link, int32_t baud, int data_bits, int stop_bits, int parity, int duplex) {
  // Another rate may reach another receiver.
  link_changed(link);
  const int p = link.index();
  com_set_line(link, baud, data_bits, stop_bits, parity);
  // Duplex is only recorded here; com_set_line does not receive it.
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
  // A working port is left alone, its settings included.
  if (port_open(link) && com_alive(link)) return true;
  if (!com_open(link)) return false;
  const LineStatus& ls = link.line_status;
  com_set_line(link, ls.baud, ls.data_bits, ls.stop_bits, parity_code(ls.parity));
  return true;
}

void com_puts(Link& link, std::string_view text) { com_write(link, text); }

bool update_carrier_text(Link& link, int msr) {
  bool carrier = (msr & 0x80) != 0;
  // The leading blank makes both texts three characters wide. For example, 0xB0 has bit 0x80 set
  // and gives " ON", while 0x30 gives "OFF".
  link.line_status.carrier_text = carrier ? " ON" : "OFF";
  return carrier;
}

void rts_low(Link& link) { com_set_mcr(link, kMcrRtsOff); }
void rts_high(Link& link) { com_set_mcr(link, kMcrNormal); }

}  // namespace rx
