/*
 * Converts between GPS week time, calendar time and angles with plain arithmetic. Both calendar
 * directions go through a whole-day MJD count plus a day fraction: gps_to_calendar splits the week
 * time first and then finds the year, and calendar_to_gps runs the opposite two steps. Results
 * come back through the reference parameters.
 */
#include "base/gps_time.h"

#include <cmath>
#include <limits>

namespace rx {

int32_t trunc_i32(double v) {
  // NaN fails both comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

namespace {
// 32-bit arithmetic as the algorithms are written, without signed overflow:
// results wrap as a 32-bit machine would.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
}  // namespace

void gps_to_mjd(int32_t week, double seconds_of_week, int32_t& mjd, double& day_fraction) {
  int32_t days = trunc_i32(seconds_of_week / kSecondsPerDay);
  day_fraction = (seconds_of_week - double(days) * kSecondsPerDay) / kSecondsPerDay;
  // The sum is made in 64 bits, where a large week times 7 cannot overflow, and only then cut to
  // 32.
  mjd = wrap(int64_t(days) + kGpsEpochMjd + int64_t(week) * 7);
}

void day_fraction_to_hms(double day_fraction, int32_t& hour, int32_t& minute, double& seconds) {
  hour = trunc_i32(day_fraction * 24);
  minute = trunc_i32(day_fraction * 1440 - double(hour) * 60);
  seconds = day_fraction * 86400 - double(hour) * 3600 - double(minute) * 60;
}

void gps_to_calendar(int32_t week, double seconds_of_week, int32_t& year, int32_t& day_of_year, int32_t& hour,
                     int32_t& minute, double& seconds) {
  int32_t mjd = 0;
  double fraction = 0;
  gps_to_mjd(week, seconds_of_week, mjd, fraction);
  int32_t d = wrap(int64_t(mjd) - kCalendarBaseMjd);
  // For MJD 44244, d is 28859: 19 cycles give 1977 and leave r = 1100, so y = 3 and the result is
  // 1980, day 6.
  int32_t cycles = d / kDaysPerCycle;
  year = wrap(int64_t(cycles) * 4 + 1901);
  int32_t r = d - cycles * kDaysPerCycle;
  // Day 1460 of the cycle is the last day of the leap year, still year 3.
  int32_t y = r / 365 - r / 1460;
  year = wrap(int64_t(year) + y);
  day_of_year = r - y * 365 + 1;
  day_fraction_to_hms(fraction, hour, minute, seconds);
}

void calendar_to_mjd(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds,
                     int32_t& mjd, double& day_fraction) {
  day_fraction = (double(hour) * 3600 + double(minute) * 60 + seconds) / kSecondsPerDay;
  int64_t cycles = (int64_t(year) - 1901) / 4;
  // Years already complete in the four-year cycle: 1980 gives 3, with 19 whole cycles before it,
  // so day 6 comes back to MJD 44244.
  int64_t in_cycle = (int64_t(year) - 1) % 4;
  mjd = wrap(cycles * kDaysPerCycle + kCalendarBaseMjd + in_cycle * 365 + day_of_year - 1);
}

void mjd_to_gps(int32_t mjd, double day_fraction, int32_t& week, double& seconds_of_week) {
  int32_t d = wrap(int64_t(mjd) - kGpsEpochMjd);
  week = d / 7;
  // Ten days after the epoch is week 1 with 3 days left, or 259200 seconds plus the fraction. A
  // day before the epoch gives negative seconds.
  seconds_of_week = (double(d - week * 7) + day_fraction) * kSecondsPerDay;
}

void calendar_to_gps(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds,
                     int32_t& week, double& seconds_of_week) {
  int32_t mjd = 0;
  double fraction = 0;
  calendar_to_mjd(year, day_of_year, hour, minute, seconds, mjd, fraction);
  mjd_to_gps(mjd, fraction, week, seconds_of_week);
}

void degrees_to_dms(double degrees, int16_t& deg, int16_t& min, double& sec) {
  int sign = degrees < 0 ? -1 : 1;
  double a = std::fabs(degrees);
  int32_t d = trunc_i32(a);
  double b = (a - d) * 60;
  int32_t m = trunc_i32(b);
  sec = (b - m) * 60;
  deg = int16_t(d);
  min = int16_t(m);
  // An integer zero cannot hold a minus, so the sign moves on to the next part that can.
  if (sign < 0) {
    if (deg != 0)
      deg = int16_t(-deg);
    else if (min != 0)
      min = int16_t(-min);
    else
      sec = -sec;
  }
}

double dms_to_degrees(int16_t deg, int16_t min, double sec) {
  // One negative part makes the whole angle negative, and the magnitudes are added before the sign
  // goes on: 0, -30, 0 gives -0.5.
  int sign = (deg < 0 || min < 0 || sec < 0) ? -1 : 1;
  return (std::abs(int(deg)) + std::abs(int(min)) / 60.0 + std::fabs(sec) / 3600) * sign;
}

double gps_hours(int32_t week, double seconds_of_week) { return double(week) * 168.0 + seconds_of_week / 3600.0; }

double calendar_gps_hours(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds) {
  int32_t week = 0;
  double sow = 0;
  calendar_to_gps(year, day_of_year, hour, minute, seconds, week, sow);
  return gps_hours(week, sow);
}

}  // namespace rx
