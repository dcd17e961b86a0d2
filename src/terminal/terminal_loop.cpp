#include "platform/events.h"
#include "platform/keyboard.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "terminal/terminal.h"

namespace rx {

// Minimal loop until the full terminal lands: shows received bytes and ends
// on Alt-X.
void terminal_loop() {
  const int port = comm_params().active_port;
  for (;;) {
    while (key_waiting()) {
      if (read_key() == key::alt('x')) return;
    }
    while (rx_ready(port)) com_getc(port);
    wait_until([&] { return rx_ready(port); }, now_ms() + 3600 * 1000, true);
  }
}

}  // namespace rx
