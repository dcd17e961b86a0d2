/*
 * Checks the millisecond timers against the real clock, with slack in the upper bounds, and the
 * choice and text helpers against small tables that include wrap-around and unmatched input.
 */
#include "serial/timing.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/keys.h"

namespace rx {
namespace {

TEST(Timer, ZeroDurationIsAlreadyExpired) {
  MsTimer t;
  timer_start(0, t);
  EXPECT_TRUE(timer_expired(t));
  EXPECT_EQ(t.deadline, t.start);
  timer_start(10000, t);
  EXPECT_FALSE(timer_expired(t));
  EXPECT_EQ(t.duration, 10000);
}

TEST(Timer, DelayBlocksWithoutSpinning) {
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  int64_t t0 = now_ms_clock();
  delay_ms(300);
  int64_t took = now_ms_clock() - t0;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 600);
  double cpu = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  // A busy wait would burn about 0.3 s of CPU time here.
  EXPECT_LT(cpu, 0.02);
  delay_ms(0);
  delay_ms(-5);
}

TEST(Timer, ElapsedSeconds) {
  EXPECT_EQ(elapsed_s(0), 0);
  EXPECT_EQ(elapsed_s(-100), 0);
  // 2500 ms is cut to 2 whole seconds, which leaves almost 500 ms before a slow run would read 3.
  EXPECT_EQ(elapsed_s(now_ms_clock() - 2500), 2);
  EXPECT_EQ(elapsed_s(now_ms_clock() + 5000), 0);
}

// With 5 choices PgDn counts down and PgUp up, both wrapping: 0 goes to 4, and 4 to 0.
TEST(Choices, StepChoiceIndex) {
  struct Case {
    int16_t from;
    int key;
    int16_t to;
  } cases[] = {{4, key::kEnter, 0}, {0, key::kPgDn, 4}, {3, key::kPgDn, 2}, {2, key::kPgUp, 3},
               {3, 'x', 3},         {4, key::kPgUp, 0}};
  for (const auto& c : cases) {
    int16_t i = c.from;
    step_choice_index(5, c.key, i);
    EXPECT_EQ(i, c.to) << c.from << " " << c.key;
  }
}

TEST(Choices, NextChoiceChar) {
  struct Case {
    char from;
    bool found;
    char to;
  } cases[] = {{'N', true, 'O'}, {'O', true, 'E'}, {'E', true, 'N'}, {'X', false, 'N'}};
  for (const auto& c : cases) {
    char ch = c.from;
    EXPECT_EQ(next_choice_char(ch, "NOE"), c.found);
    // 'E' is last in the list and wraps to 'N'; 'X' is not in it and must stay unchanged.
    EXPECT_EQ(ch, c.to);
  }
}

TEST(Choices, TrimRight) {
  for (auto [in, out] : {std::pair{"AT   ", "AT"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}}) {
    std::string s = in;
    trim_right(s);
    EXPECT_EQ(s, out);
  }
}

}  // namespace
}  // namespace rx
