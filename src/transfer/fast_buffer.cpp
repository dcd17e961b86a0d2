#include "transfer/fast_buffer.h"

#include <algorithm>
#include <cmath>

#include "auto/summary_file.h"
#include "frame/command_line.h"
#include "frame/config_file.h"
#include "frame/gps_time.h"
#include "frame/startup.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "screens/file_list.h"
#include "transfer/block_transfer.h"
#include "transfer/download.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/strformat.h"
#include "ui/window.h"

namespace rx {

namespace {

constexpr int64_t kSecondsPerWeek = 604800;
// Bytes of the ring descriptor the receiver sends ahead of the records.
constexpr int64_t kRingFraming = 4238;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kProjectSite = 46;  // site name in screen 9, 4 characters

// Offsets in the screen 10 record.
namespace off {
constexpr size_t kOldestWeek = 0, kOldestSeconds = 2, kNewestWeek = 10, kNewestSeconds = 12, kRecords = 20,
                 kRecordWords = 22, kInterval = 24, kStopDelay = 28, kBufferMb = 32, kPowerFailures = 34;
}

struct State {
  FastBufferValues values;
  FastBufferSpan span;
  FastBufferDownload download;
  std::function<LocalTime()> time_source;
};
State& state() {
  static State s;
  return s;
}

std::span<uint8_t> record_home() { return std::span<uint8_t>(screen_records().fast_buffer); }

// Seconds since the GPS epoch, whole, of a week and seconds of week; a
// value that is not a number counts as 0.
int64_t epoch_seconds(int32_t week, double seconds_of_week) {
  double s = std::isfinite(seconds_of_week) ? std::floor(seconds_of_week + 0.5) : 0.0;
  s = std::clamp(s, -1e12, 1e12);
  return int64_t(week) * kSecondsPerWeek + int64_t(s);
}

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

double gps_hours(int32_t year, int32_t day) {
  int32_t week = 0;
  double sow = 0;
  calendar_to_gps(year, day, 0, 0, 0.0, week, sow);
  return double(week) * 168 + sow / 3600;
}

const AttrSet& colours(UiWindow* page) { return page && page->attrs ? *page->attrs : screen_attrs(kAttrFiles); }

bool name_keeps(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

LocalTime local_now() {
  const State& s = state();
  return s.time_source ? s.time_source() : local_time_now();
}

}  // namespace

FastBufferRecord fast_buffer_record() {
  const std::span<const uint8_t> r = record_home();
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

void set_fast_buffer_record(const FastBufferRecord& f) {
  const std::span<uint8_t> r = record_home();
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

FastBufferValues& fast_buffer_values() { return state().values; }
const FastBufferSpan& fast_buffer_span() { return state().span; }
const FastBufferDownload& last_fast_buffer_download() { return state().download; }

RingTime ring_time(int32_t week, double seconds_of_week) { return ring_time_of(epoch_seconds(week, seconds_of_week)); }

int32_t two_digit_year(int32_t year) {
  int32_t y = year - 1900;
  if (y >= 100) y -= 100;
  return y;
}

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
  const size_t dot = n.rfind('.');
  for (size_t i = 0; i < n.size(); ++i) {
    char& c = n[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == '.' && i == dot && i > 0) continue;
    if (!name_keeps(c)) c = '_';
  }
  return n;
}

void decode_fast_buffer(bool name_flag) {
  State& st = state();
  const FastBufferRecord r = fast_buffer_record();
  FastBufferValues& v = st.values;
  FastBufferSpan& span = st.span;

  span.empty = r.oldest_week < 0;
  std::string text;
  if (span.empty) {
    span.start = RingTime{};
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

  if (!name_flag) return;
  const std::span<const uint8_t> project(screen_records().project);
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

std::string encode_fast_buffer() {
  const FastBufferValues& v = fast_buffer_values();
  return strprintf("$PKVTS,SCRN,10,%c%04ld%04ld%02d", v.reset_buffer, long(trunc_i32(double(v.rec_interval) * 10)),
                   long(trunc_i32(double(v.stop_delay) * 10)), int(v.buffer_mb));
}

int32_t partial_time_year(int32_t day) {
  const FastBufferSpan& s = fast_buffer_span();
  if (s.spans_new_year() && day > s.end.day) return s.end.year - 1;
  return s.end.year;
}

int64_t partial_time_seconds(const std::array<int16_t, 4>& t) {
  int32_t week = 0;
  double sow = 0;
  calendar_to_gps(partial_time_year(t[0]), t[0], t[1], t[2], double(t[3]), week, sow);
  return epoch_seconds(week, sow);
}

std::string fast_buffer_request() {
  const FastBufferValues& v = fast_buffer_values();
  const int interval = int(trunc_i32(double(v.download_interval) * 10));
  if (v.partial != 'Y') return strprintf("$PKVTQ,RIN,%05d,F,%05d,%07ld,%05d,%07ld", interval, 0, 0L, 0, 0L);
  const int64_t s = partial_time_seconds(v.partial_start);
  const int64_t e = partial_time_seconds(v.partial_end);
  auto week = [](int64_t t) { return int(std::max<int64_t>(t, 0) / kSecondsPerWeek); };
  auto tenths = [](int64_t t) { return long(std::max<int64_t>(t, 0) % kSecondsPerWeek * 10); };
  return strprintf("$PKVTQ,RIN,%05d,P,%05d,%07ld,%05d,%07ld", interval, week(s), tenths(s), week(e), tenths(e));
}

int request_fast_buffer(int port) {
  std::string line = fast_buffer_request();
  return send_checked_command(port, line);
}

int partial_window_valid() {
  const FastBufferRecord r = fast_buffer_record();
  if (r.oldest_week < 0) return 0;
  const FastBufferValues& v = fast_buffer_values();
  const int64_t bs = epoch_seconds(r.oldest_week, r.oldest_seconds);
  const int64_t be = epoch_seconds(r.newest_week, r.newest_seconds);
  const int64_t ps = partial_time_seconds(v.partial_start);
  const int64_t pe = partial_time_seconds(v.partial_end);
  return (ps >= bs && ps < be && bs < pe && pe <= be && ps < pe) ? 1 : 0;
}

void fast_buffer_expected_size(std::span<const uint8_t> first_block, TransferStatus& status) {
  if (first_block.size() < kHeaderBytes) return;
  const int64_t records = be16(first_block, 0);
  int64_t words = be16(first_block, 4);
  if (words == 0) words = uint16_t(fast_buffer_record().record_words);
  status.expected_bytes = 2 * words * records + kRingFraming;
  FastBufferDownload& d = state().download;
  d.header_seen = true;
  d.header_week = be16(first_block, 6);
  d.header_seconds = be32(first_block, 8);
}

int download_fast_buffer(int port, UiWindow* page) {
  FastBufferDownload& d = state().download;
  d = FastBufferDownload{};
  TransferStatus& st = d.status;
  st.result = kResultAbortAll;
  const std::string name = safe_fast_buffer_name(text_of(fast_buffer_values().file_name));
  st.target_name = name;
  const AttrSet& a = colours(page);

  if (!name.empty()) {
    const std::string path = path_join(current_directory(), name);
    if (prepare_target_file(path, true, page)) {
      File file = open_download_file(path);
      st.result = kResultRetry;
      st.target_path = path;
      st.expected_bytes = 0;  // known from the first block
      download_attempt() = 0;
      const auto& descriptor = memory_descriptor();
      if (!file.write(std::span<const uint8_t>(descriptor.data(), descriptor.size()))) {
        // Nothing has been asked of the receiver yet.
        if (!file.error().empty()) console_message(file.error());
        file.close();
        st.result = kResultTooMany;
        msg_box(12, 10, strprintf(" ERROR: Cannot write file %s ", path.c_str()), a.error, a.error_delay);
        report_transfer_attempt(st);
      } else if (!request_fast_buffer(port)) {
        file.close();
        msg_box(10, 12, "No Response from Rcvr, may try again", a.error, a.error_delay);
        return 0;
      } else {
        d.ran = true;
        receive_blocks(port, &file, true, {}, page, st, fast_buffer_expected_size);
        // The data must be on the disk before the download counts as
        // complete.
        const bool had_error = !file.error().empty();
        const bool synced = file.sync();
        const bool closed = file.close();
        if (!had_error && !(synced && closed) && st.result != kResultAbortAll) {
          st.result = kResultTooMany;
          if (!file.error().empty()) console_message(file.error());
          msg_box(12, 10, strprintf(" ERROR: Cannot write file %s ", path.c_str()), a.error, a.error_delay);
        }
        report_transfer_attempt(st);
      }
    }
  }
  write_fast_buffer_summary(st);
  return d.ran ? 1 : 0;
}

std::string_view fast_buffer_status_word(int result) {
  // The file summary's words for 0..6; the fast buffer has no time-out
  // outcome of its own.
  return result == 7 ? "UNKNOWN" : result_status_word(result);
}

void write_fast_buffer_summary(const TransferStatus& status) {
  const FastBufferDownload& d = state().download;
  const FastBufferValues& v = fast_buffer_values();
  RingTime end;
  if (v.partial == 'Y') {
    end.day = v.partial_end[0];
    end.hour = v.partial_end[1];
    end.minute = v.partial_end[2];
    end.second = v.partial_end[3];
  } else if (d.header_seen) {
    end = ring_time(d.header_week, double(d.header_seconds));
  } else {
    end = fast_buffer_span().end;
  }
  std::string text = "\n ----------------------------------------";
  text += "\n  RECEIVER FAST BUFFER-DOWNLOAD SUMMARY: " + calendar_text(local_now()) + "\n";
  text += "\n      FILE      SIZE    DATA  NUMBER     END";
  text += "\n      NAME     (Bytes)  TYPE  RECORDS  DAY/TIME(GMT)  STATUS\n";
  text += strprintf(" %s   %-8lld   3     %-ld    %03d/%02d:%02d:%02d  ", status.target_name.c_str(),
                    static_cast<long long>(status.byte_count), long(status.block_number), int(end.day),
                    int(end.hour), int(end.minute), int(end.second));
  text += std::string(fast_buffer_status_word(status.result)) + "\n";

  File f;
  if (!f.open(summary_file_name(), File::Mode::kAppend)) {
    Screen& scr = screen();
    scr.window(1, 1, Screen::kCols, Screen::kRows);
    scr.clrscr();
    console_message(f.error());
    fatal_exit("\n\n\n ERROR: Cannot open summary file.\n\n       Program Terminating.\n\n");
  }
  // One write: the block never interleaves with other appends.
  if (!f.write(text) || !f.close()) console_message(" ERROR: Cannot write summary file: " + f.error() + " ");
}

void fast_buffer_window_hours(int mode, double& start_hours, double& end_hours) {
  const FastBufferSpan& s = fast_buffer_span();
  if (mode == 1) {
    const RunOptions& o = run_options();
    const int32_t first = o.fast_buffer_start[0], last = o.fast_buffer_end[0];
    start_hours = gps_hours(partial_time_year(first), first);
    end_hours = gps_hours(partial_time_year(last), last + 1);
    return;
  }
  const FastBufferDownload& d = state().download;
  const RingTime first = s.empty ? s.end : s.start;
  const RingTime last = d.header_seen ? ring_time(d.header_week, double(d.header_seconds)) : s.end;
  start_hours = gps_hours(first.year, first.day);
  end_hours = gps_hours(last.year, last.day + 1);
}

void fast_buffer_set_time_source(std::function<LocalTime()> source) { state().time_source = std::move(source); }

void reset_fast_buffer_state() {
  State& s = state();
  s.values = FastBufferValues{};
  s.span = FastBufferSpan{};
  s.download = FastBufferDownload{};
}

}  // namespace rx
