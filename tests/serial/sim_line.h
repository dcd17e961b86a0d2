// The driver's port 0 on a simulated receiver's line, for the serial and
// protocol tests.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "serial/fake_line.h"
#include "serial/uart.h"
#include "support/sim_receiver.h"

namespace rxtest {

// The driver's port 0 on the simulator's line.
class SimLine {
 public:
  explicit SimLine(const SimReceiver& sim, int32_t baud = 19200) {
    reset_line_state();
    ::setenv("RXLINK_COM1", sim.link().c_str(), 1);
    open_port(link_, baud);
  }
  ~SimLine() {
    rx::com_close(link_);
    ::unsetenv("RXLINK_COM1");
    reset_line_state();
  }
  bool open() { return rx::port_open(link_); }
  rx::Link& link() { return link_; }
  rx::ModemSetup& modem() { return modem_; }

 private:
  rx::Link link_{0};
  rx::ModemSetup modem_;
};

}  // namespace rxtest
