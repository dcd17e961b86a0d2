// Time as the simulator sees it.
//
// Every state machine of the simulator takes the current time as an argument
// instead of reading a clock, so tests drive time by hand. Only the host loop
// (main.cpp) reads the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace rxsim {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Duration = Clock::duration;

inline constexpr Duration ms(std::int64_t n) { return std::chrono::milliseconds(n); }
inline constexpr Duration us(std::int64_t n) { return std::chrono::microseconds(n); }

// Whole milliseconds from a to b (negative when b is before a).
inline std::int64_t ms_between(Time a, Time b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

inline double seconds_between(Time a, Time b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace rxsim
