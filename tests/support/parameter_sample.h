// A position and parameter record with every field set, as a TYPE-08
// would give it: 45 30'N, 10 W, 560.412 m, port A at 19200 baud.
#pragma once

#include <string>

#include "protocol/parameters.h"

namespace rxtest {

inline rx::ParameterSettings sample_parameter_settings() {
  using rx::set_text;
  rx::ParameterSettings ps;
  ps.lat_hemisphere = 'N';
  ps.lat_deg = 45;
  ps.lat_min = 30;
  set_text(ps.lat_seconds_fraction, "000000");
  set_text(ps.lat_decimal_minutes, "0000000");
  ps.lon_hemisphere = 'W';
  ps.lon_deg = 10;
  set_text(ps.lon_seconds_fraction, "000000");
  set_text(ps.lon_decimal_minutes, "0000000");
  ps.alt_sign = '+';
  ps.alt_metres = 560;
  set_text(ps.alt_decimals, "412");
  ps.unhealthy = 'N';
  ps.interval = 15.0f;
  ps.min_sats = 4;
  ps.elevation_mask = 10;
  ps.data_type = 1;
  set_text(ps.site_name, "P307");
  ps.antenna_metres = 1;
  set_text(ps.antenna_decimals, "543");
  ps.session = 'B';
  set_text(ps.receiver_name, "R08");
  set_text(ps.antenna_number, "A12");
  set_text(ps.month, "03");
  set_text(ps.day, "07");
  set_text(ps.operator_id, "JKL");
  set_text(ps.code, "NETWORK-2024");
  set_text(ps.mode_switch, "AUTO SWITCH");
  ps.mode_switch_valid = 1;
  set_text(ps.memory_reset, rx::kMemoryResetNames[0]);
  ps.port_baud = {19200, 19200, 9600, 9600};
  ps.connected_port = 'A';
  ps.init_modem = 'N';
  ps.block_size = 8;
  ps.clock_steering = 'Y';
  return ps;
}

// rxlink-sim's model of a receiver of the type at 46.951082 N, 7.438632 E,
// 560.412 m, its port A at 19200 baud (TYPE-08: B 19200, C and D 9600;
// older: B 9600), the code-mode switch at AUTO SWITCH (older: CODELESS),
// and the project package with the code given.
inline std::string parameter_model(int type, const std::string& code = "NETWORK-2024") {
  const bool t8 = type == 8;
  return "{\"type\": " + std::to_string(type) + ", \"time\": \"2024-03-07 15:30:00\", \"port\": \"A\", " +
         (t8 ? "\"bauds\": [6, 6, 5, 5], \"system\": {\"switch\": 2}, "
             : "\"bauds\": [6, 5, 0, 0], \"system\": {\"switch\": 1}, ") +
         "\"setup\": {\"lat_deg\": 46.951082, \"lon_deg\": 7.438632, \"alt_m\": 560.412, \"interval_s\": 15.0, "
         "\"data_type\": 1, \"unhealthy\": \"N\", \"min_sats\": 4, \"elev_mask\": 10, \"clock_steering\": \"Y\", "
         "\"block_size_code\": 8}, "
         "\"project\": {\"site\": \"P307\", \"session\": \"B\", \"receiver\": \"R08\", \"antenna\": \"A12\", "
         "\"month\": \"03\", \"day\": \"07\", \"operator\": \"JKL\", \"code\": \"" +
         code + "\", \"height_m\": 1.5432, \"recording\": \"Y\"}}";
}

}  // namespace rxtest
