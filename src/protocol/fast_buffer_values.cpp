/*
 * Translates the screen 10 record into the fast buffer's displayed and editable values, and those
 * values into commands. decode_fast_buffer reads the record and fills rcv.fast_buffer and
 * rcv.fast_buffer_span; the command builders work from these two. The span must be decoded before
 * a partial window is converted, since the window holds days without a year and the span supplies
 * it. Times are compared and split as whole seconds since the GPS epoch.
 */
#include "protocol/fast_buffer_values.h"

#include <algorithm>
#include <cmath>

#include "base/gps_time.h"
#include "base/strformat.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"

namespace rx {

namespace {

constexpr int64_t kSecondsPerWeek = 604800;
constexpr size_t kProjectSite = 46;  // site name in screen 9, 4 characters

// Offsets in the screen 10 record.
namespace off {
// The fields are packed: the double at 2 ends where the week at 10 begins. Doubles at 2 and 12 are
// not aligned, so go through load and store, which copy bytes.
constexpr size_t kOldestWeek = 0, kOldestSeconds = 2, kNewestWeek = 10, kNewestSeconds = 12, kRecords = 20,
                 kRecordWords = 22, kInterval = 24, kStopDelay = 28, kBufferMb = 32, kPowerFailures = 34;
}

std::span<uint8_t> record_home(Receiver& rcv) { return std::span<uint8_t>(rcv.screens.fast_buffer); }

// Seconds since the GPS epoch, whole, of a week and seconds of week; a
// value that is not a number counts as 0.
int64_t epoch_seconds_of(int32_t week, double seconds_of_week) {
  // Rounding happens before the split into hours, minutes and seconds, so 59.7 carries into the
  // next minute instead of showing as second 60. The clamp keeps the cast to int64_t in range.
  double s = std::isfinite(seconds_of_week) ? std::floor(seconds_of_week + 0.5) : 0.0;
  s = std::clamp(s, -1e12, 1e12);
  return int64_t(week) * kSecondsPerWeek + int64_t(s);
}

// Only year and day are taken from gps_to_calendar. The time of day comes from integer arithmetic,
// free of floating-point error: 3661 seconds into the day give 1:01:01. Negative totals count as
// 0.
RingTime ring_time_of(int64_t total) {
  total = std::max<int64_t>(total, 0);
  const int32_t week = int32_t(std::min<int64_t>(total / kSecondsPerWeek, INT32_MAX));
  const int64_t sow = total % kSecondsPerWeek;
  RingTime t;
  int32_t hour = 0, minute = 0;
  double sec = 0;
  gps_to_calendar(week, double(sow), t.year, t.day, hour, minute, sec);
  const int64_t of_day = sow % kSecondsPerDay;
  t.hour = int32_t(of_day / 3600);
  t.minute = int32_t(of_day % 3600 / 60);
  t.second = int32_t(of_day % 60);
  return t;
}

bool name_keeps(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// The record must already be in host order, as query_screen leaves it.
FastBufferRecord fast_buffer_record(const Receiver& rcv) {
  const std::span<const uint8_t> r(rcv.screens.fast_buffer);
  FastBufferRecord f;
  f.oldest_week = load<int16_t>(r, off::kOldestWeek);
  f.oldest_seconds = load<double>(r, off::kOldestSeconds);
  f.newest_week = load<int16_t>(r, off::kNewestWeek);
  f.newest_seconds = load<double>(r, off::kNewestSeconds);
  f.records = load<int16_t>(r, off::kRecords);
  f.record_words = load<int16_t>(r, off::kRecordWords);
  f.interval = load<float>(r, off::kInterval);
  f.stop_delay = load<float>(r, off::kStopDelay);
  f.buffer_mb = load<int16_t>(r, off::kBufferMb);
  f.power_failures = load<int16_t>(r, off::kPowerFailures);
  return f;
}

// Bytes outside the named fields are kept, so a record can be read, changed and written back
// without losing the rest.
void set_fast_buffer_record(Receiver& rcv, const FastBufferRecord& f) {
  const std::span<uint8_t> r = record_home(rcv);
  store(r, off::kOldestWeek, f.oldest_week);
  store(r, off::kOldestSeconds, f.oldest_seconds);
  store(r, off::kNewestWeek, f.newest_week);
  store(r, off::kNewestSeconds, f.newest_seconds);
  store(r, off::kRecords, f.records);
  store(r, off::kRecordWords, f.record_words);
  store(r, off::kInterval, f.interval);
  store(r, off::kStopDelay, f.stop_delay);
  store(r, off::kBufferMb, f.buffer_mb);
  store(r, off::kPowerFailures, f.power_failures);
}

RingTime ring_time(int32_t week, double seconds_of_week) { return ring_time_of(epoch_seconds_of(week, seconds_of_week)); }

// 1999 gives 99 and 2024 gives 124 - 100 = 24. One subtraction is enough for years 1900 to 2099.
int32_t two_digit_year(int32_t year) {
  int32_t y = year - 1900;
  if (y >= 100) y -= 100;
  return y;
}

// A short site is padded on the left and the blanks then become '_': "AB", 2024, day 45 gives
// "R__AB_24.045". The last dot is the one from the format, so a dot inside the site is replaced as
// well.
std::string fast_buffer_file_name(std::string_view site, int32_t year, int32_t day) {
  std::string s(site.substr(0, std::min<size_t>(site.size(), 4)));
  std::string name = strprintf("R%4s_%2.2ld.%3.3ld", s.c_str(), long(two_digit_year(year)), long(day));
  const size_t dot = name.rfind('.');
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !name_keeps(name[i])) name[i] = '_';
  return name;
}

std::string safe_fast_buffer_name(std::string_view name) {
  std::string n(name);
  while (!n.empty() && (n.back() == ' ' || n.back() == '\0')) n.pop_back();
  // Only the last dot survives, and not in first place: "ab.c.d" becomes "AB_C.D" and ".x" becomes
  // "_X". An empty name stays empty.
  const size_t dot = n.rfind('.');
  for (size_t i = 0; i < n.size(); ++i) {
    char& c = n[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == '.' && i == dot && i > 0) continue;
    if (!name_keeps(c)) c = '_';
  }
  return n;
}

void decode_fast_buffer(Receiver& rcv, bool name_flag) {
  const FastBufferRecord r = fast_buffer_record(rcv);
  FastBufferValues& v = rcv.fast_buffer;
  FastBufferSpan& span = rcv.fast_buffer_span;

  // A negative oldest week marks an empty buffer. The end is still decoded, because the file name
  // and the partial window's years depend on it.
  span.empty = r.oldest_week < 0;
  std::string text;
  if (span.empty) {
    span.start = RingTime{};
    // Padded to 18 characters, as wide as the start time with its blanks, so the end time keeps
    // its column.
    text = "Not Available     ";
  } else {
    span.start = ring_time(r.oldest_week, r.oldest_seconds);
    const RingTime& t = span.start;
    text = strprintf("%3.3ld/%2.2ld:%2.2ld:%2.2d      ", long(t.day), long(t.hour), long(t.minute), t.second);
  }
  span.end = ring_time(r.newest_week, r.newest_seconds);
  const RingTime& e = span.end;
  text += strprintf("%3.3ld/%2.2ld:%2.2ld:%2.2d", long(e.day), long(e.hour), long(e.minute), e.second);
  set_text(v.span_text, text);

  v.records = r.records;
  v.size_words = int32_t(r.records) * int32_t(r.record_words);
  set_text(v.power_failures, r.power_failures < 0 ? std::string("n/a") : strprintf("%3.2d", int(r.power_failures)));

  // Without name_flag only the span, counts and power failures are refreshed; the file name and
  // the download and recording choices stay as they are.
  if (!name_flag) return;
  const std::span<const uint8_t> project(rcv.screens.project);
  std::string site(field_chars(project.data() + kProjectSite, 4));
  std::replace(site.begin(), site.end(), '?', '_');
  set_text(v.file_name, fast_buffer_file_name(site, e.year, e.day));
  v.reset_buffer = 'N';
  v.download_interval = r.interval;
  v.rec_interval = r.interval;
  v.partial = 'N';
  v.stop_delay = r.stop_delay;
  v.buffer_mb = r.buffer_mb;
  v.partial_start = {};
  v.partial_end = {};
}

std::string encode_fast_buffer(const Receiver& rcv) {
  const FastBufferValues& v = rcv.fast_buffer;
  // Intervals go out in tenths of a second: 15 s becomes 0150. Four digits hold values below 1000
  // s.
  return strprintf("$PKVTS,SCRN,10,%c%04ld%04ld%02d", v.reset_buffer, long(trunc_i32(double(v.rec_interval) * 10)),
                   long(trunc_i32(double(v.stop_delay) * 10)), int(v.buffer_mb));
}

// With a span from day 360 of 2023 to day 5 of 2024, day 362 lies past the end day and belongs to
// 2023, while day 3 belongs to 2024.
int32_t partial_time_year(const Receiver& rcv, int32_t day) {
  const FastBufferSpan& s = rcv.fast_buffer_span;
  if (s.spans_new_year() && day > s.end.day) return s.end.year - 1;
  return s.end.year;
}

// t holds day, hour, minute and second, in that order.
int64_t partial_time_seconds(const Receiver& rcv, const std::array<int16_t, 4>& t) {
  int32_t week = 0;
  double sow = 0;
  calendar_to_gps(partial_time_year(rcv, t[0]), t[0], t[1], t[2], double(t[3]), week, sow);
  return epoch_seconds_of(week, sow);
}

std::string fast_buffer_request(const Receiver& rcv) {
  const FastBufferValues& v = rcv.fast_buffer;
  const int interval = int(trunc_i32(double(v.download_interval) * 10));
  if (v.partial != 'Y') return strprintf("$PKVTQ,RIN,%05d,F,%05d,%07ld,%05d,%07ld", interval, 0, 0L, 0, 0L);
  const int64_t s = partial_time_seconds(rcv, v.partial_start);
  const int64_t e = partial_time_seconds(rcv, v.partial_end);
  auto week = [](int64_t t) { return int(std::max<int64_t>(t, 0) / kSecondsPerWeek); };
  // The remainder is taken before the multiplication, so the result is at most 6047990 and fits
  // seven digits. Two weeks and 90 seconds give week 2 and 900 tenths.
  auto tenths = [](int64_t t) { return long(std::max<int64_t>(t, 0) % kSecondsPerWeek * 10); };
  return strprintf("$PKVTQ,RIN,%05d,P,%05d,%07ld,%05d,%07ld", interval, week(s), tenths(s), week(e), tenths(e));
}

int request_fast_buffer(const Receiver& rcv, Link& link) {
  // send_checked_command appends the checksum to this local string, so each request starts from a
  // fresh sentence.
  std::string line = fast_buffer_request(rcv);
  return send_checked_command(link, line);
}

// The limits come from the record but the years from the decoded span, so decode_fast_buffer must
// have run on the same record.
int partial_window_valid(const Receiver& rcv) {
  const FastBufferRecord r = fast_buffer_record(rcv);
  if (r.oldest_week < 0) return 0;
  const FastBufferValues& v = rcv.fast_buffer;
  const int64_t bs = epoch_seconds_of(r.oldest_week, r.oldest_seconds);
  const int64_t be = epoch_seconds_of(r.newest_week, r.newest_seconds);
  const int64_t ps = partial_time_seconds(rcv, v.partial_start);
  const int64_t pe = partial_time_seconds(rcv, v.partial_end);
  // The window may touch both ends of the buffer but must not be empty: with a buffer from 1000 to
  // 2000, the window 1000 to 2000 passes and 2000 to 2000 fails.
  return (ps >= bs && ps < be && bs < pe && pe <= be && ps < pe) ? 1 : 0;
}

}  // namespace rx
