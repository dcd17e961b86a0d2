#include "screens/parameter_screen.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "modem/baud_match.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/keys.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "protocol/settings_encoding.h"
#include "screens/parameter_checks.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "serial/baud_table.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "screens/dialling_window.h"
#include "ui/box_notices.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "protocol/field_checks.h"
#include "ui/menu.h"

namespace rx {

namespace {

constexpr const char* kNewRateWait = " WAIT FOR RECEIVER DETECT NEW BAUD RATE  ";
constexpr const char* kCallFailed = " The call can not be completed! ";
constexpr const char* kNoResponse = " The receiver has no response, may call again ";
constexpr const char* kNoResponseDirect = " The receiver has no response at the new baud rate ";

// ---- the page ----

// The latitude and longitude labels: the degree sign at column 18 and the
// marks between the fields of the position mode.
std::string coordinate_label(std::string_view name, int mode) {
  std::string t(mode == 0 ? 25 : 23, ' ');
  t.replace(0, name.size(), name);
  auto at = [&t](int col) -> char& { return t[size_t(col - 7)]; };
  at(18) = char(0xF8);  // code page 437 degree sign
  if (mode == 0) {
    at(21) = '\'';
    at(24) = '.';
    at(31) = '"';
  } else {
    at(21) = '.';
    at(29) = '\'';
  }
  return t;
}

// The page refers to its texts: they live as long as the program.
const std::string& label(bool latitude, int mode) {
  static const std::array<std::string, 4> labels{coordinate_label("Lat:", 0), coordinate_label("Lat:", 1),
                                                 coordinate_label("Lon:", 0), coordinate_label("Lon:", 1)};
  return labels[size_t((latitude ? 0 : 2) + mode)];
}

const std::string kModeDms = "In:    Deg.Min.Sec";
const std::string kModeDecimalMinutes = "In:  Deg. Decimal Min.";

// Field links: right, left, up, down. A pair is the target in position
// mode 0 and in mode 1.
struct Link {
  std::array<int, 2> right, left, up, down;
};
constexpr Link L(int r, int l, int u, int d) { return {{r, r}, {l, l}, {u, u}, {d, d}}; }
constexpr Link kLinks[42] = {
    L(2, 15, 41, 6),
    L(3, 1, 37, 7),
    L(4, 2, 37, 8),
    {{5, 14}, {3, 3}, {37, 37}, {9, 9}},
    {{14, 14}, {4, 3}, {37, 37}, {10, 9}},
    L(7, 15, 1, 11),
    L(8, 6, 2, 12),
    L(9, 7, 3, 12),
    {{10, 16}, {8, 8}, {4, 4}, {12, 12}},
    {{16, 16}, {9, 8}, {5, 4}, {12, 12}},
    L(12, 17, 6, 19),
    L(13, 11, 6, 19),
    L(18, 12, 6, 19),
    {{15, 15}, {5, 4}, {42, 42}, {16, 16}},
    L(6, 14, 40, 17),
    {{17, 17}, {10, 9}, {14, 14}, {18, 18}},
    L(11, 16, 15, 21),
    L(19, 13, 16, 20),
    L(20, 18, 11, 23),
    L(21, 19, 18, 25),
    L(22, 20, 17, 26),
    L(23, 21, 17, 26),
    L(24, 22, 19, 29),
    L(25, 23, 19, 29),
    L(26, 24, 20, 27),
    L(27, 25, 21, 28),
    L(28, 26, 25, 37),
    L(29, 27, 26, 30),
    L(30, 28, 23, 31),
    L(31, 29, 28, 32),
    L(32, 30, 29, 33),
    L(33, 31, 30, 34),
    L(34, 32, 31, 35),
    L(35, 33, 32, 39),
    L(37, 34, 33, 36),
    L(38, 35, 35, 41),
    L(39, 35, 27, 38),
    L(40, 36, 37, 42),
    L(36, 37, 34, 40),
    L(41, 38, 39, 15),
    L(42, 40, 36, 1),
    L(1, 41, 38, 14),
};

// The older types have no fields 39-42, and their fields 36-38 lead
// elsewhere: the links that would name a TYPE-08 field go to the nearest
// field the form has (0: the link as for TYPE-08).
struct OlderLink {
  int field, right, left, up, down;
};
constexpr OlderLink kOlderLinks[] = {
    {1, 0, 0, 36, 0},    // up: init modem, not the block size
    {14, 0, 0, 38, 0},   // up: port B, not clock steering
    {15, 0, 0, 38, 0},   // up: port B, not port D
    {34, 0, 0, 0, 37},   // down: port A, not port C
    {36, 0, 0, 0, 37},
    {37, 38, 0, 34, 0},
    {38, 1, 0, 0, 1},
};

void link_fields(MenuPage& p, int mode, int type) {
  const size_t m = size_t(mode);
  for (int n = 1; n <= parameter_field_count(type); ++n) {
    const Link& l = kLinks[size_t(n - 1)];
    std::array<int, 4> to{l.right[m], l.left[m], l.up[m], l.down[m]};
    if (type != kTypeEight) {
      for (const OlderLink& o : kOlderLinks) {
        if (o.field != n) continue;
        const std::array<int, 4> older{o.right, o.left, o.up, o.down};
        for (size_t i = 0; i < 4; ++i)
          if (older[i]) to[i] = older[i];
      }
    }
    page_link_prompt(p, n, to[0], to[1], to[2], to[3]);
  }
}

// The five fields of a coordinate: hemisphere, degrees, minutes, then
// seconds and their fraction, or in decimal-minute mode the decimal
// minutes twice, so that both modes have the same field numbers.
void add_coordinate(MenuPage& p, int row, int deg_col, int deg_width, int mode, char& hemisphere, int16_t& deg,
                    int16_t& min, int16_t& sec, Text<7>& fraction, Text<8>& decimal_minutes) {
  page_add_prompt(p, row, 13, 1, 0, kTypeChar, &hemisphere);
  page_add_prompt(p, row, deg_col, deg_width, 0, kTypeInt, &deg);
  page_add_prompt(p, row, 19, 2, 0, kTypeInt, &min);
  if (mode == 0) {
    page_add_prompt(p, row, 22, 2, 0, kTypeInt, &sec);
    page_add_prompt(p, row, 25, 6, 0, kTypeString, &fraction);
  } else {
    page_add_prompt(p, row, 22, 7, 0, kTypeString, &decimal_minutes);
    page_add_prompt(p, row, 22, 7, 0, kTypeString, &decimal_minutes);
  }
}

// ---- the run ----

class ParameterRun {
 public:
  explicit ParameterRun(int port) : port_(port) {}

