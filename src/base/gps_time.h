// GPS time arithmetic: GPS week and seconds of week, GPS hours, the
// Modified Julian Date day count, and the calendar form (year, day of year, hour, minute,
// seconds) that the operator types and sees; plus decimal degrees against
// degrees, minutes and seconds for the position screens.
//
// Pure functions, no state, no failures. All integer divisions truncate
// toward zero, and so does taking an integer part. Nothing is normalised:
// seconds of week beyond a week simply carry into later days, and hours and
// minutes are not range-checked. Leap years are every fourth year (no
// century rule), so the calendar is right for 1901 to 2099; other years get
// the dates of the same four-year rule. No time zone and no leap seconds:
// every result is on the GPS time scale.
#pragma once

#include <cstdint>

namespace rx {

inline constexpr int32_t kGpsEpochMjd = 44244;      // 6 January 1980
inline constexpr int32_t kCalendarBaseMjd = 15385;  // 1 January 1901
inline constexpr int32_t kDaysPerCycle = 1461;      // four years, the last a leap year
inline constexpr int32_t kSecondsPerDay = 86400;

void gps_to_mjd(int32_t week, double seconds_of_week, int32_t& mjd, double& day_fraction);
void gps_to_calendar(int32_t week, double seconds_of_week, int32_t& year, int32_t& day_of_year, int32_t& hour,
                     int32_t& minute, double& seconds);
void day_fraction_to_hms(double day_fraction, int32_t& hour, int32_t& minute, double& seconds);
void calendar_to_mjd(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds,
                     int32_t& mjd, double& day_fraction);
void mjd_to_gps(int32_t mjd, double day_fraction, int32_t& week, double& seconds_of_week);
void calendar_to_gps(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds,
                     int32_t& week, double& seconds_of_week);

// The sign goes on the first non-zero part only; the other parts stay
// non-negative (-0.5 gives 0, -30, 0).
void degrees_to_dms(double degrees, int16_t& deg, int16_t& min, double& sec);
// Inverse of degrees_to_dms whichever part carries the sign.
double dms_to_degrees(int16_t deg, int16_t min, double sec);

// GPS hours: week x 168 + seconds of week / 3600, the one scale on which
// the program compares file times, the receiver's time and the windows of
// the command line.
double gps_hours(int32_t week, double seconds_of_week);
// The GPS hours of a calendar time.
double calendar_gps_hours(int32_t year, int32_t day_of_year, int32_t hour = 0, int32_t minute = 0,
                          double seconds = 0);

// Integer part of a double as a 32-bit value: truncates toward zero, and
// clamps values beyond the 32-bit range (NaN gives 0) instead of leaving
// the conversion undefined.
int32_t trunc_i32(double v);

}  // namespace rx
