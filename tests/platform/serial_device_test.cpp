#include "platform/serial_device.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/serial_link.h"
#include "platform_test_helpers.h"
#include "support/tcp_server.h"
#include "support/testkit.h"

namespace rx {
namespace {

constexpr int kDtrAndRts = kMcrDtr | kMcrRts | kMcrOut2;
constexpr int kRtsOnly = kMcrRts | kMcrOut2;

// A pseudo-terminal opened as a port; its line is read through the master,
// as the program on the far end sees it.
class PtyHangUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = open_serial_device(pty_.slave_path(), error_);
    ASSERT_TRUE(dev_) << error_;
    ASSERT_FALSE(dev_->has_modem_lines());
  }
  termios master_line() const {
    termios t{};
    EXPECT_EQ(tcgetattr(pty_.master(), &t), 0);
    return t;
  }
  speed_t speed() const {
    const termios t = master_line();
    return cfgetospeed(&t);
  }
  speed_t input_speed() const {
    const termios t = master_line();
    return cfgetispeed(&t);
  }
  rxtest::TempDir locks_;
  rxtest::ScopedEnv lock_dir_{"RXLINK_LOCK_DIR", locks_.path()};
  rxtest::PtyPeer pty_;
  std::unique_ptr<SerialDevice> dev_;
  std::string error_;
};

TEST_F(PtyHangUpTest, DtrDropSetsSpeedZeroUntilDtrComesBack) {
  dev_->set_line(19200, 7, 2, 2);
  dev_->set_mcr(kDtrAndRts);
  EXPECT_EQ(speed(), B19200);
  const termios before = master_line();
  dev_->set_mcr(kRtsOnly);
  EXPECT_EQ(speed(), B0);
  EXPECT_EQ(input_speed(), B0);
  dev_->set_mcr(0);  // everything off, as when the port closes
  EXPECT_EQ(speed(), B0);
  dev_->set_mcr(kDtrAndRts);
  EXPECT_EQ(speed(), B19200);
  // The rest of the line settings were kept through the hang-up (a
  // pseudo-terminal keeps only some of them: always 8 bits, no parity).
  const termios after = master_line();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_TRUE(after.c_cflag & CSTOPB);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Raising DTR again changes nothing.
  dev_->set_mcr(kDtrAndRts);
  EXPECT_EQ(speed(), B19200);
}

TEST_F(PtyHangUpTest, ANewSpeedDuringTheHangUpIsTakenWhenDtrComesBack) {
  dev_->set_mcr(kRtsOnly);
  dev_->set_line(57600, 8, 1, 0);
  EXPECT_EQ(speed(), B0);
  dev_->set_mcr(kDtrAndRts);
  EXPECT_EQ(speed(), B57600);
}

TEST_F(PtyHangUpTest, BytesStillFlowAfterTheHangUp) {
  // Through a link, as the modem code drives it, with the I/O thread running.
  SerialLink link(std::move(dev_));
  link.set_line(9600, 8, 1, 0);
  link.set_mcr(kRtsOnly);
  EXPECT_EQ(speed(), B0);
  link.set_mcr(kDtrAndRts);
  EXPECT_EQ(speed(), B9600);
  const uint8_t at[] = {'A', 'T', '\r'};
  EXPECT_EQ(link.put(at), 3u);
  EXPECT_EQ(pty_.read(3, 2000), "AT\r");
  EXPECT_TRUE(link.alive());
}

// A wait for a frame of known length on a line that delivers at its rate
// leaves the device alone for the missing bytes' time less a margin. When
// the frame was found whole at the end of such a sleep (its rest came
// sooner than the rate allows, as a backlog does when a full buffer
// empties), the sleep may have outlasted the frame: the next ones end
// earlier.
TEST_F(PtyHangUpTest, AFrameFoundWholeAtTheEndOfASleepMakesTheNextSleepsShorter) {
  SerialLink link(std::move(dev_));
  link.set_line(115200, 8, 1, 0);
  std::string frame(2400, '\x55');
  frame[0] = '\x02';
  const auto wait_for_frame = [&] {
    link.expect(int(frame.size()), 0x02, now_ms() + 5000);
    wait_until([&] { return link.expectation_met(); }, now_ms() + 5000);
    link.expect_none();
    std::string got;
    for (int b; (b = link.getc()) >= 0;) got.push_back(char(b));
    return got;
  };
  // First a frame in bursts of 24 bytes every 2 ms, a little under the
  // line's rate: the link learns the line delivers at its rate.
  std::thread paced([&] {
    for (size_t done = 0; done < frame.size(); done += 24) {
      pty_.write(frame.substr(done, 24));
      rxtest::sleep_ms(2);
    }
  });
  EXPECT_EQ(wait_for_frame(), frame);
  paced.join();
  const int64_t margin = link.collect_margin_us();
  // Then one whose rest comes at once soon after its first bytes were read.
  pty_.write(frame.substr(0, 24));
  std::thread backlog([&] {
    EXPECT_TRUE(rxtest::eventually([&] { return link.rx_count() >= 24; }, 2000));
    pty_.write(frame.substr(24));
  });
  EXPECT_EQ(wait_for_frame(), frame);
  backlog.join();
  EXPECT_GT(link.collect_margin_us(), margin);
}

