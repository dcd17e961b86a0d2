// rxbench-rtcm-exchange: what the RTCM screen's once-a-second exchange
// costs without the screen.
//
// Opens COM1 (RXLINK_COM1, the simulator's line) and, once a second for the
// given time, queries screen 5 and decodes it, as the RTCM screen does,
// but draws nothing and reads no keys. The RTCM screen's own cost is what
// it uses beyond this. Prints one line:
//   rtcm_exchange seconds=<wall> cpu_s=<user+system> wakeups=<context switches> queries=<good replies>
// Usage: rxbench-rtcm-exchange [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/timer.h"
#include "modem/modem.h"
#include "platform/console.h"
#include "protocol/command.h"
#include "protocol/rtcm.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "helper.h"

using rxbench::Usage;
using rxbench::usage;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  rx::Link link(0);
  if (!rxbench::open_com1("rxbench-rtcm-exchange", link, 19200)) return 1;
  link.turnaround_ms = 0;
  const Usage before = usage();
  const auto t0 = std::chrono::steady_clock::now();
  int good = 0;
  rx::Receiver rcv;
  for (int i = 0; i < seconds; ++i) {
    if (rx::query_screen(rcv, link, 5, rcv.screens.rtcm_status) == 1) {
      rx::decode_rtcm_status(rcv);
      ++good;
    }
    rx::delay_ms(1000);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Usage after = usage();
  rx::com_close(link);
  std::printf("rtcm_exchange seconds=%.2f cpu_s=%.4f wakeups=%ld queries=%d\n", wall, after.cpu_s - before.cpu_s,
              after.switches - before.switches, good);
  return 0;
}
