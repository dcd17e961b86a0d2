// GPS week and seconds of week, and their calendar form.
//
// The simulator keeps every time as GPS time (no leap seconds): a calendar
// text in a model means that instant on the GPS time scale. Weeks count from
// 1980-01-06 00:00:00 without roll-over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rxsim {

struct GpsTime {
  int week = 0;
  double sow = 0.0;  // seconds of week, 0 <= sow < 604800

  double total_seconds() const { return week * 604800.0 + sow; }
  static GpsTime from_total_seconds(double s);
  GpsTime plus(double seconds) const { return from_total_seconds(total_seconds() + seconds); }
  bool operator==(const GpsTime&) const = default;
};

struct Calendar {
  int year = 1980, month = 1, day = 6, hour = 0, minute = 0;
  double second = 0;
  int day_of_year = 6;
};

Calendar to_calendar(const GpsTime& t);
GpsTime from_calendar(int year, int month, int day, int hour, int minute, double second);
// "YYYY-MM-DD hh:mm:ss" (a 'T' instead of the blank is accepted; seconds may
// carry decimals). Empty optional when the text is not of that form.
std::optional<GpsTime> parse_calendar(std::string_view text);
std::string format_calendar(const GpsTime& t);

}  // namespace rxsim
