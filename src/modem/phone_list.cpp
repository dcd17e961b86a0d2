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
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/window.h"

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

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
};

template <typename T>
T saturate(long v) {
  return T(std::clamp<long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Line 3 from its sixth character. Fields the line does not give keep
// the default settings.
void parse_settings(std::string_view text, PhoneEntry& e) {
  LineScanner s(text);
  long n = 0;
  char c = 0;
  if (!s.number(n)) return;
  e.baud = saturate<int32_t>(n);
  if (!s.literal(',') || !s.character(c)) return;
  e.parity = c;
  if (!s.literal(',') || !s.number(n)) return;
  e.data_bits = saturate<int16_t>(n);
  if (!s.literal(',') || !s.number(n)) return;
  e.stop_bits = saturate<int16_t>(n);
  if (!s.literal(',') || !s.character(c)) return;
  e.duplex = c;
}

// Line 1: the number token is the characters after the leading spaces up
// to the next space, the end of the line or the fourth character of the
// line; it is not used (entries are renumbered). One character after it
// is skipped whatever it is; the rest is the name.
std::string_view name_of_line(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  while (p < line.size() && p < 3 && line[p] != ' ') ++p;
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
void report_write_error(const std::string& error, const AttrSet& attrs) {
  msg_box_put(false, 15, 20, kMsgCannotWrite, attrs.error);
  msg_box_fit(18, error, attrs.error, attrs.error_delay);
  msg_box_put(true, 15, 20, kMsgCannotWrite, attrs.error);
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

PhoneList& phone_list() {
  static PhoneList list;
  return list;
}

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
  static uint32_t last_id = 0;
  e.id = ++last_id;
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

size_t phone_list_parse(std::string_view text, PhoneList& list, std::vector<std::string>* refused) {
  size_t added = 0;
  std::string_view rest = text, l1, l2, l3;
  while (next_line(rest, l1) && next_line(rest, l2) && next_line(rest, l3)) {
    PhoneEntry e;  // default settings for whatever line 3 does not give
    std::string_view name = name_of_line(l1);
    std::string phone(l2.size() > 5 ? l2.substr(5, kTextMax) : std::string_view{});
    if (!dial_characters_only(phone)) {
      // The entry keeps its place (the numbers of the later ones stay), but
      // its number cannot reach the modem: what is not a dial character
      // shows as '?', which modem_dial refuses.
      std::replace_if(phone.begin(), phone.end(), [](char c) { return !is_dial_character(c); }, kNotDialled);
      if (refused) {
        // One line of the screen: the name is cut to what fits.
        const std::string head = " Phone list entry " + std::to_string(list.size() + 1) + " (";
        const std::string tail = "): number refused, not dial characters ";
        const size_t room = kMessageWidth - head.size() - tail.size();
        refused->push_back(head + std::string(name.substr(0, room)) + tail);
      }
    }
    if (l3.size() > 5) parse_settings(l3.substr(5), e);
    auto last = list.empty() ? list.end() : std::prev(list.end());
    if (phone_entry_new(list, name, phone, e.baud, e.parity, e.data_bits, e.stop_bits, e.duplex, last) == list.end())
      break;
    ++added;
  }
  return added;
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

bool phone_list_read_from(const std::string& path, PhoneList& list) {
  const AttrSet& a = screen_attrs(kAttrTerminal);
  // The file is opened for reading and writing: one that may not be
  // written counts as not opened, as the operator will want to write the
  // list back. Only a regular file is read (a FIFO would never end, a
  // device or a huge file is no list), and at most what a list can hold.
  std::optional<std::string> text;
  std::string error;
  if (!is_write_protected(path)) text = read_regular_file(path, kMaxFileBytes, &error);
  if (!text) {
    msg_box(15, 20, kMsgCannotOpen, a.error, a.error_delay);
    if (!error.empty() && file_exists(path)) console_message(error);
    return false;
  }
  std::vector<std::string> refused;
  phone_list_parse(*text, list, &refused);
  for (const std::string& m : refused) msg_box(15, 2, m, a.error, a.error_delay);
  return true;
}

bool phone_list_read() { return phone_list_read_from(phone_list_path(), phone_list()); }

bool phone_list_write_to(const std::string& path, const PhoneList& list, const AttrSet& attrs) {
  // A write-protected list stays as it is; renaming a new file over it
  // would bypass the protection.
  std::string dir = path_dir(path);
  std::string error;
  if (is_write_protected(path) || (!dir.empty() && !make_directories(dir, &error))) {
    if (error.empty()) error = "cannot write " + path + ": file is write-protected";
    report_write_error(error, attrs);
    return false;
  }
  msg_box_put(false, 12, 28, kMsgWriting, attrs.error);
  MsTimer shown;
  timer_start(500, shown);
  const bool ok = write_file_atomic(path, phone_list_format(list), &error);
  wait_shown(shown);
  msg_box_put(true, 12, 28, kMsgWriting, attrs.error);
  if (!ok) report_write_error(error, attrs);
  return ok;
}

bool phone_list_write(const UiWindow* window) {
  const AttrSet& a = window && window->attrs ? *window->attrs : screen_attrs(kAttrPhoneList);
  return phone_list_write_to(phone_list_path(), phone_list(), a);
}

void phone_list_free() { phone_list().clear(); }

}  // namespace rx
