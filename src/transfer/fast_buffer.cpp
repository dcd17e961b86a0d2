/*
 * Fetches the receiver's ring buffer into a local file, logs the outcome as a text block, and
 * works out the GPS-hour window that the fetch covered. An unattended request is first stored in
 * the receiver's fast buffer values and checked there, then takes the same download path as any
 * other. That path resets xfer.fast_buffer, and the first block's header fills in its week and
 * seconds. The summary and the window calculation read these afterwards, so both must run after
 * the download and before the next reset.
 */
#include "transfer/fast_buffer.h"

#include <algorithm>
#include <cmath>

#include "base/gps_time.h"
#include "base/program.h"
#include "base/run_options.h"
#include "base/strformat.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/field_checks.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "transfer/block_transfer.h"
#include "transfer/download.h"
#include "transfer/file_list.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_state.h"

namespace rx {

namespace {

// Bytes of the ring descriptor the receiver sends ahead of the records.
constexpr int64_t kRingFraming = 4238;
constexpr size_t kHeaderBytes = 12;

LocalTime local_now(const TransferState& xfer) {
  // An empty std::function tests false, so the clock is used until a source is set.
  return xfer.fast_buffer_time_source ? xfer.fast_buffer_time_source() : local_time_now();
}

}  // namespace

void fast_buffer_expected_size(const Receiver& rcv, FastBufferDownload& d, std::span<const uint8_t> first_block,
                               TransferStatus& status) {
  // A shorter first block leaves header_seen false and the estimate at 0; the summary then takes
  // its end time from elsewhere.
  if (first_block.size() < kHeaderBytes) return;
  const int64_t records = be16(first_block, 0);
  int64_t words = be16(first_block, 4);
  if (words == 0) words = uint16_t(fast_buffer_record(rcv).record_words);
  // Words are two bytes each: 100 records of 20 words give 2 * 20 * 100 + 4238 = 8238 bytes. The
  // 64-bit operands keep the product from overflowing.
  status.expected_bytes = 2 * words * records + kRingFraming;
  d.header_seen = true;
  d.header_week = be16(first_block, 6);
  d.header_seconds = be32(first_block, 8);
}

int download_fast_buffer(const Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports) {
  FastBufferDownload& d = xfer.fast_buffer;
  // Clearing first keeps an earlier download's header time out of this one's summary, even when
  // this one stops early.
  d = FastBufferDownload{};
  TransferStatus& st = d.status;
  // This result stands if the name is empty or the target is not prepared, and the summary at the
  // end then reports it.
  st.result = kResultAbortAll;
  const std::string name = safe_fast_buffer_name(text_of(rcv.fast_buffer.file_name));
  st.target_name = name;

  if (!name.empty()) {
    const std::string path = path_join(current_directory(), name);
    if (prepare_target_file(path, true, reports.notices)) {
      // Written to NAME.part and renamed once complete, as every download.
      File file = open_download_file(part_path(path));
      st.result = kResultRetry;
      st.target_path = path;
      st.expected_bytes = 0;  // estimated from the first block
      const auto& descriptor = rcv.memory_descriptor;
      // The descriptor has to be in the file before the first block arrives, since the blocks are
      // written after it.
      if (!file.write(std::span<const uint8_t>(descriptor.data(), descriptor.size()))) {
        // Nothing has been asked of the receiver yet.
        if (!file.error().empty()) console_message(file.error());
        file.close();
        st.result = kResultTooMany;
        reports.notices.show({12, 10}, strprintf(" ERROR: Cannot write file %s ", file.path().c_str()), Tone::kError,
                             Notices::kUsualDelay);
        report_transfer_attempt(st);
      } else if (!request_fast_buffer(rcv, link)) {
        // Returning here skips the summary, so an unacknowledged request adds no block to it.
        file.close();
        reports.notices.show({10, 12}, "No Response from Rcvr, may try again", Tone::kError, Notices::kUsualDelay);
        return 0;
      } else {
        d.ran = true;
        // The hook holds d by reference and writes the header time into xfer.fast_buffer while
        // blocks are arriving.
        receive_blocks(rcv, xfer.params, link, &file, reports, {}, st, 0,
                       [&rcv, &d](std::span<const uint8_t> first, TransferStatus& status) {
                         fast_buffer_expected_size(rcv, d, first, status);
                       });
        finish_download(rcv, xfer, file, st, path, reports.notices);
      }
    }
  }
  write_fast_buffer_summary(rcv, xfer, st);
  // 1 says only that a transfer was started; whether it completed is in
  // xfer.fast_buffer.status.result.
  return d.ran ? 1 : 0;
}

int download_fast_buffer_request(Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports,
                                 const FastBufferRequest& r) {
  FastBufferValues& v = rcv.fast_buffer;
  // The values are stored before any check because partial_window_valid reads them from rcv. A
  // refused interval therefore stays in rcv, together with the mode and the window.
  v.partial = r.mode == 1 ? 'Y' : 'N';
  v.partial_start = {r.start[0], r.start[1], r.start[2], 0};
  v.partial_end = {r.end[0], r.end[1], r.end[2], 0};
  const float recording = fast_buffer_record(rcv).interval;
  v.download_interval = r.interval != 0 ? r.interval : recording;
  const double dl = v.download_interval;
  // The recording interval is tested before fmod so that it is never a zero divisor, and the
  // negated comparison also rejects NaN. With a recording interval of 2, a request for 6 passes,
  // while 5 leaves remainder 1 and is refused.
  if (!in_range(dl, 0.5, 999.5) || !(recording > 0) || std::fmod(dl, double(recording)) != 0) {
    reports.notices.show({15, 28}, kFastBufferBadInterval, Tone::kError, Notices::kUsualDelay);
    return 0;
  }
  if (v.partial == 'Y' && !partial_window_valid(rcv)) {
    reports.notices.show({15, 20}, kFastBufferBadWindow, Tone::kError, Notices::kUsualDelay);
    v.partial_start = {};
    v.partial_end = {};
    return 0;
  }
  return download_fast_buffer(rcv, xfer, link, reports);
}

std::string_view fast_buffer_status_word(int result) {
  // The file summary's words for 0..6; the fast buffer has no time-out
  // outcome of its own.
  return result == 7 ? "UNKNOWN" : result_status_word(result);
}

void write_fast_buffer_summary(const Receiver& rcv, const TransferState& xfer, const TransferStatus& status) {
  const FastBufferDownload& d = xfer.fast_buffer;
  const FastBufferValues& v = rcv.fast_buffer;
  RingTime end;
  // A partial download reports its requested end even when a header arrived; otherwise the
  // header's time is preferred to the span read earlier.
  if (v.partial == 'Y') {
    end.day = v.partial_end[0];
    end.hour = v.partial_end[1];
    end.minute = v.partial_end[2];
    end.second = v.partial_end[3];
  } else if (d.header_seen) {
    end = ring_time(d.header_week, double(d.header_seconds));
  } else {
    end = rcv.fast_buffer_span.end;
  }
  std::string text = "\n ----------------------------------------";
  text += "\n  RECEIVER FAST BUFFER-DOWNLOAD SUMMARY: " + calendar_text(local_now(xfer)) + "\n";
  text += "\n      FILE      SIZE    DATA  NUMBER     END";
  text += "\n      NAME     (Bytes)  TYPE  RECORDS  DAY/TIME(GMT)  STATUS\n";
  // Day 66 at 9:05:00 prints as 066/09:05:00.
  text += strprintf(" %s   %-8lld   3     %-ld    %03d/%02d:%02d:%02d  ", status.target_name.c_str(),
                    static_cast<long long>(status.byte_count), long(status.block_number), int(end.day),
                    int(end.hour), int(end.minute), int(end.second));
  text += std::string(fast_buffer_status_word(status.result)) + "\n";

  File f;
  // Append mode keeps the blocks of earlier downloads. Failing to open ends the program, whereas a
  // failed write below is only reported.
  if (!f.open(xfer.summary.path, File::Mode::kAppend)) {
    Screen& scr = screen();
    scr.window(1, 1, Screen::kCols, Screen::kRows);
    scr.clrscr();
    console_message(f.error());
    fatal_exit("\n\n\n ERROR: Cannot open summary file.\n\n       Program Terminating.\n\n");
  }
  // One write: the block never interleaves with other appends.
  if (!f.write(text) || !f.close()) console_message(" ERROR: Cannot write summary file: " + f.error() + " ");
}

FastBufferRequest fast_buffer_request_of(const RunOptions& o) {
  FastBufferRequest r;
  r.mode = o.fast_buffer_mode;
  r.start = o.fast_buffer_start;
  r.end = o.fast_buffer_end;
  // An interval of 0 is passed on as it is and becomes the recording interval in
  // download_fast_buffer_request.
  r.interval = o.fast_buffer_interval;
  return r;
}

void fast_buffer_window_hours(const Receiver& rcv, const TransferState& xfer, const FastBufferRequest& request,
                              double& start_hours, double& end_hours) {
  const FastBufferSpan& s = rcv.fast_buffer_span;
  if (request.mode == 1) {
    // Only the days count here; the requested hours and minutes do not narrow the window.
    const int32_t first = request.start[0], last = request.end[0];
    start_hours = calendar_gps_hours(partial_time_year(rcv, first), first);
    // Each day gets its own year, so a window may span New Year. Adding 1 includes the whole last
    // day: an end on day 66 gives 0:00 of day 67.
    end_hours = calendar_gps_hours(partial_time_year(rcv, last), last + 1);
    return;
  }
  const FastBufferDownload& d = xfer.fast_buffer;
  // For an empty span the end stands in for the start.
  const RingTime first = s.empty ? s.end : s.start;
  const RingTime last = d.header_seen ? ring_time(d.header_week, double(d.header_seconds)) : s.end;
  start_hours = calendar_gps_hours(first.year, first.day);
  end_hours = calendar_gps_hours(last.year, last.day + 1);
}

void fast_buffer_set_time_source(TransferState& xfer, std::function<LocalTime()> source) {
  // Passing an empty function brings the clock back.
  xfer.fast_buffer_time_source = std::move(source);
}

void reset_fast_buffer_state(TransferState& xfer) {
  // This also clears header_seen, so a later window calculation for the whole buffer ends at the
  // span's end.
  xfer.fast_buffer = FastBufferDownload{};
}

}  // namespace rx
