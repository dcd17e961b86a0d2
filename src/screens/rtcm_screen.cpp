/*
 * Shows the receiver's RTCM status, read again about once a second, above a form for its RTCM
 * set-up, and sends the edited set-up as one command. rtcm_screen tests the differential option,
 * then RtcmRun reads screen 45 into rcv.rtcm_setup and gives run_form its callbacks for checking,
 * sending, redrawing and idling. The kRtcmFields table ties a field to its place, value, check and
 * neighbours. The checks correct values in place and share the mode index and RtcmCheckState, so
 * the mode has to be judged before the fields that depend on it.
 */
#include "screens/rtcm_screen.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"
#include "protocol/field_checks.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "screens/form_run.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "serial/uart.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/editor.h"
#include "ui/form.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

constexpr int64_t kRefreshMs = 1000;
constexpr int kSetupTries = 6;
constexpr int kStatusRetries = 5;  // failures after which each second's query warns
constexpr size_t kMessageLength = 32;
// Byte positions in the raw screen 45 reply, which the checks still read after it was decoded: the
// port letter serves as the reset value, and a zero code byte locks the code switch.
constexpr size_t kSetupPortByte = 1, kSetupCodeByte = 2;  // in screen 45

constexpr const char* kObtainingBox = "  OBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM  ";
constexpr const char* kSendingBox = "  SENDING CURRENT SETTINGS TO REMOTE SYSTEM  ";
constexpr const char* kAcceptedBox = "  CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM  ";
constexpr const char* kRefused = " ERROR: Receiver did not accept requested changes. Try again!\a";
// The port check could not be made: nothing went out.
constexpr const char* kPortUnread = " ERROR: Cannot read the receiver's port settings. Nothing sent.\a";
constexpr const char* kWarning = " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    ";
constexpr const char* kCommaMessage = " Character [,] and [*] not allowed here. ";
constexpr const char* kBadCharMessage = " Invalid Character Entry. ";

// A text field as it shows: upper case, blank to its full width. The
// field keeps that form.
template <size_t N>
std::string shown(Text<N>& t) {
  // The resize to N - 1 pads a short text: "on" in a Text<4> becomes "ON ". The texts it is
  // compared with must therefore carry their trailing blanks, or they would never match.
  std::string s(text_of(t));
  for (char& c : s) c = ascii_upper(c);
  s.resize(N - 1, ' ');
  set_text(t, s);
  return s;
}

template <size_t N>
int find_choice(const std::string& s, const char* const (&list)[N], int count = int(N)) {
  // count lets a caller offer just the front of a list, as check_mode does; it is capped by the
  // list's own length. The comparison is exact, blanks included.
  for (int i = 0; i < count && i < int(N); ++i)
    if (s == list[i]) return i;
  return -1;
}

int speed_position(int16_t speed) {
  const auto* at = std::find(std::begin(kRtcmSpeeds), std::end(kRtcmSpeeds), speed);
  return int(at - std::begin(kRtcmSpeeds));  // kRtcmSpeedCount when not found
}

// The received message as the form shows and the encoder sends it: 99 for
// a ',' or '*', 0 for another character the sentence cannot carry, else 1.
int message_check(Text<33>& message) {
  // Noted before the check, because the check gets a writable view and fills an empty text with
  // blanks, after which it could no longer be told from a typed one.
  const bool empty = text_of(message).empty();
  const int r = check_message_text(std::span<char>(message.data(), message.size()));
  if (r == 0 && empty) return 1;  // now 32 blanks: nothing to send
  return r == 99 ? 99 : r > 0 ? 1 : 0;
}

}  // namespace

// kWarning is 58 characters long and ends in four blanks. The cut at 56 keeps two of them, so "45"
// brings the message back to 58 characters and "5" to 57.
std::string rtcm_screen_warning(const char* screen) { return std::string(kWarning).substr(0, 56) + screen; }

namespace {

// What one field's check sees.
struct RtcmCheck {
  RtcmSetupValues& v;
  int key;
  int id;
  int mode_limit;
  // A reference, so the index check_mode stores is what remote() and base() see in the checks that
  // follow.
  int& mode_index;
  RtcmCheckState& state;
  std::span<const uint8_t> last_reply;  // the last screen 45 reply

