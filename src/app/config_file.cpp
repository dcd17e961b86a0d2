#include "app/config_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/timer.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "platform/console.h"
#include "platform/files.h"
#include "serial/port_setup.h"
#include "terminal/term_options.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/window.h"

namespace rx {

namespace {

constexpr std::string_view kTagText = "CONFIGFILE";
constexpr size_t kTagSize = 20;
constexpr size_t kModemParamsSize = 419;
constexpr size_t kResponseSize = 30;
constexpr size_t kAttrSetSize = 14;

// The attribute sets in the order the file keeps them.
constexpr std::array<int, kAttrSetCount> kAttrFileOrder{1, 2, 3, 4, 12, 13, 11, 5, 6, 7, 8, 15, 9, 10, 16, 17, 14};

constexpr const char* kMsgCannotOpen = " ERROR: Cannot open configuration file. ";
constexpr const char* kMsgBadFormat = " ERROR: Configuration file incorrectly formatted. ";
constexpr const char* kMsgCannotWrite = " ERROR: Cannot write configuration file. ";
constexpr const char* kMsgCouldNotWrite = " ERROR: Could not write configuration file. ";
constexpr const char* kMsgWriting = "  WRITTING CONFIGURATION FILE  ";
constexpr int kMessageMs = 3500;
// A longer file is accepted (its rest ignored), up to this size.
constexpr size_t kConfigFileMaxBytes = 65536;

// Appends little-endian numbers and raw fields to a byte string.
class LeWriter {
 public:
  explicit LeWriter(std::string& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(char(v)); }
  void u16(uint16_t v) {
    u8(uint8_t(v & 0xFF));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v & 0xFFFF));
    u16(uint16_t(v >> 16));
  }
  void i16(int16_t v) { u16(uint16_t(v)); }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void chars(std::span<const char> field) { out_.append(field.data(), field.size()); }

 private:
  std::string& out_;
};

