#include "auto/auto_run.h"

#include <algorithm>
#include <array>

#include "base/gps_time.h"
#include "base/program.h"
#include "base/run_options.h"
#include "base/timer.h"
#include "modem/baud_match.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/files.h"
#include "protocol/baud_poll.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "screens/dialling_window.h"
#include "screens/fast_buffer_screen.h"
#include "screens/transfer_window.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "transfer/block_transfer.h"
#include "transfer/deletion.h"
#include "transfer/download.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_state.h"
#include "transfer/transfer_status.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/cursor.h"
#include "ui/terminal_windows.h"
#include "ui/window.h"

namespace rx {

namespace {

constexpr int kScreenTries = 4;
constexpr int kFileTableTries = 3;

// The warning for a screen that kept failing, the screen's number in its
// characters 55 and 56.
std::string screen_warning(char tens, char units) {
  std::string w = " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    ";
  w[55] = tens;
  w[56] = units;
  return w;
}

void refresh_command_window(UiState& ui) {
  if (UiWindow* w = ui.terminal.command.get()) window_refresh(*w);
}

// Tries a query up to `tries` times; a stop request ends the tries.
template <class Query>
bool with_retries(int tries, Query query) {
  for (int i = 0; i < tries && stop_signal() == 0; ++i)
    if (query()) return true;
  return false;
}

bool query_record(Receiver& rcv, Link& link, int screen, std::span<uint8_t> home) {
  return query_screen(rcv, link, screen, home) == 1;
}

// Screen 4 in the layout of the identified type, decoded (a TYPE-08 sets
// the block size of the transfers there).
bool query_screen4(Receiver& rcv, Link& link) {
  const int length = screen_length(4, rcv.type);
  std::span<uint8_t> home = rcv.screens.position_setup;
  if (length <= 0 || size_t(length) > home.size()) return false;
  if (!query_record(rcv, link, 4, home.first(size_t(length)))) return false;
  decode_position_setup(rcv);
  return true;
}

// Characters a POSIX shell takes as they are.
bool shell_safe(std::string_view path) {
  if (path.empty()) return false;
  for (char c : path) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string auto_result_message(int result) {
  switch (result) {
    case kAutoPollFailed: return " ERROR: Attemp to poll baud rate is failed. ";
    case kAutoNotInList: return " ERROR: Requested phone number not in the list. ";
    case kAutoNotConnected: return " ERROR: Did not connect. ";
    case kAutoScreen0: return screen_warning(' ', '0');
    case kAutoScreen4: return screen_warning(' ', '4');
    case kAutoScreen80: return screen_warning('8', '0');
    case kAutoScreen8: return screen_warning(' ', '8');
    case kAutoNoFileTable: return " ERROR: Cannot obtain receiver FAT. ";
    case kAutoNoFiles: return " NO Files to be downloaded. ";
    case kAutoQuit: return " Quit download operation. ";
    case kAutoTooManyErrors: return "Too many errors, operation aborted";
    case kAutoWriteFailed: return " ERROR: Run stopped: its records could not be written. ";
    default: return "";
  }
}

double receiver_now_hours(const Receiver& rcv) {
  const auto& rec = rcv.screens.tracking;
  const int32_t week = load<uint16_t>(rec, 2);
  const int32_t ms = load<int32_t>(rec, 4);
  return gps_hours(week, double(ms) / 1000.0);
}

FileHours listed_file_hours(TransferState& xfer, int k) {
  const RcvFileEntry e = xfer.table.entry(xfer.list.index[size_t(k)]);
  return {gps_hours(e.open_week(), e.open_seconds()), gps_hours(e.close_week(), e.close_seconds())};
}

bool selected_for_download(const RunOptions& o, const RunWindow& w, double now, const FileHours& f) {
  if (o.age_limit_flag) return now - f.close <= double(o.age_limit);
  if (o.auto_selective_download) {
    const double t = o.name_by_open_time ? f.open : f.close;
    return w.start <= t && t <= w.end;
  }
  return true;
}

char deletion_tag(const RunOptions& o, const RunWindow& w, double now, const FileHours& f, char download_tag) {
  // A file that was to come home and did not stays on the receiver, so
  // the next run can try again.
  if (download_tag == kTagFailed) return kTagNone;
  if (o.delete_old_files) return now - f.close >= double(o.deletion_age) ? kTagSelected : kTagNone;
  return w.start <= f.open && f.open <= w.end ? kTagSelected : kTagNone;
}

std::string batch_line(std::string_view path, bool delete_output_on_error) {
  std::string line = delete_output_on_error ? "CVDRAV -raz " : "CVDRAV -ra ";
  if (shell_safe(path)) {
    line += path;
  } else {
    // Single quotes keep every byte as it is; a quote itself is closed,
    // escaped and reopened.
    line += '\'';
    for (char c : path) {
      if (c == '\'') line += "'\\''";
      else line += c;
    }
    line += '\'';
  }
  return line + "\n";
}

AutoRun::AutoRun(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, ModemSetup& modem,
                 PhoneList& phones, Link& link, SaveSettings save_settings)
    : ui_(ui), rcv_(rcv), xfer_(xfer), options_(options), modem_(modem), phones_(phones), link_(link),
      save_settings_(std::move(save_settings)), window_{options.window_start, options.window_end},
      events_(env(kEventsVariable)) {}

// The batch file of the last run is replaced by a new one, created
// exclusively: a link planted at its name is removed, never written
// through.
void AutoRun::open_batch_file() {
  if (options_.batch_path.empty()) return;
  for (int i = 0; i < 3 && !batch_.is_open(); ++i) {
    remove_file(options_.batch_path);
    batch_.open(options_.batch_path, File::Mode::kCreateExclusive);
  }
  if (!batch_.is_open())
    fatal_exit("\n\n ERROR: Cannot create batch file " + options_.batch_path + ": " + batch_.error() +
               " \n\n       Program Terminating.\n\n");
}

void AutoRun::batch_write_error() {
  if (batch_failed_) return;
  batch_failed_ = true;
  const std::string text = " ERROR: Cannot write batch file " + options_.batch_path + ": " + batch_.error() + " ";
  summary_message(xfer_, text);
  // The whole text on standard error; on the screen what fits a box.
  if (console_headless()) console_message(text);
  else msg_box(12, 5, text.substr(0, 70), ui_.attrs(kAttrTerminal).error, ui_.attrs(kAttrTerminal).error_delay);
}

void AutoRun::write_batch_line(const std::string& path) {
  if (!batch_.is_open() || batch_failed_) return;
  if (!batch_.write(batch_line(path, options_.delete_output_on_error))) batch_write_error();
}

void AutoRun::close_batch_file() {
  if (!batch_.is_open()) return;
  const bool synced = batch_failed_ || batch_.sync();
  if ((!batch_.close() || !synced) && !batch_failed_) batch_write_error();
}

AutoResult AutoRun::stopped() const {
  if (batch_failed_ || summary_write_failed(xfer_)) return kAutoWriteFailed;
  if (stop_signal() != 0) return kAutoQuit;
  return kAutoCompleted;
}

// The fast buffer download of -cp and -cf: the fast buffer screen
// downloads the ring as the options ask and tells the days it covered,
// which become the -cs/-ds window. A ring that did not arrive whole
// counts, for the exit status, as data that did not arrive.
void AutoRun::fast_buffer_step() {
  const FastBufferRequest request = fast_buffer_request_of(options_);
  if (request.mode == 0) return;
  const FastBufferAutoOutcome out = fast_buffer_auto_step(ui_, rcv_, xfer_, link_, request);
  events_.fast_buffer(xfer_.fast_buffer, request, out);
  if (out.window_set) window_ = {out.window_start, out.window_end};
  if (!out.complete) report_.fast_buffer_missed = true;
}

// The download phase over the listed files. kAutoCompleted, or the result
// that ended it.
AutoResult AutoRun::download_phase(double now) {
  FileList& list = xfer_.list;
  auto selected = [&](int k) {
    return k != list.active && selected_for_download(options_, window_, now, listed_file_hours(xfer_, k));
  };
  // How many files come, for the "file k of n" of the progress lines.
  int count = 0;
  for (int k = 0; k < list.count; ++k) count += selected(k) ? 1 : 0;
  for (int k = 0; k < list.count; ++k) {
    list.tag[size_t(k)] = kTagNone;
    if (!selected(k)) continue;
    list.tag[size_t(k)] = kTagSelected;
    ++report_.selected;
    if (text_of(list.name[size_t(k)]).empty()) {
      // No name could be found for it (settle_local_names said so).
      list.tag[size_t(k)] = kTagFailed;
      ++report_.failed;
      continue;
    }
    const FileCount file{report_.selected, count};
    // The name may take another session letter at the download (a run
    // beside this one holds it): status.target_path is where it went.
    BoxNotices notices(window_colours(ui_, ui_.terminal.command.get(), kAttrFiles));
    TransferWindow view(ui_, ui_.terminal.command.get());
    const int result = download_listed_file(rcv_, xfer_, link_, {notices, &view}, k, options_.download_dir,
                                            options_.delete_output_on_error, [&](const TransferStatus& status) {
      summary_file_line(xfer_, status, k);
      events_.file_attempt(list, k, status.target_path, status);
      if (status.result == kResultComplete && status.single_copy_bytes > 0)
        single_copy_.push_back({k, status.target_path, status.single_copy_bytes});
      const int r = status.result;
      if (r != kResultAbortAll && r != kResultTooMany && r != kResultSkipFile) write_batch_line(status.target_path);
    }, file, &line_noise_);
    if (result != kResultNone && result != kResultComplete) {
      list.tag[size_t(k)] = kTagFailed;
      ++report_.failed;
    }
    if (const AutoResult stop = stopped(); stop != kAutoCompleted) return stop;
    if (result == kResultAbortAll) return kAutoQuit;
    if (result == kResultTooMany) return kAutoTooManyErrors;
  }
  return kAutoCompleted;
}

void AutoRun::recheck_phase() {
  if (!line_noise_.noisy) return;
  const FileList& list = xfer_.list;
  for (const SingleCopyFile& f : single_copy_) {
    const int k = f.list_position;
    const std::string name = path_base(f.path);
    SingleCopyCheck check = SingleCopyCheck::kUnproven;
    if (stopped() == kAutoCompleted)
      check = recheck_single_copy_data(rcv_, xfer_, link_, notices_, list.index[size_t(k)], f.path, f.bytes,
                                       &line_noise_);
    if (check == SingleCopyCheck::kConfirmed) continue;
    if (check == SingleCopyCheck::kUnproven) unproven_.push_back(k);
    std::string text = " ";
    text += name;
    text += check == SingleCopyCheck::kCorrected
                ? ": data taken on one copy before the line turned noisy was wrong, corrected from a second reading. "
                : ": data taken on one copy before the line turned noisy could not be read again, not deleted. ";
    summary_message(xfer_, text);
    console_message(text);
  }
}

void AutoRun::deletion_phase(double now) {
  FileList& list = xfer_.list;
  for (int k = 0; k < list.count; ++k)
    list.tag[size_t(k)] = deletion_tag(options_, window_, now, listed_file_hours(xfer_, k), list.tag[size_t(k)]);
  // A file whose data is not proven stays, -d or -ds.
  for (const int k : unproven_) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    list.tag[size_t(k)] = kTagNone;
    ++report_.kept;
  }
  // The file being recorded is never deleted.
  if (list.active < list.count) list.tag[list.active] = kTagNone;
  // -d deletes only what is safely on the PC; -ds deletes what it was told.
  if (options_.delete_old_files) report_.kept += keep_unproven_files(xfer_, options_.download_dir);
  if (!list.active_known) summary_message(xfer_, unknown_active_file_message());
  BoxNotices notices(window_colours(ui_, ui_.terminal.command.get(), kAttrFiles));
  delete_tagged_files(rcv_, xfer_, link_, notices, false, &line_noise_);
  events_.deletions(list);
  summary_deleted(xfer_);
}

int AutoRun::connect() {
  PhoneEntry* entry = phone_entry_find(phones_, options_.entry_number);
  if (!entry) return kAutoNotInList;
  if (entry->baud > 115200 || entry->baud < 1200) entry->baud = 115200;
  summary_site(xfer_, link_, entry);
  BoxNotices list_notices(ui_.attrs(kAttrPhoneList));
  DiallingWindow view(ui_, ui_.terminal.command.get());
  const DialResult r = dial_matching_baud(modem_, list_notices, link_, *entry, view, options_.match_receiver_baud);
  return r == DialResult::kConnected ? kAutoConnected : kAutoNotConnected;
}

// Screens 0, the type, 4 and 8, each tried kScreenTries times.
AutoResult AutoRun::identify() {
  Link& link = link_;
  ScreenRecords& rec = rcv_.screens;
  if (!with_retries(kScreenTries, [&] { return query_record(rcv_, link, 0, rec.tracking); })) return kAutoScreen0;

  if (!with_retries(kScreenTries, [&] {
        const int t = query_receiver_type(notices_, link);
        if (t > 0) rcv_.type = int16_t(t);
        return t > 0;
      }))
    return kAutoScreen4;
  if (!alloc_screen_buffers(rcv_)) return kAutoScreen4;
  if (!with_retries(kScreenTries, [&] { return query_screen4(rcv_, link); })) return kAutoScreen4;

  if (!with_retries(kScreenTries, [&] {
        if (!query_record(rcv_, link, 8, rec.receiver_info)) return false;
        decode_receiver_info(rcv_);
        return true;
      }))
    return kAutoScreen8;
  return kAutoCompleted;
}

AutoResult AutoRun::receiver_run() {
  Link& link = link_;
  // A new call: its line has shown nothing yet.
  line_noise_.reset();
  single_copy_.clear();
  unproven_.clear();
  update_carrier_text(link, com_msr(link));
  refresh_command_window(ui_);
  // A summary that cannot take the block's header records nothing of what
  // the run would do.
  if (const AutoResult stop = stopped(); stop != kAutoCompleted) return stop;

  // A port that could not be opened (missing, or held by another program)
  // cannot reach any receiver: say which and why, at once.
  if (!port_open(link)) {
    summary_message(xfer_,
                    com_error(link).empty() ? " ERROR: The serial port is not open. " : " " + com_error(link) + " ");
    return kAutoNotConnected;
  }
  // The run's work starts here, so a run refused at a busy port leaves the
  // batch file of another run alone.
  open_batch_file();

  if (options_.entry_number == "0") {
    if (!poll_receiver_baud(notices_, link.line_status.baud, link)) {
      // Over raw TCP there was no poll, only the one rate the server runs.
      if (!com_sets_line_rate(link)) summary_message(xfer_, " " + server_rate_hint(link) + " ");
      return kAutoPollFailed;
    }
    summary_site(xfer_, link, nullptr);
  } else {
    const int r = connect();
    if (r == kAutoNotInList || r == kAutoNotConnected) return AutoResult(r);
  }
  refresh_command_window(ui_);

  const AutoResult identified = identify();
  if (identified != kAutoCompleted) return identified;
  events_.connected(rcv_, link);

  // The fast buffer step draws over the whole screen; it is put back after.
  UiWindow* cmd = ui_.terminal.command.get();
  if (cmd) window_save_cursor(*cmd);
  SavedArea whole = save_screen_area(1, 1, 80, 25, "Auto Run -- Saving Main Menu");
  fast_buffer_step();
  restore_screen_area(whole);
  if (cmd) {
    window_activate(nullptr, cmd);
    window_refresh(*cmd);
  }
  if (const AutoResult stop = stopped(); stop != kAutoCompleted) return stop;

  int table = 0;
  for (int i = 0; i < kFileTableTries && stop_signal() == 0; ++i) {
    BoxNotices files_notices(ui_.attrs(kAttrFiles));
    table = read_file_table(rcv_, xfer_.table, files_notices, link, kDrainLimitMs, &line_noise_);
    if (table == kResultComplete || table == kResultAbortAll) break;
  }
  // Stopped by a key: the operator ended the run.
  if (table == kResultAbortAll) return kAutoQuit;
  if (table != kResultComplete) return kAutoNoFileTable;

  if (build_file_list(xfer_, options_.name_by_open_time) == 0) return kAutoNoFiles;
  // Each file's name against the download directory: an earlier download
  // of another receiver file keeps its name.
  settle_local_names(xfer_, options_.download_dir);
  const double now = receiver_now_hours(rcv_);

  if (options_.auto_download || options_.auto_selective_download) {
    const AutoResult r = download_phase(now);
    if (r != kAutoCompleted) return r;
    if (const AutoResult stop = stopped(); stop != kAutoCompleted) return stop;
    recheck_phase();
  }
  // Nothing is deleted that the summary could not record.
  if (const AutoResult stop = stopped(); stop != kAutoCompleted) return stop;
  if (options_.delete_old_files || options_.auto_selective_deletion) deletion_phase(now);
  if (const AutoResult stop = stopped(); stop != kAutoCompleted) return stop;
  return kAutoCompleted;
}

AutoReport AutoRun::run() {
  // From here on the first termination signal is the operator's abort-all.
  StopOnTermination stop_scope;
  report_ = AutoReport{};
  events_.run_start(options_, phones_, link_);
  summary_open(xfer_, options_, summary_notices_, false);
  cursor_save_hide(ui_);
  report_.result = receiver_run();
  // A stop request that came on the way ends the run as one, whatever the
  // step it interrupted made of it.
  if (stop_signal() != 0) {
    report_.stop_signal = stop_signal();
    summary_message(xfer_, " Stopped by " + signal_name(report_.stop_signal) + ". ");
    if (report_.result != kAutoWriteFailed && report_.result != kAutoCompleted) report_.result = kAutoQuit;
  }
  if (report_.result != kAutoCompleted) {
    const std::string message = auto_result_message(report_.result);
    summary_message(xfer_, message);
    // Column 22, or further left for a text that would run off the screen.
    const int col = std::min(22, 78 - int(message.size()));
    msg_box(10, std::max(col, 1), message, ui_.attrs(kAttrTerminal).error, 3500);
  }
  cursor_restore(ui_);
  close_batch_file();
  summary_close(xfer_);
  report_.write_failed = batch_failed_ || summary_write_failed(xfer_);
  // Every unattended run saves the settings, a rate the baud poll found
  // included.
  if (save_settings_) save_settings_(ui_.terminal.command.get());
  if (link_.modem_link) modem_disconnect(modem_, notices_, link_);
  events_.run_end(report_, auto_exit_status(report_));
  return report_;
}

int auto_exit_status(const AutoReport& report) {
  if (report.write_failed || report.result == kAutoWriteFailed) return 1;
  if (report.stop_signal != 0) return 128 + report.stop_signal;
  if (report.result != kAutoCompleted) return 10 + report.result;
  return report.failed > 0 || report.fast_buffer_missed ? 3 : 0;
}

}  // namespace rx
