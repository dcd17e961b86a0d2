// The receiver's fast ring buffer as its screen 10 shows it: the record,
// the values the fast buffer screen shows and edits, the setting command
// and the ring download request.
//
// Screen 10 says what the ring holds (oldest and newest data, records,
// record size) and how it records (interval, stop delay, size in MB). The
// decoder turns it into FastBufferValues, the record the fast buffer
// screen (screens/fast_buffer_screen.h) binds its fields to; the
// encoder and the RIN request read the operator's edits back from it. The
// download itself is transfer/fast_buffer.h.
//
// A ring download asks for the whole buffer or the records between two
// times ("partial"), taking every n-th record for a download interval of n
// recording intervals. Record, values and span are a Receiver's
// (protocol/receiver.h). Times the operator types (day of year, hour,
// minute, second) carry no year. They take the year of the buffer's newest
// data, or the year before when the buffer runs across a change of year
// and the day lies after the newest data's day: the ring only holds recent
// data, and the receiver's own date is the one the request must match.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "serial/link.h"

namespace rx {

struct Receiver;

// Screen 10 in host order.
struct FastBufferRecord {
  int16_t oldest_week = 0;  // negative: the buffer is empty
  double oldest_seconds = 0;
  int16_t newest_week = 0;
  double newest_seconds = 0;
  int16_t records = 0;
  int16_t record_words = 0;
  float interval = 0;    // recording interval, seconds
  float stop_delay = 0;  // seconds
  int16_t buffer_mb = 0;
  int16_t power_failures = 0;  // negative: not available
};
inline constexpr size_t kFastBufferRecordSize = 36;
// The record as the last good screen 10 reply left it in rcv.screens.
FastBufferRecord fast_buffer_record(const Receiver& rcv);
// Writes a record into screen 10's home (host order), as a good reply
// would.
void set_fast_buffer_record(Receiver& rcv, const FastBufferRecord& r);

struct FastBufferValues {
  Text<31> span_text{};  // start (18 characters) and end (12) of the buffered data
  int16_t records = 0;
  int32_t size_words = 0;  // records x record size
  Text<13> file_name{};
  char reset_buffer = 'N';
  float download_interval = 0;
  char partial = 'N';
  float rec_interval = 0;
  float stop_delay = 0;
  int16_t buffer_mb = 0;
  Text<4> power_failures{};  // "%3.2d" or "n/a"
  std::array<int16_t, 4> partial_start{};  // day of year, hour, minute, second
  std::array<int16_t, 4> partial_end{};
};

// A calendar time on the GPS time scale, whole seconds.
struct RingTime {
  int32_t year = 0;  // full year
  int32_t day = 0;   // day of year
  int32_t hour = 0, minute = 0, second = 0;
};
// Start and end of the buffered data as the last decoding found them.
struct FastBufferSpan {
  bool empty = true;
  RingTime start, end;
  // The buffer runs across a change of year (its end day is below its
  // start day).
  bool spans_new_year() const { return !empty && end.day < start.day; }
};

// A GPS time rounded to whole seconds as a calendar time.
RingTime ring_time(int32_t week, double seconds_of_week);
// The year two digits wide, as the file names carry it.
int32_t two_digit_year(int32_t year);

// Screen 10 -> rcv.fast_buffer and rcv.fast_buffer_span. With the name
// flag (a fresh fetch) also the file name, and the editable values reset
// to the receiver's.
void decode_fast_buffer(Receiver& rcv, bool name_flag);

// "R" + site (4, right-aligned) + "_" + year (2) + "." + day (3), with every
// character a file name may not hold turned into '_'.
std::string fast_buffer_file_name(std::string_view site, int32_t year, int32_t day);
// The name a download writes for what the name field holds: upper case,
// trailing blanks cut, only A-Z 0-9 '_' '-' and the last '.' (not in
// front) kept, anything else '_'. May be empty.
std::string safe_fast_buffer_name(std::string_view name);

// The setting command "$PKVTS,SCRN,10,..." (without checksum).
std::string encode_fast_buffer(const Receiver& rcv);

// The year a partial time with this day of year belongs to.
int32_t partial_time_year(const Receiver& rcv, int32_t day);
// Seconds since the GPS epoch of a partial time (day, hour, minute,
// second).
int64_t partial_time_seconds(const Receiver& rcv, const std::array<int16_t, 4>& t);
// The ring download request "$PKVTQ,RIN,..." (without checksum).
std::string fast_buffer_request(const Receiver& rcv);
// Sends the request as a checked command; 1 when the receiver acknowledged
// it.
int request_fast_buffer(const Receiver& rcv, Link& link);

// 1 when the partial start and end lie within the buffered data, start
// before end. An empty buffer has no valid window.
int partial_window_valid(const Receiver& rcv);

}  // namespace rx
