#include "transfer/summary_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/program.h"
#include "base/run_options.h"
#include "base/strformat.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/file_locks.h"
#include "platform/screen.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "transfer/file_list.h"
#include "transfer/transfer_state.h"

namespace rx {

namespace {

// Once per run: a summary that cannot be written is said, not hidden.
void report_write_error(SummaryFile& s) {
  if (s.write_failed) return;
  s.write_failed = true;
  const std::string text = " ERROR: Cannot write summary file " + s.path + ": " + s.file.error() + " ";
  if (console_headless() || !s.notices) console_message(text);
  else s.notices->show({12, 5}, text, Tone::kError, Notices::kUsualDelay);
}

// A block goes into the file whole: the first piece takes the file's
// advisory lock, which the run keeps until the block's closing rule. While
// another run holds it (its own block is open), the pieces are kept and go
// out together as soon as the lock is free, at the latest at the close,
// which waits for it; so two runs sharing a summary file never mix their
// blocks, and neither waits for the other before its end.
void put(SummaryFile& s, const std::string& text) {
  if (!s.file.is_open()) return;
  s.held += text;
  if (!s.locked && !try_lock(s.file)) return;
  s.locked = true;
  const bool ok = s.file.write(s.held);
  s.held.clear();
  if (!ok) report_write_error(s);
}

std::string_view header_label(const RunOptions& o, bool menu_delete) {
  if (menu_delete) return "\n\n  MENU-DELETE SUMMARY: ";
  if (o.auto_download) return "\n\n  AUTO-DOWNLOAD SUMMARY: ";
  if (o.auto_selective_download) return "\n\n  AUTO-SELECTIVE DOWNLOAD SUMMARY: ";
  if (o.auto_selective_deletion) return "\n\n  AUTO-SELECTIVE DELETION SUMMARY: ";
  return "\n\n  MENU-DOWNLOAD SUMMARY: ";
}

// The 36 characters of a download line taken from the file's display
// line: type, session, start and end day/time.
std::string listed_fields(const FileList& l, int list_position) {
  std::string_view d;
  if (list_position >= 0 && list_position < l.count) d = text_of(l.display[size_t(list_position)]);
  auto at = [&](size_t i) { return i < d.size() ? d[i] : ' '; };
  auto part = [&](size_t from) { return from < d.size() ? std::string(d.substr(from, 14)) : std::string(); };
  std::string f;
  f += at(0);
  f += "   ";
  f += at(7);
  f += "   ";
  f += part(13);
  f += part(29);
  return f;
}

}  // namespace

std::string calendar_text(const LocalTime& t) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* day = t.wday >= 0 && t.wday < 7 ? kDays[size_t(t.wday)] : "???";
  const char* month = t.month >= 1 && t.month <= 12 ? kMonths[size_t(t.month - 1)] : "???";
  return strprintf("%s %s %2d %02d:%02d:%02d %d", day, month, t.day, t.hour, t.minute, t.second, t.year);
}

SummaryFile::~SummaryFile() { remove_fatal_hook(fatal_hook); }

void summary_set_time_source(TransferState& xfer, std::function<LocalTime()> source) {
  xfer.summary.time_source = std::move(source);
}

bool summary_is_open(const TransferState& xfer) { return xfer.summary.file.is_open(); }

bool summary_write_failed(const TransferState& xfer) { return xfer.summary.write_failed; }

