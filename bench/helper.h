// What the bench helper programs share: COM1 opened the way they measure
// it, and what the process has used of the machine.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rxbench {

// COM1 (RXLINK_COM1, link) open at the rate, headless; false after a
// message naming the program.
inline bool open_com1(const char* program, rx::Link& link, int32_t baud) {
  rx::console_force(rx::ConsoleKind::kHeadless);
  if (!rx::com_open(link)) {
    std::fprintf(stderr, "%s: %s\n", program, rx::com_error(link).c_str());
    return false;
  }
  rx::com_set_line(link, baud, 8, 1, 0);
  return true;
}

// CPU seconds (user and system, all threads) and context switches so far.
struct Usage {
  double cpu_s;
  long switches;
};

inline Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw + u.ru_nivcsw};
}

}  // namespace rxbench
