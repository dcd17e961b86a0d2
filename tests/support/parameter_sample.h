// A position and parameter record with every field set, as a TYPE-08
// would give it: 45 30'N, 10 W, 560.412 m, port A at 19200 baud.
#pragma once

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

}  // namespace rxtest
