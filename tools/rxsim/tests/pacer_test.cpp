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