// Reads little-endian numbers and raw fields from a block known to be
// long enough (the caller checks the block's size first).
class LeReader {
 public:
  explicit LeReader(std::string_view in) : in_(in) {}
  size_t remaining() const { return in_.size() - pos_; }
  uint8_t u8() { return uint8_t(in_[pos_++]); }
  uint16_t u16() {
    uint16_t lo = u8();
    return uint16_t(lo | uint16_t(u8()) << 8);
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | uint32_t(u16()) << 16;
  }
  int16_t i16() { return int16_t(u16()); }
  int32_t i32() { return int32_t(u32()); }
  char ch() { return char(u8()); }
  // Copies the field and keeps it terminated within its size.
  void text(std::span<char> field) {
    std::memcpy(field.data(), in_.data() + pos_, field.size());
    pos_ += field.size();
    if (!field.empty() && std::find(field.begin(), field.end(), '\0') == field.end()) field.back() = '\0';
  }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

template <typename T>
T in_range_or(T value, long lo, long hi, T built_in) {
  return long(value) >= lo && long(value) <= hi ? value : built_in;
}

void encode_modem_params(LeWriter& w, const ModemParams& m) {
  w.chars(m.init1);
  w.chars(m.init2);
  w.chars(m.name);
  w.chars(m.dial_prefix);
  w.chars(m.dial_suffix);
  w.chars(m.hang_up);
  w.chars(m.spare_command);
  w.u8(m.modem_type);
  w.i16(m.dial_wait_s);
  w.i32(m.turnaround_ms);
  w.i16(m.redial_pause_s);
  w.u8(uint8_t(m.spare1));
  w.i16(m.dial_attempts);
  w.u8(uint8_t(m.spare2));
  w.u8(uint8_t(m.hang_up_dtr));
  w.u8(uint8_t(m.pause_char));
  w.i32(m.pause_ms);
}

// The limits are those the modem parameters window enforces.
ModemParams decode_modem_params(LeReader& r) {
  const ModemParams d = default_modem_params();
  ModemParams m;
  r.text(m.init1);
  r.text(m.init2);
  r.text(m.name);
  r.text(m.dial_prefix);
  r.text(m.dial_suffix);
  r.text(m.hang_up);
  r.text(m.spare_command);
  m.modem_type = in_range_or(r.u8(), 0, 3, d.modem_type);
  m.dial_wait_s = in_range_or(r.i16(), 0, 99, d.dial_wait_s);
  m.turnaround_ms = in_range_or(r.i32(), 0, kMaxTurnaroundMs, kDefaultTurnaroundMs);
  m.redial_pause_s = in_range_or(r.i16(), 0, 99, d.redial_pause_s);
  m.spare1 = r.ch();
  m.dial_attempts = in_range_or(r.i16(), 0, 99, d.dial_attempts);
  m.spare2 = r.ch();
  m.hang_up_dtr = r.ch();
  m.pause_char = r.ch();
  m.pause_ms = in_range_or(r.i32(), 0, 999, d.pause_ms);
  return m;
}

void encode_attr_set(LeWriter& w, const AttrSet& a) {
  for (uint16_t v : {a.normal, a.selection, a.prompt, a.active_prompt, a.box, a.error, a.error_delay}) w.u16(v);
}

// An attribute outside the colour byte keeps the set's built-in value.
void decode_attr_set(LeReader& r, AttrSet& a) {
  for (uint16_t* v : {&a.normal, &a.selection, &a.prompt, &a.active_prompt, &a.box, &a.error}) {
    uint16_t read = r.u16();
    if (read <= 0xFF) *v = read;
  }
  a.error_delay = r.u16();
}

// One block of the layout: its size and how to take it from the file.
struct Block {
  size_t size;
  void (*load)(LeReader&, ConfigTargets&);
};

void load_active_port(LeReader& r, ConfigTargets& to) {
  to.comm.active_port = in_range_or(r.u8(), 0, 1, CommParams{}.active_port);
}

void load_baud(LeReader& r, ConfigTargets& to) {
  for (size_t p = 0; p < 2; ++p) {
    int32_t baud = r.i32();
    to.comm.baud[p] = baud_table_index(baud) != 0 ? baud : CommParams{}.baud[p];
  }
}

void load_data_bits(LeReader& r, ConfigTargets& to) {
  for (size_t p = 0; p < 2; ++p) to.comm.data_bits[p] = in_range_or(r.u8(), 5, 8, CommParams{}.data_bits[p]);
}

void load_parity(LeReader& r, ConfigTargets& to) {
  for (size_t p = 0; p < 2; ++p) to.comm.parity[p] = in_range_or(r.u8(), 0, 2, CommParams{}.parity[p]);
}

void load_stop_bits(LeReader& r, ConfigTargets& to) {
  for (size_t p = 0; p < 2; ++p) to.comm.stop_bits[p] = in_range_or(r.u8(), 1, 2, CommParams{}.stop_bits[p]);
}

void load_term_options(LeReader& r, ConfigTargets& to) {
  const TermOptions d;
  TermOptions& t = to.term;
  t.local_echo = in_range_or(r.u16(), 0, 1, d.local_echo);
  t.cr_on_send = in_range_or(r.u16(), 0, kLineEndChoices - 1, d.cr_on_send);
  t.lf_on_send = in_range_or(r.u16(), 0, kLineEndChoices - 1, d.lf_on_send);
  t.cr_received = in_range_or(r.u16(), 0, kLineEndChoices - 1, d.cr_received);
  t.lf_received = in_range_or(r.u16(), 0, kLineEndChoices - 1, d.lf_received);
  t.display_mode = in_range_or(r.u16(), 0, kDisplayModes - 1, d.display_mode);
}

void load_modem_params(LeReader& r, ConfigTargets& to) { to.modem.params = decode_modem_params(r); }

// The matcher's two working bytes are kept as they were stored: they are
// reset before every wait for a response.
void load_modem_responses(LeReader& r, ConfigTargets& to) {
  for (ModemResponse& e : to.modem.responses) {
    e.match_pos = r.u8();
    e.last_pos = r.u8();
    r.text(e.text);
  }
}

void load_transfer_params(LeReader& r, ConfigTargets& to) {
  const TransferParams d;
  TransferParams& t = to.xfer.params;
  t.max_startup_errors = in_range_or(r.u16(), kTransferLimitMin, kTransferLimitMax, d.max_startup_errors);
  t.max_consecutive_errors = in_range_or(r.u16(), kTransferLimitMin, kTransferLimitMax, d.max_consecutive_errors);
  t.max_total_errors = in_range_or(r.u16(), kTransferLimitMin, kTransferLimitMax, d.max_total_errors);
}

// attrs_reset has run, so every set holds its built-in values.
void load_attr_sets(LeReader& r, ConfigTargets& to) {
  for (int n : kAttrFileOrder) decode_attr_set(r, to.ui.attrs(n));
}

// The blocks in file order, each loaded into its record.
constexpr std::array<Block, 10> kBlocks{{
    {1, load_active_port},
    {8, load_baud},
    {2, load_data_bits},
    {2, load_parity},
    {2, load_stop_bits},
    {12, load_term_options},
    {kModemParamsSize, load_modem_params},
    {kResponseSize * kModemResponseCount, load_modem_responses},
    {6, load_transfer_params},
    {kAttrSetSize * kAttrSetCount, load_attr_sets},
}};

bool tag_ok(std::string_view bytes) {
  if (bytes.size() < kTagSize) return false;
  std::string_view tag = bytes.substr(0, kTagSize);
  return tag.substr(0, tag.find('\0')) == kTagText;
}

int master_error() { return master_attrs().error; }

}  // namespace

std::string config_file_path(std::string_view program) {
  return path_join(program_home(), std::string(program) + ".CNF");
}