  bool step() const { return key == key::kPgUp || key == key::kPgDn; }
  bool remote() const { return mode_index == kRtcmModeRemote; }
  bool base() const { return mode_index == kRtcmModeBase; }
};
using RtcmCheckFn = FieldOutcome (*)(RtcmCheck&);
using RtcmField = FormField<RtcmSetupValues, RtcmCheckFn>;

// A field of two texts: anything else is refused and reset; PgUp and PgDn
// take the other one.
template <size_t N>
FieldOutcome two_texts(const RtcmCheck& c, Text<N>& field, const char* one, const char* other, const char* reset_to,
                       const char* message) {
  // shown also writes the padded form back, so an accepted text is stored in upper case and at
  // full width even when nothing is stepped.
  const std::string s = shown(field);
  if (s != one && s != other) {
    set_text(field, reset_to);
    return refuse_field(message);
  }
  if (c.step()) {
    set_text(field, s == one ? other : one);
    return stay_in_field();
  }
  return {};
}

// A one-character choice: refused (and reset) outside the choices; PgUp
// and PgDn step it, and the cursor moves on only when the step wrapped.
FieldOutcome choice_char(const RtcmCheck& c, char& value, std::string_view choices, char reset, std::string_view steps,
                         const char* message) {
  FieldOutcome o;
  value = ascii_upper(value);
  if (!char_in_set(value, choices)) {
    value = reset;
    o = refuse_field(message);
  }
  // Not skipped after a refusal: PgUp or PgDn then steps on from the reset value. The key is not
  // passed on, so both keys go through steps in the same direction.
  if (c.step()) o.move_on = next_choice_char(value, steps);
  return o;
}

FieldOutcome yes_no(const RtcmCheck& c, char& value, const char* message) {
  // With the steps "NY", N goes to Y and the cursor stays, while Y wraps round to N and the cursor
  // may move on.
  return choice_char(c, value, "YN", 'N', "NY", message);
}

// A value its mode does not allow is set to 0 and the cursor stays.
void force_zero(FieldOutcome& o, int16_t& value) {
  // A value that is already 0 leaves the outcome alone. Otherwise the field is cleared without a
  // message or a refusal, and the cursor waits so that the operator sees the change.
  if (value != 0) {
    value = 0;
    o.move_on = false;
  }
}

void in_limits(FieldOutcome& o, int16_t value, int low, int high, const char* message) {
  // Unlike the choice checks, this leaves the refused number in the field. The refusal replaces
  // the whole outcome, including a move_on set before.
  if (!in_range(value, low, high)) o = refuse_field(message);
}

FieldOutcome check_port(RtcmCheck& c) {
  const std::string& ports = c.state.valid_ports;
  // The reset value is the port the receiver last reported, if it is among the valid ports, and
  // otherwise the first valid one, A. front() needs a filled valid_ports, which rtcm_rule sees to
  // before it calls a check.
  const char received = char(c.last_reply[kSetupPortByte]);
  return choice_char(c, c.v.port, ports, char_in_set(received, ports) ? received : ports.front(), ports,
                     " Invalid entry for Comm. port  ");
}

FieldOutcome check_mode(RtcmCheck& c) {
  // The third mode can be typed or stepped to only when the option check gave a limit of 3; any
  // other limit offers the first two.
  const int offered = c.mode_limit == 3 ? 3 : 2;
  FieldOutcome o;
  int found = find_choice(shown(c.v.mode), kRtcmModes, offered);
  if (found < 0) {
    set_text(c.v.mode, kRtcmModes[kRtcmModeOff]);
    o = refuse_field(" Invalid entry for RTCM mode  ");
  } else if (c.step()) {
    int16_t index = int16_t(found);
    step_choice_index(uint8_t(offered), c.key, index);
    set_text(c.v.mode, kRtcmModes[index]);
    o = stay_in_field();
  }
  // Worked out again after a refusal or a step too, since both rewrite the text; a stale index
  // would judge the other fields by the old mode.
  c.mode_index = rtcm_mode_index(text_of(c.v.mode));
  return o;
}

FieldOutcome check_auto_diff(RtcmCheck& c) {
  FieldOutcome o = two_texts(c, c.v.auto_diff, "OFF", "ON ", "OFF", " Invalid entry for AUTO DIF. switch  ");
  // Comes after two_texts so that it also catches an ON that PgUp or PgDn has just chosen. The
  // text goes back to OFF with a message, but accepted is not touched, so this correction does not
  // hold up a send.
  if (c.base() && text_of(c.v.auto_diff) == "ON ") {
    o.message = "AUTO DIF. can't be set with BASE MODE ";
    set_text(c.v.auto_diff, "OFF");
  }
  return o;
}

FieldOutcome check_code(RtcmCheck& c) {
  // Must return before two_texts, which knows just the two code names and would refuse DISABLED.
  if (c.last_reply[kSetupCodeByte] == 0) {
    set_text(c.v.code_switch, "DISABLED");
    return {};
  }
  return two_texts(c, c.v.code_switch, "C/A CODE", "L1P CODE", "C/A CODE", " Invalid entry for Code Switch  ");
}

FieldOutcome check_speed(RtcmCheck& c) {
  int16_t& speed = c.v.speed;
  if (c.remote()) {
    // saved_speed starts as the speed at the first check and follows PgUp and PgDn. In remote mode
    // a typed speed is therefore undone without a message.
    speed = c.state.saved_speed;
    return {};
  }
  FieldOutcome o;
  int16_t index = int16_t(speed_position(speed));
  if (index >= kRtcmSpeedCount) {
    speed = c.state.saved_speed;
    o = refuse_field(" Invalid entry for RTCM speed  ");
  }
  if (c.step()) {
    step_choice_index(uint8_t(kRtcmSpeedCount), c.key, index);
    // Saved together with the field, so a later invalid entry falls back to this choice and not to
    // the speed the screen began with.
    speed = c.state.saved_speed = kRtcmSpeeds[index];
    o.move_on = false;
  }
  return o;
}

FieldOutcome check_max_age(RtcmCheck& c) {
  FieldOutcome o;
  if (c.base()) force_zero(o, c.v.max_age);
  else in_limits(o, c.v.max_age, 0, 1199, " Invalid MAX age entry ");
  return o;
}

FieldOutcome check_station(RtcmCheck& c) {
  FieldOutcome o;
  in_limits(o, c.v.station_id, 0, 1023, " Invalid Station ID. ");
  return o;
}

FieldOutcome check_health(RtcmCheck& c) {
  FieldOutcome o;
  if (c.remote()) force_zero(o, c.v.health);
  // In remote mode force_zero has already made the value 0, which passes this test, so the outcome
  // it set is kept.
  in_limits(o, c.v.health, 0, 7, " Invalid Station Health ");
  return o;
}

FieldOutcome check_quality(RtcmCheck& c) {
  FieldOutcome o;
  if (c.base()) force_zero(o, c.v.quality);
  else in_limits(o, c.v.quality, 0, 999, " Invalid Communication Quality ");
  return o;
}

FieldOutcome check_type6(RtcmCheck& c) {
  if (c.remote()) {
    set_text(c.v.type6, "OFF");
    return {};
  }
  return two_texts(c, c.v.type6, "OFF", "ON ", "OFF", " Invalid entry for type6 set  ");
}

FieldOutcome check_reset(RtcmCheck& c) { return yes_no(c, c.v.reset, " Invalid entry for Reset  "); }

FieldOutcome check_sequence(RtcmCheck& c) { return yes_no(c, c.v.seq_flag, " Invalid entry for Sequence number set  "); }

FieldOutcome check_second(RtcmCheck& c) {
  return two_texts(c, c.v.second_switch, "OFF", "ON ", "ON ", " Invalid entry for EOT  ");
}

FieldOutcome check_fourth(RtcmCheck& c) {
  return two_texts(c, c.v.fourth_variant, "9-3", "9-1", "9-3", " Invalid entry for EOT  ");
}

FieldOutcome check_eot(RtcmCheck& c) {
  static constexpr const char* kEot[] = {"CRLF", "NONE", "CR  "};
  const int found = find_choice(shown(c.v.eot), kEot);
  if (found < 0) {
    set_text(c.v.eot, kEot[0]);
    return refuse_field(" Invalid entry for EOT  ");
  }
  if (c.step()) {
    // Both keys step forward: from "CR  " at position 2, (2 + 1) % 3 is 0, which gives CRLF again.
    set_text(c.v.eot, kEot[(found + 1) % 3]);
    return stay_in_field();
  }
  return {};
}

// The message frequencies; the last one has no 99, which it reads as 0.
FieldOutcome check_frequency(RtcmCheck& c) {
  // Needs the eight frequency ids to be consecutive and in the order of msg_freq: kRtcmFreq3 gives
  // index 2, the element its table row is bound to.
  int16_t& f = c.v.msg_freq[size_t(c.id - kRtcmFreq1)];
  FieldOutcome o;
  if (c.remote()) {
    force_zero(o, f);
  } else if (c.id == kRtcmFreq8) {
    // Changed before the limit test, which would otherwise refuse 99 for this field.
    if (f == 99) f = 0;
    in_limits(o, f, 0, 98, " Invalid Frequency. ");
  } else {
    in_limits(o, f, 0, 99, " Invalid Frequency. ");
  }
  return o;
}

FieldOutcome check_message(RtcmCheck& c) {
  if (c.remote()) {
    std::string s(text_of(c.v.message));
    // Padded before comparing, so an empty message and one of 32 blanks count as the same.
    s.resize(kMessageLength, ' ');
    // rtcm_rule sets saved_message to 32 blanks, so in remote mode a message with text in it is
    // refused once and blanked; the next check then passes.
    if (s != c.state.saved_message) {
      set_text(c.v.message, c.state.saved_message);
      return refuse_field(" Can't send msg with REMOTE MODE.");
    }
    return {};
  }
  const int r = message_check(c.v.message);
  if (r == 99) return refuse_field(kCommaMessage);
  if (r == 0) return refuse_field(kBadCharMessage);
  return {};
}

using V = RtcmSetupValues;

// The set-up form: one row per field, in the order of its prompts.
constexpr RtcmField kRtcmFields[] = {
    {kRtcmPort, {17, 3, "Output Port:"}, 17, 15, 1, 0, [](V& v) -> ValueRef { return &v.port; }, check_port,
     {kRtcmMode, kRtcmSequence, kRtcmMessage, kRtcmSpeed}},
    {kRtcmMode, {17, 19, "RTCM Mode:"}, 17, 29, 6, 0, [](V& v) -> ValueRef { return &v.mode; }, check_mode,
     {kRtcmAutoDiff, kRtcmPort, kRtcmFreq3, kRtcmMaxAge}},
    {kRtcmAutoDiff, {17, 38, "Auto Diff:"}, 17, 48, 3, 0, [](V& v) -> ValueRef { return &v.auto_diff; },
     check_auto_diff, {kRtcmCode, kRtcmMode, kRtcmFreq5, kRtcmStation}},
    {kRtcmCode, {17, 54, "Code Switch:"}, 17, 67, 8, 0, [](V& v) -> ValueRef { return &v.code_switch; }, check_code,
     {kRtcmSpeed, kRtcmAutoDiff, kRtcmFreq8, kRtcmHealth}},
    {kRtcmSpeed, {18, 3, "Speed:"}, 18, 10, 4, 0, [](V& v) -> ValueRef { return &v.speed; }, check_speed,
     {kRtcmMaxAge, kRtcmCode, kRtcmPort, kRtcmFreq1}},
    {kRtcmMaxAge, {18, 19, "MAX Age:"}, 18, 29, 4, 0, [](V& v) -> ValueRef { return &v.max_age; }, check_max_age,
     {kRtcmStation, kRtcmSpeed, kRtcmMode, kRtcmFreq3}},
    {kRtcmStation, {18, 38, "St. ID:"}, 18, 46, 4, 0, [](V& v) -> ValueRef { return &v.station_id; },
     check_station, {kRtcmHealth, kRtcmMaxAge, kRtcmAutoDiff, kRtcmFreq5}},
    {kRtcmHealth, {18, 54, "Ref.Health:"}, 18, 65, 1, 0, [](V& v) -> ValueRef { return &v.health; }, check_health,
     {kRtcmQuality, kRtcmStation, kRtcmCode, kRtcmFreq7}},
    {kRtcmQuality, {18, 69, "Quality:"}, 18, 77, 3, 0, [](V& v) -> ValueRef { return &v.quality; },
     check_quality, {kRtcmType6, kRtcmHealth, kRtcmCode, kRtcmType6}},
    {kRtcmType6, {19, 71, "Type6:"}, 19, 77, 3, 0, [](V& v) -> ValueRef { return &v.type6; }, check_type6,
     {kRtcmFreq1, kRtcmQuality, kRtcmQuality, kRtcmReset}},
    {kRtcmReset, {20, 71, "Reset:"}, 20, 77, 1, 0, [](V& v) -> ValueRef { return &v.reset; }, check_reset,
     {kRtcmMessage, kRtcmEot, kRtcmType6, kRtcmSequence}},
    {kRtcmSequence, {21, 71, "SEQNU:"}, 21, 77, 1, 0, [](V& v) -> ValueRef { return &v.seq_flag; }, check_sequence,
     {kRtcmPort, kRtcmMessage, kRtcmReset, kRtcmCode}},
    {kRtcmSecond, {}, 20, 19, 3, 0, [](V& v) -> ValueRef { return &v.second_switch; }, check_second,
     {kRtcmFreq3, kRtcmFreq2, kRtcmMaxAge, kRtcmPort}},
    {kRtcmFourth, {}, 20, 29, 3, 0, [](V& v) -> ValueRef { return &v.fourth_variant; }, check_fourth,
     {kRtcmFreq5, kRtcmFreq4, kRtcmStation, kRtcmMode}},
    {kRtcmEot, {}, 20, 55, 4, 0, [](V& v) -> ValueRef { return &v.eot; }, check_eot,
     {kRtcmReset, kRtcmFreq8, kRtcmType6, kRtcmCode}},
    {kRtcmFreq1, {}, 20, 13, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[0]; }, check_frequency,
     {kRtcmFreq2, kRtcmType6, kRtcmSpeed, kRtcmMessage}},
    {kRtcmFreq2, {}, 20, 16, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[1]; }, check_frequency,
     {kRtcmSecond, kRtcmFreq1, kRtcmSpeed, kRtcmMessage}},
    {kRtcmFreq3, {}, 20, 23, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[2]; }, check_frequency,
     {kRtcmFreq4, kRtcmSecond, kRtcmMaxAge, kRtcmPort}},
    {kRtcmFreq4, {}, 20, 26, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[3]; }, check_frequency,
     {kRtcmFourth, kRtcmFreq3, kRtcmStation, kRtcmMode}},
    {kRtcmFreq5, {}, 20, 33, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[4]; }, check_frequency,
     {kRtcmFreq6, kRtcmFourth, kRtcmStation, kRtcmAutoDiff}},
    {kRtcmFreq6, {}, 20, 38, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[5]; }, check_frequency,
     {kRtcmFreq7, kRtcmFreq5, kRtcmHealth, kRtcmAutoDiff}},
    {kRtcmFreq7, {}, 20, 43, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[6]; }, check_frequency,
     {kRtcmFreq8, kRtcmFreq6, kRtcmHealth, kRtcmCode}},
    {kRtcmFreq8, {}, 20, 50, 2, 0, [](V& v) -> ValueRef { return &v.msg_freq[7]; }, check_frequency,
     {kRtcmEot, kRtcmFreq7, kRtcmQuality, kRtcmCode}},
    {kRtcmMessage, {21, 5, "Message:"}, 21, 14, 32, 0, [](V& v) -> ValueRef { return &v.message; },
     check_message, {kRtcmSequence, kRtcmReset, kRtcmFreq1, kRtcmPort}},
};

