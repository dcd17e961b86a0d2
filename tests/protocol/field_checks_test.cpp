/*
 * Pins down, mostly through tables of cases, what the field checks accept and what they leave
 * behind in their arguments. Many of the functions rewrite the caller's buffer or number while
 * judging it, so a case often gives both the result and the value afterwards, for refused input
 * too. Text cases work on a fresh copy from buf on each pass because the checks write into it. The
 * elapsed-time and beep tests run against the real clock through now_ms, so they use margins
 * instead of exact times.
 */
#include "protocol/field_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/clock.h"

namespace rx {
namespace {

template <size_t N>
std::array<char, N> buf(const char* s) {
  // The array starts zero-filled and strncpy stops after N - 1 characters, so the last byte stays
  // zero and longer text is cut, not left without a terminator.
  std::array<char, N> b{};
  std::strncpy(b.data(), s, N - 1);
  return b;
}


TEST(CharInSet, MatchesOnlyTheSetsCharacters) {
  EXPECT_EQ(char_in_set('A', "NABCD"), 1);
  EXPECT_EQ(char_in_set('N', "NAB"), 1);
  EXPECT_EQ(char_in_set('C', "NAB"), 0);
  EXPECT_EQ(char_in_set(' ', " +-"), 1);
  EXPECT_EQ(char_in_set('\0', "NAB"), 0);  // the terminator is not a member
  EXPECT_EQ(char_in_set('a', "NAB"), 0);
}

struct TextCase {
  const char* in;
  int result;
  const char* out;
};

// Upper-casing covers the whole text even when it is refused: "x*y" returns 0 yet becomes "X*Y".
// The byte 0xe9 is refused and kept as it is, while the letter after it is still raised.
TEST(TextChecks, SiteName) {
  const TextCase cases[] = {
      {"base-1", 1, "BASE-1"}, {"a b", 0, "A B"}, {"", 1, ""},      {"#&()+-./?_", 1, "#&()+-./?_"},
      {"x*y", 0, "X*Y"},       {"ok,", 0, "OK,"}, {"\xe9t", 0, "\xe9T"},
  };
  for (const TextCase& k : cases) {
    auto b = buf<16>(k.in);
    EXPECT_EQ(check_site_name(b), k.result) << k.in;
    EXPECT_STREQ(b.data(), k.out) << k.in;
  }
}

// Unlike check_site_name, conversion stops at the first refused character, so "ab*cd" is left as
// "AB*cd". The byte 0x7f passes, while 0x80, a blank and a tab do not.
TEST(TextChecks, NoSeparators) {
  const TextCase cases[] = {
      {"site1", 1, "SITE1"}, {"ab*cd", 0, "AB*cd"}, {"ab,cd", 0, "AB,cd"}, {"a b", 0, "A b"},
      {"", 1, ""},           {"x\x7f", 1, "X\x7f"}, {"q\x80r", 0, "Q\x80r"}, {"t\tu", 0, "T\tu"},
  };
  for (const TextCase& k : cases) {
    auto b = buf<16>(k.in);
    EXPECT_EQ(check_no_separators(b), k.result) << k.in;
    EXPECT_STREQ(b.data(), k.out) << k.in;
  }
}

// The result is the length before padding, 99 for a comma or asterisk, or 0 for a control
// character or a byte above 0x7f. Empty text also gives 0 but is padded to 32 blanks, so 0 alone
// does not tell bad text from none.
TEST(TextChecks, MessageText) {
  auto b = buf<33>("abc");
  EXPECT_EQ(check_message_text(b), 3);
  EXPECT_EQ(std::string(b.data()), "ABC" + std::string(29, ' '));
  EXPECT_EQ(b[32], '\0');
  auto c = buf<33>("hello, world");
  EXPECT_EQ(check_message_text(c), 99);
  auto s = buf<33>("a*b");
  EXPECT_EQ(check_message_text(s), 99);
  auto t = buf<33>("bad\x01");
  EXPECT_EQ(check_message_text(t), 0);
  auto h = buf<33>("caf\xe9");
  EXPECT_EQ(check_message_text(h), 0);
  auto e = buf<33>("");
  EXPECT_EQ(check_message_text(e), 0);
  EXPECT_EQ(std::string(e.data()), std::string(32, ' '));
  std::array<char, 33> full;
  full.fill('z');  // 33 characters, no terminator
  EXPECT_EQ(check_message_text(full), 32);
  EXPECT_EQ(full[32], '\0');
}

struct RangeCase {
  double v, lo, hi;
  int result;
};

// Both limits belong to the range. A NaN compares false with everything, so a check written as
// "neither below nor above" would let it through.
TEST(NumberChecks, InRange) {
  const RangeCase cases[] = {{1, 0, 2, 1}, {0, 0, 2, 1}, {2, 0, 2, 1}, {2.0000001, 0, 2, 0},
                             {-1, 0, 2, 0}, {std::nan(""), 0, 2, 0}};
  for (const RangeCase& k : cases) EXPECT_EQ(in_range(k.v, k.lo, k.hi), k.result) << k.v;
}

struct WholeCase {
  const char* text;
  int16_t lo, hi;
  int result;
};

// Blanks and underscores are skipped, so "1_2" reads as 12 and fails against a limit of 11. Zero
// or no digits at all pass even where the low limit is 1, and twenty nines must not wrap round
// into the range.
TEST(NumberChecks, WholeNumber) {
  const WholeCase cases[] = {
      {"   ", 1, 99, 1}, {"0", 1, 99, 1},   {"", 1, 99, 1},    {"__", 1, 99, 1},   {"1 2", 1, 99, 1},
      {"1_2", 1, 11, 0}, {"12", 1, 12, 1},  {"13", 1, 12, 0},  {"1a", 1, 99, 0},   {"-1", 0, 99, 0},
      {"99999999999999999999", 1, 31, 0},
  };
  for (const WholeCase& k : cases) EXPECT_EQ(check_whole_number(k.text, k.lo, k.hi), k.result) << k.text;
}

struct FractionCase {
  const char* text;
  double high;
  int result;
  double value;
  const char* after;
};

// The digits stand after a decimal point, and blanks among them become zeros: "5 " turns into "50"
// and gives 0.5.
TEST(NumberChecks, FractionDigits) {
  const FractionCase cases[] = {
      {"5 ", 0.999, 1, 0.5, "50"},       {"5x", 0.999, 0, 0.5, "5x"},  {"   ", 0.999, 1, 0.0, "000"},
      {"999", 0.999, 1, 0.999, "999"},   {"9999", 0.999, 0, 0.9999, "9999"},
      {"123456", 0.999999, 1, 0.123456, "123456"}, {"", 0.5, 1, 0.0, ""},
      // Nines at a field's limit are exactly the limit.
      {"999999", 0.999999, 1, 0.999999, "999999"}, {"9999999", 0.9999999, 1, 0.9999999, "9999999"},
  };
  for (const FractionCase& k : cases) {
    auto b = buf<10>(k.text);
    // The start value lies outside the expected ones, so a parse that stored nothing would show;
    // refused cases such as "5x" still deliver 0.5.
    double v = -1;
    EXPECT_EQ(parse_fraction_digits(b, 0.0f, k.high, v), k.result) << k.text;
    EXPECT_NEAR(v, k.value, 1e-12) << k.text;
    EXPECT_STREQ(b.data(), k.after) << k.text;
  }
}

TEST(NumberChecks, AngleInRange) {
  EXPECT_EQ(angle_in_range(90, 0, 0.0f, 0.0f, 0.0f, 90.0f, 0), 1);
  // The sum needs more than float precision: this many seconds adds about 3e-10 degrees, which a
  // float near 90 would round away.
  EXPECT_EQ(angle_in_range(90, 0, 0.000001f, 0.0f, 0.0f, 90.0f, 0), 0);
  EXPECT_EQ(angle_in_range(89, 59, 59.9f, 0.0f, 0.0f, 90.0f, 0), 1);
  EXPECT_EQ(angle_in_range(89, 90, 0.0f, 0.0f, 0.0f, 90.0f, 0), 0);  // minutes count as sixtieths
  // In decimal mode the fourth argument is counted in sixtieths of a degree: 179 + 59.9 / 60 is
  // about 179.998, just inside the limit.
  EXPECT_EQ(angle_in_range(179, 0, 0.0f, 59.9f, 0.0f, 180.0f, 1), 1);
  EXPECT_EQ(angle_in_range(180, 0, 0.0f, 0.1f, 0.0f, 180.0f, 1), 0);
  EXPECT_EQ(angle_in_range(180, 30, 0.0f, 0.0f, 0.0f, 180.0f, 1), 1);  // decimal mode ignores whole minutes
}

struct IntervalCase {
  int type;
  float in;
  int result;
  float out;
};

// Type 8 rounds to halves within 0.5 to 999.5, so 2.3 and 2.7 both become 2.5. Types 1 and 3 round
// to whole numbers, and the rounded value is stored even when refused: 999.5 becomes 1000 with
// result 0. Types 0 and 9 are refused with the value untouched.
TEST(FieldChecks, NormaliseInterval) {
  const IntervalCase cases[] = {
      {8, 0.4f, 0, 0.4f},   {8, 1000.0f, 0, 1000.0f}, {8, 2.3f, 1, 2.5f},  {8, 2.7f, 1, 2.5f},
      {8, 2.0f, 1, 2.0f},   {8, 999.5f, 1, 999.5f},   {8, 0.5f, 1, 0.5f},  {3, 0.4f, 1, 0.0f},
      {3, 998.6f, 1, 999.0f}, {3, 999.5f, 0, 1000.0f}, {1, 20.49f, 1, 20.0f}, {0, 5.0f, 0, 5.0f},
      {9, 5.0f, 0, 5.0f},
  };
  for (const IntervalCase& k : cases) {
    float v = k.in;
    EXPECT_EQ(normalise_interval(v, k.type), k.result) << k.type << " " << k.in;
    EXPECT_EQ(v, k.out) << k.type << " " << k.in;
  }
}

TEST(TimeHelpers, TimeOfDay) {
  EXPECT_EQ(valid_time_of_day(23, 59, 59), 1);
  EXPECT_EQ(valid_time_of_day(24, 0, 0), 0);
  EXPECT_EQ(valid_time_of_day(0, 60, 0), 0);
  EXPECT_EQ(valid_time_of_day(0, 0, 60), 0);
  EXPECT_EQ(valid_time_of_day(-1, 0, 0), 0);
  EXPECT_EQ(valid_time_of_day(0, 0, 0), 1);
  // Values beyond a byte are not read modulo 256 (256 h as 0 h, 286 min as 30).
  EXPECT_EQ(valid_time_of_day(256, 0, 0), 0);
  EXPECT_EQ(valid_time_of_day(0, 286, 0), 0);
  EXPECT_EQ(hms_to_seconds(1, 2, 3), 3723);
}

TEST(TimeHelpers, SplitSeconds) {
  int16_t h = -1, m = -1, s = -1;
  split_seconds(3723, h, m, s);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(s, 3);
  split_seconds(0, h, m, s);  // unchanged
  EXPECT_EQ(h, 1);
  split_seconds(-5, h, m, s);
  EXPECT_EQ(s, 3);
  // Hours are not wrapped at a day: 90061 is 25 * 3600 + 60 + 1.
  split_seconds(90061, h, m, s);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(s, 1);

  h = m = s = 7;
  split_elapsed(0, h, m, s);
  EXPECT_EQ(h, 7);
  split_elapsed(now_ms(), h, m, s);  // no whole second yet
  EXPECT_EQ(s, 7);
  // A start of zero leaves the outputs alone, so the clock must be past 2500 ms for the next start
  // to be positive.
  ASSERT_GT(now_ms(), 2500);
  split_elapsed(now_ms() - 2500, h, m, s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 2);
}

struct PortBaudCase {
  int type;
  int32_t rate;
  int result;
  int32_t rate_after;
  int16_t index;
};

// A refused rate is replaced by 9600, and the index then lies one past the last accepted rate: 8
// for type 2, whose 38400 has index 7, and 10 for type 8, whose 115200 has index 9.
TEST(FieldChecks, PortBaud) {
  const PortBaudCase cases[] = {
      {2, 57600, 0, 9600, 8}, {2, 38400, 1, 38400, 7}, {1, 300, 1, 300, 0},       {3, 57600, 1, 57600, 8},
      {8, 115200, 1, 115200, 9}, {8, 14400, 0, 9600, 10}, {0, 115200, 1, 115200, 9},
  };
  for (const PortBaudCase& k : cases) {
    int32_t rate = k.rate;
    int16_t index = -1;
    EXPECT_EQ(check_port_baud(rate, index, k.type), k.result) << k.type << " " << k.rate;
    EXPECT_EQ(rate, k.rate_after) << k.type << " " << k.rate;
    EXPECT_EQ(index, k.index) << k.type << " " << k.rate;
  }
  // This numbering differs from check_port_baud, where 38400 is 7; here 0 means the rate was not
  // found.
  EXPECT_EQ(baud_table_index(38400), 8);
  EXPECT_EQ(baud_table_index(38401), 0);
}

TEST(Beep, TonesKeepTheirLength) {
  int64_t t0 = now_ms();
  beep(3, 400, 100, 40);
  // Three tones of 40 ms make 120 ms; the bound leaves 5 ms for clock granularity.
  EXPECT_GE(now_ms() - t0, 115);
  beep(0, 400, 100, 1000);
  // Measured from the same start, so even one tone of 1000 ms would break the limit: a count of
  // zero must return at once.
  EXPECT_LT(now_ms() - t0, 400);
}

}  // namespace
}  // namespace rx
