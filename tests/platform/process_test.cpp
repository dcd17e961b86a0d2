// Starting another program and waiting for it (run_program): found on
// PATH without a shell, the environment with the given variables, its
// exit status or the reason it could not start, and the signals: the
// terminal's interrupt is the other program's while it runs, and it starts
// with every signal at its default.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "support/testkit.h"

namespace rx {
namespace {

TEST(RunProgram, ArgumentsEnvironmentAndExitStatus) {
  rxtest::TempDir dir;
  setenv("RXTEST_KEPT", "kept", 1);
  setenv("RXTEST_REPLACED", "old", 1);
  const std::string out = dir.file("out");
  const int status = run_program(
      "sh", {"-c", "printf '%s %s %s %s' \"$0\" \"$RXTEST_KEPT\" \"$RXTEST_REPLACED\" \"$RXTEST_NEW\" > \"$1\"; exit 3",
             "zero", out},
      {{"RXTEST_REPLACED", "new"}, {"RXTEST_NEW", "added"}});
  EXPECT_EQ(status, 3);
  EXPECT_EQ(rxtest::slurp_file(out), "zero kept new added");
  // This program's own environment is unchanged.
  EXPECT_STREQ(std::getenv("RXTEST_REPLACED"), "old");
  unsetenv("RXTEST_KEPT");
  unsetenv("RXTEST_REPLACED");
}

TEST(RunProgram, AProgramThatCannotStartIsReported) {
  std::string error;
  EXPECT_EQ(run_program("rxtest-no-such-program", {}, {}, &error), -1);
  EXPECT_EQ(error, "cannot start rxtest-no-such-program: No such file or directory");
}

TEST(RunProgram, TheInterruptIsTheOtherProgramsAndItsSignalsStartAtDefault) {
  rxtest::TempDir dir;
  const std::string out = dir.file("ignored");
  // This program ignores SIGPIPE and SIGXFSZ (as rxlink does); the other
  // one must not.
  struct sigaction ignore {}, old_pipe {}, old_xfsz {}, before {}, after {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGXFSZ, &ignore, &old_xfsz);
  sigaction(SIGINT, nullptr, &before);
  // The child interrupts its parent, as Ctrl-C on the terminal would
  // interrupt both, and reports the signals it ignores.
  const int status = run_program(
      "sh", {"-c", "kill -INT $PPID; grep SigIgn /proc/$$/status > \"$0\"", out});
  EXPECT_EQ(status, 0);
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // given back
  const std::string line = rxtest::slurp_file(out);
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
  EXPECT_EQ(ignored & (1ULL << (SIGINT - 1)), 0u) << line;
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << line;
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGXFSZ, &old_xfsz, nullptr);
}

}  // namespace
}  // namespace rx