// The texts of the set-up half that are no field's label.
constexpr FormText kRtcmSetupTexts[] = {
    {15, 26, "RTCM PARAMETER SETTING MENU"},
    {19, 5, "Type:"},
    {19, 45, "/19"},
    {19, 55, "EOT"},
    {20, 5, "FREQ:"},
    {20, 18, "/"},
    {20, 28, "/"},
    {23, 3, "Mode,Port,Type6,Reset,Speed,SEQNU,EOT: PGUP/PGDN  Send:<F10>  Exit:<ESC>"},
};

}  // namespace

// The form becomes the window's own page, while the status page is handed back separately and has
// to be drawn and freed by the caller. Both pages hold pointers into v and st, which must outlive
// them.
WindowPtr build_rtcm_pages(UiState& ui, RtcmSetupValues& v, RtcmStatusText& st, PagePtr& status_page) {
  WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  w->attrs = &ui.attrs(kAttrRtcm);
  window_add_divider(*w, 3, 1, 80);
  window_add_box(*w, 14, 1, 14, 80, 0, 0, frame::kDoubleTeeRightDouble, frame::kDoubleTeeLeftDouble, 0,
                 frame::kDoubleHorizontal);
  window_add_divider(*w, 16, 1, 80);
  window_add_divider(*w, 22, 1, 80);
  window_add_double_frame(*w, 1, 1, 24, 80);

  status_page = page_new(kPromptForm);
  MenuPage& s = *status_page;
  static constexpr FormText kStatusTexts[] = {
      {2, 29, "RTCM STATUS DISPLAY"}, {4, 5, "RTCM Mode:"}, {4, 26, "Type:"},        {4, 38, "St. ID:"},
      {4, 57, "Ref.Health:"},         {5, 5, "Sequence NO:"}, {5, 38, "Z-Count:"},   {5, 57, "Frame Length:"},
      {6, 66, "Age:"},                {7, 67, "QA:"},        {7, 77, "%"},           {8, 66, "Offset:"},
      {7, 5, "SVPRN"},                {8, 5, "PRC"},         {9, 5, "RRC"},          {10, 5, "IODE"},
      {11, 5, "S/UD"},
  };
  form_add_texts(s, kStatusTexts);
  for (int i = 0; i < kRtcmRows; ++i) page_add_text(s, 11, 12 + 4 * i, "|");
  page_add_text(s, 12, 5, "Message:");
  page_add_update(s, 4, 16, 6, 0, &st.mode);
  page_add_update(s, 4, 32, 2, 0, &st.message_type);
  page_add_update(s, 4, 47, 4, 0, &st.station_id);
  page_add_update(s, 4, 71, 2, 0, &st.health);
  page_add_update(s, 5, 20, 2, 0, &st.sequence);
  page_add_update(s, 5, 26, 5, 0, &st.sync);
  page_add_update(s, 5, 32, 1, 0, &st.port);
  page_add_update(s, 5, 47, 6, 1, &st.zcount);
  page_add_update(s, 5, 71, 2, 0, &st.frame_length);
  page_add_update(s, 6, 71, 4, 0, &st.age);
  page_add_update(s, 7, 71, 6, 2, &st.qa);
  page_add_update(s, 8, 75, 2, 0, &st.offset);
  page_add_update(s, 12, 14, 64, 0, &st.text1);
  page_add_update(s, 13, 14, 32, 0, &st.text2);
  // A satellite takes four columns. For i = 2 the PRC starts at column 19 and the PRN at 20; in
  // row 11 the two flags stand at 19 and 21, on either side of the "|" at 20.
  for (int i = 0; i < kRtcmRows; ++i) {
    RtcmSatelliteRow& r = st.rows[size_t(i)];
    page_add_update(s, 7, 12 + 4 * i, 2, 0, &r.prn);
    page_add_update(s, 8, 11 + 4 * i, 3, 0, &r.prc);
    page_add_update(s, 9, 11 + 4 * i, 3, 0, &r.rrc);
    page_add_update(s, 10, 12 + 4 * i, 2, 0, &r.iode);
    page_add_update(s, 11, 11 + 4 * i, 1, 0, &r.s[0]);
    page_add_update(s, 11, 13 + 4 * i, 1, 0, &r.ud[0]);
  }

  w->page = page_new(kPromptForm);
  MenuPage& p = *w->page;
  form_add_texts(p, kRtcmSetupTexts);
  static constexpr int kTypeCols[] = {13, 18, 23, 28, 33, 38, 43, 50};
  // The message types are display items; what the operator edits is their frequencies in the row
  // below.
  for (size_t i = 0; i < 8; ++i) page_add_update(p, 19, kTypeCols[i], 2, 0, &v.msg_types[i]);
  form_add_fields(p, std::span<const RtcmField>(kRtcmFields), v);
  return w;
}

