// The wall clock's text form: ISO 8601 UTC with milliseconds.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace rx {
namespace {

TEST(UtcTimestamp, Iso8601WithMilliseconds) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1709778600125, "2024-03-07T02:30:00.125Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},  // a leap day, the last millisecond
      {-1, "1969-12-31T23:59:59.999Z"},            // before 1970 the milliseconds still count up
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(utc_timestamp(ms), text) << ms;
}

TEST(WallClock, IsTheSystemsTimeInMilliseconds) {
  const int64_t before = int64_t(std::time(nullptr)) * 1000;
  const int64_t ms = wall_clock_ms();
  EXPECT_GE(ms, before);
  EXPECT_LT(ms, before + 2000);
}

}  // namespace
}  // namespace rx
