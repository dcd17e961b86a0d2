/*
 * Arms and checks timers and blocks for delays. Deadlines are computed from now_ms_clock, which
 * reads the installed clock or else the platform's. An installed wait_until takes over the whole
 * wait; without one, the delays loop on wait_events.
 */
#include "base/timer.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"

namespace rx {

namespace {
TimerClock& clock_source() {
  static TimerClock c;
  return c;
}
}  // namespace

void set_timer_clock(TimerClock clock) { clock_source() = std::move(clock); }

int64_t now_ms_clock() {
  const TimerClock& c = clock_source();
  return c.now ? c.now() : now_ms();
}

void timer_start(int64_t duration_ms, MsTimer& t) {
  t.start = now_ms_clock();
  t.deadline = t.start + duration_ms;
  t.duration = duration_ms;
}

bool timer_expired(const MsTimer& t) { return now_ms_clock() >= t.deadline; }

void delay_ms(int64_t ms) {
  if (ms <= 0) return;
  const int64_t deadline = now_ms_clock() + ms;
  const TimerClock& c = clock_source();
  if (c.wait_until) {
    c.wait_until(deadline);
    return;
  }
  while (now_ms() < deadline) wait_events(deadline, false);
}

bool delay_ms_or_key(int64_t ms) {
  if (key_waiting()) return true;
  if (ms <= 0) return false;
  const int64_t deadline = now_ms_clock() + ms;
  const TimerClock& c = clock_source();
  if (c.wait_until) {
    c.wait_until(deadline);
    return false;
  }
  // The key test comes before each wait, so a key that ended the last wait is reported without
  // waiting again.
  while (now_ms() < deadline) {
    if (key_waiting()) return true;
    wait_events(deadline, true);
  }
  return false;
}

int32_t elapsed_s(int64_t start) {
  if (start <= 0) return 0;
  double s = double(now_ms_clock() - start) * 0.001;
  // The cast drops the fraction, so 1999 ms gives 1; a start later than now gives 0.
  int32_t v = int32_t(s);
  return v < 0 ? 0 : v;
}

}  // namespace rx