namespace {

// The fields whose rule reads the mode.
bool depends_on_mode(int id) {
  // Has to name the fields whose checks call remote() or base(). One left out would keep a value
  // the new mode forbids when the operator changed just the mode.
  switch (id) {
    case kRtcmAutoDiff:
    case kRtcmSpeed:
    case kRtcmMaxAge:
    case kRtcmHealth:
    case kRtcmQuality:
    case kRtcmType6:
    case kRtcmMessage:
      return true;
    default:
      return id >= kRtcmFreq1 && id <= kRtcmFreq8;
  }
}

bool counts_as_changed(int id, const EditedFields* changed) {
  // Without a set of edited fields everything counts as changed. With one, a change of mode to
  // base alone still has the untouched maximum age judged, and so set to 0.
  return !changed || (*changed)(id) || (depends_on_mode(id) && (*changed)(kRtcmMode));
}

// The field's rule, once the check state is set up.
FieldOutcome rtcm_rule(Receiver& rcv, int key, int n, int mode_limit, int& mode_index, RtcmCheckState& st) {
  RtcmSetupValues& v = rcv.rtcm_setup;
  if (st.first_check) {
    // The first check records the speed to fall back on. check_rtcm_field therefore forces this
    // step even for an untouched field; done later, it could record a speed the operator had
    // already altered.
    st.first_check = false;
    st.saved_message.assign(kMessageLength, ' ');
    st.saved_speed = v.speed;
    st.valid_ports = rcv.type == kTypeEight ? "ABCD" : "AB";
  }
  RtcmCheck c{v, key, n, mode_limit, mode_index, st, std::span<const uint8_t>(rcv.screens.rtcm_setup)};
  const RtcmField* f = form_field(std::span<const RtcmField>(kRtcmFields), n);
  // A number that belongs to no field, such as the 0 passed by check_rtcm_field, finds no row, so
  // the call does no more than set up the state.
  return f ? f->check(c) : FieldOutcome{};
}

// What refuses an untouched field whose text the command carries as it
// is, or null when a command can carry it. The other texts and the numbers
// go out as codes and digits the encoding writes.
const char* unsafe_untouched(int id, RtcmSetupValues& v) {
  // An untouched port letter is not held to valid_ports, as an edited one is; it need only be one
  // that a command can carry.
  if (id == kRtcmPort) {
    const bool safe = v.port == 0 || safe_in_command(std::string_view(&v.port, 1));
    return safe ? nullptr : " Invalid entry for Comm. port  ";
  }
  if (id != kRtcmMessage) return nullptr;
  const std::string_view m = text_of(v.message);
  if (safe_in_command(m)) return nullptr;
  return m.find_first_of(",*") != std::string_view::npos ? kCommaMessage : kBadCharMessage;
}

}  // namespace

