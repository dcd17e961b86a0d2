// The unattended run's record as data: with RXLINK_EVENTS=FILE set, each
// step of the run appends one JSON object on a line of its own to FILE,
// for monitoring (jq, a log shipper) beside the summary file people read.
//
// Every line has "time" (UTC, ISO 8601 with milliseconds), "event", "run"
// (one id for all lines of a run) and "site" (the phone list entry's name,
// "DIRECT CONNECT" for entry 0, null for an entry not in the list):
//
//   run_start    program, version, release, host, pid, cwd, home, entry,
//                port (0/1), com ("COM1"/"COM2"), device, options
//   connect      rate, rate_set_by ("port"; "server" over raw TCP, where
//                the rate is the device server's port setting), link
//                ("direct"/"modem"), receiver_type, model, identification
//   file         one download attempt: index (in the receiver's table),
//                name, path, attempt (from 1), outcome (the summary's
//                status word), result, resumed_from (the data bytes kept
//                from an earlier attempt, 0 from the start), bytes (of the
//                file, the kept ones included), expected_bytes, seconds,
//                bytes_per_second (of this attempt's transfer), errors
//   deletion     one file the run tried to delete: index, name, deleted
//   fast_buffer  mode, file, outcome, result, bytes, expected_bytes,
//                seconds, bytes_per_second, complete
//   run_end      result (the AutoResult; null after a fatal error),
//                message, exit_status, selected, failed,
//                fast_buffer_missed, seconds
//
// Lines are appended whole, each under the file's advisory lock (the lock
// the summary file takes too), so the runs of several sites may share one
// file. A run that is killed leaves its run_start without a run_end. The
// log is extra: a file that cannot be opened or written is said once on
// standard error and the run goes on exactly as without it.
//
// AutoRun owns one and calls it once per event; nothing is written while
// the variable is unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modem/phone_list.h"
#include "platform/files.h"
#include "serial/link.h"

namespace rx {

struct AutoReport;
struct FastBufferAutoOutcome;
struct FastBufferDownload;
struct FastBufferRequest;
struct FileList;
struct Receiver;
struct RunOptions;
struct TransferStatus;

// The variable that names the file.
inline constexpr const char* kEventsVariable = "RXLINK_EVENTS";

class RunEvents {
 public:
  // path: the file to append to ("" writes nothing).
  explicit RunEvents(std::string path);
  ~RunEvents();
  RunEvents(const RunEvents&) = delete;
  RunEvents& operator=(const RunEvents&) = delete;

  bool enabled() const { return !path_.empty(); }

  // Opens the file and writes run_start. Until run_end, a fatal end of
  // the program writes a run_end of its own (exit status 1).
  void run_start(const RunOptions& options, PhoneList& phones, Link& link);
  // The receiver answered and is identified as rcv.
  void connected(const Receiver& rcv, Link& link);
  // A download attempt of the listed file at list_position of list ended.
  void file_attempt(const FileList& list, int list_position, const std::string& path, const TransferStatus& status);
  // The deletion phase is over: one line per file it tried to delete.
  void deletions(const FileList& list);
  // The fast buffer step of -cp / -cf is over; download: what it found out.
  void fast_buffer(const FastBufferDownload& download, const FastBufferRequest& request,
                   const FastBufferAutoOutcome& outcome);
  // Writes run_end and closes the file.
  void run_end(const AutoReport& report, int exit_status);

 private:
  struct Line;
  // A line with the members every line starts with.
  Line begin(const char* event) const;
  void fatal(std::string_view message);
  void put(const Line& line);
  void close();

  std::string path_;
  File file_;
  bool write_failed_ = false;
  int fatal_hook_ = 0;
  std::string run_id_;
  std::optional<std::string> site_;
  int64_t started_ms_ = 0;
  int last_position_ = -1;
  int attempt_ = 0;
};

}  // namespace rx
