// Decoding the position and parameter screens: 4 (fixed position and
// set-up), 9 (project package) and 99 (system switches).
//
// The decoders fill a Receiver's ParameterSettings (protocol/receiver.h),
// the record the position and parameter screen edits and the settings
// encoder sends back, and the fixed-position, port and site texts of its
// StatusText. Screen 4 of a TYPE-08
// receiver also sets the block size of the block transfer. Layouts differ
// between TYPE-08 and the older types; rcv.type chooses.
#pragma once

#include <array>
#include <cstdint>

#include "base/text.h"

namespace rx {

struct Receiver;

struct ParameterSettings {
  char lat_hemisphere = 'N';
  int16_t lat_deg = 0, lat_min = 0, lat_sec = 0;
  Text<8> lat_decimal_minutes{};   // digits after the point of the minutes
  Text<7> lat_seconds_fraction{};  // digits after the point of the seconds
  char lon_hemisphere = 'E';
  int16_t lon_deg = 0, lon_min = 0, lon_sec = 0;
  Text<8> lon_decimal_minutes{};
  Text<7> lon_seconds_fraction{};
  char alt_sign = '+';
  int32_t alt_metres = 0;
  Text<4> alt_decimals{};
  char unhealthy = 'N';
  float interval = 0;
  int16_t min_sats = 0;
  int16_t elevation_mask = 0;
  int16_t data_type = 0;
  Text<5> site_name{};
  int16_t antenna_metres = 0;
  Text<5> antenna_decimals{};
  char session = 0;
  Text<4> receiver_name{};
  Text<4> antenna_number{};
  Text<3> month{};
  Text<3> day{};
  Text<4> operator_id{};
  Text<14> code{};
  char save_user = 'N';
  char retrieve_user = 'N';
  Text<12> mode_switch{};
  uint8_t mode_switch_valid = 0;
  Text<20> memory_reset{};
  std::array<int32_t, 4> port_baud{};  // ports A..D; 0 for a code the table does not have
  char connected_port = 0;
  char init_modem = 'N';
  char close_file = 'N';
  char record_data = 'Y';
  char reset_receiver = 'N';
  int16_t block_size = 0;  // 1, 4 or 8 (KB), TYPE-08 only
  char clock_steering = 'N';
};

// Screen 4 -> rcv.parameters, the fixed position and port texts of
// rcv.status and, for a TYPE-08, rcv.block_size.
void decode_position_setup(Receiver& rcv);
// Screen 9 -> rcv.parameters and the site text of rcv.status.
void decode_project(Receiver& rcv);
// Screen 99 -> rcv.parameters.
void decode_system(Receiver& rcv);

// The names the mode switch field shows, 11 characters each, in the
// receiver's numbering: "Q MODE OFF ", "Q MODE ON  ", "AUTO SWITCH" for
// TYPE-08; "P CODE     ", "CODELESS   ", "AUTO SWITCH" for the older types.
// The decoding of screen 99 and the encoding of its command both use it,
// so a value fetched and sent back unchanged is the receiver's own.
inline constexpr std::array<const char*, 3> kQModeNames{"Q MODE OFF ", "Q MODE ON  ", "AUTO SWITCH"};
inline constexpr std::array<const char*, 3> kCodeModeNames{"P CODE     ", "CODELESS   ", "AUTO SWITCH"};
inline constexpr const char* kSwitchDisabled = "DISABLED";
const std::array<const char*, 3>& mode_switch_names(int receiver_type);
// The memory reset choices, 19 characters each; their position is the
// memory reset digit of screen 4's command.
inline constexpr std::array<const char*, 4> kMemoryResetNames{"NO                 ", "INTERNAL           ",
                                                              "EXTERNAL           ", "INTERNAL & EXTERNAL"};

// The mode switch text and its valid flag from a screen 99 switch value,
// in the names of rcv.type.
void set_switch_text(const Receiver& rcv, int8_t value, ParameterSettings& settings);
// The code a Y/N/S answer of the forms is sent as: 'Y' 1, 'S' 2 where the
// session switch is available (rcv.session_switch_available, set by the
// session screen decoding), anything else 0.
int yes_no_code(const Receiver& rcv, char c);

}  // namespace rx
