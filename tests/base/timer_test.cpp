/*
 * Exercises the millisecond timer against the real clock and then against one put in by the test.
 * The clock is shared by the timer, the delay and the elapsed-time calls, so a test that replaces
 * it has to restore it.
 */
#include "base/timer.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"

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
  // Process CPU time barely moves while a thread sleeps; a busy wait of 300 ms would show about
  // 0.3 s here.
  EXPECT_LT(cpu, 0.02);
  delay_ms(0);
  delay_ms(-5);
}

TEST(Timer, ElapsedSeconds) {
  EXPECT_EQ(elapsed_s(0), 0);
  EXPECT_EQ(elapsed_s(-100), 0);
  EXPECT_EQ(elapsed_s(now_ms_clock() - 2500), 2);
  EXPECT_EQ(elapsed_s(now_ms_clock() + 5000), 0);
}

TEST(Timer, AnInstalledClockLetsTimePassWithoutWaiting) {
  int64_t fake = 1000;
  set_timer_clock({[&] { return fake; }, [&](int64_t deadline) { fake = deadline; }});
  MsTimer t;
  timer_start(30000, t);
  EXPECT_FALSE(timer_expired(t));
  const int64_t wall = now_ms();
  delay_ms(30000);
  EXPECT_TRUE(timer_expired(t));
  EXPECT_EQ(now_ms_clock(), 31000);
  EXPECT_EQ(elapsed_s(1000), 30);
  EXPECT_LT(now_ms() - wall, 1000);
  // Both lambdas refer to the local fake, so the clock must go back before it dies.
  set_timer_clock({});
  EXPECT_GT(now_ms_clock(), 0);
  EXPECT_NEAR(double(now_ms_clock()), double(now_ms()), 50.0);
}

}  // namespace
}  // namespace rx
