/*
 * Checks the conversions between GPS week and seconds of week, Modified Julian Day with day
 * fraction, and year with day of year, and those between decimal degrees and degrees, minutes and
 * seconds. Fixed cases pin the edges: the epoch, leap years, carries and values too large for the
 * day count. Random cases then compare the calendar with std::chrono in both directions and take
 * angles there and back. Outputs are often preset to values the right answer cannot have, so a
 * conversion that leaves one unwritten fails.
 */
#include "base/gps_time.h"

#include <gtest/gtest.h>

#include <climits>

#include <chrono>
#include <cmath>
#include <random>

namespace rx {
namespace {

using namespace std::chrono;

// The five outputs of gps_to_calendar in one value; doy counts from 1.
struct Calendar {
  int32_t year, doy, hour, minute;
  double seconds;
};

Calendar to_calendar(int32_t week, double sow) {
  Calendar c{};
  gps_to_calendar(week, sow, c.year, c.doy, c.hour, c.minute, c.seconds);
  return c;
}

// The epoch is MJD 44244, day 6 of 1980; a whole day of seconds is the
// start of the next day, not 24:00 of the first.
TEST(GpsTime, EpochAndAWholeDayOfSeconds) {
  struct Case {
    double sow;
    int32_t mjd, year, doy;
  };
  const Case cases[] = {{0, 44244, 1980, 6}, {86400, 44245, 1980, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sow);
    int32_t mjd = 0;
    // Both expected fractions are 0, so a start value of 0 would hide an output that was not set.
    double f = -1;
    gps_to_mjd(0, k.sow, mjd, f);
    EXPECT_EQ(mjd, k.mjd);
    EXPECT_EQ(f, 0.0);
    const Calendar c = to_calendar(0, k.sow);
    EXPECT_EQ(c.year, k.year);
    EXPECT_EQ(c.doy, k.doy);
    EXPECT_EQ(c.hour, 0);
    EXPECT_EQ(c.minute, 0);
    EXPECT_EQ(c.seconds, 0.0);
  }
}

// Seconds of week may exceed 604800. Week 10 is 70 days, and the seconds add 10 days and 12 hours,
// so the day is 44244 + 80 and the fraction 43200 / 86400 = 0.5.
TEST(GpsTime, SecondsBeyondAWeekCarryWithoutNormalising) {
  int32_t mjd = 0;
  double f = 0;
  gps_to_mjd(10, 604800 + 3 * 86400 + 43200, mjd, f);
  EXPECT_EQ(mjd, 44244 + 77 + 3);
  EXPECT_DOUBLE_EQ(f, 0.5);
  Calendar a = to_calendar(10, 604800 + 100);
  Calendar b = to_calendar(11, 100);
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.doy, b.doy);
  EXPECT_EQ(a.hour, b.hour);
}

// Day 1460 of a cycle is 31 December of the leap year; 1461 is 1 January.
TEST(GpsTime, LastDayOfLeapYearAndTheDayAfter) {
  struct Case {
    int32_t mjd;
    int32_t year, doy;
  };
  // 15385 is 1 January 1901, from which cycles of 1461 days run with the leap year last. Twenty
  // cycles reach 1 January 1981; 24 cycles reach 1997, and three years of 365 days more reach
  // 2000.
  const Case cases[] = {
      {15385 + 20 * 1461 - 1, 1980, 366}, {15385 + 20 * 1461, 1981, 1},  // 31 Dec 1980, 1 Jan 1981
      {15385 + 25 * 1461 - 1, 2000, 366},                   // 31 Dec 2000
      {15385 + 25 * 1461, 2001, 1},                         // 1 Jan 2001
      {15385 + 24 * 1461 + 3 * 365 - 1, 1999, 365},         // 31 Dec 1999
      {15385 + 24 * 1461 + 3 * 365, 2000, 1},               // 1 Jan 2000
      {15385 + 24 * 1461 + 3 * 365 + 59, 2000, 60},         // 29 Feb 2000
  };
  for (const Case& k : cases) {
    int32_t week = 0;
    double sow = 0;
    // A quarter of a day must come back as hour 6, which shows the fraction survives the way
    // through week and seconds.
    mjd_to_gps(k.mjd, 0.25, week, sow);
    Calendar c = to_calendar(week, sow);
    EXPECT_EQ(c.year, k.year) << k.mjd;
    EXPECT_EQ(c.doy, k.doy) << k.mjd;
    EXPECT_EQ(c.hour, 6) << k.mjd;
  }
}

// Weeks 1024 and 2048 are where the ten-bit week number sent by the satellites returns to 0. The
// conversion counts on instead, so both dates give the full week.
TEST(GpsTime, CalendarToGpsKnownWeeks) {
  int32_t week = -1;
  double sow = -1;
  calendar_to_gps(1980, 6, 0, 0, 0, week, sow);
  EXPECT_EQ(week, 0);
  EXPECT_EQ(sow, 0.0);
  calendar_to_gps(1999, 234, 0, 0, 0, week, sow);  // 22 August 1999
  EXPECT_EQ(week, 1024);
  EXPECT_EQ(sow, 0.0);
  calendar_to_gps(2019, 97, 0, 0, 0, week, sow);  // 7 April 2019
  EXPECT_EQ(week, 2048);
  EXPECT_EQ(sow, 0.0);
}

// Hour 24 gives a fraction of 1.0 on the same day rather than 0 on the next, and 90 minutes count
// as 5400 seconds.
TEST(GpsTime, HoursAndMinutesAreNotRangeChecked) {
  int32_t mjd = 0;
  double f = 0;
  calendar_to_mjd(2001, 10, 24, 0, 0, mjd, f);
  EXPECT_EQ(f, 1.0);
  calendar_to_mjd(2001, 10, 0, 90, 0, mjd, f);
  EXPECT_DOUBLE_EQ(f, 5400.0 / 86400);
}

TEST(GpsTime, DayFractionSplitKeepsSecondsUnrounded) {
  int32_t h = 0, m = 0;
  double s = 0;
  day_fraction_to_hms((13 * 3600 + 59 * 60 + 58.75) / 86400.0, h, m, s);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(m, 59);
  // The division by 86400 is not exact, hence a tolerance; it is still far too small for seconds
  // rounded to 59.
  EXPECT_NEAR(s, 58.75, 1e-9);
}

// The four-year rule also runs outside 1901..2099: 1900 and 2100 count as
// leap years here, unlike the civil calendar.
TEST(GpsTime, YearsOutsideTheRangeFollowTheFourYearRule) {
  int32_t mjd = 0;
  double f = 0;
  calendar_to_mjd(2100, 60, 0, 0, 0, mjd, f);
  int32_t week = 0;
  double sow = 0;
  mjd_to_gps(mjd, 0, week, sow);
  Calendar c = to_calendar(week, sow);
  EXPECT_EQ(c.year, 2100);
  EXPECT_EQ(c.doy, 60);
  calendar_to_mjd(2101, 1, 0, 0, 0, mjd, f);
  int32_t mjd_end = 0;
  calendar_to_mjd(2100, 366, 0, 0, 0, mjd_end, f);
  EXPECT_EQ(mjd, mjd_end + 1);  // 2100 has a day 366
}

// Values no receiver sends still give defined results (the sanitizers of
// the test build would stop on an overflow): days beyond 32 bits are held
// at the largest day count and the day number wraps as on a 32-bit machine;
// seconds that are not a number count no days.
TEST(GpsTime, HugeAndUndefinedSecondsGiveDefinedDays) {
  int32_t mjd = 0;
  double f = 0;
  gps_to_mjd(0, 1e300, mjd, f);
  // The sum is formed in 64 bits, where it cannot overflow, and then cut to 32: 2147483647 + 44244
  // wraps to -2147439405.
  EXPECT_EQ(mjd, int32_t(uint32_t(int64_t(INT32_MAX) + kGpsEpochMjd)));
  gps_to_mjd(0, std::nan(""), mjd, f);
  EXPECT_EQ(mjd, kGpsEpochMjd);
  EXPECT_TRUE(std::isnan(f));
  gps_to_mjd(0x7fffffff, 0, mjd, f);
  EXPECT_EQ(mjd, int32_t(uint32_t(int64_t(0x7fffffff) * 7 + kGpsEpochMjd)));
  const Calendar c = to_calendar(0x7fffffff, 1e20);
  // to_calendar starts from zeros, so this shows merely that a year was written; no particular
  // date is expected.
  EXPECT_NE(c.year, 0);
}

// The calendar of an independent computation: days since 6 January 1980 on
// the civil calendar.
TEST(GpsTime, AgreesWithCivilCalendarBothWays) {
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 rng(20240601);
  const sys_days epoch = 1980y / January / 6;
  const sys_days first = 1980y / January / 6, last = 2099y / December / 31;
  // The range ends with 2099, the last year in which the four-year rule and the civil calendar
  // agree.
  std::uniform_int_distribution<int> day_dist(0, (last - first).count());
  std::uniform_int_distribution<int> sec_dist(0, 86399);
  std::uniform_int_distribution<int> ms_dist(0, 999);
  for (int i = 0; i < 20000; ++i) {
    int day = day_dist(rng);
    int sec = sec_dist(rng);
    double frac_s = ms_dist(rng) / 1000.0;
    // Day 10 with 3661 seconds, for example, is week 1 and 3 * 86400 + 3661 = 262861 seconds,
    // which is 16 January 1980, 01:01:01.
    int32_t week = day / 7;
    double sow = (day % 7) * 86400.0 + sec + frac_s;

    sys_days civil = epoch + days(day);
    year_month_day ymd{civil};
    int32_t want_year = int(ymd.year());
    int32_t want_doy = (civil - sys_days(ymd.year() / January / 1)).count() + 1;

    Calendar c = to_calendar(week, sow);
    // ASSERT rather than EXPECT, so a systematic error stops at the first date instead of printing
    // thousands.
    ASSERT_EQ(c.year, want_year) << "week " << week << " sow " << sow;
    ASSERT_EQ(c.doy, want_doy) << "week " << week << " sow " << sow;
    ASSERT_EQ(c.hour, sec / 3600) << "week " << week << " sow " << sow;
    ASSERT_EQ(c.minute, sec % 3600 / 60) << "week " << week << " sow " << sow;
    ASSERT_NEAR(c.seconds, sec % 60 + frac_s, 1e-6);

    int32_t back_week = 0;
    double back_sow = 0;
    calendar_to_gps(want_year, want_doy, sec / 3600, sec % 3600 / 60, sec % 60 + frac_s, back_week, back_sow);
    ASSERT_EQ(back_week, week) << want_year << "/" << want_doy;
    ASSERT_NEAR(back_sow, sow, 1e-6) << want_year << "/" << want_doy;
  }
}

TEST(GpsTime, CalendarStartOfEveryYearMatchesCivil) {
  const sys_days epoch = 1980y / January / 6;
  // Starts at 1981 because 1 January 1980 lies before the epoch. That first case is day 361, so
  // week 51 and 4 * 86400 seconds.
  for (int y = 1981; y <= 2099; ++y) {
    int32_t week = 0;
    double sow = 0;
    calendar_to_gps(y, 1, 0, 0, 0, week, sow);
    int d = (sys_days(year(y) / January / 1) - epoch).count();
    EXPECT_EQ(week, d / 7) << y;
    EXPECT_DOUBLE_EQ(sow, (d % 7) * 86400.0) << y;
  }
}

// An angle and its parts. The sign sits on the first part that is not zero and the others are
// positive, as a zero degree or minute cannot carry it.
struct DmsCase {
  double degrees;
  int16_t deg, min;
  double sec;
};

TEST(GpsTime, DegreesToDmsSignRule) {
  // For -0.5 the degrees are 0, so the minutes become -30. For -179.999 the degrees take the sign,
  // and 0.999 * 60 = 59.94 leaves 59 minutes and 56.4 seconds.
  const DmsCase cases[] = {
      {-0.5, 0, -30, 0.0},       {-12.25, -12, 15, 0.0}, {12.25, 12, 15, 0.0},
      {-0.001, 0, 0, -3.6},      {0.0, 0, 0, 0.0},       {45.5125, 45, 30, 45.0},
      {-179.999, -179, 59, 56.4}};
  for (const DmsCase& k : cases) {
    int16_t d = 99, m = 99;
    double s = 99;
    degrees_to_dms(k.degrees, d, m, s);
    EXPECT_EQ(d, k.deg) << k.degrees;
    EXPECT_EQ(m, k.min) << k.degrees;
    EXPECT_NEAR(s, k.sec, 1e-6) << k.degrees;
  }
  EXPECT_DOUBLE_EQ(dms_to_degrees(0, -30, 0), -0.5);
  // The sign of the leading part covers the whole angle: 12 + 15/60 is negated, where adding the
  // parts as they stand would give -11.75.
  EXPECT_DOUBLE_EQ(dms_to_degrees(-12, 15, 0), -12.25);
  EXPECT_DOUBLE_EQ(dms_to_degrees(0, 0, -3.6), -0.001);
}

TEST(GpsTime, DmsRoundTrips) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-180.0, 180.0);
  for (int i = 0; i < 5000; ++i) {
    double v = dist(rng);
    if (i % 10 == 0) v /= 1000;  // small angles put the sign on minutes or seconds
    int16_t d = 0, m = 0;
    double s = 0;
    degrees_to_dms(v, d, m, s);
    // Two negative parts would break the sign rule; none is right for angles that are not
    // negative.
    int negative_parts = (d < 0) + (m < 0) + (s < 0);
    EXPECT_LE(negative_parts, 1) << v;
    EXPECT_NEAR(dms_to_degrees(d, m, s), v, 1e-12) << v;
  }
}

}  // namespace
}  // namespace rx
