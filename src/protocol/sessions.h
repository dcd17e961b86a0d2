// The receiver's session programming (screen 70) and satellite selection
// (screen 7): the values the session programming screen shows and edits,
// their decoding and the setting commands that send them back.
//
// A receiver left in the field records only in its programmed sessions:
// up to 24 windows of the day (A..X), each with its own epoch interval,
// elevation mask, minimum satellites and data type, switched on or off as
// a whole (or to sleep mode, where the receiver supports it) and shifted
// each day by an offset from a reference day. Screen 7 says which of the
// 32 satellites it tracks.
//
// The decoders fill a Receiver's SessionValues (protocol/receiver.h) from
// the last good replies; every value
// is taken within the range the encoders can send, so what the screen
// shows is what a later send carries. Group 1 of fetch_screen_group
// decodes, group 1 of send_screen_settings encodes (screen 7, then 70,
// then the sessions 71..94). Layouts differ between TYPE-08 and the older
// types; rcv.type chooses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"

namespace rx {

struct Receiver;

inline constexpr int kSessionCount = 24;
inline constexpr int kSatelliteCount = 32;

struct SessionEntry {
  char in_use = 'N';
  Text<3> marker{};  // "<-" on the session the receiver is running
  int16_t start_h = 0, start_m = 0, start_s = 0;
  int16_t end_h = 0, end_m = 0, end_s = 0;
  int16_t span_h = 0, span_m = 0, span_s = 0;
  float interval = 20;  // epoch interval, seconds
  int16_t mask = 10;    // elevation mask, degrees
  int16_t min_sats = 3;
  int16_t data_type = 0;
};

struct SessionValues {
  Text<9> session_switch{};  // "OFF     ", "ON      " or "SLP MODE"
  int16_t ref_day = 0;
  int16_t offset_min = 0, offset_sec = 0;
  std::array<SessionEntry, kSessionCount> sessions{};
  char auto_tracking = 'Y';
  std::array<char, kSatelliteCount> satellites{};  // 'Y' (track) or 'N', PRN 1..32
};

// The three switch texts in the order of yes_no_code (protocol/parameters.h).
inline constexpr const char* kSwitchOff = "OFF     ";
inline constexpr const char* kSwitchOn = "ON      ";
inline constexpr const char* kSwitchSleep = "SLP MODE";

// Screen 70 of the current receiver type -> rcv.sessions; also sets
// rcv.session_switch_available (a TYPE-08 with option character 'L').
void decode_sessions(Receiver& rcv);
// Screen 7 -> the automatic tracking selection and the satellites.
void decode_sv_select(Receiver& rcv);

// Seconds of day of a session's start and end.
int32_t session_start(const SessionEntry& e);
int32_t session_end(const SessionEntry& e);
// True when start and end are times of day (the span is not sent).
bool session_times_valid(const SessionEntry& e);
// The switch character of the last good screen 70 reply.
char received_session_switch(const Receiver& rcv);

// The recording interval field of the setting commands: whole seconds
// "%03d" (0..999) for types up to 7, tenths "%04d" of (0, 999.5] for
// TYPE-08; a value outside is sent, and stored, as 20 s.
std::string encode_interval(float& interval, int receiver_type);

// The setting commands, "$PKVTS,SCRN,nn," and the fields (no checksum).
std::string encode_sv_select(const SessionValues& v);
// Also stores a reference day it cannot send back as 0. Sleep mode goes
// out only where rcv offers it.
std::string encode_session_header(const Receiver& rcv, SessionValues& v);
// Session index 0..23 (screen 71 + index), the interval in the form of
// rcv.type. Also stores an epoch interval it cannot send back as 20.
std::string encode_session(const Receiver& rcv, SessionValues& v, int index);

}  // namespace rx
