#include "modem/phone_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "base/text.h"
#include "base/timer.h"
#include "platform/console.h"
#include "platform/files.h"

namespace rx {

namespace {

constexpr size_t kTextMax = 50;
// The most a list of kMaxPhoneEntries entries of the longest lines can
// hold; a larger file is not a phone list.
constexpr size_t kMaxFileBytes = kMaxPhoneEntries * 3 * 128;
constexpr char kNotDialled = '?';
// The longest message box text that fits the screen from column 2.
constexpr size_t kMessageWidth = 74;
constexpr const char* kMsgCannotOpen = " ERROR: Cannot open phone list file. ";
constexpr const char* kMsgCannotWrite = " ERROR: Cannot write phone list file. ";
constexpr const char* kMsgWriting = "  WRITING PHONE LIST FILE  ";
constexpr const char* kNumberDetail = "only digits, A-D and * # , ; ! @ W P T R S = + - ( ) . / and blanks are dialled";
constexpr const char* kSettingsDetail = "the line must be <baud>,<N|O|E>,<5-8>,<1|2>,<F|H> as in 19200,N,8,1,F";
constexpr const char* kIncompleteDetail = "the file ends before the entry's number and settings lines";

// The next line of the text without its line end (LF, or CR LF as a DOS
// editor leaves it). A last line without a line end still counts.
bool next_line(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  size_t nl = rest.find('\n');
  line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// Reads the numbers and characters of "%ld,%c,%d,%d,%c" one by one, as
// the C scanner would: a number skips leading white space and takes an
// optional sign and at least one digit; a character takes the next
// character whatever it is; a literal must match exactly. Scanning stops
// at the first field that does not match.
class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : text_(text) {}
  bool number(long& out) {
    if (!ok_) return false;
    size_t p = pos_;
    while (p < text_.size() && (text_[p] == ' ' || (text_[p] >= '\t' && text_[p] <= '\r'))) ++p;
    bool neg = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) neg = text_[p++] == '-';
    if (p >= text_.size() || text_[p] < '0' || text_[p] > '9') return ok_ = false;
    long v = 0;
    for (; p < text_.size() && text_[p] >= '0' && text_[p] <= '9'; ++p) {
      int d = text_[p] - '0';
      v = v > (LONG_MAX - d) / 10 ? LONG_MAX : v * 10 + d;  // saturates, as strtol does
    }
    out = neg ? -v : v;
    pos_ = p;
    return true;
  }
  bool character(char& out) {
    if (!ok_ || pos_ >= text_.size()) return ok_ = false;
    out = text_[pos_++];
    return true;
  }
  bool literal(char c) {
    if (!ok_ || pos_ >= text_.size() || text_[pos_] != c) return ok_ = false;
    ++pos_;
    return true;
  }
  // What follows the fields read.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
};

template <typename T>
T saturate(long v) {
  return T(std::clamp<long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view without_leading_blanks(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && is_blank(s[p])) ++p;
  return s.substr(p);
}

bool only_blanks(std::string_view s) { return without_leading_blanks(s).empty(); }

// The settings line without its leading blanks:
// <baud>,<parity>,<data bits>,<stop bits>,<duplex> and nothing after it
// but blanks. The letters are taken in either case, as the phone list
// screen takes them; the values are those a line can have (a baud rate
// above 0, N, O or E, 5 to 8 data bits, 1 or 2 stop bits, F or H). False,
// with the entry as it was, for a line that is anything else.
bool parse_settings(std::string_view text, PhoneEntry& e) {
  LineScanner s(text);
  long baud = 0, data = 0, stop = 0;
  char parity = 0, duplex = 0;
  if (!s.number(baud) || !s.literal(',') || !s.character(parity) || !s.literal(',') || !s.number(data) ||
      !s.literal(',') || !s.number(stop) || !s.literal(',') || !s.character(duplex))
    return false;
  if (!only_blanks(s.rest())) return false;
  parity = ascii_upper(parity);
  duplex = ascii_upper(duplex);
  if (baud <= 0 || baud > std::numeric_limits<int32_t>::max()) return false;
  if (std::string_view("NOE").find(parity) == std::string_view::npos) return false;
  if (data < 5 || data > 8 || stop < 1 || stop > 2) return false;
  if (duplex != 'F' && duplex != 'H') return false;
  e.baud = int32_t(baud);
  e.parity = parity;
  e.data_bits = int16_t(data);
  e.stop_bits = int16_t(stop);
  e.duplex = duplex;
  return true;
}

// Line 1: the number token is the characters after the leading spaces up
// to the next space, the end of the line or the fourth character of the
// line; it is not used (entries are renumbered). One character after it
// is skipped whatever it is; the rest is the name. nullopt when the token
// is not a number.
std::optional<std::string_view> name_of_line(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  const size_t token = p;
  while (p < line.size() && p < 3 && line[p] != ' ') ++p;
  if (p == token || !std::all_of(line.begin() + ptrdiff_t(token), line.begin() + ptrdiff_t(p),
                                 [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (p < line.size()) ++p;
  return line.substr(p, kTextMax);
}

// Names and numbers are one line each in the file; a line break inside
// one would shift every later entry.
std::string one_line(std::string_view text) {
  std::string s(text.substr(0, kTextMax));
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return s;
}

// The fixed message, and beneath it the path with the system's reason.
void report_write_error(Notices& notices, const std::string& error) {
  HeldNotice what(notices, {15, 20}, kMsgCannotWrite, Tone::kError);
  notices.show_fitted(18, error, Notices::kUsualDelay);
}

void wait_shown(const MsTimer& t) {
  if (console_headless()) return;
  while (!timer_expired(t)) delay_ms(t.deadline - now_ms_clock());
}

}  // namespace

std::string_view PhoneEntry::number_text() const { return text_of(number); }
std::string_view PhoneEntry::name_text() const { return text_of(name); }
std::string_view PhoneEntry::phone_text() const { return text_of(phone); }
void PhoneEntry::set_name(std::string_view text) { set_text(name, text); }
void PhoneEntry::set_phone(std::string_view text) { set_text(phone, text); }

PhoneList::iterator phone_entry_new(PhoneList& list, std::string_view name, std::string_view phone, int32_t baud,
                                    char parity, int16_t data_bits, int16_t stop_bits, char duplex,
                                    PhoneList::iterator after) {
  if (list.size() >= kMaxPhoneEntries) return list.end();
  PhoneEntry e;
  e.set_name(name);
  e.set_phone(phone);
  e.baud = baud;
  e.parity = parity;
  e.data_bits = data_bits;
  e.stop_bits = stop_bits;
  e.duplex = duplex;
  e.id = ++list.last_id;
  auto at = after == list.end() ? list.begin() : std::next(after);
  auto it = list.insert(at, e);
  phone_list_renumber(list);
  return it;
}

PhoneList::iterator phone_entry_delete(PhoneList& list, PhoneList::iterator entry) {
  if (entry == list.end()) return entry;
  auto next = list.erase(entry);
  phone_list_renumber(list);
  return next;
}

void phone_list_renumber(PhoneList& list) {
  size_t n = 0;
  for (PhoneEntry& e : list) set_text(e.number, std::to_string(++n));
}

PhoneEntry* phone_entry_find(PhoneList& list, std::string_view number) {
  for (PhoneEntry& e : list)
    if (e.number_text() == number) return &e;
  return nullptr;
}

PhoneEntry* phone_entry_by_id(PhoneList& list, uint32_t id) {
  if (id == 0) return nullptr;
  for (PhoneEntry& e : list)
    if (e.id == id) return &e;
  return nullptr;
}

void phone_list_add_default(PhoneList& list) {
  if (list.empty()) phone_entry_new(list, "name", "555-0147", 2400, 'N', 8, 1, 'F', list.end());
}

std::string phone_list_path() { return path_join(program_home(), "PHONENUM.LST"); }

bool is_dial_character(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd')) return true;  // the DTMF letters
  return std::string_view("*#,;!@WwPpTtRrSs=+-()./ ").find(c) != std::string_view::npos;
}

bool dial_characters_only(std::string_view number) {
  return std::all_of(number.begin(), number.end(), is_dial_character);
}

size_t phone_list_parse(std::string_view text, PhoneList& list, std::vector<PhoneListRefusal>* refused) {
  size_t added = 0;
  size_t line_no = 0;
  std::string_view rest = text, l1, l2, l3;
  auto next = [&](std::string_view& line) {
    if (!next_line(rest, line)) return false;
    ++line_no;
    return true;
  };
  for (;;) {
    // Blank lines between entries (a hand-written list may have them) are
    // passed over; a first line is never blank in a list rxlink writes.
    bool have = false;
    while ((have = next(l1)) && only_blanks(l1)) {
    }
    if (!have) break;
    const size_t first = line_no;
    const size_t number = list.size() + 1;  // the entry's number once added
    const std::optional<std::string_view> named = name_of_line(l1);
    // A first line without its number gives the whole line as the name,
    // so the operator sees which entry it was.
    const std::string_view name = named ? *named : without_leading_blanks(l1).substr(0, kTextMax);
    auto refuse = [&](size_t line, const char* what, const char* detail) {
      if (refused) refused->push_back({line, number, std::string(name), what, detail});
    };
    if (!next(l2) || !next(l3)) {
      if (refused) refused->push_back({first, 0, std::string(name), "incomplete", kIncompleteDetail});
      break;
    }
    PhoneEntry e;  // the default settings for a line that is refused
    bool diallable = true;
    if (!named) {
      refuse(first, "first line", "the line starts with the entry's number, then a blank and the name");
      diallable = false;
    }
    std::string phone(without_leading_blanks(l2).substr(0, kTextMax));
    if (!dial_characters_only(phone)) {
      // What is not a dial character shows as '?', which modem_dial
      // refuses.
      std::replace_if(phone.begin(), phone.end(), [](char c) { return !is_dial_character(c); }, kNotDialled);
      refuse(first + 1, "number", kNumberDetail);
    } else if (!diallable) {
      phone.insert(phone.begin(), kNotDialled);
    }
    if (!parse_settings(without_leading_blanks(l3), e)) {
      refuse(first + 2, "settings", kSettingsDetail);
      if (dial_characters_only(phone)) phone.insert(phone.begin(), kNotDialled);
    }
    // A refused entry keeps its place (the numbers of the later ones stay)
    // but is never dialled: its number holds a '?' until the operator
    // mends it.
    auto last = list.empty() ? list.end() : std::prev(list.end());
    if (phone_entry_new(list, name, phone, e.baud, e.parity, e.data_bits, e.stop_bits, e.duplex, last) == list.end())
      break;
    ++added;
  }
  return added;
}

std::string phone_list_refusal_text(const PhoneListRefusal& r) {
  // One line of the screen: the name is cut to what fits.
  const std::string head = r.entry == 0 ? " Phone list: last entry (" : " Phone list entry " + std::to_string(r.entry) + " (";
  const std::string tail = r.what == "number"       ? "): number refused, not dial characters "
                           : r.what == "incomplete" ? "): incomplete, not read "
                                                    : "): " + r.what + " refused, never dialled ";
  const size_t room = kMessageWidth > head.size() + tail.size() ? kMessageWidth - head.size() - tail.size() : 0;
  return head + r.name.substr(0, room) + tail;
}

std::string phone_list_refusal_place(const PhoneListRefusal& r, const std::string& path) {
  return path + " line " + std::to_string(r.line) + ": " + r.detail;
}

std::string phone_list_format(const PhoneList& list) {
  std::string out;
  for (const PhoneEntry& e : list) {
    out += std::to_string(std::atoi(std::string(e.number_text()).c_str()));
    out += ' ';
    out += one_line(e.name_text());
    out += "\n     ";
    out += one_line(e.phone_text());
    out += "\n     ";
    // A carriage return as the line's last character would be taken for
    // part of a DOS line end when the file is read back, and the entry
    // would come back full duplex: write the half-duplex letter instead.
    const char duplex = e.duplex == '\r' ? 'H' : e.duplex;
    out += std::to_string(e.baud) + ',' + e.parity + ',' + std::to_string(e.data_bits) + ',' +
           std::to_string(e.stop_bits) + ',' + duplex + '\n';
  }
  return out;
}

bool phone_list_read_from(Notices& notices, const std::string& path, PhoneList& list) {
  // The file is opened for reading and writing: one that may not be
  // written counts as not opened, as the operator will want to write the
  // list back. Only a regular file is read (a FIFO would never end, a
  // device or a huge file is no list), and at most what a list can hold.
  std::optional<std::string> text;
  std::string error;
  if (!is_write_protected(path)) text = read_regular_file(path, kMaxFileBytes, &error);
  if (!text) {
    notices.show({15, 20}, kMsgCannotOpen, Tone::kError, Notices::kUsualDelay);
    if (!error.empty() && file_exists(path)) console_message(error);
    return false;
  }
  std::vector<PhoneListRefusal> refused;
  phone_list_parse(*text, list, &refused);
  for (const PhoneListRefusal& r : refused) {
    // The entry and what was refused, and beneath it the file and line.
    const std::string what = phone_list_refusal_text(r);
    HeldNotice held(notices, {15, 2}, what, Tone::kError);
    notices.show_fitted(18, phone_list_refusal_place(r, path), Notices::kUsualDelay);
  }
  return true;
}

bool phone_list_read(PhoneList& list, Notices& notices) {
  return phone_list_read_from(notices, phone_list_path(), list);
}

bool phone_list_write_to(Notices& notices, const std::string& path, const PhoneList& list) {
  // A write-protected list stays as it is; renaming a new file over it
  // would bypass the protection.
  std::string dir = path_dir(path);
  std::string error;
  if (is_write_protected(path) || (!dir.empty() && !make_directories(dir, &error))) {
    if (error.empty()) error = "cannot write " + path + ": file is write-protected";
    report_write_error(notices, error);
    return false;
  }
  notices.hold({12, 28}, kMsgWriting, Tone::kError);
  MsTimer shown;
  timer_start(500, shown);
  const bool ok = write_file_atomic(path, phone_list_format(list), &error);
  wait_shown(shown);
  notices.release();
  if (!ok) report_write_error(notices, error);
  return ok;
}

bool phone_list_write(const PhoneList& list, Notices& notices) {
  return phone_list_write_to(notices, phone_list_path(), list);
}

}  // namespace rx
