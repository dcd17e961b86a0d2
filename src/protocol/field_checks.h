// Field entry and validation helpers shared by the forms: the receiver
// screens and the set-up screens.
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

#include "serial/baud_table.h"

namespace rx {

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
// The recording interval of a receiver type: whole seconds 0..999 for types
// 1..7, halves of a second 0.5..999.5 for TYPE-08 (rounded down to a half);
// 0 for a value out of range or another type.
int normalise_interval(float& interval, int receiver_type);

// Time helpers.
int valid_time_of_day(int32_t hours, int32_t minutes, int32_t seconds);
int32_t hms_to_seconds(int32_t hours, int32_t minutes, int32_t seconds);
void split_seconds(int32_t seconds, int16_t& h, int16_t& m, int16_t& s);
// The same from 00:00:00: 0 seconds or less is 00:00:00.
void split_time(int32_t seconds, int16_t& h, int16_t& m, int16_t& s);
void split_elapsed(int64_t start_ms, int16_t& h, int16_t& m, int16_t& s);

// Baud helpers (baud_table_index is in serial/baud_table.h). A port rate
// the receiver type has a code for (types 1 and 2: up to 38400): 1 with its
// code in index; otherwise 0, rate 9600 and index the first code past the
// searched part.
int check_port_baud(int32_t& rate, int16_t& index, int receiver_type);

// Other.
void beep(int32_t count, int32_t start_hz, int32_t step_hz, int32_t tone_ms);

}  // namespace rx