  int run() {
    w_ = build_parameter_page(copy_);
    BoxNotices notices(*w_->attrs);
    if (!fetch_screen_group(notices, port_, kGroupParameters)) {
      window_free(w_);
      receiver_screen() = kScreenLeave;
      return 0;
    }
    copy_ = parameter_settings();
    window_draw(true, *w_);
    const std::vector<int> exit_keys = {key::alt('a'), key::alt('h'), key::alt('s'), key::alt('p'),
                                        key::alt('f'), key::alt('r'), key::alt('e'), key::kF10,
                                        key::kPgUp,    key::kPgDn,    key::kF1,      key::kEsc};
    for (;;) {
      int number = 0, key = 0;
      const bool exit = edit_prompts(page(), number, key, ExitKeys(exit_keys)) != 0;
      const int target = exit ? number : pending_prompt_number(page());
      const FieldVerdict verdict = check_parameter_field(*w_, copy_, key, number, target);
      if (!exit) continue;
      // (Without a keyboard every key reads as Esc.)
      if (key == key::kEsc) {
        window_free(w_);
        receiver_screen() = kScreenLeave;
        return 1;
      }
      if (key == key::alt('a')) {
        if (verdict.accepted) attr_menu(35, 1, *w_);
      } else if (key == key::alt('h')) {
        receiver_help(w_.get());
      } else if (key == key::kF1) {
        switch_position_mode();
      } else if (sends_settings(key) && !verdict.refused && send(key)) {
        return 1;
      }
    }
  }

 private:
  MenuPage& page() { return *w_->page; }
  const AttrSet& colours() const { return *w_->attrs; }

  // F1. The conversion works on a copy, so a failure leaves the form as
  // it was.
  void switch_position_mode() {
    const uint8_t mode = position_mode() == 0 ? 1 : 0;
    ParameterSettings converted = copy_;
    const int ok = mode == 1 ? dms_to_decimal_minutes(converted) : decimal_minutes_to_dms(converted);
    if (!ok) {
      msg_box(8, 28, mode == 1 ? " Incorrect format of current  entry  " : " Incorrect format of current entry ",
              colours().error, colours().error_delay);
      return;
    }
    copy_ = converted;
    position_mode() = mode;
    window_free(w_);
    w_ = build_parameter_page(copy_);
    window_draw(true, *w_);
  }