bool check_rtcm_field(Receiver& rcv, UiWindow& w, int key, int n, int mode_limit, int& mode_index,
                      RtcmCheckState& st, const EditedFields* changed) {
  FieldOutcome o;
  // An untouched field keeps the default outcome, so the operator can pass through a value from
  // the receiver that the field's rule would refuse.
  if (counts_as_changed(n, changed)) {
    o = rtcm_rule(rcv, key, n, mode_limit, mode_index, st);
  } else {
    // Nothing judged, but the check state starts with the first check.
    if (st.first_check) rtcm_rule(rcv, key, 0, mode_limit, mode_index, st);
  }
  apply_field_outcome(w, n, o);
  return o.accepted;
}

// Returns 0 when the whole form passes, or the id of the first refused field with the cursor
// placed on it. Fields before that one may already have been corrected. The key must not be PgUp
// or PgDn, since the checks would then step the values as well as judge them.
int check_all_rtcm_fields(Receiver& rcv, UiWindow& w, int key, int mode_limit, int& mode_index, RtcmCheckState& st,
                          const EditedFields* changed) {
  RtcmSetupValues& v = rcv.rtcm_setup;
  MenuPage& page = *w.page;
  // The table order matters: the mode comes second, ahead of the fields that read it, so
  // mode_index is up to date when their turn comes.
  for (const RtcmField& f : kRtcmFields) {
    FieldOutcome o;
    if (counts_as_changed(f.id, changed)) {
      o = rtcm_rule(rcv, key, f.id, mode_limit, mode_index, st);
    } else if (const char* refused = unsafe_untouched(f.id, v)) {
      o = refuse_field(refused);
    } else if (f.id == kRtcmMessage) {
      // As the receiver gave it, blank to its full length.
      std::string m(text_of(v.message));
      // The edited message gets its blanks from the check; this untouched one skipped it and is
      // padded here, so the encoder sees the same length either way.
      m.resize(kMessageLength, ' ');
      set_text(v.message, m);
    }
    if (o.message && w.attrs)
      msg_box(field_message_row(w, page.find_prompt(f.id)), o.col, o.message, w.attrs->error, w.attrs->error_delay);
    redraw_prompts(page, {f.id});
    if (!o.accepted) {
      seek_prompt(page, f.id);
      accept_move(page);
      if (page.current_prompt) draw_prompt(*page.current_prompt, menu_attrs().active_prompt);
      return f.id;
    }
  }
  // The loop has redrawn the current field along with the others, so its active colour is put
  // back.
  if (page.current_prompt) draw_prompt(*page.current_prompt, menu_attrs().active_prompt);
  return 0;
}

