// Timers and delays.
//
// Every wait of the program arms an MsTimer and waits until its condition
// holds or the timer expires. The clock is monotonic and never wraps, so a
// deadline keeps its meaning however long the program has run. delay_ms
// blocks in the kernel (and keeps the screen up to date while it does).
//
// The timers read one clock, the platform's by default. A test that needs
// time to pass without waiting for it installs a clock of its own
// (set_timer_clock); delay_ms then asks that clock to move on instead of
// sleeping.
#pragma once

#include <cstdint>
#include <functional>

namespace rx {

struct MsTimer {
  int64_t start = 0;     // clock value when armed
  int64_t deadline = 0;  // start + duration
  int64_t duration = 0;  // milliseconds
};

int64_t now_ms_clock();  // the program's millisecond clock (> 0)
void timer_start(int64_t duration_ms, MsTimer& t);
bool timer_expired(const MsTimer& t);
void delay_ms(int64_t ms);
// Like delay_ms, but ends early when a key is waiting (one typed before
// the call included); the key stays waiting. True when a key ended it.
bool delay_ms_or_key(int64_t ms);
// Whole seconds since a clock value; 0 for a start of 0 or less.
int32_t elapsed_s(int64_t start);

// The clock behind the timers. An empty now means the platform's clock;
// wait_until is called by delay_ms with the deadline (empty: block until
// it on the platform's clock).
struct TimerClock {
  std::function<int64_t()> now;
  std::function<void(int64_t deadline_ms)> wait_until;
};
void set_timer_clock(TimerClock clock);

}  // namespace rx