  // Every field checked, the copy sent; true when the receiver took it
  // and the screen is done.
  bool send(int key) {
    if (check_all_parameter_fields(*w_, copy_) != 0) return false;
    parameter_settings() = copy_;
    BoxNotices notices(colours());
    const int sent = send_screen_settings(notices, port_, kGroupParameters);
    // The form shows what the encoding made of the values (the switches
    // it put back to 'N').
    copy_ = parameter_settings();
    if (!sent) {
      disp_menu(page());
      return false;
    }
    window_free(w_);
    receiver_screen() = key == key::kF10 ? uint8_t(kScreenLeave) : selection_key_screen(key);
    follow_connected_rate();
    return true;
  }

  // The rate of the port the PC is connected to, after the receiver took
  // a new one.
  void follow_connected_rate() {
    const int type = receiver_type();
    const int index = port_index(copy_.connected_port, type);
    const int code = port_baud_code(copy_.connected_port, type);
    // A port or rate the receiver cannot have: nothing to follow.
    if (index < 0 || code < 0 || code >= int(baud_table.size())) return;
    const int32_t rate = copy_.port_baud[size_t(index)];
    if (rate == baud_table[size_t(code)].rate) return;
    if (modem_link()) follow_over_modem(rate);
    else follow_on_direct_line(rate);
  }

  void follow_on_direct_line(int32_t rate) {
    const CommParams& cp = comm_params();
    const size_t p = port_ == 1 ? 1 : 0;
    delay_ms(40);
    port_setup(port_, rate, cp.data_bits[p], cp.stop_bits[p], cp.parity[p], line_status().duplex);
    delay_ms(200);
    BoxNotices notices(screen_attrs(kAttrTerminal));
    if (!poll_receiver_baud(notices, rate, port_)) leave_with(kNoResponseDirect);
  }

  void follow_over_modem(int32_t rate) {
    BoxNotices notices(screen_attrs(kAttrTerminal));
    const PhoneEntry* connected = modem_connected_entry();
    PhoneEntry* entry = connected ? phone_entry_by_id(phone_list(), connected->id) : nullptr;
    if (!entry) {
      // No entry to store the rate in or to call again: the call cannot
      // go on at the old rate.
      modem_hang_up(notices, port_);
      leave_with(kCallFailed);
      return;
    }
    entry->baud = rate;
    modem_hang_up(notices, port_);
    const int attr = screen_attrs(kAttrTerminal).error;
    msg_box_put(false, 8, 18, kNewRateWait, attr);
    delay_ms(4000);
    msg_box_put(true, 8, 18, kNewRateWait, attr);
    BoxNotices list_notices(screen_attrs(kAttrPhoneList));
    DiallingWindow view(nullptr);
    if (!modem_dial(port_, *entry, list_notices, view)) {
      leave_with(kCallFailed);
      return;
    }
    int matched = match_receiver_baud(notices, entry->baud, port_);
    // The receiver was told to move and the call ended: call again.
    if (matched == 1) matched = modem_dial(port_, *entry, list_notices, view) ? 0 : -2;
    if (matched == -2) leave_with(kCallFailed);
    else if (matched < 0) leave_with(kNoResponse);
  }

  void leave_with(const char* message) {
    const AttrSet& a = screen_attrs(kAttrTerminal);
    msg_box(8, 18, message, a.error, a.error_delay);
    receiver_screen() = kScreenLeave;
  }

