/*
 * Converts the session table (screen 70) and satellite selection (screen 7) into SessionValues,
 * and edited values into the commands for screens 7 and 70 onwards. Decoders replace values out of
 * range with defaults, and encoders check again because the values may have been edited. Start and
 * end times are the exception: session_times_valid has to be asked before encode_session. Decoding
 * screen 70 also reads the screen 8 record and sets the flag that later decides whether the sleep
 * switch may be sent.
 */
#include "protocol/sessions.h"

#include <cmath>

#include "base/strformat.h"
#include "base/text.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/field_checks.h"

namespace rx {

namespace {

// Where the per-session tables of screen 70 start, per layout.
struct SessionLayout {
  size_t interval;  // 16-bit whole seconds (up to 7) or float (TYPE-08), per session
  size_t interval_size;
  size_t mask, min_sats, data_type;  // one byte per session
  int max_data_type;
};
// The tables follow one another, 24 entries each. With 2-byte intervals the masks start at 342 +
// 48 = 390, with 4-byte ones at 342 + 96 = 438; the one-byte tables then follow 24 apart.
constexpr SessionLayout kCommonLayout{342, 2, 390, 414, 438, 2};
constexpr SessionLayout kType8Layout{342, 4, 438, 462, 486, 3};

// Two tables of 24 single bytes start at 6 and 30, the second ending where the start times begin
// at 54.
constexpr size_t kRefDay = 0, kOffset = 2, kSwitch = 4, kInUse = 6, kCurrent = 30;
constexpr size_t kStart = 54, kEnd = 150, kSpan = 246;
constexpr size_t kOptionSleep = 52;  // in screen 8: 'L' offers the sleep switch (TYPE-08)
constexpr size_t kAutoTracking = 32;  // in screen 7

}  // namespace

void decode_sessions(Receiver& rcv) {
  const int type = rcv.type;
  if (type > kTypeEight) return;
  const bool t8 = type == kTypeEight;
  const SessionLayout& lay = t8 ? kType8Layout : kCommonLayout;
  const std::span<const uint8_t> rec(rcv.screens.session_table);
  SessionValues& v = rcv.sessions;

  // Set anew by each decode and false for types below 8, so encode_session_header cannot send 'S'
  // to them.
  rcv.session_switch_available = t8 && rcv.screens.receiver_info[kOptionSleep] == 'L';
  static constexpr const char* kSwitchTexts[] = {kSwitchOff, kSwitchOn, kSwitchSleep};
  set_text(v.session_switch, kSwitchTexts[yes_no_code(rcv, char(rec[kSwitch]))]);

  const int16_t day = load<int16_t>(rec, kRefDay);
  v.ref_day = day >= 0 && day <= 366 ? day : 0;
  int16_t hours = 0;
  split_time(load<int16_t>(rec, kOffset), hours, v.offset_min, v.offset_sec);

  for (size_t i = 0; i < size_t(kSessionCount); ++i) {
    SessionEntry& e = v.sessions[i];
    split_time(load<int32_t>(rec, kStart + 4 * i), e.start_h, e.start_m, e.start_s);
    split_time(load<int32_t>(rec, kEnd + 4 * i), e.end_h, e.end_m, e.end_s);
    // The span is taken from the record, not worked out from start and end, and encode_session
    // does not send it.
    split_time(load<int32_t>(rec, kSpan + 4 * i), e.span_h, e.span_m, e.span_s);
    if (t8) {
      const float interval = load<float>(rec, lay.interval + lay.interval_size * i);
      // A NaN fails both comparisons and so also becomes 20 seconds.
      e.interval = interval >= 0.5f && interval <= 999.5f ? interval : 20.0f;
    } else {
      const uint16_t interval = load<uint16_t>(rec, lay.interval + lay.interval_size * i);
      e.interval = interval <= 999 ? float(interval) : 20.0f;
    }
    const uint8_t mask = rec[lay.mask + i];
    e.mask = mask <= 90 ? mask : 10;
    // Shown as the receiver has it (0..12), even where the session
    // command can carry only one digit of it back.
    const uint8_t min_sats = rec[lay.min_sats + i];
    e.min_sats = min_sats <= 12 ? min_sats : 3;
    // The data type arrives as a character: '2' gives 2, while a zero byte gives -48 and falls
    // back to 0. '3' is accepted in the TYPE-08 layout only.
    const int data_type = int(rec[lay.data_type + i]) - '0';
    e.data_type = int16_t(data_type >= 0 && data_type <= lay.max_data_type ? data_type : 0);
    e.in_use = rec[kInUse + i] == 'Y' ? 'Y' : 'N';
    set_text(e.marker, rec[kCurrent + i] == 1 ? "<-" : "");
  }
}

void decode_sv_select(Receiver& rcv) {
  const std::span<const uint8_t> rec(rcv.screens.sv_select);
  SessionValues& v = rcv.sessions;
  // Shown as the next send will carry it.
  const char a = char(rec[kAutoTracking]);
  // Only 'N', 'n' and 0 mean off; any other byte counts as on. The satellites below work the other
  // way round, where anything but 'Y' is off.
  v.auto_tracking = a == 'N' || a == 'n' || a == 0 ? 'N' : 'Y';
  for (size_t n = 0; n < size_t(kSatelliteCount); ++n) v.satellites[n] = rec[n] == 'Y' ? 'Y' : 'N';
}

int32_t session_start(const SessionEntry& e) { return hms_to_seconds(e.start_h, e.start_m, e.start_s); }
int32_t session_end(const SessionEntry& e) { return hms_to_seconds(e.end_h, e.end_m, e.end_s); }

// Guards the five-digit time fields of encode_session, which formats the seconds unchecked;
// 23:59:59 is 86399 and fits.
bool session_times_valid(const SessionEntry& e) {
  return valid_time_of_day(e.start_h, e.start_m, e.start_s) && valid_time_of_day(e.end_h, e.end_m, e.end_s);
}

// Reads the record and not the edited text, so it still gives the receiver's own setting after the
// user has changed the switch.
char received_session_switch(const Receiver& rcv) { return char(rcv.screens.session_table[kSwitch]); }

std::string encode_interval(float& interval, int type) {
  if (type == kTypeEight) {
    // Written as a negated range so that a NaN is replaced too. The replacement is stored in the
    // caller's value, which then matches what is sent.
    if (!(interval > 0.0f && interval <= 999.5f)) interval = 20.0f;
    // Tenths of a second, rounded, in four digits: 20.0 becomes "0200" and 999.5 becomes "9995".
    return strprintf("%04d", int(std::trunc(double(interval) * 10 + 0.5)));
  }
  if (!(interval >= 0.0f && interval <= 999.0f)) interval = 20.0f;
  // Whole seconds with the fraction dropped: 12.7 is sent as "012", and the caller's value stays
  // 12.7.
  return strprintf("%03d", int(interval));
}

std::string encode_sv_select(const SessionValues& v) {
  std::string s = "$PKVTS,SCRN,07,";
  s += ascii_upper(v.auto_tracking) == 'N' ? 'N' : 'Y';
  for (char c : v.satellites) s += c == 'Y' ? 'Y' : 'N';
  return s;
}

std::string encode_session_header(const Receiver& rcv, SessionValues& v) {
  const std::string_view sw = text_of(v.session_switch);
  char c = 'N';
  if (sw == kSwitchOn)
    c = 'Y';
  else if (sw == kSwitchSleep && rcv.session_switch_available)
    c = 'S';
  // The day is corrected in the values themselves, while an offset out of range is replaced in the
  // command only. Switch on, day 45 and an offset of 5 min 30 s give "Y0450330".
  if (v.ref_day < 0 || v.ref_day > 366) v.ref_day = 0;
  const int offset = v.offset_min * 60 + v.offset_sec;
  return strprintf("$PKVTS,SCRN,70,%c%03d%04d", c, v.ref_day, offset >= 0 && offset <= 9999 ? offset : 0);
}

std::string encode_session(const Receiver& rcv, SessionValues& v, int index) {
  // An index outside the table gives an empty string, not a command.
  if (index < 0 || index >= kSessionCount) return {};
  SessionEntry& e = v.sessions[size_t(index)];
  const std::string interval = encode_interval(e.interval, rcv.type);
  const int mask = e.mask >= 0 && e.mask <= 90 ? e.mask : 10;
  // There is one digit for this field, so 10 and above are sent as 3 while the entry keeps its
  // number.
  const int min_sats = e.min_sats >= 0 && e.min_sats <= 9 ? e.min_sats : 3;
  const int data_type = e.data_type >= 0 && e.data_type <= 3 ? e.data_type : 0;
  // The session number is part of the screen number, index 0 being screen 71. On a type below 8, a
  // session from 08:00:00 to 09:30:00 with interval 20, mask 10, 4 satellites, data type 0 and in
  // use gives "28800342000201040Y" after the screen number and comma.
  return strprintf("$PKVTS,SCRN,%2d,%05ld%05ld%s%02d%d%d%c", 71 + index, long(session_start(e)),
                   long(session_end(e)), interval.c_str(), mask, min_sats, data_type, e.in_use == 'Y' ? 'Y' : 'N');
}

}  // namespace rx
