// Line pacing: bytes leave no earlier than a wire of the given rate could
// deliver them, in bursts rather than one wake-up per byte.
#include "pacer.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

struct PaceCase {
  int baud;
  std::size_t bytes;
};

TEST(Pacer, ThroughputIsTheLineRateAndNoByteIsEarly) {
  const PaceCase cases[] = {{9600, 1028}, {19200, 4100}, {115200, 8196}, {300, 30}};
  for (const auto& c : cases) {
    Pacer p;
    p.set_rate(c.baud);
    const Time t0 = Time{} + std::chrono::hours(1);
    Time now = t0;
    p.on_available(now);
    std::size_t left = c.bytes, sent = 0, wakes = 0;
    const double byte_s = 10.0 / c.baud;
    while (left > 0) {
      const std::size_t n = p.allowance(now, left);
      if (n > 0) {
        // Every byte released so far has had its full time on the wire.
        EXPECT_GE(seconds_between(t0, now) + 1e-9, (sent + n) * byte_s) << c.baud;
        p.consumed(n);
        sent += n;
        left -= n;
      }
      if (left == 0) break;
      const auto next = p.next_release(left);
      ASSERT_TRUE(next.has_value());
      ASSERT_GT(*next, now) << "never a wake-up without progress";
      now = *next;
      ++wakes;
    }
    const double ideal = c.bytes * byte_s;
    EXPECT_NEAR(seconds_between(t0, now), ideal, ideal * 1e-6 + 1e-6) << c.baud;
    // Bursts of about 2 ms: far fewer wake-ups than bytes at high rates.
    EXPECT_LE(wakes, static_cast<std::size_t>(ideal / 0.002) + 2) << c.baud;
  }
}

TEST(Pacer, IdleLineGivesNoCredit) {
  Pacer p;
  p.set_rate(9600);
  const Time t0 = Time{} + std::chrono::hours(1);
  p.on_available(t0);
  p.consumed(p.allowance(t0 + ms(10), 100));  // about 9 bytes
  const Time later = t0 + std::chrono::seconds(5);
  p.on_available(later);
  EXPECT_EQ(p.allowance(later, 100), 0u) << "a quiet line does not save up bytes";
  EXPECT_EQ(p.allowance(later + ms(2), 100), 1u);
}

TEST(Pacer, UnpacedReleasesEverything) {
  Pacer p;
  EXPECT_EQ(p.allowance(Time{}, 12345), 12345u);
  EXPECT_FALSE(p.next_release(10).has_value());
}

// The simulator's host loop with packing: what goes out at each wake-up.
struct Packet {
  double at_s;  // since the first byte was waiting
  std::size_t bytes;
};
std::vector<Packet> packets(int baud, std::size_t total, std::size_t packet, int interval_ms) {
  Pacer p;
  p.set_rate(baud);
  Packer k(packet, interval_ms);
  const Time t0 = Time{} + std::chrono::hours(1);
  Time now = t0;
  p.on_available(now);
  std::vector<Packet> out;
  std::size_t left = total;
  for (int wakes = 0; left > 0 && wakes < 100000; ++wakes) {
    const std::size_t n = k.sendable(now, p.allowance(now, left));
    if (n > 0) {
      p.consumed(n);
      k.sent(now, p.allowance(now, left - n));
      left -= n;
      out.push_back({seconds_between(t0, now), n});
    }
    if (left == 0) break;
    const auto next = k.next_wake(p, left);
    EXPECT_TRUE(next.has_value());
    if (!next) break;
    EXPECT_GT(*next, now) << "never a wake-up without progress";
    now = std::max(*next, now + std::chrono::nanoseconds(1));
  }
  return out;
}

TEST(Packer, WholePacketsAtOnceAndAPartFilledOneAfterTheInterval) {
  struct Case {
    int baud;
    std::size_t total, packet;
    int interval_ms;
    std::vector<std::size_t> sizes;  // the packets, in order
    double last_s;                   // when the last one goes
  };
  const Case cases[] = {
      // 9600 baud: 128 bytes take 133 ms, within the 200 ms interval, so
      // every packet is whole but the last, which waits its 200 ms.
      {9600, 300, 128, 200, {128, 128, 44}, 256 * 10.0 / 9600 + 0.2},
      // A packet interval shorter than a packet's time on the line: each
      // packet is what came in the interval from its first byte (about
      // 50 bytes; the first byte of each is seen with its 2 ms burst).
      {9600, 100, 256, 50, {50, 50}, 0.1041},
      // Unpaced: the whole packets at once, the rest after the interval.
      {0, 1000, 128, 200, {896, 104}, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " baud, " << c.packet << " bytes, " << c.interval_ms << " ms");
    const std::vector<Packet> got = packets(c.baud, c.total, c.packet, c.interval_ms);
    std::vector<std::size_t> sizes;
    for (const Packet& p : got) sizes.push_back(p.bytes);
    EXPECT_EQ(sizes, c.sizes);
    ASSERT_FALSE(got.empty());
    EXPECT_NEAR(got.back().at_s, c.last_s, 0.003);
  }
}

TEST(Packer, OffPassesEveryByteOnAtOnce) {
  Packer k;
  EXPECT_FALSE(k.active());
  EXPECT_EQ(k.sendable(Time{}, 7), 7u);
  Pacer p;
  p.set_rate(9600);
  p.on_available(Time{});
  EXPECT_EQ(k.next_wake(p, 10), p.next_release(10));
}

TEST(InputPacer, BytesArriveAfterTheirTimeOnTheWire) {
  InputPacer in;
  in.set_rate(9600);
  const Time t0 = Time{} + std::chrono::hours(1);
  in.arrive(t0, Bytes(96, 'x'));  // 100 ms of line time
  EXPECT_TRUE(in.take(t0 + ms(99)).empty());
  EXPECT_EQ(in.take(t0 + ms(100)).size(), 96u);
  in.arrive(t0 + ms(100), Bytes{kAck});
  in.arrive(t0 + ms(100), Bytes{kAck});
  EXPECT_EQ(in.take(t0 + ms(102)).size(), 1u);
  EXPECT_EQ(in.take(t0 + ms(103)).size(), 1u);
  InputPacer direct;
  direct.arrive(t0, Bytes{1, 2, 3});
  EXPECT_EQ(direct.take(t0).size(), 3u);
}

}  // namespace
}  // namespace rxsim::test
