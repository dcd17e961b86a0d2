// Timers, delays, the cursor shape, and small helpers for stepping through
// choices.
//
// Every wait of the program arms an MsTimer and waits until its condition
// holds or the timer expires. The clock is monotonic and never wraps, so a
// deadline keeps its meaning however long the program has run. delay_ms
// blocks in the kernel (and keeps the screen up to date while it does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// Whole seconds since a clock value; 0 for a start of 0 or less.
int32_t elapsed_s(int64_t start);

// Records the cursor shape found at start-up and hides the cursor;
// cursor_restore gives the recorded shape back.
void cursor_save_hide();
void cursor_restore();
// Writes a character at the cursor keeping the cell's colour; the cursor
// does not move and nothing scrolls.
void bios_put_char(uint8_t c);

// Enter or PgUp step forward, PgDn back, through count choices.
void step_choice_index(uint8_t count, int key, int16_t& index);
// Replaces c by the next character of set (wrapping); false when c was not
// in the set (c becomes the set's first character).
bool next_choice_char(char& c, std::string_view set);
// Cuts trailing blanks.
void trim_right(std::string& text);

}  // namespace rx