void summary_open(TransferState& xfer, const RunOptions& options, Notices& notices, bool menu_delete) {
  SummaryFile& s = xfer.summary;
  s.notices = &notices;
  s.write_failed = false;
  s.headings = !options.auto_selective_deletion;
  // A fatal end from here on leaves its reason in the block.
  remove_fatal_hook(s.fatal_hook);
  s.fatal_hook = add_fatal_hook([&xfer](const std::string& reason) {
    if (!summary_is_open(xfer)) return;
    // The message's lines as one: its words with single blanks.
    std::string text;
    for (char c : reason) {
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      if (blank && (text.empty() || text.back() == ' ')) continue;
      text += blank ? ' ' : c;
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    summary_message(xfer, " " + text + " ");
    summary_close(xfer);
  });
  if (!s.file.is_open()) {
    s.locked = false;
    s.held.clear();
  }
  if (!s.file.is_open() && !s.file.open(s.path, File::Mode::kAppend)) {
    Screen& scr = screen();
    scr.window(1, 1, Screen::kCols, Screen::kRows);
    scr.clrscr();
    console_message(s.file.error());
    fatal_exit("\n\n\n ERROR: Cannot open summary file.\n\n       Program Terminating.\n\n");
  }
  const LocalTime now = s.time_source ? s.time_source() : local_time_now();
  put(s, std::string(header_label(options, menu_delete)) + calendar_text(now) + "\n");
}

void summary_site(TransferState& xfer, Link& link, const PhoneEntry* entry) {
  SummaryFile& s = xfer.summary;
  if (entry) put(s, strprintf("   SITE: %s\n", std::string(entry->name_text()).c_str()));
  else put(s, "   SITE: DIRECT CONNECT\n");
  // Over raw TCP the line runs at the device server's port rate: the rate
  // shown is the one configured, which nothing here could set.
  if (!entry && port_open(link) && !com_sets_line_rate(link))
    put(s, strprintf("   LINE: %s, %ld baud: the device server's port rate\n", com_device_name(link).c_str(),
                     long(link.line_status.baud)));
  if (s.headings) {
    put(s, "\n      FILE       SIZE    DATA       START          END");
    put(s, "\n      NAME      (Bytes)  TYPE SES DAY/TIME(GMT) DAY/TIME(GMT)  DNLD TIME  STATUS\n");
  }
}

void summary_file_line(TransferState& xfer, const TransferStatus& status, int list_position) {
  uint16_t& counter = xfer.summary.line_counter;
  ++counter;
  // An attempt whose kept data the receiver did not confirm says that the
  // file starts again.
  put(xfer.summary,
      strprintf("%-3d %s %-8lld %s %s ", int(counter), status.target_name.c_str(),
                static_cast<long long>(status.byte_count), listed_fields(xfer.list, list_position).c_str(),
                status.transfer_time.c_str()) +
      std::string(result_status_word(status.result)) +
      (status.kept_data_differs ? " (KEPT DATA DIFFERS, RESTART FROM BYTE 0)" : "") + "\n");
}

void summary_deleted(TransferState& xfer) {
  SummaryFile& s = xfer.summary;
  put(s, "\n\n    Files deleted from remote system:\n");
  const FileList& l = xfer.list;
  for (int k = 0; k < l.count; ++k)
    if (l.tag[size_t(k)] == kTagDeleted) put(s, "       " + std::string(text_of(l.name[size_t(k)])) + "\n");
  bool kept = false;
  for (int k = 0; k < l.count; ++k) {
    if (!l.kept_by_receiver[size_t(k)]) continue;
    if (!kept) put(s, "\n    NOT deleted (confirmed, but still listed by the receiver):\n");
    kept = true;
    put(s, "       " + std::string(text_of(l.name[size_t(k)])) + "\n");
  }
  if (l.deletions_unchecked) put(s, "\n    Confirmed by the receiver, not checked against its file table.\n");
  bool unknown = false;
  for (int k = 0; k < l.count; ++k) {
    if (!l.deletion_unknown[size_t(k)]) continue;
    if (!unknown) put(s, "\n    Deletion asked for, not known whether done (the receiver's table could not tell):\n");
    unknown = true;
    put(s, "       " + std::string(text_of(l.name[size_t(k)])) + "\n");
  }
}

void summary_message(TransferState& xfer, std::string_view text) {
  put(xfer.summary, "\n\n   " + std::string(text) + "\n\n");
}

void summary_close(TransferState& xfer) {
  SummaryFile& s = xfer.summary;
  if (!s.file.is_open()) return;
  remove_fatal_hook(s.fatal_hook);
  s.fatal_hook = 0;
  if (!s.locked) {
    s.file.lock();
    s.locked = true;
  }
  put(s, std::string(77, '-') + "\n\n");
  s.locked = false;
  // The block is on the disk, or the run hears that it is not.
  if (!s.file.sync() && s.file.error().empty()) {
    s.file.close();
    report_write_error(s);
  } else if (!s.file.close()) {
    report_write_error(s);
  }
  s.notices = nullptr;
}

// A line counts only with exactly nine words. The file being recorded has "-- ACTIVE --" for its
// end time, three words instead of one, so its line has eleven and is passed over. The key joins
// name, bytes, start and end, as in "RABCDA24.066|40960|066/09:00:00|066/10:00:00"; a file logged
// twice gives one key.
void CompleteDownloads::add_line(std::string_view line) {
  // "%-3d %s %-8ld " then type, session, start, end, time and the status
  // word, all separated by blanks.
  std::vector<std::string_view> w;
  for (size_t at = 0; at < line.size();) {
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find(' ', start), line.size());
    w.push_back(line.substr(start, end - start));
    at = end;
  }
  if (w.size() != 9 || w[8] != "COMPLETE") return;
  auto all_digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A byte count with a sign or other characters is refused here, so the keys hold plain digits,
  // as std::to_string gives them in has.
  if (!all_digits(w[0]) || !all_digits(w[2])) return;
  std::string key(w[1]);
  key += '|';
  key += w[2];
  key += '|';
  key += w[5];
  key += '|';
  key += w[6];
  keys_.insert(std::move(key));
}

// The match is exact, letter case included, and the times must come without padding, as
// listed_start_text and listed_end_text return them.
bool CompleteDownloads::has(std::string_view name, int64_t bytes, std::string_view start,
                            std::string_view end) const {
  const std::string key = std::string(name) + '|' + std::to_string(bytes) + '|' + std::string(start) + '|' +
                          std::string(end);
  return keys_.count(key) > 0;
}

CompleteDownloads read_complete_downloads(const std::string& path) {
  CompleteDownloads d;
  // Only a summary nobody but this user (or root) can have written speaks
  // for a download: a planted one would have files deleted that never came.
  read_controlled_file_lines(path, [&](std::string_view line) { d.add_line(line); });
  return d;
}

}  // namespace rx
