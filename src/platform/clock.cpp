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

int64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 + 1000000;
}

void sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int64_t wall_clock_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string utc_timestamp(int64_t wall_ms) {
  // Floor division, so a time before 1970 keeps a millisecond part of 0..999.
  int64_t secs = wall_ms / 1000, ms = wall_ms % 1000;
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  const time_t t = time_t(secs);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "";
  auto digits = [](long v, size_t width) {
    std::string d = std::to_string(v);
    return d.size() < width ? std::string(width - d.size(), '0') + d : d;
  };
  return digits(tm.tm_year + 1900L, 4) + "-" + digits(tm.tm_mon + 1, 2) + "-" + digits(tm.tm_mday, 2) + "T" +
         digits(tm.tm_hour, 2) + ":" + digits(tm.tm_min, 2) + ":" + digits(tm.tm_sec, 2) + "." + digits(long(ms), 3) +
         "Z";
}

}  // namespace rx
