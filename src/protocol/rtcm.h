// The receiver's differential corrections: its RTCM set-up (screen 45) and
// the live correction status (screen 5).
//
// A base station broadcasts corrections through one of its ports, a rover
// ("remote") takes them in. Screen 45 holds how (mode, output port, speed,
// station, the message table and the text a base sends); screen 5 what the
// receiver sees of the stream right now (message type, station, age,
// sequence, Z-count, the message text and up to 12 satellites with their
// corrections). The RTCM screen (screens/rtcm_screen.h) queries both
// itself, shows them through the RtcmSetupValues and RtcmStatusText of the
// Receiver (protocol/receiver.h), and sends
// the edited set-up back as one "$PKVTS,SCRN,45," command.
//
// The receiver numbers its modes 0 off, 1 base, 2 remote; the screen lists
// them as OFF, REMOTE, BASE, and its mode index is the row of that list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"

namespace rx {

struct Receiver;

// The mode texts by mode index (0 OFF, 1 REMOTE, 2 BASE).
inline constexpr const char* kRtcmModes[] = {"OFF   ", "REMOTE", "BASE  "};
inline constexpr int kRtcmModeOff = 0, kRtcmModeRemote = 1, kRtcmModeBase = 2;
// The speeds (bits per second) an RTCM port can run at, in the order the
// speed field steps through them.
inline constexpr int16_t kRtcmSpeeds[] = {25, 50, 100, 110, 150, 200, 250, 300, 1500, 0};
inline constexpr int kRtcmSpeedCount = 10;

struct RtcmSetupValues {
  Text<7> mode{};         // kRtcmModes
  Text<9> code_switch{};  // "C/A CODE", "L1P CODE" or "DISABLED"
  Text<4> type6{};        // "ON " or "OFF"
  Text<4> auto_diff{};    // "ON " or "OFF"
  char port = 0;          // output port 'A'..'D'
  int16_t station_id = 0, health = 0, speed = 0, max_age = 0;
  char reset = 'N';
  char seq_flag = 'N';
  int16_t quality = 0;
  std::array<int16_t, 8> msg_types{};  // the message table: types ...
  std::array<int16_t, 8> msg_freq{};   // ... and how often each is sent
  Text<5> eot{};             // "CRLF", "NONE" or "CR  "
  Text<4> second_switch{};   // "OFF" or "ON "
  Text<4> fourth_variant{};  // "9-3" or "9-1"
  Text<33> message{};        // what a base sends, 32 characters
};

struct RtcmSatelliteRow {
  Text<4> prn{}, prc{}, rrc{}, iode{}, s{}, ud{};
};
inline constexpr int kRtcmRows = 12;

struct RtcmStatusText {
  Text<7> mode{};
  char port = 0;
  Text<6> sync{};  // "*SYNC" or five blanks
  // Unsigned 16-bit values of the record.
  int32_t message_type = 0, station_id = 0, health = 0, age = 0;
  float qa = 0;  // percent
  int32_t sequence = 0;
  float zcount = 0;
  int32_t frame_length = 0, offset = 0;
  Text<65> text1{};
  Text<33> text2{};
  std::array<RtcmSatelliteRow, kRtcmRows> rows{};
};

// Screen 45 -> rcv.rtcm_setup; returns the mode index. The received
// record is left as it came.
int decode_rtcm_setup(Receiver& rcv);
// The mode index of a mode text (0 when it is none of them).
int rtcm_mode_index(std::string_view text);
// Screen 5 -> rcv.rtcm_status. Up to ten type 6 replies in a row
// (rcv.type6_replies) keep the satellite rows of the reply before them.
void decode_rtcm_status(Receiver& rcv);

// "$PKVTS,SCRN,45,..." (no checksum). Stores a frequency it cannot send
// (100 or more) as 0.
std::string encode_rtcm_setup(RtcmSetupValues& v);

}  // namespace rx