std::string config_encode(const UiState& ui, const TermOptions& term, const TransferState& xfer, const CommParams& cp,
                          const ModemSetup& modem) {
  std::string out;
  out.reserve(kConfigFileSize);
  LeWriter w(out);
  std::array<char, kTagSize> tag{};
  std::copy(kTagText.begin(), kTagText.end(), tag.begin());
  w.chars(tag);

  w.u8(cp.active_port);
  for (int32_t b : cp.baud) w.i32(b);
  for (uint8_t v : cp.data_bits) w.u8(v);
  for (uint8_t v : cp.parity) w.u8(v);
  for (uint8_t v : cp.stop_bits) w.u8(v);

  const TermOptions& t = term;
  for (uint16_t v : {t.local_echo, t.cr_on_send, t.lf_on_send, t.cr_received, t.lf_received, t.display_mode}) w.u16(v);

  encode_modem_params(w, modem.params);

  for (const ModemResponse& e : modem.responses) {
    w.u8(e.match_pos);
    w.u8(e.last_pos);
    w.chars(e.text);
  }

  const TransferParams& tp = xfer.params;
  for (uint16_t v : {tp.max_startup_errors, tp.max_consecutive_errors, tp.max_total_errors}) w.u16(v);

  for (int n : kAttrFileOrder) encode_attr_set(w, ui.attrs(n));
  return out;
}

ConfigLoad config_decode(UiState& ui, TermOptions& term, TransferState& xfer, CommParams& cp, ModemSetup& modem,
                         std::string_view bytes) {
  ConfigTargets to{ui, term, xfer, cp, modem};
  ui.attrs_reset();
  if (!tag_ok(bytes)) return ConfigLoad::kBadTag;
  LeReader r(bytes.substr(kTagSize));
  for (const Block& b : kBlocks) {
    // A block the file ends inside is not taken at all: half a record is
    // worse than the built-in one.
    if (r.remaining() < b.size) {
      ui.attrs_reset();
      return ConfigLoad::kShort;
    }
    b.load(r, to);
  }
  return ConfigLoad::kOk;
}

bool config_read_from(UiState& ui, TermOptions& term, TransferState& xfer, CommParams& cp, ModemSetup& modem,
                      const std::string& path, ConfigLoad* outcome) {
  const int attr = ui.attrs(kAttrTerminal).error;
  // Only a regular file of a sensible size is read: a FIFO would never end,
  // a device or a huge file is no configuration file.
  std::string error;
  std::optional<std::string> bytes = read_regular_file(path, kConfigFileMaxBytes, &error);
  if (!bytes) {
    ui.attrs_reset();
    msg_box(15, 20, kMsgCannotOpen, attr, kMessageMs);
    if (file_exists(path)) console_message(error);
    return false;
  }
  ConfigLoad r = config_decode(ui, term, xfer, cp, modem, *bytes);
  if (outcome) *outcome = r;
  // The colours may have changed; the message takes the terminal's error
  // attribute as the file left it.
  if (r != ConfigLoad::kOk) msg_box(15, 15, kMsgBadFormat, ui.attrs(kAttrTerminal).error, kMessageMs);
  return true;
}

void config_read(UiState& ui, TermOptions& term, TransferState& xfer, std::string_view program, CommParams& cp,
                 ModemSetup& modem) {
  config_read_from(ui, term, xfer, cp, modem, config_file_path(program));
}

bool config_write_to(const UiState& ui, const TermOptions& term, const TransferState& xfer, const CommParams& cp,
                     const ModemSetup& modem, const std::string& path, int box_attr) {
  // A write-protected file stays as it is; renaming a new file over it
  // would bypass the protection.
  std::string dir = path_dir(path);
  std::string error;
  if (is_write_protected(path) || (!dir.empty() && !make_directories(dir, &error))) {
    if (error.empty()) error = "cannot write " + path + ": file is write-protected";
    msg_box(15, 20, kMsgCannotWrite, master_error(), kMessageMs);
    console_message(error);
    return false;
  }
  msg_box_put(false, 12, 26, kMsgWriting, box_attr);
  MsTimer shown;
  timer_start(500, shown);
  const bool ok = write_file_atomic(path, config_encode(ui, term, xfer, cp, modem), &error);
  if (!console_headless()) {
    while (!timer_expired(shown)) delay_ms(shown.deadline - now_ms_clock());
  }
  msg_box_put(true, 12, 26, kMsgWriting, box_attr);
  if (!ok) {
    msg_box(15, 15, kMsgCouldNotWrite, master_error(), kMessageMs);
    console_message(error);
  }
  return ok;
}

bool config_write(const UiState& ui, const TermOptions& term, const TransferState& xfer, std::string_view program,
                  const CommParams& cp, const ModemSetup& modem, const UiWindow* window) {
  const AttrSet& a = window && window->attrs ? *window->attrs : ui.attrs(kAttrTerminal);
  return config_write_to(ui, term, xfer, cp, modem, config_file_path(program), a.error);
}

}  // namespace rx