// A line that hands its bytes over in long bursts at its rate: when a sleep
// for the missing bytes ends, the bytes it finds waiting came up to a burst
// earlier, so the rest is not slept for as if they had just come. The wait
// ends with the last burst, not about a burst's time after it.
TEST_F(PtyHangUpTest, ASleepThatEndsAmidBurstsDoesNotSleepPastTheLastOne) {
  SerialLink link(std::move(dev_));
  link.set_line(2400, 8, 1, 0);
  constexpr size_t kBurst = 60;  // 250 ms of the line
  std::string frame(6 * kBurst, '\x55');
  frame[0] = '\x02';
  int64_t last_written = 0;
  std::thread paced([&] {
    for (size_t done = 0; done < frame.size(); done += kBurst) {
      pty_.write(frame.substr(done, kBurst));
      if (done + kBurst < frame.size()) rxtest::sleep_ms(250);  // the line's pace, not a wait for anything
    }
    last_written = now_ms();
  });
  link.expect(int(frame.size()), 0x02, now_ms() + 5000);
  wait_until([&] { return link.expectation_met(); }, now_ms() + 5000);
  const int64_t returned = now_ms();
  link.expect_none();
  paced.join();
  std::string got;
  for (int b; (b = link.getc()) >= 0;) got.push_back(char(b));
  EXPECT_EQ(got, frame);
  // Half a burst of room for a busy machine.
  EXPECT_LT(returned - last_written, 125);
}

TEST_F(PtyHangUpTest, HangUpOnCloseIsClearedForAHandOverAndGivenBack) {
  const auto hupcl = [&] { return (master_line().c_cflag & HUPCL) != 0; };
  dev_->set_hangup_on_close(true);  // a serial port's default
  ASSERT_TRUE(hupcl());
  EXPECT_TRUE(dev_->set_hangup_on_close(false));
  EXPECT_FALSE(hupcl());
  // The line settings do not bring it back.
  dev_->set_line(19200, 8, 1, 0);
  EXPECT_FALSE(hupcl());
  EXPECT_FALSE(dev_->set_hangup_on_close(false));
  // Closed and opened again, the tty still has it off: whoever cleared it
  // gives it back.
  dev_.reset();
  dev_ = open_serial_device(pty_.slave_path(), error_);
  ASSERT_TRUE(dev_) << error_;
  EXPECT_FALSE(hupcl());
  EXPECT_FALSE(dev_->set_hangup_on_close(true));
  EXPECT_TRUE(hupcl());
}

TEST(CanDropDtr, TermiosDevicesAndTheFakeCanTcpCannot) {
  rxtest::TempDir runtime;
  rxtest::ScopedEnv locks("RXLINK_LOCK_DIR", runtime.path());
  rxtest::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path());
  std::string error;
  rxtest::PtyPeer pty;
  auto tty = open_serial_device(pty.slave_path(), error);
  ASSERT_TRUE(tty) << error;
  EXPECT_TRUE(tty->can_drop_dtr());

  rxtest::TcpServer server;
  auto tcp = open_serial_device(server.endpoint(), error);
  ASSERT_TRUE(tcp) << error;
  EXPECT_FALSE(tcp->can_drop_dtr());
  EXPECT_FALSE(tcp->set_hangup_on_close(false));  // nothing to keep
  SerialLink link(std::move(tcp));
  EXPECT_FALSE(link.can_drop_dtr());

  EXPECT_TRUE(FakeSerialDevice().can_drop_dtr());
}

}  // namespace
}  // namespace rx
