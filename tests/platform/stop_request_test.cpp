// Termination signals: outside an unattended run they end the program at
// the next wait (128 + the signal); inside one the first is a stop request
// that the keyboard reports, and a second ends the program at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace rx {
namespace {

class StopRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_termination_handlers();
    set_stop_signal_for_test(0);
    flush_keys();
  }
  void TearDown() override {
    set_stop_signal_for_test(0);
    flush_keys();
  }
};

TEST_F(StopRequest, TheFirstSignalOfARunIsAKeyThatStays) {
  {
    StopOnTermination run;
    EXPECT_FALSE(key_waiting());
    std::raise(SIGTERM);
    EXPECT_EQ(stop_signal(), SIGTERM);
    // The waits go on (the program does not end here) ...
    const int64_t t0 = now_ms();
    while (now_ms() < t0 + 50) wait_events(t0 + 50, false);
    // ... but every look at the keyboard sees the request, for good.
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(key_waiting());
      EXPECT_EQ(read_key(), key::kEsc);
    }
    // Nobody is asked anything any more.
    EXPECT_FALSE(keyboard_live());
  }
  // The request stays for whoever reports the outcome.
  EXPECT_EQ(stop_signal(), SIGTERM);
  EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
  EXPECT_EQ(signal_name(SIGHUP), "SIGHUP");
  EXPECT_EQ(signal_name(SIGINT), "SIGINT");
}

// Every signal whose default action would end the program, but for the two
// ignored so that failed writes show and the program's own faults.
TEST_F(StopRequest, EverySignalThatWouldEndTheProgramIsAStopRequest) {
  const std::vector<int> caught = termination_signals();
  auto is_caught = [&](int sig) { return std::find(caught.begin(), caught.end(), sig) != caught.end(); };
  const struct {
    int sig;
    const char* name;
  } kStops[] = {{SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
                {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
                {SIGPROF, "SIGPROF"},   {SIGXCPU, "SIGXCPU"},     {SIGPOLL, "SIGPOLL"}, {SIGPWR, "SIGPWR"},
                {SIGSTKFLT, "SIGSTKFLT"}, {SIGRTMIN, "SIGRTMIN+0"}, {SIGRTMIN + 2, "SIGRTMIN+2"}};
  for (const auto& c : kStops) {
    EXPECT_TRUE(is_caught(c.sig)) << c.name;
    EXPECT_EQ(signal_name(c.sig), c.name);
  }
  EXPECT_TRUE(is_caught(SIGRTMAX));
  for (int sig : {SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, SIGKILL, SIGSTOP,
                  SIGTSTP, SIGCHLD, SIGWINCH, SIGCONT})
    EXPECT_FALSE(is_caught(sig)) << signal_name(sig);

  for (int sig : caught) {
    set_stop_signal_for_test(0);
    StopOnTermination run;
    std::raise(sig);
    EXPECT_EQ(stop_signal(), sig) << signal_name(sig);
    wait_events(now_ms() + 1, false);
    EXPECT_TRUE(key_waiting()) << signal_name(sig);
  }
}

TEST_F(StopRequest, EachSignalOutsideARunEndsTheProgramWithItsStatus) {
  for (int sig : termination_signals())
    EXPECT_EXIT(
        {
          std::raise(sig);
          wait_events(now_ms() + 1000, false);
        },
        testing::ExitedWithCode(128 + sig), "")
        << signal_name(sig);
}

TEST_F(StopRequest, ASignalOutsideARunEndsTheProgramAtTheNextWait) {
  EXPECT_EXIT(
      {
        std::raise(SIGHUP);
        wait_events(now_ms() + 1000, false);
      },
      testing::ExitedWithCode(128 + SIGHUP), "");
}

TEST_F(StopRequest, ASecondSignalEndsTheRunAtOnce) {
  EXPECT_EXIT(
      {
        StopOnTermination run;
        std::raise(SIGTERM);
        wait_events(now_ms() + 10, false);
        std::raise(SIGINT);
        wait_events(now_ms() + 1000, false);
        std::_Exit(0);
      },
      testing::ExitedWithCode(128 + SIGINT), "");
}

}  // namespace
}  // namespace rx
