#include "platform/clock.h"

#include <ctime>

namespace rx {

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Offset by one second so a clock value is never 0, which some callers
  // use as "not started".
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1000;
}

void sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace rx
