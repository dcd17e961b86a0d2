// Field entry and validation helpers shared by the receiver screens.
//
// Small single-pass checks and conversions for the values the operator
// types into fixed-width fields: character sets, whole numbers and decimal
// fractions, ranges, the recording-interval rule, times of day, baud rates.
// They show no messages; each screen picks its message. Texts are
// NUL-terminated in the field's own buffer (a span over the buffer; the
// text ends at its first NUL or at the end of the span). Several helpers
// change the text in place (upper-casing, blanks to zeros, padding) and the
// callers rely on that. Characters compare as signed bytes, so codes above
// 127 fall below every printable bound.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "serial/port_setup.h"  // baud_table, baud_table_index

namespace rx {

struct ParameterSettings;

// Text checks.
int char_in_set(char c, std::string_view set);
int check_site_name(std::span<char> text);
int check_no_separators(std::span<char> text);
// buffer: at least 33 bytes. 99 for a ',' or '*', 0 for a control or
// non-ASCII character, else the text's length (padded to 32 blanks).
int check_message_text(std::span<char> buffer);

// Number checks.
int in_range(double value, double low, double high);
int check_whole_number(std::string_view text, int16_t low, int16_t high);
int parse_fraction_digits(std::span<char> text, float low, double high, double& result);
int angle_in_range(int degrees, int minutes, float seconds, float decimal_minutes, float low, float high,
                   int decimal_minute_mode);
int normalise_interval(float& interval);

// Time helpers.
int valid_time_of_day(int8_t hours, int8_t minutes, int8_t seconds);
int32_t hms_to_seconds(int32_t hours, int32_t minutes, int32_t seconds);
void split_seconds(int32_t seconds, int16_t& h, int16_t& m, int16_t& s);
void split_elapsed(int64_t start_ms, int16_t& h, int16_t& m, int16_t& s);

// Baud helpers (baud_table_index is in serial/port_setup.h).
int check_port_baud(int32_t& rate, int16_t& index);

// Other.
void beep(int32_t count, int32_t start_hz, int32_t step_hz, int32_t tone_ms);
// The mode switch text and its valid flag from a screen 99 switch value.
void set_switch_text(int8_t value, ParameterSettings& settings);
void set_switch_text(int8_t value);
// Session switch availability, set by the session screen decoding.
bool& session_switch_available();
int yes_no_code(char c);

}  // namespace rx
