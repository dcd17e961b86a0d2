// The download of the receiver's fast ring buffer, and its summary block.
//
// The receiver acknowledges the ring request (protocol/fast_buffer_values.h)
// and sends the data through the block protocol; the first 12 bytes of the
// first block carry records, a spare word, record size, GPS week and
// seconds of the last record, from which the size is estimated (the
// receiver's framing is not known exactly): the estimate serves the
// percentage and the block count only, every block received is kept, and
// an EOT before it ends the download complete. The file, named by the
// screen and written in the current directory (through NAME.part, as every
// download), holds the 150-byte memory descriptor and then the data as
// received. Every
// download that ran (or was refused locally) adds a block to the summary
// file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "protocol/fast_buffer_values.h"
#include "serial/link.h"
#include "transfer/transfer_status.h"
#include "transfer/transfer_view.h"

namespace rx {

struct Receiver;
struct RunOptions;
struct TransferState;

// An unattended ring download as the command line asks for it (-cp, -cf).
struct FastBufferRequest {
  int16_t mode = 0;  // 0 none, 1 partial, 2 the whole buffer
  std::array<int16_t, 4> start{};  // day of year, hour, minute, second
  std::array<int16_t, 4> end{};
  float interval = 0;  // 0: the recording interval
};
FastBufferRequest fast_buffer_request_of(const RunOptions& options);

// What the last download found out (TransferState::fast_buffer).
struct FastBufferDownload {
  bool ran = false;          // a transfer ran
  bool header_seen = false;  // the first block's header arrived
  int32_t header_week = 0;
  uint32_t header_seconds = 0;
  TransferStatus status;
};

// The first-block hook of the ring download: the expected bytes from the
// header (records, spare, record size or 0 for the one in rcv's screen 10,
// week, seconds). Also keeps the header's time in download, for the
// summary line.
void fast_buffer_expected_size(const Receiver& rcv, FastBufferDownload& download, std::span<const uint8_t> first_block,
                               TransferStatus& status);

// Downloads the ring into the file the name field (rcv.fast_buffer) names,
// behind rcv's memory descriptor, in the current
// directory, with the transfer status window over page. 1 when a transfer
// ran; 0 when the target could not be prepared or the receiver did not
// acknowledge the request (after its message). The file is closed on every
// path. What it found out is xfer.fast_buffer.
int download_fast_buffer(const Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports);

// The unattended ring download (-cp, -cf), for the values the ring's group
// fetch left: the request's interval (0: the recording interval) and, for a
// partial download, its window go into the fast buffer values and are
// checked as the screen checks what the operator types: an interval out of
// 0.5..999.5 or not a multiple of the recording interval, or a window
// outside the ring's data, is said (" Invalid Interval Entry ",
// " Partial download time out of range", whose times are then cleared) and
// nothing is downloaded; otherwise download_fast_buffer. 1 when a transfer
// ran.
int download_fast_buffer_request(Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports,
                                 const FastBufferRequest& request);
inline constexpr const char* kFastBufferBadInterval = " Invalid Interval Entry ";
inline constexpr const char* kFastBufferBadWindow = " Partial download time out of range";

// Appends the fast buffer block for a download to the summary file
// (xfer.summary.path). A summary file that
// cannot be opened ends the program. The end time comes from the values or
// from xfer.fast_buffer.
void write_fast_buffer_summary(const Receiver& rcv, const TransferState& xfer, const TransferStatus& status);

// The status text of a result in the fast buffer summary line.
std::string_view fast_buffer_status_word(int result);

// The window a following selective deletion uses after an unattended ring
// download, in GPS hours: from 0:00 of the first day to 0:00 after the last
// day. The whole buffer: the buffer's first day and the last day the
// download reported (xfer.fast_buffer); partial: the requested start and
// end days.
void fast_buffer_window_hours(const Receiver& rcv, const TransferState& xfer, const FastBufferRequest& request,
                              double& start_hours, double& end_hours);

// Tests: where the local date comes from (default: the clock).
void fast_buffer_set_time_source(TransferState& xfer, std::function<LocalTime()> source);
// Puts the last download (xfer.fast_buffer) back to the start-up state
// (the values and the span are the Receiver's).
void reset_fast_buffer_state(TransferState& xfer);

}  // namespace rx
