/*
 * Converts between GPS week plus seconds of week and calendar fields, with a day count from
 * 1970-01-01 as the common ground. Calendar input becomes days since the GPS epoch, then total
 * seconds, and from_total_seconds splits those into week and remainder. The way back takes whole
 * days off the total and turns the rest into a time of day.
 */
#include "gps_time.h"

#include <cmath>
#include <cstdio>

#include "wire.h"

namespace rxsim {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long days_from_civil(int y, int m, int d) {
  // The year is counted from March, so a leap day comes last and the month formula needs no
  // leap-year case. January and February therefore belong to the year before.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1980-01-06 the shifted year is 1979: era 4, yoe 379, doy 311, doe 138737, which gives
  // 584388 + 138737 - 719468 = 3657.
  return era * 146097 + doe - 719468;
}

void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const long kGpsEpochDays = days_from_civil(1980, 1, 6);

}  // namespace

GpsTime GpsTime::from_total_seconds(double s) {
  GpsTime t;
  t.week = static_cast<int>(std::floor(s / 604800.0));
  t.sow = s - t.week * 604800.0;
  // Rounding can push the remainder up to a full week: s = -1e-12 gives week -1 and a sow that
  // rounds to 604800.0, which becomes week 0, sow 0.
  if (t.sow >= 604800.0) { t.week += 1; t.sow -= 604800.0; }
  if (t.sow < 0) t.sow = 0;
  return t;
}

Calendar to_calendar(const GpsTime& t) {
  const double total = t.total_seconds();
  const double whole_days = std::floor(total / 86400.0);
  double sod = total - whole_days * 86400.0;
  Calendar c;
  civil_from_days(kGpsEpochDays + static_cast<long>(whole_days), c.year, c.month, c.day);
  c.hour = static_cast<int>(sod / 3600);
  sod -= c.hour * 3600;
  c.minute = static_cast<int>(sod / 60);
  c.second = sod - c.minute * 60;
  c.day_of_year = static_cast<int>(days_from_civil(c.year, c.month, c.day) -
                                   days_from_civil(c.year, 1, 1) + 1);
  return c;
}

GpsTime from_calendar(int year, int month, int day, int hour, int minute, double second) {
  const long days = days_from_civil(year, month, day) - kGpsEpochDays;
  return GpsTime::from_total_seconds(days * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

std::optional<GpsTime> parse_calendar(std::string_view text) {
  std::string s(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  char sep = 0;
  int used = 0;
  // %n stores the number of characters read but does not count as a conversion, so a full match
  // returns 7.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf%n", &y, &mo, &d, &sep, &h, &mi, &sec, &used) != 7)
    return std::nullopt;
  // A used count short of the length means trailing text, which is refused.
  if (static_cast<std::size_t>(used) != s.size() || (sep != ' ' && sep != 'T')) return std::nullopt;
  if (y < 1980 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec < 0 || sec >= 60)
    return std::nullopt;
  return from_calendar(y, mo, d, h, mi, sec);
}

std::string format_calendar(const GpsTime& t) {
  const Calendar c = to_calendar(t);
  // The cast cuts the fraction off, so 59.9 prints as 59 and never as 60.
  return strfmt("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                static_cast<int>(c.second));
}

}  // namespace rxsim
