// Handing the terminal to another program: the keyboard's descriptor is
// blocking and not read while the console is suspended, and read again
// afterwards.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/keyboard.h"

namespace rx {
namespace {

bool non_blocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(ConsoleSuspend, TheKeyboardIsTheOtherProgramsUntilResumed) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  console_force(ConsoleKind::kTerminal);
  keyboard_attach(p[0]);
  ASSERT_TRUE(non_blocking(p[0]));

  console_suspend();
  EXPECT_FALSE(non_blocking(p[0]));
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  // What is typed now is for the other program: rxlink does not read it
  // (and never blocks on the descriptor).
  EXPECT_FALSE(key_waiting());
  char c = 0;
  ASSERT_EQ(::read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');

  console_resume();
  EXPECT_TRUE(non_blocking(p[0]));
  ASSERT_EQ(::write(p[1], "y", 1), 1);
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 'y');
  // A second resume changes nothing.
  console_resume();
  EXPECT_EQ(keyboard_fd(), p[0]);

  keyboard_attach(-1);
  console_force(ConsoleKind::kHeadless);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(ConsoleSuspend, HeadlessThereIsNothingToHandOver) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  console_force(ConsoleKind::kHeadless);
  keyboard_attach(p[0]);
  console_suspend();
  EXPECT_TRUE(non_blocking(p[0]));
  EXPECT_EQ(keyboard_fd(), p[0]);
  console_resume();
  keyboard_attach(-1);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace rx
