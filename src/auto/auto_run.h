// The unattended run: what the command line's -c, -cs, -cp, -cf and -ds
// ask for, done with nobody watching.
//
// Start-up calls auto_run instead of the terminal. The run opens the
// summary file, connects (a direct line whose rate is found by polling, or
// a phone list entry dialled through the modem), identifies the receiver
// (screens 0, the type, screen 4, screen 8), reads its file table and
// names the files, downloads the files the options select (all, those
// closed within the -g hours, or those in the -cs window) with up to 30
// attempts each, deletes old files (-d) or the files of the -ds window,
// and logs every attempt and deletion in the summary. It writes a line per
// download attempt into the -h batch file, saves the configuration and
// hangs up. No question is ever asked; the operator may still watch the
// transfer windows and stop a transfer with a key.
//
// An AutoRun works on the transfer state start-up hands it (file table and
// list, summary file, fast buffer); it reads the parsed options and
// changes nothing in them: what it finds on its way (the days a fast
// buffer download covered, which set the window of a following selective
// deletion) and what it writes (the batch file, its report) are its own.
// Start-up hands it the way to save the settings, which the configuration
// file above it owns.
//
// The outcome is an AutoResult; a result other than 1 ends the summary
// block with its message. The exit status (auto_exit_status) tells a
// scheduler whether the data arrived. With RXLINK_EVENTS set, every step
// is also appended to an event log as a JSON line (auto/run_events.h).
//
// What the run may delete: with -d only files known to be on the PC whole
// (download_evidence: downloaded in this run, a complete copy in the
// download directory, or a COMPLETE download in the summary file); the
// others are named on standard error and stay. -ds deletes its window as
// asked. Nothing is deleted when the receiver's file count points outside
// the table it sent. A summary or batch file that cannot be written stops
// the run before anything more is done (status 1). A termination signal
// during the run is its operator's abort-all (status 128 + the signal):
// the summary block is finished, the call ended, the port released.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "auto/run_events.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/files.h"
#include "serial/link.h"
#include "transfer/block_receiver.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/terminal_windows.h"
#include "ui/ui_state.h"

namespace rx {

struct Receiver;
struct RunOptions;
struct TransferState;
struct UiWindow;

enum AutoResult : int {
  kAutoPollFailed = 0,     // direct line: no receiver answered the baud poll
  kAutoCompleted = 1,
  kAutoNotInList = 2,      // the entry number is not in the phone list
  kAutoNotConnected = 3,   // dialling failed, the rate could not be matched, or the port is not open
  kAutoScreen0 = 4,        // screen 0 could not be read
  kAutoScreen4 = 5,        // receiver type, screen buffers or screen 4
  kAutoScreen80 = 6,       // (not produced by the run)
  kAutoScreen8 = 7,        // screen 8 could not be read
  kAutoNoFileTable = 8,    // the file table could not be read
  kAutoNoFiles = 9,        // the receiver holds no file
  kAutoQuit = 10,          // the operator chose abort-all
  kAutoTooManyErrors = 11, // a download ended with too many errors
  kAutoConnected = 12,     // auto_connect only: the line is up
  kAutoWriteFailed = 13,   // the summary or the batch file could not be written: the run stopped
};

// The message shown and logged for a result ("" for 1 and 12).
std::string auto_result_message(int result);

// What one run did.
struct AutoReport {
  int result = kAutoCompleted;
  int selected = 0;  // files selected for download
  int failed = 0;    // of those, files that did not arrive whole
  bool fast_buffer_missed = false;  // -cp / -cf asked for, not downloaded
  int kept = 0;      // files -d would have deleted, kept for want of evidence
  bool write_failed = false;  // the summary or the batch file could not be written
  int stop_signal = 0;        // the termination signal that stopped the run, or 0
};

// 1: the summary or batch file could not be written; 128 + the signal: a
// termination signal stopped the run; 0: completed with every selected
// file downloaded; 3: completed, but something selected did not arrive;
// 10 + result for any other result.
int auto_exit_status(const AutoReport& report);

// The window of -cs and -ds in GPS hours.
struct RunWindow {
  double start = 0;
  double end = 0;
};

class AutoRun {
 public:
  // ui: the windows and colours the run draws in (the terminal's two
  // windows, built by start-up).
  AutoRun(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, ModemSetup& modem,
          PhoneList& phones, Link& link, SaveSettings save_settings);