// Returns 1 for both reasons not to send, a port that is taken and a port reply that did not come,
// so the caller needs just one test.
int port_in_use(char output_port, Link& link, int attr) {
  // Bytes left over from earlier traffic must not be read as the answer to the query below.
  discard_waiting(link);
  // The first time given grows with the character time of the line: at 2 ms a character it is 20 *
  // 2 + 100 = 140.
  const std::optional<PrtReply> prt = ask_prt(link, 20LL * char_ms(link) + 100, 1000);
  if (!prt) {
    // Nothing goes out, and the operator is told why: the receiver was
    // never asked to change anything.
    msg_box(12, 10, kPortUnread, attr, 2000);
    return 1;
  }
  if (prt->port_letter != output_port) return 0;
  msg_box(15, 16, strprintf("Port %c already used to communicate with PC", output_port), attr, 2000);
  return 1;
}

namespace {

// One visit of the screen.
class RtcmRun {
 public:
  RtcmRun(UiState& ui, Receiver& rcv, Link& link, int mode_limit)
      : ui_(ui), rcv_(rcv), link_(link), mode_limit_(mode_limit) {}

  int run() {
    // Both records are cleared before the query, so nothing from an earlier visit can show up on
    // this one. The pages are later bound to these same records.
    rcv_.rtcm_setup = RtcmSetupValues{};
    rcv_.rtcm_status = RtcmStatusText{};
    if (!read_setup()) {
      ui_.receiver_screen = kScreenLeave;
      return -1;
    }
    w_ = build_rtcm_pages(ui_, rcv_.rtcm_setup, rcv_.rtcm_status, status_);
    window_draw(true, *w_);
    disp_menu(*status_);
    disp_menu(form());
    redraw_prompts(form(), {1});
    // The status half is still blank at this point; its first reading comes when this timer runs
    // out, not on entry.
    timer_start(kRefreshMs, timer_);
    static const int kKeys[] = {key::alt('a'), key::alt('h'), key::alt('s'), key::alt('p'), key::alt('f'), key::alt('r'),
                                key::alt('e'), key::kF10,     key::kEsc,     key::kPgUp,    key::kPgDn};
    FormLoop loop;
    loop.window = &w_;
    loop.keys = kKeys;
    loop.send_from = kRtcmPort;
    // The callbacks hold a reference to loop to read its edited set while run_form works on it, so
    // loop has to live until run_form returns.
    loop.check = [this, &loop](const FormStep& st) {
      const bool accept =
          check_rtcm_field(rcv_, *w_, st.key, st.field, mode_limit_, mode_index_, check_, &loop.edited);
      return FormVerdict{accept, accept};
    };
    loop.redisplay = [this] { redisplay(); };
    loop.send = [this, &loop](const FormStep& st) { return send(st, loop.edited); };
    loop.idle = [this] { return wait_for_key(); };
    const int result = run_form(ui_, loop);
    window_free(w_);
    // The status page was never attached to the window, so it is freed on its own.
    page_free(status_);
    return result;
  }

