// The receiver's fast ring buffer: its screen 10 record, the values the
// fast buffer screen shows and edits, the setting command, the ring
// download request and the download itself.
//
// Screen 10 says what the ring holds (oldest and newest data, records,
// record size) and how it records (interval, stop delay, size in MB). The
// decoder turns it into FastBufferValues, the one shared record the fast
// buffer screen (screens/fast_buffer_screen.h) binds its fields to; the
// encoder and the RIN request read the operator's edits back from it.
//
// A ring download asks for the whole buffer or the records between two
// times ("partial"), taking every n-th record for a download interval of n
// recording intervals. The receiver acknowledges the request and sends the
// data through the block protocol; the first 12 bytes of the first block
// carry records, a spare word, record size, GPS week and seconds of the
// last record, from which the expected size is known. The file, named by
// the screen and written in the current directory, holds the 150-byte
// memory descriptor and then the data as received. Every download that ran
// (or was refused locally) adds a block to the summary file.
//
// Times the operator types (day of year, hour, minute, second) carry no
// year. They take the year of the buffer's newest data, or the year before
// when the buffer runs across a change of year and the day lies after the
// newest data's day: the ring only holds recent data, and the receiver's
// own date is the one the request must match.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "protocol/text.h"
#include "transfer/transfer_status.h"

namespace rx {

struct UiWindow;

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
// The record as the last good screen 10 reply left it.
FastBufferRecord fast_buffer_record();
// Writes a record into screen 10's home (host order), as a good reply
// would.
void set_fast_buffer_record(const FastBufferRecord& r);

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
FastBufferValues& fast_buffer_values();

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
const FastBufferSpan& fast_buffer_span();

// A GPS time rounded to whole seconds as a calendar time.
RingTime ring_time(int32_t week, double seconds_of_week);
// The year two digits wide, as the file names carry it.
int32_t two_digit_year(int32_t year);

// Screen 10 -> fast_buffer_values(). With the name flag (a fresh fetch)
// also the file name, and the editable values reset to the receiver's.
void decode_fast_buffer(bool name_flag);

// "R" + site (4, right-aligned) + "_" + year (2) + "." + day (3), with every
// character a file name may not hold turned into '_'.
std::string fast_buffer_file_name(std::string_view site, int32_t year, int32_t day);
// The name a download writes for what the name field holds: upper case,
// trailing blanks cut, only A-Z 0-9 '_' '-' and the last '.' (not in
// front) kept, anything else '_'. May be empty.
std::string safe_fast_buffer_name(std::string_view name);

// The setting command "$PKVTS,SCRN,10,..." (without checksum).
std::string encode_fast_buffer();

// The year a partial time with this day of year belongs to.
int32_t partial_time_year(int32_t day);
// Seconds since the GPS epoch of a partial time (day, hour, minute,
// second).
int64_t partial_time_seconds(const std::array<int16_t, 4>& t);
// The ring download request "$PKVTQ,RIN,..." (without checksum).
std::string fast_buffer_request();
// Sends the request as a checked command; 1 when the receiver acknowledged
// it.
int request_fast_buffer(int port);

// 1 when the partial start and end lie within the buffered data, start
// before end. An empty buffer has no valid window.
int partial_window_valid();

// The first-block hook of the ring download: the expected bytes from the
// header (records, spare, record size or 0 for screen 10's, week, seconds).
// Also keeps the header's time for the summary line.
void fast_buffer_expected_size(std::span<const uint8_t> first_block, TransferStatus& status);

// What the last download found out.
struct FastBufferDownload {
  bool ran = false;          // a transfer ran
  bool header_seen = false;  // the first block's header arrived
  int32_t header_week = 0;
  uint32_t header_seconds = 0;
  TransferStatus status;
};
const FastBufferDownload& last_fast_buffer_download();

// Downloads the ring into the file the name field names, in the current
// directory, with the transfer status window over page. 1 when a transfer
// ran; 0 when the target could not be prepared or the receiver did not
// acknowledge the request (after its message). The file is closed on every
// path.
int download_fast_buffer(int port, UiWindow* page);

// Appends the fast buffer block for a download to the summary file
// (program name + ".SUM" in the current directory). A summary file that
// cannot be opened ends the program.
void write_fast_buffer_summary(const TransferStatus& status);

// The status text of a result in the fast buffer summary line.
std::string_view fast_buffer_status_word(int result);

// The window a following selective deletion uses after an unattended ring
// download, in GPS hours: from 0:00 of the first day to 0:00 after the last
// day. mode 2 (whole buffer): the buffer's first day and the last day the
// download reported; mode 1: the requested start and end days.
void fast_buffer_window_hours(int mode, double& start_hours, double& end_hours);

// Tests: where the local date comes from (default: the clock).
void fast_buffer_set_time_source(std::function<LocalTime()> source);
// Puts the values, the span and the last download back to the start-up
// state.
void reset_fast_buffer_state();

}  // namespace rx