  // The whole run: the summary block from its header to its closing rule,
  // the batch file, the settings saved, the call ended.
  AutoReport run();

  // Connects, identifies the receiver and works through the files.
  AutoResult receiver_run();

  // Finds the entry, writes the site line, dials and, with -v, makes the
  // receiver's port rate match the entry's. kAutoNotInList,
  // kAutoNotConnected or kAutoConnected.
  int connect();

  const AutoReport& report() const { return report_; }
  const RunWindow& window() const { return window_; }

 private:
  AutoResult identify();
  void fast_buffer_step();
  AutoResult download_phase(double now);
  // Once the call has turned noisy: the files downloaded on it before,
  // whose blocks (or first blocks) were taken on one copy each, are read
  // again and corrected (recheck_single_copy_data); one that cannot be
  // checked is not deleted.
  void recheck_phase();
  void deletion_phase(double now);
  void open_batch_file();
  void write_batch_line(const std::string& path);
  void close_batch_file();
  void batch_write_error();
  // The result that stops the run early (a failed write, a stop request),
  // or kAutoCompleted to go on.
  AutoResult stopped() const;

  UiState& ui_;
  // The receiver the run works on, owned by start-up.
  Receiver& rcv_;
  TransferState& xfer_;
  const RunOptions& options_;
  ModemSetup& modem_;
  PhoneList& phones_;
  Link& link_;
  SaveSettings save_settings_;
  RunWindow window_;
  File batch_;
  bool batch_failed_ = false;
  AutoReport report_;
  RunEvents events_;
  // What the run says on the way, in the terminal's colours (lines on
  // standard error on the headless console).
  BoxNotices notices_{ui_.attrs(kAttrTerminal)};
  // A summary that cannot be written, in the program's own colours.
  BoxNotices summary_notices_{master_attrs()};
  // What the line of this call has shown, for every transfer of the call.
  LineNoise line_noise_;
  // Files completed in this call with data taken on one copy
  // (TransferStatus::single_copy_bytes), and those of them whose data
  // could not be checked again (list positions).
  struct SingleCopyFile {
    int list_position = 0;
    std::string path;
    int64_t bytes = 0;
  };
  std::vector<SingleCopyFile> single_copy_;
  std::vector<int> unproven_;
};

// The receiver's time from the screen 0 record in rcv, in GPS hours.
double receiver_now_hours(const Receiver& rcv);

// The times of the file at list position k of xfer.list in GPS hours.
struct FileHours {
  double open = 0;
  double close = 0;
};
FileHours listed_file_hours(TransferState& xfer, int k);

// Whether the download phase takes a file (the active file excluded by
// the caller): -g by closing age; otherwise -cs by the window on the
// opening (-f) or closing time; otherwise every file.
bool selected_for_download(const RunOptions& options, const RunWindow& window, double now_hours,
                           const FileHours& file);
// The tag a file gets for the deletion phase, from the tag the download
// phase left: -d by closing age, -ds by the window on the opening time. A
// file whose download failed in this run is never selected.
char deletion_tag(const RunOptions& options, const RunWindow& window, double now_hours, const FileHours& file,
                  char download_tag);

// One batch file line for a download attempt: "CVDRAV -ra <path>" (or
// "-raz" with -s) and a line end. A path with characters a command line
// would take apart is quoted.
std::string batch_line(std::string_view path, bool delete_output_on_error);

}  // namespace rx
