#include "serial/reply.h"

#include <gtest/gtest.h>

#include <array>

#include "base/timer.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "serial/fake_line.h"
#include "serial/uart.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::wall_s;

TEST(ReadReply, LengthZeroReturnsAtOnce) {
  FakeLine line;
  double t0 = wall_s();
  std::array<uint8_t, 1> buf{};
  EXPECT_EQ(read_reply(line.link(), std::span<uint8_t>(buf.data(), 0), 20000), 0);
  EXPECT_LT(wall_s() - t0, 0.05);
}

TEST(ReadReply, ClearsTheBufferAndStopsAtTheLength) {
  FakeLine line;
  std::array<uint8_t, 8> buf;
  buf.fill(0xAA);
  line.reply("abc");
  EXPECT_EQ(read_reply(line.link(), buf, 100), 3);  // the pause after "abc" ends it
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "abc");
  for (size_t i = 3; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0) << i;

  // A full buffer returns at once; the rest stays in the ring.
  line.reply("0123456789ABCDEFGHIJ");
  std::array<char, 16> full{};
  double t0 = wall_s();
  ASSERT_TRUE(com_wait_rx(line.link(), now_ms() + 1000));
  delay_ms(50);
  EXPECT_EQ(read_reply(line.link(), full, 1000), 16);
  EXPECT_LT(wall_s() - t0, 0.5);
  EXPECT_EQ(std::string(full.data(), 16), "0123456789ABCDEF");
  EXPECT_EQ(rx_count(line.link()), 4);
}

TEST(ReadReply, SilentLineEndsAtTheFirstByteTimeout) {
  FakeLine line;
  std::array<uint8_t, 16> buf{};
  double t0 = wall_s();
  EXPECT_EQ(read_reply(line.link(), buf, 300), 0);
  double dt = wall_s() - t0;
  EXPECT_GE(dt, 0.29);
  EXPECT_LT(dt, 0.8);
}

// While bytes keep coming the first-byte timer is not looked at; the first
// pause after it has run out ends the read.
TEST(ReadReply, FlowingBytesOutlastTheTimeoutAndAPauseThenEndsIt) {
  FakeLine line(0, 1200);  // 16 character times = 160 ms
  std::thread peer([&] {
    for (int i = 0; i < 20; ++i) {
      line.reply(std::string(1, char('a' + i)));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  std::array<uint8_t, 64> buf{};
  double t0 = wall_s();
  int n = read_reply(line.link(), buf, 200);
  double dt = wall_s() - t0;
  peer.join();
  EXPECT_EQ(n, 20);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 20), "abcdefghijklmnopqrst");
  EXPECT_GE(dt, 0.55);
  EXPECT_LT(dt, 1.2);  // the pause ends it: no waiting out the idle slices
}

// After a byte, a pause ends the read after 16 character times plus 15
// slices of 100 ms, even when the first-byte time-out is far off.
TEST(ReadReply, APauseAfterBytesEndsAfterFifteenSlices) {
  FakeLine line;
  std::thread peer([&] {
    line.reply("xyz");
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    line.reply("late");
  });
  std::array<uint8_t, 64> buf{};
  double t0 = wall_s();
  int n = read_reply(line.link(), buf, 10000);
  double dt = wall_s() - t0;
  peer.join();
  EXPECT_EQ(n, 3);
  EXPECT_GE(dt, 1.45);
  EXPECT_LT(dt, 2.2);
}

// A key waiting does not end the wait for the first byte, but ends the read
// as soon as a byte has come; the key stays unread.
TEST(ReadReply, KeyEndsTheReadOnceBytesFlow) {
  FakeLine line;
  push_key('q');
  std::thread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line.reply("$PKVTR,RID,J8,01,");
  });
  std::array<uint8_t, 28> buf{};
  double t0 = wall_s();
  int n = read_reply(line.link(), buf, 2000);
  double dt = wall_s() - t0;
  peer.join();
  EXPECT_GE(n, 1);
  EXPECT_LT(n, 17);
  EXPECT_GE(dt, 0.25);
  EXPECT_LT(dt, 1.0);
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 'q');
}

TEST(RxWaitQuiet, DiscardsTrafficUntilTheLineIsQuiet) {
  FakeLine line(0, 1200);  // poll interval 40 ms
  std::thread peer([&] {
    for (int i = 0; i < 10; ++i) {
      line.reply("noise");
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double t0 = wall_s();
  EXPECT_TRUE(rx_wait_quiet(line.link()));
  double dt = wall_s() - t0;
  peer.join();
  EXPECT_GE(dt, 0.25);
  EXPECT_LT(dt, 1.5);
  delay_ms(100);
  EXPECT_FALSE(rx_ready(line.link()));
}

TEST(RxWaitQuiet, QuietLineReturnsAfterOnePollInterval) {
  FakeLine line(0, 300);  // poll interval 160 ms
  double t0 = wall_s();
  EXPECT_TRUE(rx_wait_quiet(line.link()));
  double dt = wall_s() - t0;
  EXPECT_GE(dt, 0.15);
  EXPECT_LT(dt, 0.5);
}

TEST(RxWaitQuiet, EndlessTrafficGivesUpAtTheLimit) {
  FakeLine line;
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (!stop) {
      line.reply("babble");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  double t0 = wall_s();
  EXPECT_FALSE(rx_wait_quiet(line.link(), 400));
  double dt = wall_s() - t0;
  stop = true;
  peer.join();
  EXPECT_GE(dt, 0.39);
  EXPECT_LT(dt, 1.0);
}

// The wait for a reply blocks in the kernel: a silent 20 s read costs
// almost no processor time.
TEST(ReadReply, TwentySecondTimeoutCostsNoCpu) {
  FakeLine line;
  std::array<uint8_t, 16> buf{};
  double cpu0 = rxtest::process_cpu_s();
  double t0 = wall_s();
  EXPECT_EQ(read_reply(line.link(), buf, 20000), 0);
  double dt = wall_s() - t0;
  double cpu = rxtest::process_cpu_s() - cpu0;
  EXPECT_GE(dt, 19.9);
  EXPECT_LT(dt, 21.5);
  EXPECT_LT(cpu, 0.05) << "CPU seconds for a 20 s read: " << cpu;
  std::printf("20 s read_reply time-out: %.3f s wall, %.4f s CPU\n", dt, cpu);
}

}  // namespace
}  // namespace rx
