// The summary file: the plain-text log of every download and deletion run.
//
// <program name>.SUM in the current directory (SummaryFile::path), appended
// to run after run.
// One run writes, in order: a header with the kind of run and the local
// date and time, the site line (and, except for a selective deletion, the
// column headings), one line per download attempt, the list of files
// deleted from the receiver, the unattended run's message if it ended with
// one, and a closing rule. The menu download and deletion (transfer/) and
// the unattended run call these in that order; the file stays open from
// summary_open to summary_close.
//
// What a summary block being written keeps is TransferState::summary.
// The download line counter runs on across runs within one program start.
// A summary file that cannot be opened ends the program (status 1); a write
// that fails later (a full disk, an error at close) is reported once per
// run, naming the file, and remembered (summary_write_failed), so that the
// unattended run can stop and end with status 1. A fatal end while a block
// is open writes its reason and the closing rule into the block first.
//
// CompleteDownloads reads the download lines back: which files earlier
// runs brought home whole, for the deletion of files whose copies were
// moved away since. It reads the format as it is written, nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/notices.h"
#include "base/program.h"
#include "platform/files.h"
#include "serial/link.h"
#include "transfer/transfer_status.h"

namespace rx {

struct PhoneEntry;
struct RunOptions;
struct TransferState;

// The summary file of a program start, while a block is written and
// between blocks.
struct SummaryFile {
  SummaryFile() = default;
  SummaryFile(const SummaryFile&) = delete;
  SummaryFile& operator=(const SummaryFile&) = delete;
  // Takes away the fatal-end hook of a block still open.
  ~SummaryFile();

  // <program name>.SUM in the current directory; start-up names it after
  // the program.
  std::string path = summary_file_name(kDefaultProgramName);
  File file;
  bool locked = false;  // this run holds the file's lock for its block
  std::string held;     // the block so far, while another run holds the lock
  bool write_failed = false;
  bool headings = true;        // the block has column headings (not for -ds)
  Notices* notices = nullptr;  // from summary_open to summary_close: says a failed write
  int fatal_hook = 0;  // the id of the hook that writes a fatal end into the open block
  // Download lines written since the program started.
  uint16_t line_counter = 0;
  // Tests: where the header's local time comes from (default: the clock).
  std::function<LocalTime()> time_source;
};

// Opens the file (appending) and writes the header, whose label the run
// options give (-c, -cs, -ds; else a menu download). menu_delete: the
// interactive deletion writes it ("MENU-DELETE SUMMARY"). notices: where a
// write that fails is said, once, until summary_close (it must live that
// long, as must xfer).
void summary_open(TransferState& xfer, const RunOptions& options, Notices& notices, bool menu_delete);
// "   SITE: <entry name>" or "   SITE: DIRECT CONNECT" (entry null; over
// raw TCP followed by "   LINE: tcp:HOST:PORT, 9600 baud: the device
// server's port rate"), then the column headings unless the run is a
// selective deletion (-ds).
void summary_site(TransferState& xfer, Link& link, const PhoneEntry* entry);
// One download attempt of the listed file at list_position: the byte count
// is the file's (a resumed attempt's includes what it kept), the time the
// attempt's own. (With -s, the download loop removes what a failed file
// left once its last attempt is over.)
void summary_file_line(TransferState& xfer, const TransferStatus& status, int list_position);
// The files of the list tagged as deleted, then those whose deletion the
// receiver confirmed but which it still lists (FileList::kept_by_receiver)
// as not deleted, a note when the table could not be read again to check
// them, and the files whose deletion a stop request left unknown.
void summary_deleted(TransferState& xfer);
// "\n\n   <text>\n\n" (the unattended run's closing message).
void summary_message(TransferState& xfer, std::string_view text);
// The closing rule; closes the file.
void summary_close(TransferState& xfer);
bool summary_is_open(const TransferState& xfer);
// A write to the summary failed since the last summary_open.
bool summary_write_failed(const TransferState& xfer);

// The downloads a summary file records as COMPLETE, by local name, bytes
// and the start and end day/time of the download line ("066/09:00:00").
class CompleteDownloads {
 public:
  // Takes one line of a summary file; only COMPLETE download lines count.
  void add_line(std::string_view line);
  bool has(std::string_view name, int64_t bytes, std::string_view start, std::string_view end) const;
  size_t size() const { return keys_.size(); }

 private:
  std::set<std::string, std::less<>> keys_;
};
// Reads a summary file (a missing or unreadable one, or one that is not a
// regular file, records nothing).
CompleteDownloads read_complete_downloads(const std::string& path);

// The 24-character calendar text of a local time ("Thu Mar  7 15:30:00 2024").
std::string calendar_text(const LocalTime& t);
// Tests: where the header's local time comes from (default: the clock).
void summary_set_time_source(TransferState& xfer, std::function<LocalTime()> source);

}  // namespace rx