  int port_;
  ParameterSettings copy_{};
  WindowPtr w_;
};

// One coordinate from degrees, minutes and seconds to decimal minutes.
bool to_decimal_minutes(int16_t& deg, int16_t& min, int16_t& sec, Text<7>& fraction, Text<8>& decimal_minutes,
                        int max_degrees) {
  double f = 0;
  if (!parse_fraction_digits(fraction, 0.0f, 0.999999, f)) return false;
  long d = long((sec + f) / 60 * 10000000 + 0.5);
  if (d >= 10000000) {
    d = 0;
    if (++min >= 60) {
      min = 0;
      if (++deg > max_degrees) return false;
    }
  }
  set_text(decimal_minutes, strprintf("%07ld", d));
  return true;
}

// One coordinate from decimal minutes to seconds and their fraction.
bool to_seconds(int16_t& deg, int16_t& min, int16_t& sec, Text<7>& fraction, Text<8>& decimal_minutes,
                int max_degrees) {
  double dm = 0;
  if (!parse_fraction_digits(decimal_minutes, 0.0f, 0.9999999, dm)) return false;
  const double s = dm * 60;
  int whole = int(s);
  long d = long((s - whole) * 1000000 + 0.5);
  if (d >= 1000000) {
    d = 0;
    if (++whole >= 60) {
      whole = 0;
      if (++min >= 60) {
        min = 0;
        if (++deg > max_degrees) return false;
      }
    }
  }
  sec = int16_t(whole);
  set_text(fraction, strprintf("%06ld", d));
  return true;
}

// The latitude, then the longitude; the first failure ends it.
template <class Convert>
int convert_position(ParameterSettings& ps, Convert convert) {
  return convert(ps.lat_deg, ps.lat_min, ps.lat_sec, ps.lat_seconds_fraction, ps.lat_decimal_minutes, 90) &&
                 convert(ps.lon_deg, ps.lon_min, ps.lon_sec, ps.lon_seconds_fraction, ps.lon_decimal_minutes, 180)
             ? 1
             : 0;
}

}  // namespace

int dms_to_decimal_minutes(ParameterSettings& ps) { return convert_position(ps, to_decimal_minutes); }

int decimal_minutes_to_dms(ParameterSettings& ps) { return convert_position(ps, to_seconds); }

WindowPtr build_parameter_page(ParameterSettings& v) {
  const int type = receiver_type();
  const bool t8 = type == kTypeEight;
  const int mode = position_mode() == 0 ? 0 : 1;
  WindowPtr w = dialog_window(1, 80, 1, 24, kAttrFixedPosition, {22}, kPromptForm);
  MenuPage& p = *w->page;

  page_add_text(p, 3, 5, "FIXED POSITION PARAMETER SETTING:");
  page_add_text(p, 5, 7, label(true, mode));
  page_add_text(p, 6, 7, label(false, mode));
  page_add_text(p, 7, 7, "Alt:          .    (m)");
  page_add_text(p, 5, 39, "Rec.Int.:");
  page_add_text(p, 6, 39, "Min.svs :");
  page_add_text(p, 7, 39, "Elv.Mask:");
  page_add_text(p, 5, 60, "Data Type:");
  page_add_text(p, 6, 60, "Unhlthy SVs:");
  page_add_text(p, 9, 5, "PROJECT PACKAGE SETTING:");
  page_add_text(p, 10, 7, "Site Name:");
  page_add_text(p, 11, 7, "Ant. Hi.:    .");
  page_add_text(p, 10, 33, "Sess.No.:");
  page_add_text(p, 11, 33, "Rcv.Name:");
  page_add_text(p, 12, 33, "Ant. No.:");
  page_add_text(p, 10, 56, "Month.Day:   .");
  page_add_text(p, 11, 56, "Operator:");
  page_add_text(p, 12, 56, "Code:");
  page_add_text(p, 13, 5, "SYSTEM COMMAND SETTING:");
  page_add_text(p, 14, 7, "Reset Receiver:");
  page_add_text(p, 15, 7, "Record Data:");
  if (t8) page_add_text(p, 16, 7, "Q Mode Switch:");
  else page_add_text(p, 16, 7, "L2 Switch:");
  page_add_text(p, 14, 42, "Save User Parameter Values:");
  page_add_text(p, 15, 42, "Retrieve User Set Up      :");
  page_add_text(p, 16, 42, "Reset Memory:");
  page_add_text(p, 18, 5, "SUBSCREEN PARAMETER SETTING:");
  page_add_text(p, 19, 7, "Close Curr. File:");
  page_add_text(p, 20, 7, "Init Modem:");
  if (t8) {
    page_add_text(p, 19, 31, "Port A Baud:");
    page_add_text(p, 20, 31, "Port B Baud:");
    page_add_text(p, 19, 56, "Port C Baud:");
    page_add_text(p, 20, 56, "Port D Baud:");
    page_add_text(p, 21, 7, "Block Size:");
    page_add_text(p, 21, 27, "KB");
    page_add_text(p, 21, 31, "CLK steering:");
  } else {
    page_add_text(p, 19, 43, "Port A Baud:");
    page_add_text(p, 20, 43, "Port B Baud:");
  }
  page_add_text(p, 23, 2, "Sys.Comd, Subscrn Parms.:Toggle By PGUP/PGDN   Change Fixed Pos.Dsp.Mode: <F1>");
  if (mode == 0) page_add_update(p, 4, 8, 18, 0, kTypeString, &kModeDms);
  else page_add_update(p, 4, 8, 22, 0, kTypeString, &kModeDecimalMinutes);

  add_coordinate(p, 5, 16, 2, mode, v.lat_hemisphere, v.lat_deg, v.lat_min, v.lat_sec, v.lat_seconds_fraction,
                 v.lat_decimal_minutes);
  add_coordinate(p, 6, 15, 3, mode, v.lon_hemisphere, v.lon_deg, v.lon_min, v.lon_sec, v.lon_seconds_fraction,
                 v.lon_decimal_minutes);
  page_add_prompt(p, 7, 15, 1, 0, kTypeChar, &v.alt_sign);
  page_add_prompt(p, 7, 16, 5, 0, kTypeLong, &v.alt_metres);
  page_add_prompt(p, 7, 22, 3, 0, kTypeString, &v.alt_decimals);
  page_add_prompt(p, 5, 49, t8 ? 5 : 3, t8 ? 1 : 0, kTypeFloat, &v.interval);
  page_add_prompt(p, 5, 73, 1, 0, kTypeInt, &v.data_type);
  page_add_prompt(p, 6, 49, 2, 0, kTypeInt, &v.min_sats);
  page_add_prompt(p, 6, 73, 1, 0, kTypeChar, &v.unhealthy);
  page_add_prompt(p, 7, 49, 2, 0, kTypeInt, &v.elevation_mask);
  page_add_prompt(p, 10, 18, 4, 0, kTypeString, &v.site_name);
  page_add_prompt(p, 10, 43, 1, 0, kTypeChar, &v.session);
  page_add_prompt(p, 10, 67, 2, 0, kTypeString, &v.month);
  page_add_prompt(p, 10, 70, 2, 0, kTypeString, &v.day);
  page_add_prompt(p, 11, 18, 2, 0, kTypeInt, &v.antenna_metres);
  page_add_prompt(p, 11, 21, 3, 0, kTypeString, &v.antenna_decimals);
  page_add_prompt(p, 11, 43, 3, 0, kTypeString, &v.receiver_name);
  page_add_prompt(p, 11, 66, 3, 0, kTypeString, &v.operator_id);
  page_add_prompt(p, 12, 43, 3, 0, kTypeString, &v.antenna_number);
  page_add_prompt(p, 12, 62, 13, 0, kTypeString, &v.code);
  page_add_prompt(p, 14, 23, 1, 0, kTypeChar, &v.reset_receiver);
  page_add_prompt(p, 14, 70, 1, 0, kTypeChar, &v.save_user);
  page_add_prompt(p, 15, 23, 1, 0, kTypeChar, &v.record_data);
  page_add_prompt(p, 15, 70, 1, 0, kTypeChar, &v.retrieve_user);
  page_add_prompt(p, 16, 23, 11, 0, kTypeString, &v.mode_switch);
  page_add_prompt(p, 16, 57, 19, 0, kTypeString, &v.memory_reset);
  page_add_prompt(p, 19, 25, 1, 0, kTypeChar, &v.close_file);
  page_add_prompt(p, 20, 25, 1, 0, kTypeChar, &v.init_modem);
  page_add_prompt(p, 19, t8 ? 45 : 56, 6, 0, kTypeLong, &v.port_baud[0]);
  page_add_prompt(p, 20, t8 ? 45 : 56, 6, 0, kTypeLong, &v.port_baud[1]);
  if (t8) {
    page_add_prompt(p, 19, 69, 6, 0, kTypeLong, &v.port_baud[2]);
    page_add_prompt(p, 20, 69, 6, 0, kTypeLong, &v.port_baud[3]);
    page_add_prompt(p, 21, 25, 1, 0, kTypeInt, &v.block_size);
    page_add_prompt(p, 21, 45, 1, 0, kTypeChar, &v.clock_steering);
  }
  link_fields(p, mode, type);
  return w;
}

int parameter_screen(int port) { return ParameterRun(port).run(); }

}  // namespace rx
