/*
 * Validates and converts the values typed into form fields, answering 1 for accepted and 0 for
 * refused, apart from the message check, which returns a length or 99. No state is kept between
 * calls: results go back through the spans and references passed in, and a refused text may
 * already be changed. The floating-point range tests are worded so that a NaN fails them. The time
 * splitters share split_seconds, which leaves its outputs alone for zero or less, so the caller's
 * starting values matter.
 */
#include "protocol/field_checks.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "base/timer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "serial/baud_table.h"

namespace rx {

namespace {

// A field filled to its last byte without a NUL counts its full size; nothing past the span is
// read.
size_t text_length(std::span<const char> t) { return strnlen(t.data(), t.size()); }

}  // namespace

int char_in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos ? 1 : 0; }

// Upper-cases the whole text before testing it, so a refused text is upper-cased too. A blank is
// refused, while an empty text passes.
int check_site_name(std::span<char> text) {
  static constexpr std::string_view kExtra = "#&()+-./?_";
  const size_t n = text_length(text);
  for (size_t i = 0; i < n; ++i) text[i] = ascii_upper(text[i]);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kExtra.find(c) != std::string_view::npos;
    if (!ok) return 0;
  }
  return 1;
}

// Stops at the first bad character, so only the text up to there is upper-cased. The bound of 33
// refuses the blank as well as control codes.
int check_no_separators(std::span<char> text) {
  const size_t n = text_length(text);
  for (size_t i = 0; i < n; ++i) {
    text[i] = ascii_upper(text[i]);
    const signed char c = static_cast<signed char>(text[i]);
    if (c < 33 || c == '*' || c == ',') return 0;  // above 127 is negative
  }
  return 1;
}

int check_message_text(std::span<char> buffer) {
  if (buffer.size() < 33) return 0;
  const size_t n = strnlen(buffer.data(), 32);
  for (size_t i = 0; i < n; ++i) {
    buffer[i] = ascii_upper(buffer[i]);
    const signed char c = static_cast<signed char>(buffer[i]);
    if (c == ',' || c == '*') return 99;
    if (c < ' ' || c > '~') return 0;
  }
  // The length was taken before this padding, so "AB" returns 2 with 30 blanks added, and an empty
  // text returns 0 with 32 blanks.
  for (size_t i = n; i < 32; ++i) buffer[i] = ' ';
  buffer[32] = '\0';
  return int(n);
}

int in_range(double value, double low, double high) { return (value >= low && value <= high) ? 1 : 0; }

// Skips blanks and underscores wherever they stand, so "1_2 " reads as 12. Zero passes whatever
// the range, which lets a blank field through; a sign is refused.
int check_whole_number(std::string_view text, int16_t low, int16_t high) {
  int64_t number = 0;
  for (char c : text) {
    if (c == '\0') break;
    if (c == ' ' || c == '_') continue;
    if (c < '0' || c > '9') return 0;
    if (number < 1000000) number = number * 10 + (c - '0');  // far beyond any range, no overflow
  }
  return (number == 0 || (number >= low && number <= high)) ? 1 : 0;
}

int parse_fraction_digits(std::span<char> text, float low, double high, double& result) {
  // The digits are read as one whole number and divided once, so a text
  // of nines at its field's limit (999999 against 0.999999) reads as
  // exactly that limit instead of a sum that rounds past it.
  result = 0;
  const size_t n = text_length(text);
  double digits = 0, scale = 1;
  for (size_t i = 0; i < n; ++i) {
    // A blank holds its decimal place as a zero, in the caller's text too: "25 " becomes "250" and
    // reads as 0.250.
    if (text[i] == ' ') text[i] = '0';
    if (text[i] < '0' || text[i] > '9') return 0;
    digits = digits * 10 + (text[i] - '0');
    scale *= 10;
    result = digits / scale;
  }
  return (result >= double(low) && result <= high) ? 1 : 0;
}

// In decimal minute mode minutes and seconds are ignored: 45 degrees and 30.0 decimal minutes give
// 45.5.
int angle_in_range(int degrees, int minutes, float seconds, float decimal_minutes, float low, float high,
                   int decimal_minute_mode) {
  // In double, so 90 degrees and 0.000001 seconds is above 90.
  double value = decimal_minute_mode ? degrees + double(decimal_minutes) / 60.0
                                     : degrees + minutes / 60.0 + double(seconds) / 3600.0;
  return (value >= double(low) && value <= double(high)) ? 1 : 0;
}

int normalise_interval(float& interval, int type) {
  if (type >= 1 && type <= 7) {
    float v = interval + 0.5f;
    // Tested before the cast, because converting a NaN or a float beyond the int32_t range is
    // undefined.
    if (!(v >= -2e9f && v <= 2e9f)) return 0;
    interval = float(int32_t(v));
    return (interval >= 0 && interval <= 999) ? 1 : 0;
  }
  if (type == 8) {
    if (!(interval >= 0.5f && interval <= 999.5f)) return 0;
    float whole = std::trunc(interval);
    // Any fraction becomes a half: 2.2 and 2.7 both give 2.5, and 3 stays 3.
    if (interval != whole) interval = whole + 0.5f;
    return 1;
  }
  return 0;
}

int valid_time_of_day(int32_t hours, int32_t minutes, int32_t seconds) {
  return (hours >= 0 && minutes >= 0 && seconds >= 0 && hours <= 23 && minutes <= 59 && seconds <= 59) ? 1 : 0;
}

int32_t hms_to_seconds(int32_t hours, int32_t minutes, int32_t seconds) {
  return int32_t(int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds);
}

// Hours do not wrap at a day: 90061 seconds give 25, 1 and 1.
void split_seconds(int32_t seconds, int16_t& h, int16_t& m, int16_t& s) {
  if (seconds <= 0) return;
  h = int16_t(seconds / 3600);
  int32_t rest = seconds % 3600;
  m = int16_t(rest / 60);
  s = int16_t(rest % 60);
}

void split_time(int32_t seconds, int16_t& h, int16_t& m, int16_t& s) {
  // Needed because split_seconds returns without writing for zero or less.
  h = m = s = 0;
  split_seconds(seconds, h, m, s);
}

// A start of zero or less, or under one full second elapsed, leaves h, m and s as the caller had
// them.
void split_elapsed(int64_t start_ms, int16_t& h, int16_t& m, int16_t& s) {
  if (start_ms <= 0) return;
  int64_t elapsed = int64_t(double(now_ms() - start_ms) * 0.001);
  if (elapsed <= 0) return;
  split_seconds(int32_t(elapsed > INT32_MAX ? INT32_MAX : elapsed), h, m, s);
}

// The position in baud_table is the code handed back, so the table's order matters here.
int check_port_baud(int32_t& rate, int16_t& index, int type) {
  const int searched = int(receiver_baud_codes(type));
  for (int i = 0; i < searched; ++i) {
    if (baud_table[size_t(i)].rate == rate) {
      index = int16_t(i);
      return 1;
    }
  }
  rate = 9600;
  index = int16_t(searched);
  return 0;
}

void beep(int32_t count, int32_t start_hz, int32_t step_hz, int32_t tone_ms) {
  // The platform has the terminal bell only: one ring per tone, the tones
  // keep their length.
  for (int32_t k = 0; k < count; ++k) {
    console_beep();
    delay_ms(tone_ms);
  }
}

}  // namespace rx
