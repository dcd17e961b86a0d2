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
    rx::com_set_device_factory(nullptr);
    ::setenv("RXLINK_COM1", sim.link().c_str(), 1);
    open_port(0, baud);
  }
  ~SimLine() {
    rx::com_close(0);
    ::unsetenv("RXLINK_COM1");
    reset_line_state();
  }
  bool open() const { return rx::port_open(0); }
};

}  // namespace rxtest