 private:
  MenuPage& form() { return *w_->page; }
  const AttrSet& colours() const { return *w_->attrs; }

  // Screen 45, up to six queries, under the "obtaining" box.
  bool read_setup() {
    // The terminal's colours are used because the window does not exist yet, and colours() reads
    // them through it.
    const AttrSet& c = terminal_colours(ui_);
    msg_box_put(false, 10, 14, kObtainingBox, c.error);
    bool ok = false;
    for (int i = 0; i < kSetupTries && !ok; ++i) ok = query_screen(rcv_, link_, 45, rcv_.screens.rtcm_setup) == 1;
    msg_box_put(true, 10, 14, kObtainingBox, c.error);
    if (!ok) {
      msg_box(10, 12, rtcm_screen_warning("45"), c.error, c.error_delay);
      return false;
    }
    // Decoding fills the values the form will show and gives the mode index that the checks start
    // from.
    mode_index_ = decode_rtcm_setup(rcv_);
    return true;
  }

  // Between keys the status refreshes once a second; the wait blocks until
  // a key or the next refresh. False when no keyboard is left to end the
  // screen: it ends as Esc would.
  bool wait_for_key() {
    for (;;) {
      // Tested before the keyboard, so a refresh that is due still happens when keys are already
      // waiting.
      if (timer_expired(timer_)) refresh();
      if (key_waiting()) return true;
      if (!keyboard_live()) return false;
      // The condition is always false, so the wait ends at the refresh deadline or on a key, and
      // the loop then looks at both again.
      wait_until([] { return false; }, timer_.deadline, true);
    }
  }

