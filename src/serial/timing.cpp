/*
 * Builds the timers and delays on the now_ms clock and wraps the console's cursor and character
 * output. Deadlines are absolute clock values, so one armed timer can bound several waits in a
 * row. The choice helpers only compute the next value and draw nothing.
 */
#include "serial/timing.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace rx {

namespace {
bool g_saved_visible = true;
}

int64_t now_ms_clock() { return now_ms(); }

void timer_start(int64_t duration_ms, MsTimer& t) {
  t.start = now_ms();
  t.deadline = t.start + duration_ms;
  t.duration = duration_ms;
}

bool timer_expired(const MsTimer& t) { return now_ms() >= t.deadline; }

void delay_ms(int64_t ms) {
  if (ms <= 0) return;
  // The deadline is fixed once, so a wait_events that returns early only leads to another wait for
  // the time left.
  int64_t deadline = now_ms() + ms;
  while (now_ms() < deadline) wait_events(deadline, false);
}

int32_t elapsed_s(int64_t start) {
  if (start <= 0) return 0;
  double s = double(now_ms() - start) * 0.001;
  int32_t v = int32_t(s);
  return v < 0 ? 0 : v;
}

void cursor_save_hide() {
  g_saved_visible = console_cursor_visible();
  console_cursor(false);
}

void cursor_restore() { console_cursor(g_saved_visible); }

void bios_put_char(uint8_t c) { screen().put_char_only(c); }

void step_choice_index(uint8_t count, int key, int16_t& index) {
  if (count == 0) return;
  if (key == key::kEnter || key == key::kPgUp) {
    index = int16_t((index + 1) % count);
  } else if (key == key::kPgDn) {
    // With a count of 3, index 0 steps back to 2, and 2 to 1.
    index = index == 0 ? int16_t(count - 1) : int16_t((index - 1) % count);
  }
}

// With the set NOE, O becomes E, E wraps to N, and X becomes N with false returned; an empty set
// leaves c alone.
bool next_choice_char(char& c, std::string_view set) {
  if (set.empty()) return false;
  size_t pos = set.find(c);
  if (pos == std::string_view::npos) {
    c = set.front();
    return false;
  }
  c = pos + 1 < set.size() ? set[pos + 1] : set.front();
  return true;
}

void trim_right(std::string& text) {
  size_t e = text.find_last_not_of(' ');
  text.erase(e == std::string::npos ? 0 : e + 1);
}

}  // namespace rx
