// The client's line settings as the simulator reads them from a termios.
#include <termios.h>

#include "line.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

struct SettingsCase {
  speed_t speed;
  tcflag_t cflag;
  LineSettings expected;
};

TEST(LineSettings, ReadFromSpeedAndControlFlags) {
  const SettingsCase cases[] = {
      {B19200, CS8 | CREAD | CLOCAL, {19200, 8, 'N', 1}},
      {B9600, CS7 | PARENB, {9600, 7, 'E', 1}},
      {B9600, CS7 | PARENB | PARODD | CSTOPB, {9600, 7, 'O', 2}},
      {B300, CS5 | CSTOPB, {300, 5, 'N', 2}},
      {B1200, CS6 | PARODD, {1200, 6, 'N', 1}},  // odd without parity enabled is none
      {B115200, CS8, {115200, 8, 'N', 1}},
      {B921600, CS8, {921600, 8, 'N', 1}},
      {B0, CS8, {0, 8, 'N', 1}},  // hang up
      {0010000, CS8, {-1, 8, 'N', 1}},  // BOTHER: a rate set by number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_of(c.speed, c.cflag), c.expected) << "speed " << c.speed << " cflag " << c.cflag;
  }
}

}  // namespace
}  // namespace rxsim::test
