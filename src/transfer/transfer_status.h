// The record that carries one block transfer's progress and outcome, and
// the names the status window and the summary file give them.
//
// Every bulk read from the receiver (file table, files, almanac, fast
// buffer, the terminal's XMODEM download) fills one TransferStatus. The
// caller clears it (status = TransferStatus{}), sets the target name and
// the expected bytes, runs the transfer and then looks at `result`.
//
// A resumed file download keeps the data of an earlier attempt and asks
// only for the rest: its record still describes the whole file (expected
// bytes, byte count and block number include what was kept, so the window,
// the percentage and the summary show the file), while the block protocol's
// own checks follow the request, whose block numbers start at 1 again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rx {

// Outcome of a transfer (TransferStatus::result). The numbers are shared
// with the summary file and the unattended run.
enum TransferResult : int16_t {
  kResultNone = 0,        // in progress, no outcome yet
  kResultComplete = 1,    // EOT after the last block, all expected bytes delivered
  kResultSkipFile = 2,    // the operator answered S
  kResultCancelled = 3,   // the receiver cancelled (CAN)
  kResultTooMany = 4,     // an error limit was reached and no retry is wanted; local abort
  kResultAbortAll = 5,    // the operator answered A, or a key during a memory read
  kResultRetry = 6,       // an error limit was reached; the caller may try again
};

// Protocol name table, indexed by TransferStatus::protocol.
enum TransferProtocol : int16_t {
  kProtocolRaw = 0,
  kProtocolXmodem = 1,
  kProtocol1K = 2,
  kProtocol4K = 3,
  kProtocol8K = 4,
};
inline constexpr std::array<std::string_view, 5> kProtocolNames{"RAW BINARY", "XMODEM", "1K-BLOCK", "4K-BLOCK",
                                                                "8K-BLOCK"};
std::string_view protocol_name(int protocol);

// Which file of a series a transfer brings ("file 2 of 5" in headless
// progress lines); count 0 when it is not one of a series.
struct FileCount {
  int number = 0;
  int count = 0;
};

struct TransferStatus {
  int16_t protocol = kProtocolRaw;
  std::string target_path;      // full path of the local file (when the caller asked for one)
  std::string target_name;      // file name shown in the window and the summaries
  int64_t expected_bytes = 0;   // 0: unknown until the first block; -1: unknown
  int16_t block_size = 0;
  int32_t total_blocks = 0;     // computed by the status window
  int64_t start_time = 0;       // now_ms() when the transfer started
  int64_t byte_count = 0;       // data bytes received and delivered
  int32_t block_number = 0;     // blocks accepted; -1 before the receiver answered
  // A resumed download: the data bytes already on the disk when this
  // transfer began (whole blocks); the request asked for the rest. The
  // byte count and the block number count them; 0 for a transfer from
  // the start.
  int64_t resumed_from = 0;
  // A resumed download asks again for the last kept block: the request's
  // first block must repeat these bytes (what the file holds there). One
  // that differs ends the transfer at once (result 6) with
  // kept_data_differs set, and the file is started again from byte 0.
  std::vector<uint8_t> must_repeat;
  bool kept_data_differs = false;
  // How far from the start of the file the data was taken on one copy
  // each, before the line had shown a bad frame (BlockReceiver): the
  // file's bytes up to here were not confirmed by a second copy. A resumed
  // download's caller sets what of the kept bytes counts so.
  int64_t single_copy_bytes = 0;
  int16_t consecutive_errors = 0;  // bad frames since the last good one (start-up: NAKs unanswered)
  int16_t total_errors = 0;     // bad frames in the whole transfer
  std::string message;          // last protocol message, up to 20 characters
  std::string transfer_time;    // "hh:mm:ss", written by the status window
  int16_t result = kResultNone;
  FileCount file;               // set by callers that download a series of files
};

// The data bytes this transfer itself delivered: the byte count less what a
// resumed download kept (the pace of a transfer is of these).
inline int64_t transferred_bytes(const TransferStatus& status) {
  const int64_t kept = status.resumed_from > 0 ? status.resumed_from : 0;
  return status.byte_count > kept ? status.byte_count - kept : 0;
}

// The status word of a result in the summary file ("COMPLETE", ...).
std::string_view result_status_word(int result);
// The outcome text the status window shows for results 1..6, else "".
std::string_view result_outcome_text(int result);

}  // namespace rx
