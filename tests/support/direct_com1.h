// COM1 opened on a test device as a direct link, for tests that play the
// receiver's side of the line themselves.
#pragma once

#include <cstdlib>
#include <string>

#include "modem/modem.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rxtest {

// link (COM1) on device at 19200 baud (the port's start-up time base) without the
// settling pauses of a full port set-up; a direct link with no modem
// turnaround, so start-up waits are 101 ms.
inline void open_direct_com1(rx::Link& link, const std::string& device) {
  setenv("RXLINK_COM1", device.c_str(), 1);
  link.modem_link = false;
  link.turnaround_ms = 0;
  link.line_status.baud = 19200;
  rx::com_open(link);
}

}  // namespace rxtest