  // The once-a-second reading of screen 5. Once five queries in a row have
  // failed, each failed one warns, until one succeeds.
  void refresh() {
    bool ok = false;
    do {
      ok = query_screen(rcv_, link_, 5, rcv_.screens.rtcm_status) == 1;
      // On a dead line the first refresh makes six queries, as failures_ goes from 1 to 6, and
      // then warns. A second later a single query takes it to 7 and warns again, so the operator
      // is not held up by another round of retries.
      if (!ok) ++failures_;
    } while (!ok && failures_ <= kStatusRetries);
    if (ok) {
      failures_ = 0;
      decode_rtcm_status(rcv_);
      // Drawing the status page moves the cursor, which has to return to the field being edited.
      window_save_cursor(*w_);
      disp_menu(*status_);
      window_restore_cursor(*w_);
    } else {
      msg_box(10, 12, rtcm_screen_warning("5"), colours().error, colours().error_delay);
    }
    // Started after the reading, so a slow or failed query is still followed by a full second
    // before the next one.
    timer_start(kRefreshMs, timer_);
  }

  void redisplay() {
    window_save_cursor(*w_);
    disp_menu(*status_);
    window_restore_cursor(*w_);
  }

  // The one set-up command. True when the receiver acknowledged it; the
  // screen then goes where the key names (F10 reads the settings afresh).
  bool send(const FormStep& step, const EditedFields& edited) {
    RtcmSetupValues& v = rcv_.rtcm_setup;
    const AttrSet& a = colours();
    // What the operator changed, by its rules; what nobody touched, only
    // if a command can carry it.
    if (check_all_rtcm_fields(rcv_, *w_, step.key, mode_limit_, mode_index_, check_, &edited) != 0) return false;
    // With the mode off the port query is skipped, so a port shared with the PC does not block
    // switching RTCM off.
    if (mode_index_ != kRtcmModeOff && port_in_use(v.port, link_, a.error)) return false;
    form_restore_cursor(form(), step, kRtcmPort);
    msg_box_put(false, 20, 16, kSendingBox, a.error);
    std::string command = encode_rtcm_setup(v);
    const bool ok = send_checked_command(link_, command) == 1;
    msg_box_put(true, 20, 16, kSendingBox, a.error);
    if (!ok) {
      msg_box(12, 10, kRefused, a.error, a.error_delay);
      return false;
    }
    msg_box(4, 16, kAcceptedBox, a.selection, a.error_delay);
    const uint8_t next = selection_key_screen(step.key);
    // F10 names no screen and gives kScreenLeave, which would end the menu; kScreenRtcm makes the
    // menu loop run this screen again instead.
    ui_.receiver_screen = next == kScreenLeave ? uint8_t(kScreenRtcm) : next;
    return true;
  }

  UiState& ui_;
  Receiver& rcv_;
  Link& link_;
  int mode_limit_;
  int mode_index_ = 0;
  // Failed status queries in a row; one success sets it back to 0.
  int failures_ = 0;
  // Lives for one visit, so the fallback speed and the valid ports are taken afresh on the next
  // one.
  RtcmCheckState check_;
  WindowPtr w_;
  PagePtr status_;
  MsTimer timer_;
};

}  // namespace

int rtcm_screen(UiState& ui, Receiver& rcv, Link& link) {
  int mode_limit = 0;
  BoxNotices notices(ui.attrs(kAttrTerminal));
  // Also fills mode_limit, which decides whether check_mode offers the third mode, so it has to
  // run before RtcmRun is built.
  if (!check_differential_option(rcv, notices, link, mode_limit)) {
    ui.receiver_screen = kScreenLeave;
    return -1;
  }
  return RtcmRun(ui, rcv, link, mode_limit).run();
}

}  // namespace rx
