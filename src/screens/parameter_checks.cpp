#include "screens/parameter_checks.h"

#include <array>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/keys.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/settings_encoding.h"
#include "screens/screen_keys.h"
#include "serial/baud_table.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/editor.h"
#include "protocol/field_checks.h"
#include "ui/menu.h"

namespace rx {

namespace {

constexpr const char* kYesNo = " Entry must be Y or N. ";
constexpr const char* kBadCharacters = " Invalid Character Entry. ";

// What a field's rule decided.
struct Outcome {
  bool accepted = true;
  bool move_on = true;
  const char* message = nullptr;  // the refusal shown
  int col = 28;                   // of the message
};

Outcome refuse(const char* message, int col = 28) { return Outcome{false, false, message, col}; }
// A refusal that leaves the entry acceptable (the recording interval, a
// group whose digits do not read): the cursor stays all the same.
Outcome refuse_keep_accepted(const char* message, int col = 28) { return Outcome{true, false, message, col}; }

bool stepping(int key) { return key == key::kPgUp || key == key::kPgDn; }

// A one-character field with its choices: upper-cased, refused (and put
// back to its default) outside them, stepped to the next on PgUp / PgDn.
Outcome choice_char(char& c, std::string_view choices, int key, const char* message, int col, char reset,
                    std::string_view steps) {
  c = ascii_upper(c);
  if (!char_in_set(c, choices)) {
    c = reset;
    return refuse(message, col);
  }
  if (stepping(key)) next_choice_char(c, steps);
  return {};
}

Outcome yes_no(char& c, int key) { return choice_char(c, "YN", key, kYesNo, 28, 'N', "YN"); }

// A list field: the index of the value among the choices stepped on
// PgUp (next) and PgDn (previous); the cursor stays for more stepping.
Outcome step_list(int16_t& index, int count, int key) {
  Outcome o;
  if (stepping(key)) {
    step_choice_index(uint8_t(count), key, index);
    o.move_on = false;
  }
  return o;
}

template <size_t N, size_t M>
Outcome name_list(Text<N>& text, const std::array<const char*, M>& names, int key, const char* message,
                  const char* reset) {
  for (char& c : text) c = ascii_upper(c);
  std::string shown(text_of(text));
  shown.resize(std::strlen(names[0]), ' ');
  int16_t index = -1;
  for (size_t i = 0; i < M; ++i)
    if (shown == names[i]) index = int16_t(i);
  if (index < 0) {
    set_text(text, reset);
    return refuse(message);
  }
  Outcome o = step_list(index, int(M), key);
  set_text(text, names[size_t(index)]);
  return o;
}

// A text that goes into a sentence: no '$' (it would start a new one) and
// no DEL, besides the field's own rule.
template <size_t N>
bool sentence_safe(const Text<N>& text) {
  const std::string_view t = text_of(text);
  return t.find('$') == std::string_view::npos && t.find('\x7F') == std::string_view::npos;
}

// Receiver name, operator, antenna number and code: the characters of a
// site name.
template <size_t N>
Outcome name_characters(Text<N>& text) {
  trim_text(text);
  return check_site_name(text) ? Outcome{} : refuse(kBadCharacters);
}

// The groups checked as a whole.
struct Group {
  int first, last;
};
constexpr Group kGroups[] = {{kFieldLatDegrees, kFieldLatFraction},
                             {kFieldLonDegrees, kFieldLonFraction},
                             {kFieldAltMetres, kFieldAltDecimals},
                             {kFieldAntennaMetres, kFieldAntennaDecimals}};

const Group* group_of(int field) {
  for (const Group& g : kGroups)
    if (field >= g.first && field <= g.last) return &g;
  return nullptr;
}

bool in_group(const Group& g, int field) { return field >= g.first && field <= g.last; }

// One coordinate: both digit texts read (blanks become zeros), then the
// angle in the position mode (0 degrees, minutes and seconds; 1 decimal
// minutes) within 0..high.
Outcome coordinate(int position_mode, int16_t deg, int16_t min, int16_t sec, Text<7>& fraction,
                   Text<8>& decimal_minutes, float high, const char* message) {
  double f = 0, dm = 0;
  const bool f_ok = parse_fraction_digits(fraction, 0.0f, 0.999999, f) != 0;
  const bool dm_ok = parse_fraction_digits(decimal_minutes, 0.0f, 0.9999999, dm) != 0;
  if (!f_ok || !dm_ok) return refuse_keep_accepted(message);
  if (!angle_in_range(deg, min, float(sec + f), float(min + dm), 0.0f, high, position_mode)) return refuse(message);
  return {};
}

// Whole metres and their decimals within 0..high.
template <size_t N>
Outcome metres(int32_t whole, Text<N>& decimals, double high, const char* message, int col = 28) {
  double f = 0;
  if (!parse_fraction_digits(decimals, 0.0f, 0.999, f)) return refuse_keep_accepted(message, col);
  if (!in_range(whole + f, 0, high)) return refuse(message, col);
  return {};
}

Outcome group_rule(const Receiver& rcv, ParameterSettings& ps, const Group& g) {
  switch (g.first) {
    case kFieldLatDegrees:
      return coordinate(rcv.position_mode, ps.lat_deg, ps.lat_min, ps.lat_sec, ps.lat_seconds_fraction,
                        ps.lat_decimal_minutes, 90.0f, " Invalid entry for Latitude. ");
    case kFieldLonDegrees:
      return coordinate(rcv.position_mode, ps.lon_deg, ps.lon_min, ps.lon_sec, ps.lon_seconds_fraction,
                        ps.lon_decimal_minutes, 180.0f, " Invalid entry for Longtitude. ");
    case kFieldAltMetres:
      // Up to what the position command carries (millimetres in seven
      // digits).
      return metres(ps.alt_metres, ps.alt_decimals, 9999.999, " Invalid Ellipsoidal Height. ");
    default:
      return metres(ps.antenna_metres, ps.antenna_decimals, 64, " HI Out-of-Bounds. ", 32);
  }
}

Outcome port_rate(int32_t& rate, int key, int type) {
  int16_t index = 0;
  if (!check_port_baud(rate, index, type)) return refuse(" Invalid entry for port A baud rate set ");
  const int searched = int(receiver_baud_codes(type));
  Outcome o = step_list(index, searched, key);
  rate = baud_table[size_t(index)].rate;
  return o;
}

Outcome block_size(int16_t& size, int key) {
  static constexpr int16_t kSizes[] = {1, 4, 8};
  int16_t index = -1;
  for (int16_t i = 0; i < 3; ++i)
    if (size == kSizes[i]) index = i;
  if (index < 0) {
    size = 8;
    return refuse(" Block size out-of-range. ");
  }
  Outcome o = step_list(index, 3, key);
  size = kSizes[index];
  return o;
}

// What the rule of one field sees.
struct FieldInput {
  ParameterSettings& ps;
  int key;
  int type;  // the receiver's
  int field;
};
using FieldRule = Outcome (*)(FieldInput&);

Outcome lat_hemisphere(FieldInput& in) {
  return choice_char(in.ps.lat_hemisphere, "NS", in.key, " Invalid Latitude direction. ", 26, 'N', "NS");
}
Outcome lon_hemisphere(FieldInput& in) {
  return choice_char(in.ps.lon_hemisphere, "EW", in.key, " Invalid Longitude direction. ", 28, 'W', "EW");
}
Outcome alt_sign(FieldInput& in) {
  return choice_char(in.ps.alt_sign, " +-", in.key, " Entry should be + or -  ", 26, '+', "+-");
}
Outcome interval(FieldInput& in) {
  if (!normalise_interval(in.ps.interval, in.type)) return refuse_keep_accepted(" Invalid Data Recording Interval. ");
  return {};
}
Outcome data_type(FieldInput& in) {
  return in_range(in.ps.data_type, 0, 3) ? Outcome{} : refuse(" Invalid raw data type. ");
}
Outcome min_sats(FieldInput& in) {
  return in_range(in.ps.min_sats, 1, 9) ? Outcome{} : refuse(" Mininum Number of SVs out-of-range. ", 22);
}
Outcome unhealthy(FieldInput& in) {
  return choice_char(in.ps.unhealthy, "YN", in.key, " Entry Must be Y or N  ", 26, 'N', "YN");
}
Outcome elevation_mask(FieldInput& in) {
  return in_range(in.ps.elevation_mask, 0, 89) ? Outcome{} : refuse(" Invalid Mask Angle. ");
}
Outcome site_name(FieldInput& in) {
  trim_text(in.ps.site_name);
  if (!check_no_separators(in.ps.site_name) || !sentence_safe(in.ps.site_name)) return refuse(" Invalid Site Name. ", 30);
  return {};
}
Outcome session(FieldInput& in) {
  in.ps.session = ascii_upper(in.ps.session);
  const signed char c = static_cast<signed char>(in.ps.session);
  if (c < 33 || c > 126 || c == ',' || c == '*' || c == '$') return refuse(" Invalid Session Number. ", 30);
  return {};
}
Outcome month(FieldInput& in) {
  trim_text(in.ps.month);
  return check_whole_number(text_of(in.ps.month), 1, 12) ? Outcome{} : refuse(kBadCharacters);
}
Outcome day(FieldInput& in) {
  trim_text(in.ps.day);
  return check_whole_number(text_of(in.ps.day), 1, 31) ? Outcome{} : refuse(kBadCharacters);
}
Outcome receiver_name(FieldInput& in) { return name_characters(in.ps.receiver_name); }
Outcome operator_id(FieldInput& in) { return name_characters(in.ps.operator_id); }
Outcome antenna_number(FieldInput& in) { return name_characters(in.ps.antenna_number); }
Outcome code(FieldInput& in) { return name_characters(in.ps.code); }
Outcome reset_receiver(FieldInput& in) { return yes_no(in.ps.reset_receiver, in.key); }
Outcome save_user(FieldInput& in) { return yes_no(in.ps.save_user, in.key); }
Outcome record_data(FieldInput& in) { return yes_no(in.ps.record_data, in.key); }
Outcome retrieve_user(FieldInput& in) { return yes_no(in.ps.retrieve_user, in.key); }
Outcome mode_switch(FieldInput& in) {
  if (!in.ps.mode_switch_valid) {
    set_text(in.ps.mode_switch, kSwitchDisabled);
    return {};
  }
  return name_list(in.ps.mode_switch, mode_switch_names(in.type), in.key, " Invalid entry for Mode switch  ",
                   "AUTO SWITCH");
}
Outcome memory_reset(FieldInput& in) {
  return name_list(in.ps.memory_reset, kMemoryResetNames, in.key, " Invalid entry for receiver memory reset  ",
                   kMemoryResetNames[0]);
}
Outcome close_file(FieldInput& in) { return yes_no(in.ps.close_file, in.key); }
Outcome init_modem(FieldInput& in) {
  const std::string_view ports = in.type == kTypeEight ? "NABCD" : "NAB";
  return choice_char(in.ps.init_modem, ports, in.key, " Entry Must be <N>,or Port Name, as <A>... ", 26, 'N', ports);
}
Outcome port(FieldInput& in) { return port_rate(in.ps.port_baud[size_t(in.field - kFieldPortA)], in.key, in.type); }
Outcome block(FieldInput& in) { return block_size(in.ps.block_size, in.key); }
Outcome clock_steering(FieldInput& in) { return yes_no(in.ps.clock_steering, in.key); }

// Each field's rule, in field order; the fields of the groups have none of
// their own (group_rule).
struct FieldRuleRow {
  int field;
  FieldRule rule;
};
constexpr FieldRuleRow kFieldRules[] = {
    {kFieldLatHemisphere, lat_hemisphere},
    {kFieldLatDegrees, nullptr},
    {kFieldLatMinutes, nullptr},
    {kFieldLatSeconds, nullptr},
    {kFieldLatFraction, nullptr},
    {kFieldLonHemisphere, lon_hemisphere},
    {kFieldLonDegrees, nullptr},
    {kFieldLonMinutes, nullptr},
    {kFieldLonSeconds, nullptr},
    {kFieldLonFraction, nullptr},
    {kFieldAltSign, alt_sign},
    {kFieldAltMetres, nullptr},
    {kFieldAltDecimals, nullptr},
    {kFieldInterval, interval},
    {kFieldDataType, data_type},
    {kFieldMinSats, min_sats},
    {kFieldUnhealthy, unhealthy},
    {kFieldElevationMask, elevation_mask},
    {kFieldSiteName, site_name},
    {kFieldSession, session},
    {kFieldMonth, month},
    {kFieldDay, day},
    {kFieldAntennaMetres, nullptr},
    {kFieldAntennaDecimals, nullptr},
    {kFieldReceiverName, receiver_name},
    {kFieldOperator, operator_id},
    {kFieldAntennaNumber, antenna_number},
    {kFieldCode, code},
    {kFieldResetReceiver, reset_receiver},
    {kFieldSaveUser, save_user},
    {kFieldRecordData, record_data},
    {kFieldRetrieveUser, retrieve_user},
    {kFieldModeSwitch, mode_switch},
    {kFieldMemoryReset, memory_reset},
    {kFieldCloseFile, close_file},
    {kFieldInitModem, init_modem},
    {kFieldPortA, port},
    {kFieldPortB, port},
    {kFieldPortC, port},
    {kFieldPortD, port},
    {kFieldBlockSize, block},
    {kFieldClockSteering, clock_steering},
};
constexpr bool rules_in_field_order() {
  int n = 0;
  for (const FieldRuleRow& r : kFieldRules)
    if (r.field != ++n) return false;
  return n == kFieldClockSteering;
}
static_assert(rules_in_field_order());

// The rule of one field that is not in a group.
Outcome field_rule(ParameterSettings& ps, int field, int key, int type) {
  if (field < 1 || field > int(std::size(kFieldRules))) return {};
  const FieldRuleRow& row = kFieldRules[size_t(field - 1)];
  FieldInput in{ps, key, type, field};
  return row.rule ? row.rule(in) : Outcome{};
}

// The rule of a field, its group's when it is in one.
Outcome rule_of(const Receiver& rcv, ParameterSettings& ps, int field, int key) {
  if (const Group* g = group_of(field)) return group_rule(rcv, ps, *g);
  return field_rule(ps, field, key, rcv.type);
}

// Below the field, or above it where the box would reach the window's
// bottom.
void show_message(UiWindow& w, int field, const Outcome& o) {
  msg_box(field_message_row(w, w.page->find_prompt(field)), o.col, o.message, w.attrs->error, w.attrs->error_delay);
}

bool is_changed(const EditedFields* changed, int field) { return !changed || (*changed)(field); }

bool group_changed(const Group& g, const EditedFields* changed) {
  for (int f = g.first; f <= g.last; ++f)
    if (is_changed(changed, f)) return true;
  return false;
}

// A field's text as the form shows it, when the field holds a text (a
// number is written by the encoding and cannot carry a separator).
bool untouched_text_safe(UiWindow& w, int field) {
  const MenuPrompt* p = w.page->find_prompt(field);
  if (!p || (p->type != kTypeString && p->type != kTypeChar)) return true;
  std::string shown = format_value(p->type, p->value, p->width, p->decimals);
  return safe_in_command(shown);
}

void redisplay(UiWindow& w, int field) {
  MenuPage& page = *w.page;
  disp_menu(page);
  redraw_prompts(page, {field});
}

}  // namespace

int parameter_field_count(int type) { return type == kTypeEight ? kFieldClockSteering : kFieldPortB; }

FieldVerdict check_parameter_field(const Receiver& rcv, UiWindow& w, ParameterSettings& ps, int key, int edited,
                                   int target, const EditedFields* changed) {
  Outcome o;
  if (const Group* g = group_of(edited)) {
    // Moves inside a group, and keys that stay in it, leave it alone; a
    // key that sends checks it, so nothing is sent unchecked.
    if ((!in_group(*g, target) || sends_settings(key)) && group_changed(*g, changed)) o = group_rule(rcv, ps, *g);
  } else if (is_changed(changed, edited)) {
    o = field_rule(ps, edited, key, rcv.type);
  }
  if (o.message) show_message(w, edited, o);
  redisplay(w, edited);
  MenuPage& page = *w.page;
  if (o.move_on) {
    seek_prompt(page, target);
    accept_move(page);
  }
  return FieldVerdict{o.accepted, o.message != nullptr};
}

int check_all_parameter_fields(const Receiver& rcv, UiWindow& w, ParameterSettings& ps,
                               const EditedFields* changed) {
  const int type = rcv.type;
  const int count = parameter_field_count(type);
  for (int field = 1; field <= count; ++field) {
    const Group* g = group_of(field);
    if (g && field != g->first) continue;
    if (g ? !group_changed(*g, changed) : !is_changed(changed, field)) {
      // As the receiver gave it: a text goes back unless a command cannot
      // carry it.
      if (untouched_text_safe(w, field)) continue;
      Outcome o = rule_of(rcv, ps, field, 0);
      if (!o.message) o = refuse(kBadCharacters);
      show_message(w, field, o);
      MenuPage& page = *w.page;
      seek_prompt(page, field);
      accept_move(page);
      redisplay(w, field);
      return field;
    }
    if (field >= kFieldPortA && field <= kFieldPortD) {
      const size_t port = size_t(field - kFieldPortA);
      const int32_t rate = ps.port_baud[port];
      const int reported = reported_baud_code(rcv, port, type);
      if (searched_baud_code(rate, type) >= 0) continue;
      if (reported >= 0 && reported <= 9 && baud_table[size_t(reported)].rate == rate) continue;
    }
    const Outcome o = rule_of(rcv, ps, field, 0);
    if (!o.message) continue;
    show_message(w, field, o);
    MenuPage& page = *w.page;
    seek_prompt(page, field);
    accept_move(page);
    redisplay(w, field);
    return field;
  }
  disp_menu(*w.page);
  return 0;
}

}  // namespace rx
