/*
 * Parses the field text of setting commands, writes the values into the Model and reports them in
 * a SettingResult. The apply_ functions pick a parser by screen number or command word.
 * Fixed-width rows go through the Fields cursor, which hands out optionals and remembers a
 * failure, so a parser takes its whole row and tests ok() once before dereferencing them. Range
 * checks follow, then the writes to the Model, and last the log fields. Where a baud code changes,
 * the old port rate is read before the write so the two can be compared. Closing a file is shared
 * by the position screen and the FIL command.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "wire.h"

namespace rxsim {
namespace {

using nlohmann::json;

// Leaves accepted at its default of false. A caller that has already begun filling a result
// returns this fresh one instead, so nothing half-built gets out.
SettingResult refuse(std::string reason) {
  SettingResult r;
  r.reason = std::move(reason);
  return r;
}

// The empty check is needed because all_of is true for an empty range, and an empty field must not
// pass as a number.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With at most 15 digits the value fits a long long and stays below 2^53, so converting it to
// double for scaling is exact. The from_chars result can go unchecked because the text is already
// known to be short and all digits.
std::optional<long long> digits(std::string_view s) {
  if (!all_digits(s) || s.size() > 15) return std::nullopt;
  long long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Upper case only: 'y' and 'n' are refused.
bool yes_no(char c) { return c == 'Y' || c == 'N'; }

// A cursor over the fields of a setting command: fixed-width pieces taken
// in order, each checked as it is taken.
class Fields {
 public:
  explicit Fields(std::string_view s) : s_(s) {}
  // The whole width must be digits, so "0150" at width 4 gives 150, while a sign or a blank inside
  // the field fails. On failure the cursor stays put; fields taken afterwards may then be
  // misaligned, which does no harm because ok() remains false.
  std::optional<long long> number(std::size_t width) {
    if (pos_ + width > s_.size()) return fail();
    auto v = digits(s_.substr(pos_, width));
    if (!v) return fail();
    pos_ += width;
    return v;
  }
  std::optional<char> ch() {
    if (pos_ >= s_.size()) { ok_ = false; return std::nullopt; }
    return s_[pos_++];
  }
  // A wrong letter is still consumed, but the flag is cleared and the caller gets an empty
  // optional, so the value must not be used before ok() is tested.
  std::optional<char> yn() {
    auto c = ch();
    if (c && !yes_no(*c)) { ok_ = false; return std::nullopt; }
    return c;
  }
  // Checks the length but not the content. The result is a view into the command, so it has to be
  // copied before it is stored in the model.
  std::string_view text(std::size_t width) {
    if (pos_ + width > s_.size()) { ok_ = false; return {}; }
    auto t = s_.substr(pos_, width);
    pos_ += width;
    return t;
  }
  // Takes what is left, possibly nothing, and puts the cursor at the end. An empty rest is not a
  // failure here; callers that need text must check for it themselves.
  std::string_view rest() { auto t = s_.substr(std::min(pos_, s_.size())); pos_ = s_.size(); return t; }
  bool ok() const { return ok_; }
  // Lets a parser refuse trailing characters, which ok() alone does not notice.
  bool at_end() const { return pos_ == s_.size(); }
  std::size_t pos() const { return pos_; }

 private:
  // Typed as an optional number so that number() can clear the flag and return in one statement.
  std::optional<long long> fail() { ok_ = false; return std::nullopt; }
  std::string_view s_;
  std::size_t pos_ = 0;
  // Goes from true to false and is not set back, so one test after the last field covers the whole
  // row.
  bool ok_ = true;
};

// A signed number "+ddd" or "-ddd" starting at pos and ending at the next
// sign character (or at `end`). Returns the value and moves pos.
std::optional<long long> signed_run(std::string_view s, std::size_t& pos, std::size_t end) {
  // Example: in "+0785-123" with pos 0 and end 9, the first call returns 785 and moves pos to 5,
  // and the second returns -123 and moves pos to 9. On failure pos is unchanged. The caller must
  // keep end within s.
  if (pos >= end || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  const bool neg = s[pos] == '-';
  std::size_t stop = pos + 1;
  while (stop < end && s[stop] != '+' && s[stop] != '-') ++stop;
  // A sign with no digits after it gives an empty piece, which digits() rejects.
  const auto v = digits(s.substr(pos + 1, stop - pos - 1));
  if (!v) return std::nullopt;
  pos = stop;
  return neg ? -*v : *v;
}

SettingResult project_setting(Model& m, std::string_view s) {
  // site 4, session 1, receiver 3, antenna 3, month 2, day 2, operator 3,
  // code 13, a blank, height in millimetres (5 digits), recording Y/N.
  if (s.size() != 38) return refuse(strfmt("project command has %zu characters, not 38", s.size()));
  // The widths add up to the 38 characters checked above, so the text fields cannot run short.
  // What can still fail is the height, the blank and the recording flag.
  Fields f(s);
  const auto site = f.text(4);
  const auto session = f.ch();
  const auto rname = f.text(3);
  const auto antenna = f.text(3);
  const auto month = f.text(2);
  const auto day = f.text(2);
  const auto oper = f.text(3);
  const auto code = f.text(13);
  const auto blank = f.ch();
  const auto height = f.number(5);
  const auto rec = f.yn();
  // An empty optional compares unequal to ' ', so the test on blank holds even if nothing was
  // read. Past this line the optionals below can be dereferenced.
  if (!f.ok() || blank != ' ') return refuse("bad project fields");
  auto& p = m.project;
  p.site = std::string(site);
  p.session = *session;
  p.receiver_name = std::string(rname);
  p.antenna = std::string(antenna);
  p.month = std::string(month);
  p.day = std::string(day);
  p.operator_id = std::string(oper);
  p.code = std::string(code);
  // Millimetres to metres: "01543" is stored as 1.543. The log field keeps the whole millimetres.
  p.antenna_height = static_cast<float>(*height / 1000.0);
  p.recording = *rec;
  SettingResult r;
  r.accepted = true;
  r.fields = {{"site", p.site}, {"session", std::string(1, p.session)}, {"receiver", p.receiver_name},
              {"antenna", p.antenna}, {"month", p.month}, {"day", p.day}, {"operator", p.operator_id},
              {"code", p.code}, {"height_mm", *height}, {"recording", std::string(1, p.recording)}};
  return r;
}

SettingResult position_setting(Model& m, std::string_view s, const GpsTime& now) {
  const bool t8 = m.type == 8;
  // Width of the fixed part after the altitude: 12 characters normally. Type 8 has 15, since its
  // interval is one digit longer and a block size code and a steering flag follow.
  const std::size_t tail = t8 ? 15 : 12;
  // The minimum is the reset digit, three numbers of a sign and one digit each, and the tail: 19
  // characters, or 22 for type 8. This also keeps the subtraction for tail_at from wrapping below
  // zero.
  if (s.size() < 1 + 3 * 2 + tail) return refuse("position command too short");
  if (s[0] < '0' || s[0] > '3') return refuse("bad memory reset digit");
  const int reset = s[0] - '0';
  // Latitude, longitude and altitude are signed numbers of varying width:
  // each runs to the next sign; the altitude runs to the fixed-width tail.
  std::size_t pos = 1;
  // The tail begins with digits, not a sign, so without this limit the altitude would swallow the
  // interval and the digits after it.
  const std::size_t tail_at = s.size() - tail;
  const auto lat = signed_run(s, pos, tail_at);
  const auto lon = signed_run(s, pos, tail_at);
  const auto alt = signed_run(s, pos, tail_at);
  // The position test catches a fourth signed number, which would leave pos short of the tail.
  if (!lat || !lon || !alt || pos != tail_at) return refuse("bad position fields");
  Fields f(s.substr(tail_at));
  // Type 8 sends tenths of a second in four digits, the others whole seconds in three: "0150" and
  // "015" both mean 15 s.
  const auto interval = f.number(t8 ? 4 : 3);
  const auto dtype = f.number(1);
  const auto unhealthy = f.yn();
  const auto min_sats = f.number(1);
  const auto mask = f.number(2);
  const auto close = f.yn();
  const auto reset_rx = f.yn();
  const auto save = f.yn();
  const auto retrieve = f.yn();
  std::optional<long long> block;
  std::optional<char> steering;
  if (t8) {
    block = f.number(1);
    steering = f.yn();
  }
  if (!f.ok() || !f.at_end()) return refuse("bad set-up fields");
  // Angles arrive as scaled radians. For a type other than 8, +785398163 becomes 0.785398163 rad,
  // or 45 degrees; type 8 sends two more decimals.
  const double scale = t8 ? 1e11 : 1e9;
  const double lat_rad = static_cast<double>(*lat) / scale;
  const double lon_rad = static_cast<double>(*lon) / scale;
  // The margin admits limits that were rounded up on sending: pi to nine decimals is 3.141592654,
  // about 4e-10 above M_PI, and would otherwise be refused.
  if (std::fabs(lat_rad) > M_PI / 2 + 1e-9 || std::fabs(lon_rad) > M_PI + 1e-9)
    return refuse("position out of range");
  if (*dtype > (t8 ? 3 : 2) || *mask > 90) return refuse("set-up value out of range");
  if (t8 && *block != 1 && *block != 4 && *block != 8) return refuse("block size code is not 1, 4 or 8");
  // Every check has passed by now, so the set-up changes as a whole. The two type 8 values are
  // written only for that type, because their optionals are empty otherwise.
  auto& u = m.setup;
  u.lat_rad = lat_rad;
  u.lon_rad = lon_rad;
  u.alt_m = static_cast<float>(*alt / 1000.0);
  u.interval_s = t8 ? static_cast<float>(*interval / 10.0) : static_cast<float>(*interval);
  u.data_type = static_cast<int>(*dtype);
  u.unhealthy = *unhealthy;
  u.min_sats = static_cast<int>(*min_sats);
  u.elev_mask = static_cast<int>(*mask);
  if (t8) {
    u.block_size_code = static_cast<int>(*block);
    u.clock_steering = *steering;
  }
  SettingResult r;
  r.accepted = true;
  r.fields = {{"memory_reset", reset}, {"lat_units", *lat}, {"lon_units", *lon}, {"alt_mm", *alt},
              {"interval_s", u.interval_s}, {"data_type", u.data_type},
              {"unhealthy", std::string(1, u.unhealthy)}, {"min_sats", u.min_sats},
              {"elev_mask", u.elev_mask}, {"close_file", std::string(1, *close)},
              {"reset", std::string(1, *reset_rx)}, {"save", std::string(1, *save)},
              {"retrieve", std::string(1, *retrieve)}};
  if (t8) {
    r.fields["block_size_code"] = u.block_size_code;
    r.fields["clock_steering"] = std::string(1, u.clock_steering);
  }
  // Digits 1 and 3 empty the file list; 0 and 2 leave it alone. A memory reset takes precedence
  // over the close flag, as no file is left to close once the list is cleared.
  if (reset == 1 || reset == 3) {
    m.files.clear();
    m.free_kb.reset();
    r.memory_cleared = true;
    r.action = "memory_reset";
  } else if (*close == 'Y') {
    r.file_closed = close_active_file(m, now);
  }
  return r;
}

SettingResult system_setting(Model& m, std::string_view s) {
  const std::size_t ports = m.type == 8 ? 4 : 2;
  // Sign, switch digit and one baud digit per port, optionally followed by a modem port and a Y/N
  // link flag. That makes 6 or 8 characters for type 8 and 4 or 6 for the others.
  if (s.size() != 2 + ports && s.size() != 4 + ports)
    return refuse(strfmt("system command has %zu characters", s.size()));
  if (s[0] != '+' && s[0] != '-') return refuse("bad switch sign");
  Fields f(s.substr(1));
  const auto sw = f.number(1);
  // Starts from the current codes so that a two-port command leaves the remaining entries as they
  // were. Working on a copy keeps the model untouched if a later field is bad.
  std::array<int, 4> codes = m.bauds;
  for (std::size_t p = 0; p < ports; ++p) {
    const auto c = f.number(1);
    if (c) codes[p] = static_cast<int>(*c);
  }
  std::optional<char> modem_port, modem_link;
  if (!f.at_end()) {
    modem_port = f.ch();
    modem_link = f.yn();
  }
  if (!f.ok()) return refuse("bad system fields");
  // Must be read before m.bauds and the modem values change, or the comparison at the end would
  // see the new rate on both sides.
  const int old_rate = m.port_rate();
  m.switch_value = s[0] == '-' ? -static_cast<int>(*sw) : static_cast<int>(*sw);
  m.bauds = codes;
  if (modem_port) {
    m.modem_port = *modem_port;
    m.modem_link = *modem_link;
  } else {
    // The short form switches the link off but leaves the stored modem port as it was.
    m.modem_link = 'N';
  }
  SettingResult r;
  r.accepted = true;
  r.fields = {{"switch", m.switch_value}, {"bauds", std::vector<int>(codes.begin(), codes.begin() + static_cast<long>(ports))},
              {"modem_link", std::string(1, m.modem_link)}};
  if (modem_port) r.fields["modem_port"] = std::string(1, *modem_port);
  r.port_rate_changed = m.port_rate() != old_rate;
  return r;
}

SettingResult sv_setting(Model& m, std::string_view s) {
  // One automatic flag followed by 32 satellite flags. The flags are stored as the Y/N text
  // itself, so selected always gets 32 characters here.
  if (s.size() != 33) return refuse("satellite selection needs 33 characters");
  for (char c : s)
    if (!yes_no(c)) return refuse("satellite selection characters must be Y or N");
  m.sv.auto_value = s[0] == 'Y' ? 1 : 0;
  m.sv.selected = std::string(s.substr(1));
  SettingResult r;
  r.accepted = true;
  r.fields = {{"auto", std::string(1, s[0])}, {"selected", m.sv.selected}};
  return r;
}

SettingResult session_header_setting(Model& m, std::string_view s) {
  Fields f(s);
  const auto sw = f.ch();
  const auto day = f.number(3);
  const auto offset = f.number(4);
  // The three fields take 8 characters, and at_end() makes that the exact length. Testing ok()
  // first is what allows *sw to be read.
  if (!f.ok() || !f.at_end() || (*sw != 'Y' && *sw != 'N' && *sw != 'S'))
    return refuse("bad session header fields");
  if (*day > 366) return refuse("reference day out of range");
  m.sessions.sw = *sw;
  m.sessions.ref_day = static_cast<int>(*day);
  m.sessions.offset_s = static_cast<int>(*offset);
  SettingResult r;
  r.accepted = true;
  r.fields = {{"switch", std::string(1, *sw)}, {"ref_day", *day}, {"offset_s", *offset}};
  return r;
}

// Index is used on the session list without a check here; apply_screen_setting passes 0 to 23.
SettingResult session_setting(Model& m, int index, std::string_view s) {
  const bool t8 = m.type == 8;
  Fields f(s);
  const auto start = f.number(5);
  const auto end = f.number(5);
  const auto interval = f.number(t8 ? 4 : 3);
  const auto mask = f.number(2);
  const auto min_sats = f.number(1);
  const auto dtype = f.number(1);
  const auto in_use = f.yn();
  if (!f.ok() || !f.at_end()) return refuse("bad session fields");
  if (*start > 86400 || *end > 86400 || *mask > 90 || *dtype > 3) return refuse("session value out of range");
  auto& e = m.sessions.list[static_cast<std::size_t>(index)];
  e.start = static_cast<std::int32_t>(*start);
  e.end = static_cast<std::int32_t>(*end);
  // A session may run past midnight: start 82800 and end 3600 give 3600 + 86400 - 82800 = 7200 s.
  // Equal times give a span of 0, not a full day.
  e.span = e.end >= e.start ? e.end - e.start : e.end + 86400 - e.start;
  e.interval_s = t8 ? static_cast<float>(*interval / 10.0) : static_cast<float>(*interval);
  e.mask = static_cast<int>(*mask);
  e.min_sats = static_cast<int>(*min_sats);
  e.data_type = static_cast<int>(*dtype);
  e.in_use = *in_use;
  SettingResult r;
  r.accepted = true;
  r.fields = {{"session", index}, {"start", e.start}, {"end", e.end}, {"interval_s", e.interval_s},
              {"mask", e.mask}, {"min_sats", e.min_sats}, {"data_type", e.data_type},
              {"in_use", std::string(1, e.in_use)}};
  return r;
}

SettingResult rtcm_setting(Model& m, std::string_view s) {
  Fields f(s);
  const auto mode = f.number(1);
  const auto port = f.ch();
  const auto auto_diff = f.yn();
  const auto code = f.number(1);
  const auto station = f.number(4);
  const auto health = f.number(1);
  const auto speed = f.number(4);
  const auto age = f.number(4);
  const auto reset = f.yn();
  const auto seq = f.yn();
  const auto type6 = f.number(1);
  const auto quality = f.number(3);
  // Sixteen two-digit numbers: eight message types, then their eight frequencies. Entry i of the
  // first half belongs with entry i + 8 of the second.
  std::array<int, 16> table{};
  for (auto& v : table) {
    const auto n = f.number(2);
    if (n) v = static_cast<int>(*n);
  }
  const auto eot = f.number(1);
  const auto second = f.number(1);
  const auto fourth = f.number(1);
  if (!f.ok()) return refuse("bad RTCM fields");
  // The fixed part is 58 characters long and the message is whatever follows, so an empty message
  // is accepted. There is no at_end() test; the length limit below bounds the rest.
  const auto message = f.rest();
  if (*mode > 2 || *port < 'A' || *port > 'D' || message.size() > 33) return refuse("RTCM value out of range");
  auto& r = m.rtcm;
  r.mode = static_cast<int>(*mode);
  r.port = *port;
  r.auto_diff = *auto_diff;
  r.code_switch = static_cast<int>(*code);
  r.station_id = static_cast<int>(*station);
  r.health = static_cast<int>(*health);
  r.speed = static_cast<int>(*speed);
  r.max_age = static_cast<int>(*age);
  r.reset = *reset;
  r.seq_flag = *seq;
  r.type6 = static_cast<int>(*type6);
  r.quality = static_cast<int>(*quality);
  for (std::size_t i = 0; i < 8; ++i) {
    r.msg_types[i] = table[i];
    r.msg_freq[i] = table[8 + i];
  }
  r.eot = static_cast<int>(*eot);
  r.second_switch = static_cast<int>(*second);
  r.fourth_variant = static_cast<int>(*fourth);
  // Up to 33 characters are accepted but 32 are kept. A message made up of blanks is stored as
  // empty.
  std::string msg(message.substr(0, 32));
  if (msg.find_first_not_of(' ') == std::string::npos) msg.clear();
  r.message = msg;
  SettingResult res;
  res.accepted = true;
  res.fields = {{"mode", r.mode}, {"port", std::string(1, r.port)}, {"auto_diff", std::string(1, r.auto_diff)},
                {"code_switch", r.code_switch}, {"station_id", r.station_id}, {"health", r.health},
                {"speed", r.speed}, {"max_age", r.max_age}, {"reset", std::string(1, r.reset)},
                {"seq_flag", std::string(1, r.seq_flag)}, {"type6", r.type6}, {"quality", r.quality},
                {"msg_types", r.msg_types}, {"msg_freq", r.msg_freq}, {"eot", r.eot},
                {"second_switch", r.second_switch}, {"fourth_variant", r.fourth_variant},
                {"message", r.message}};
  return res;
}

SettingResult fast_buffer_setting(Model& m, std::string_view s) {
  Fields f(s);
  const auto reset = f.yn();
  const auto interval = f.number(4);
  const auto delay = f.number(4);
  if (!f.ok()) return refuse("bad fast buffer fields");
  // The size has no fixed width and runs to the end of the command. digits() refuses an empty
  // rest, so the size cannot be left out.
  const auto mb = digits(f.rest());
  if (!mb || *mb < 1 || *mb > 9999) return refuse("bad fast buffer size");
  if (*interval == 0) return refuse("fast buffer interval is 0");
  auto& fb = m.fast;
  // Interval and delay come in tenths of a second: "0050" is stored as 5.0. An interval of 0 was
  // refused above, while a delay of 0 is allowed.
  fb.interval_s = static_cast<float>(*interval / 10.0);
  fb.stop_delay_s = static_cast<float>(*delay / 10.0);
  fb.buffer_mb = static_cast<int>(*mb);
  SettingResult r;
  r.accepted = true;
  r.fields = {{"reset", std::string(1, *reset)}, {"interval_s", fb.interval_s},
              {"stop_delay_s", fb.stop_delay_s}, {"buffer_mb", fb.buffer_mb}};
  // The reset zeroes the record count after the new interval, delay and size have been stored.
  if (*reset == 'Y') {
    fb.records = 0;
    r.action = "fast_buffer_reset";
  }
  return r;
}

}  // namespace

// The active file is taken to be the last in the list. Returns false if there is none or recording
// is 'N'. True means that a close time was set, even when the directory is full or memory is too
// short for a successor.
bool close_active_file(Model& m, const GpsTime& now) {
  if (m.files.empty() || m.project.recording == 'N') return false;
  auto& active = m.files.back();
  active.close = now;
  if (m.files.size() >= static_cast<std::size_t>(kDirectoryEntries)) return true;
  ReceiverFile next;
  next.site = m.project.site;
  // Brings the name to exactly four bytes, with NULs behind a shorter one such as the SIT command
  // can store.
  next.site.resize(4, '\0');
  next.session = active.session;
  next.type = active.type;
  next.open = now;
  next.close = now;
  next.size_words = 64;
  next.address = m.data_end_word();
  // Takes the highest serial plus one instead of counting files, so serials 3, 7 and 5 lead to 8
  // and no number in the list is reused. The seed follows from it, here 1008.
  int serial = 0;
  for (const auto& f : m.files) serial = std::max(serial, f.serial);
  next.serial = serial + 1;
  next.seed = 1000u + static_cast<std::uint64_t>(next.serial);
  // The new file must end at or before the almanac. The sum is formed in 64 bits, so it does not
  // depend on the width of the address.
  if (std::uint64_t{next.address} + next.size_words > m.almanac_address) return true;
  // Has to come before push_back, which may reallocate the vector and leave the reference `active`
  // dangling.
  active.active = false;
  next.active = true;
  m.files.push_back(std::move(next));
  return true;
}

SettingResult apply_screen_setting(Model& m, int screen, std::string_view fields, const GpsTime& now) {
  switch (screen) {
    case 4: return position_setting(m, fields, now);
    case 7: return sv_setting(m, fields);
    case 9: return project_setting(m, fields);
    case 10: return fast_buffer_setting(m, fields);
    case 45: return rtcm_setting(m, fields);
    case 70: return session_header_setting(m, fields);
    case 99: return system_setting(m, fields);
    default:
      // Screens 71 to 94 map to sessions 0 to 23. This range test is also what keeps the list
      // index within bounds.
      if (screen >= 71 && screen <= 94) return session_setting(m, screen - 71, fields);
      return refuse(strfmt("screen %d takes no settings", screen));
  }
}

SettingResult apply_speed(Model& m, std::string_view args) {
  // "x,d": port letter and baud code.
  if (args.size() != 3 || args[1] != ',') return refuse("speed command is not x,d");
  const char port = args[0];
  // Ports run from A to D on type 8 and from A to B otherwise. The letter becomes the index into
  // m.bauds, so 'B' changes entry 1.
  const char last = m.type == 8 ? 'D' : 'B';
  if (port < 'A' || port > last || args[2] < '0' || args[2] > '9') return refuse("bad port or baud code");
  const int old_rate = m.port_rate();
  m.bauds[static_cast<std::size_t>(port - 'A')] = args[2] - '0';
  SettingResult r;
  r.accepted = true;
  r.fields = {{"port", std::string(1, port)}, {"code", args[2] - '0'},
              {"rate", kBaudTable[static_cast<std::size_t>(args[2] - '0')]}};
  r.port_rate_changed = m.port_rate() != old_rate;
  return r;
}

SettingResult apply_direct_command(Model& m, std::string_view command, std::string_view args, const GpsTime& now) {
  // Accepted is set in advance; branches that find a fault return refuse() and drop this result.
  SettingResult r;
  r.accepted = true;
  if (command == "RCI") {
    double v = 0;
    auto [p, ec] = std::from_chars(args.data(), args.data() + args.size(), v);
    // The number must use up the whole argument, so "15" passes and "15s" is refused.
    if (ec != std::errc() || p != args.data() + args.size() || v <= 0 || v > 999.5) return refuse("bad interval");
    m.setup.interval_s = static_cast<float>(v);
    r.fields = {{"interval_s", v}};
  } else if (command == "ELM") {
    const auto v = digits(args);
    if (!v || *v > 90) return refuse("bad elevation mask");
    m.setup.elev_mask = static_cast<int>(*v);
    r.fields = {{"elev_mask", *v}};
  } else if (command == "SIT") {
    if (args.empty() || args.size() > 4) return refuse("site name needs 1 to 4 characters");
    m.project.site = std::string(args);
    r.fields = {{"site", m.project.site}};
  } else if (command == "NME") {
    // str,x,sw: periodic NMEA output of sentence str through port x, on or off.
    const auto c1 = args.find(',');
    // When the first comma is missing, npos is carried over so that a single test covers both
    // commas. "GGA,B,ON" splits at 3 and 5.
    const auto c2 = c1 == std::string_view::npos ? c1 : args.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return refuse("NME needs str,x,sw");
    const auto sw = args.substr(c2 + 1);
    r.fields = {{"sentence", std::string(args.substr(0, c1))},
                {"port", std::string(args.substr(c1 + 1, c2 - c1 - 1))}, {"switch", std::string(sw)}};
    // Any switch other than 1, Y or ON counts as off. The model is not changed; the request is
    // reported through action and fields.
    r.action = (sw == "1" || sw == "Y" || sw == "ON") ? "nmea_on" : "nmea_off";
  } else if (command == "RTC") {
    // The length test comes first so that args[3] and args[4] exist when they are read.
    if (args.size() != 5 || args[3] != ',' || args[4] < 'A' || args[4] > 'D') return refuse("RTC needs BAS,x or REM,x");
    if (args.substr(0, 3) == "BAS") m.rtcm.mode = 1;
    else if (args.substr(0, 3) == "REM") m.rtcm.mode = 2;
    else return refuse("RTC needs BAS or REM");
    m.rtcm.port = args[4];
    r.fields = {{"mode", m.rtcm.mode}, {"port", std::string(1, m.rtcm.port)}};
  } else if (command == "FIL" && args == "C") {
    r.file_closed = close_active_file(m, now);
    r.action = "file_closed";
  } else if (command == "INI" || command == "RST" || command == "OUT") {
    // None of these three changes the model here; action names what was asked for.
    r.fields = {{"args", std::string(args)}};
    r.action = command == "RST" ? "reset_parameters" : command == "INI" ? "reset_receiver" : "output";
  } else {
    return refuse("unknown command");
  }
  return r;
}

}  // namespace rxsim
