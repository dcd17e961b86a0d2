#include "transfer/file_list.h"

#include <string>

#include "base/gps_time.h"
#include "base/strformat.h"
#include "base/text.h"
#include "transfer/file_table.h"
#include "transfer/transfer_state.h"

namespace rx {

namespace {

constexpr int32_t kSecondsPerWeek = 604800;

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Day of year and time of day in whole seconds. The day comes from the
// calendar conversion; hours, minutes and seconds from the integer seconds
// of the day, so a time such as 00:00:11 never shows as 00:00:10 through
// the rounding of a floating-point fraction.
struct WholeTime {
  int32_t day = 0, hour = 0, minute = 0, second = 0;
};
WholeTime whole_time(uint16_t week, uint32_t seconds) {
  int32_t year = 0, day = 0, hour = 0, minute = 0;
  double sec = 0;
  gps_to_calendar(week, double(seconds), year, day, hour, minute, sec);
  const uint32_t of_day = seconds % 86400u;
  return {day, int32_t(of_day / 3600), int32_t(of_day % 3600 / 60), int32_t(of_day % 60)};
}

}  // namespace

char name_char(char c) {
  if (is_alnum(c) || c == '_' || c == '-') return c;
  return '_';
}

int name_date(NameDay& d, int flag, int32_t week, double seconds, int32_t& year, int32_t& day_of_year,
              int32_t& hour, int32_t& minute, double& second) {
  if (flag != 0 && d.known) {
    const double since = double(week - d.week) * kSecondsPerWeek + seconds - d.day_start;
    if (since >= 0 && since < 86400) return 0;  // the same day
  }
  gps_to_calendar(week, seconds, year, day_of_year, hour, minute, second);
  if (year > 1900) year -= 1900;
  if (year >= 100) year -= 100;
  // A name has room for two digits only.
  if (year < 0 || year >= 100) year = ((year % 100) + 100) % 100;
  d.known = true;
  d.week = week;
  d.day_start = double(int64_t(seconds / 86400) * 86400);
  return 1;
}

bool same_file_name(const Text<14>& a, const Text<14>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

bool name_taken_by_another(const FileList& list, int k, const Text<14>& name) {
  for (int j = 0; j < list.count; ++j)
    if (j != k && same_file_name(list.name[size_t(j)], name)) return true;
  return false;
}

void next_session_name(const Text<14>& taken, Text<14>& name) {
  if (is_digit(name[5])) {
    name[5] = char('A' + (name[5] - '0'));
    return;
  }
  const int n = (ascii_upper(taken[5]) - 'A') + (is_letter(taken[6]) ? 26 * (ascii_upper(taken[6]) - 64) : 0) + 1;
  name[5] = char('A' + n % 26);
  if (n >= 26) name[6] = name_char(char(64 + n / 26));
}

namespace {
std::string display_field(const FileList& list, int k, size_t from) {
  std::string_view d = text_of(list.display[size_t(k)]);
  if (from >= d.size()) return {};
  std::string_view f = d.substr(from, 12);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return std::string(f);
}
}  // namespace

std::string listed_start_text(const FileList& list, int k) { return display_field(list, k, 13); }
std::string listed_end_text(const FileList& list, int k) { return display_field(list, k, 29); }

int build_file_list(TransferState& xfer, bool by_open) {
  FileTable& table = xfer.table;
  FileList& list = xfer.list;
  list = FileList{};
  int k = 0;
  int q = 0;  // automatic session letters given on the current day
  int32_t year = 0, day = 0, hour = 0, minute = 0;
  double second = 0;

  for (int r = 0; r < std::min(table.count, kFileTableEntries) && k < kMaxListedFiles; ++r) {
    const RcvFileEntry e = table.entry(r);
    if (e.size_words() == 0) continue;
    if (r == table.last_index) list.active = uint8_t(k);
    list.tag[size_t(k)] = kTagNone;
    list.index[size_t(k)] = uint8_t(r);

    std::string name = "R";
    for (char c : e.site()) name += (c == 0 || c == '?') ? '_' : name_char(c);

    const uint16_t week = by_open ? e.open_week() : e.close_week();
    const uint32_t secs = by_open ? e.open_seconds() : e.close_seconds();
    if (name_date(xfer.name_day, r, week, double(secs), year, day, hour, minute, second)) q = 0;

    char letter = e.session();
    int extra = 0;
    if (!is_alnum(letter)) {
      letter = char('A' + q % 26);
      extra = q / 26;
      ++q;
    }
    name += letter;
    name += strprintf("%02d.%03d", int(year), int(day));
    name.resize(12, '_');
    for (char& c : name) c = ascii_upper(c);
    if (extra > 0) name[6] = char(64 + extra);
    set_text(list.name[size_t(k)], name);

    // Display line: type digit, session letter, start day/time and, from
    // character 28, the end day/time (or ACTIVE) and the size in words.
    std::string line(1, char('0' + e.file_type()));
    line += "      ";
    line += letter;
    if (extra > 0) {
      line += char(64 + extra);
      line += "    ";
    } else {
      line += "     ";
    }
    const WholeTime start = whole_time(e.open_week(), e.open_seconds());
    line += strprintf("%03d/%02d:%02d:%02d", start.day, start.hour, start.minute, start.second);
    line += "    ";
    line.resize(28, ' ');
    if (list.active == uint8_t(k)) {
      line += strprintf(" -- ACTIVE --   %7lu", static_cast<unsigned long>(e.size_words()));
    } else {
      const WholeTime end = whole_time(e.close_week(), e.close_seconds());
      line += strprintf(" %03d/%02d:%02d:%02d   %7lu", end.day, end.hour, end.minute, end.second,
                        static_cast<unsigned long>(e.size_words()));
    }
    set_text(list.display[size_t(k)], line);
    ++k;
  }

  // Names that still collide get new session letters, pass after pass,
  // until none does.
  for (int pass = 0; pass < 10 * kMaxListedFiles; ++pass) {
    bool changed = false;
    for (int a = 0; a < k; ++a) {
      for (int b = a + 1; b < k; ++b) {
        Text<14>& na = list.name[size_t(a)];
        Text<14>& nb = list.name[size_t(b)];
        if (!same_file_name(na, nb)) continue;
        next_session_name(na, nb);
        changed = true;
      }
    }
    if (!changed) break;
  }

  // The final letters go back into the table, so that the header of a
  // downloaded file carries the letter its name has.
  for (int i = 0; i < k; ++i) table.entry(list.index[size_t(i)]).set_session(list.name[size_t(i)][5]);

  list.count = uint8_t(k);
  list.active_known = table.last_index < table.count;
  return k;
}

}  // namespace rx
