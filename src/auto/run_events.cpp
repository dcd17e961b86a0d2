#include "auto/run_events.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "auto/auto_run.h"
#include "base/gps_time.h"
#include "base/program.h"
#include "base/run_options.h"
#include "base/strformat.h"
#include "base/text.h"
#include "modem/phone_list.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "screens/fast_buffer_screen.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "transfer/fast_buffer.h"
#include "transfer/file_list.h"
#include "transfer/transfer_status.h"
#include "ui/attrs.h"
#include "ui/boxes.h"

namespace rx {

using Json = nlohmann::ordered_json;

struct RunEvents::Line {
  Json j;
};

namespace {

// Blanks at either end go; inner runs of white space (the line ends of a
// fatal message) become one blank.
std::string one_line(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// A -cs / -ds window end as the command line writes it: year/day/hh:mm
// (GPS time).
std::string window_text(double gps_hours_value) {
  // To the nearest minute first, so that a value a hair below a whole
  // minute does not show the minute before.
  const double minutes = std::round(gps_hours_value * 60);
  const int32_t week = trunc_i32(std::floor(minutes / (168 * 60)));
  const double seconds_of_week = (minutes - double(week) * 168 * 60) * 60;
  int32_t year = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0;
  gps_to_calendar(week, seconds_of_week + 0.5, year, day, hour, minute, seconds);
  return strprintf("%04d/%03d/%02d:%02d", int(year), int(day), int(hour), int(minute));
}

Json options_json(const RunOptions& o) {
  Json j;
  const bool download = o.auto_download || o.auto_selective_download;
  j["download"] = !download ? Json(nullptr)
                  : o.age_limit_flag ? Json("age")
                  : o.auto_selective_download ? Json("window")
                                              : Json("all");
  j["age_limit_hours"] = o.age_limit_flag ? Json(o.age_limit) : Json(nullptr);
  j["by_open_time"] = o.name_by_open_time;
  j["deletion"] = o.delete_old_files ? Json("age") : o.auto_selective_deletion ? Json("window") : Json(nullptr);
  j["deletion_age_hours"] = o.delete_old_files ? Json(o.deletion_age) : Json(nullptr);
  if (o.auto_selective_download || o.auto_selective_deletion)
    j["window"] = {{"start", window_text(o.window_start)}, {"end", window_text(o.window_end)}};
  else
    j["window"] = nullptr;
  j["fast_buffer"] = o.fast_buffer_mode == 1 ? Json("partial") : o.fast_buffer_mode == 2 ? Json("full") : Json(nullptr);
  j["fast_buffer_interval"] = o.fast_buffer_mode != 0 ? Json(o.fast_buffer_interval) : Json(nullptr);
  j["download_dir"] = o.download_dir;
  j["batch_file"] = text_or_null(o.batch_path);
  j["delete_failed"] = o.delete_output_on_error;
  j["match_baud"] = o.match_receiver_baud;
  j["rate"] = o.rate != 0 ? Json(o.rate) : Json(nullptr);
  return j;
}

// The identification text of screen 8, without its padding.
std::string identification(const Receiver& rcv) {
  return one_line(field_chars(rcv.screens.receiver_info.data() + kInfoIdent, 20));
}

double seconds_since(int64_t start_ms) { return start_ms > 0 ? double(now_ms() - start_ms) / 1000.0 : 0.0; }
// Seconds to three decimals.
double milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

// The members of a transfer's size and pace. The bytes are the file's (a
// resumed download's include what it kept); the pace is of what this
// transfer moved.
void add_pace(Json& j, const TransferStatus& status) {
  const double seconds = seconds_since(status.start_time);
  j["bytes"] = status.byte_count;
  j["expected_bytes"] = status.expected_bytes > 0 ? Json(status.expected_bytes) : Json(nullptr);
  j["seconds"] = milliseconds(seconds);
  j["bytes_per_second"] = seconds > 0 ? Json(std::llround(double(transferred_bytes(status)) / seconds)) : Json(nullptr);
}

// Where the operator sees a problem with the log: standard error when
// headless, a message box on the terminal.
void say(const std::string& text) {
  if (console_headless()) {
    console_message(text);
  } else {
    const AttrSet& a = master_attrs();
    msg_box(12, 5, text, a.error, a.error_delay);
  }
}

}  // namespace

RunEvents::RunEvents(std::string path) : path_(std::move(path)) {}

RunEvents::Line RunEvents::begin(const char* event) const {
  Line l{Json{{"time", utc_timestamp(wall_clock_ms())}, {"event", event}, {"run", run_id_}}};
  l.j["site"] = site_ ? Json(*site_) : Json(nullptr);
  return l;
}

RunEvents::~RunEvents() { close(); }

void RunEvents::close() {
  if (!file_.is_open()) return;
  remove_fatal_hook(fatal_hook_);
  fatal_hook_ = 0;
  file_.close();
}

void RunEvents::put(const Line& line) {
  if (!file_.is_open()) return;
  // Invalid UTF-8 (a phone entry in code page 437, a path in another
  // encoding) becomes U+FFFD instead of spoiling the line.
  const std::string text = line.j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // One write of the whole line under the lock: another run appending to
  // the same file waits, and never gets between the bytes of this line.
  file_.lock();
  const bool ok = file_.write(text);
  file_.unlock();
  if (!ok && !write_failed_) {
    write_failed_ = true;
    say(" ERROR: Cannot write event log: " + file_.error() + " ");
  }
}

void RunEvents::run_start(const RunOptions& o, PhoneList& phones, Link& link) {
  if (!enabled()) return;
  close();
  started_ms_ = now_ms();
  run_id_ = host_name() + "-" + std::to_string(process_id()) + "-" + std::to_string(wall_clock_ms());
  if (o.entry_number == "0") {
    site_ = "DIRECT CONNECT";
  } else if (const PhoneEntry* e = phone_entry_find(phones, o.entry_number)) {
    site_ = std::string(e->name_text());
  } else {
    site_.reset();
  }
  last_position_ = -1;
  attempt_ = 0;
  write_failed_ = false;
  if (!file_.open(path_, File::Mode::kAppend)) {
    say(" ERROR: Cannot open event log: " + file_.error() + " ");
    return;
  }
  fatal_hook_ = add_fatal_hook([this](const std::string& message) { fatal(message); });

  Line l = begin("run_start");
  l.j["program"] = o.program;
  l.j["version"] = kVersion;
  l.j["release"] = kRelease;
  l.j["host"] = host_name();
  l.j["pid"] = process_id();
  l.j["cwd"] = current_directory();
  l.j["home"] = program_home();
  l.j["entry"] = o.entry_number;
  l.j["port"] = link.index();
  l.j["com"] = link.index() == 0 ? "COM1" : "COM2";
  l.j["device"] = serial_device_spec(link.index());
  l.j["options"] = options_json(o);
  put(l);
}

void RunEvents::connected(const Receiver& rcv, Link& link) {
  if (!file_.is_open()) return;
  Line l = begin("connect");
  l.j["rate"] = link.line_status.baud;
  // Who sets that rate: rxlink's port, or the device server (raw TCP),
  // where the rate is the one configured for the server's port.
  l.j["rate_set_by"] = com_sets_line_rate(link) ? "port" : "server";
  l.j["link"] = link.modem_link ? "modem" : "direct";
  l.j["receiver_type"] = rcv.type;
  l.j["model"] = one_line(text_of(rcv.status.model_name));
  l.j["identification"] = identification(rcv);
  put(l);
}

void RunEvents::file_attempt(const FileList& list, int k, const std::string& path, const TransferStatus& status) {
  if (!file_.is_open()) return;
  // The attempts at one file follow each other.
  attempt_ = k == last_position_ ? attempt_ + 1 : 1;
  last_position_ = k;
  Line l = begin("file");
  l.j["index"] = k >= 0 && k < list.count ? Json(list.index[size_t(k)]) : Json(nullptr);
  l.j["name"] = status.target_name;
  l.j["path"] = path;
  l.j["attempt"] = attempt_;
  l.j["outcome"] = std::string(result_status_word(status.result));
  l.j["result"] = status.result;
  l.j["resumed_from"] = status.resumed_from;
  add_pace(l.j, status);
  l.j["errors"] = status.total_errors;
  put(l);
}

void RunEvents::deletions(const FileList& list) {
  if (!file_.is_open()) return;
  for (int k = 0; k < list.count; ++k) {
    const char tag = list.tag[size_t(k)];
    // Tagged and not deleted: the receiver did not confirm. The active
    // file is never asked for, whatever its tag.
    if (tag != kTagDeleted && (tag != kTagSelected || k == list.active)) continue;
    Line l = begin("deletion");
    l.j["index"] = list.index[size_t(k)];
    l.j["name"] = std::string(text_of(list.name[size_t(k)]));
    l.j["deleted"] = tag == kTagDeleted;
    put(l);
  }
}

void RunEvents::fast_buffer(const FastBufferDownload& d, const FastBufferRequest& request,
                            const FastBufferAutoOutcome& outcome) {
  if (!file_.is_open() || request.mode == 0) return;
  Line l = begin("fast_buffer");
  l.j["mode"] = request.mode == 1 ? "partial" : "full";
  l.j["file"] = d.ran ? Json(d.status.target_name) : Json(nullptr);
  l.j["outcome"] = d.ran ? Json(std::string(result_status_word(d.status.result))) : Json(nullptr);
  l.j["result"] = d.ran ? Json(d.status.result) : Json(nullptr);
  add_pace(l.j, d.status);
  l.j["complete"] = outcome.complete;
  put(l);
}

void RunEvents::run_end(const AutoReport& report, int exit_status) {
  if (!file_.is_open()) return;
  Line l = begin("run_end");
  l.j["result"] = report.result;
  l.j["message"] = one_line(auto_result_message(report.result));
  l.j["exit_status"] = exit_status;
  l.j["selected"] = report.selected;
  l.j["failed"] = report.failed;
  l.j["fast_buffer_missed"] = report.fast_buffer_missed;
  l.j["seconds"] = milliseconds(seconds_since(started_ms_));
  put(l);
  close();
}

// A fatal end (the summary or a download file cannot be opened, the
// batch file cannot be created): the run ends here with status 1.
void RunEvents::fatal(std::string_view message) {
  Line l = begin("run_end");
  l.j["result"] = nullptr;
  l.j["message"] = one_line(message);
  l.j["exit_status"] = 1;
  l.j["seconds"] = milliseconds(seconds_since(started_ms_));
  put(l);
  // The hook is already spent; the exit closes the descriptor.
  file_.close();
}

}  // namespace rx
