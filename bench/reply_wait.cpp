// rxbench-reply-wait: what a reply wait costs while nothing arrives.
//
// Opens COM1 (RXLINK_COM1, a pseudo-terminal the caller holds) and waits in
// read_reply for a reply that never comes, as the program does while a
// receiver or a modem is slow to answer. With a modem link at 9600 baud the
// reader's idle limit is 60 s, so a 60 s first-byte time-out is waited out
// in full. Prints one line:
//   reply_wait seconds=<wall> cpu_s=<user+system> wakeups=<context switches>
// Usage: rxbench-reply-wait [seconds]
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "modem/modem.h"
#include "platform/console.h"
#include "serial/port_setup.h"
#include "serial/reply.h"
#include "serial/uart.h"

namespace {

struct Usage {
  double cpu_s;
  long switches;
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw + u.ru_nivcsw};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  rx::console_force(rx::ConsoleKind::kHeadless);
  rx::comm_params().active_port = 0;
  rx::comm_params().baud[0] = 9600;
  if (!rx::com_open(0)) {
    std::fprintf(stderr, "rxbench-reply-wait: %s\n", rx::com_error(0).c_str());
    return 1;
  }
  rx::com_set_line(0, 9600, 8, 1, 0);
  rx::modem_link() = true;
  rx::link_turnaround_ms() = 0;
  std::array<uint8_t, 64> buf{};
  const Usage before = usage();
  const auto t0 = std::chrono::steady_clock::now();
  const int n = rx::read_reply(0, buf, seconds * 1000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Usage after = usage();
  rx::com_close(0);
  std::printf("reply_wait seconds=%.2f cpu_s=%.4f wakeups=%ld bytes=%d\n", wall, after.cpu_s - before.cpu_s,
              after.switches - before.switches, n);
  return 0;
}
