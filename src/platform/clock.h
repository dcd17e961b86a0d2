// Monotonic millisecond clock and blocking sleeps.
//
// Every wait of the program is built on now_ms(): a monotonic clock that
// starts above zero and never wraps, so a deadline keeps its meaning however
// long the program runs. Sleeping blocks in the kernel; nothing here spins.
#pragma once

#include <cstdint>
#include <string>

namespace rx {

// Milliseconds on a monotonic clock; always > 0.
int64_t now_ms();
// The same clock in microseconds, for waits finer than a millisecond.
int64_t now_us();

// Blocks the calling thread for ms milliseconds (no-op for ms <= 0).
void sleep_ms(int64_t ms);

// The wall clock, for records read by people and other programs (never
// for waits: it may jump): milliseconds since 1970-01-01 00:00 UTC.
int64_t wall_clock_ms();
// A wall clock time as ISO 8601 UTC with milliseconds,
// "2024-03-07T02:30:00.125Z".
std::string utc_timestamp(int64_t wall_ms);

}  // namespace rx
