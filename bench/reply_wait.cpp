// rxbench-reply-wait: what a reply wait costs while nothing arrives.
//
// Opens COM1 (RXLINK_COM1, a pseudo-terminal the caller holds) and waits in
// read_reply for a reply that never comes, as the program does while a
// receiver or a modem is slow to answer. With a modem link at 9600 baud the
// reader's idle limit is 60 s, so a 60 s first-byte time-out is waited out
// in full. Prints one line:
//   reply_wait seconds=<wall> cpu_s=<user+system> wakeups=<context switches>
// Usage: rxbench-reply-wait [seconds]
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "modem/modem.h"
#include "platform/console.h"
#include "serial/port_setup.h"
#include "serial/reply.h"
#include "serial/uart.h"
#include "helper.h"

using rxbench::Usage;
using rxbench::usage;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  rx::Link link(0);
  if (!rxbench::open_com1("rxbench-reply-wait", link, 9600)) return 1;
  link.modem_link = true;
  link.turnaround_ms = 0;
  std::array<uint8_t, 64> buf{};
  const Usage before = usage();
  const auto t0 = std::chrono::steady_clock::now();
  const int n = rx::read_reply(link, buf, seconds * 1000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Usage after = usage();
  rx::com_close(link);
  std::printf("reply_wait seconds=%.2f cpu_s=%.4f wakeups=%ld bytes=%d\n", wall, after.cpu_s - before.cpu_s,
              after.switches - before.switches, n);
  return 0;
}
