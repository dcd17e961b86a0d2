/*
 * Turns the stored records of screens 4, 9 and 99 into the settings the form edits and the texts
 * the status screen shows. Each decoder reads its record at fixed byte offsets and puts a default
 * in place of values outside their range; bad coordinates and heights are also overwritten in the
 * record itself, so later readers see the same value. Coordinates pass through split_coordinate,
 * which rounds once and carries, so that form and status text agree. rcv.type must be set before
 * screens 4 and 99 are decoded, since it selects the layout and the switch names.
 */
#include "protocol/parameters.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/gps_time.h"
#include "base/strformat.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "serial/port_setup.h"

namespace rx {

namespace {

// One coordinate split for the settings form and the status text.
struct Split {
  char hemisphere;
  int16_t deg, min, sec;
  std::string minute_fraction;  // P digits
  std::string second_fraction;  // Q digits
  // Seconds with their fraction, rounded to Q decimals, for the status text; sec holds only the
  // whole part.
  double seconds;
};

// Adds a half and truncates, which rounds correctly only for values of zero or more; the callers
// here pass no others. 0.125 to 2 decimals gives 12.5 + 0.5 = 13, so 0.13.
double round_to(double v, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::trunc(v * scale + 0.5) / scale;
}

// P and Q are the decimals of the minutes and of the seconds. The fraction
// texts are taken by rounding the already rounded values, so the last digit
// never drops by one through the binary representation (0.12345 must show
// as 12345, not 12344).
Split split_coordinate(double degrees, bool latitude, int p, int q) {
  Split out{};
  // The sign survives only in the hemisphere letter, as the rest works on the absolute value. Zero
  // latitude is N and zero longitude is W.
  if (latitude)
    out.hemisphere = degrees < 0 ? 'S' : 'N';
  else
    out.hemisphere = degrees > 0 ? 'E' : 'W';
  const double v = std::fabs(degrees);
  int32_t d = trunc_i32(v);
  const double m = round_to((v - d) * 60, p);
  // Rounding can fill up the minute: 10.99999999 degrees leave 59.9999994 minutes, which are 60 at
  // 5 decimals and become 11 degrees 0 minutes.
  if (m == 60) {
    d += 1;
    out.min = 0;
    out.sec = 0;
    out.seconds = 0;
    out.minute_fraction.assign(size_t(p), '0');
    out.second_fraction.assign(size_t(q), '0');
  } else {
    const int32_t wm = trunc_i32(m);
    // Works from the rounded minutes, so 45.5125 degrees give 30.75 minutes and then 45 seconds.
    // It needs no carry of its own: with P 5 and Q 3 the largest fraction, 0.99999, is 59.9994
    // seconds and rounds to 59.999; P 7 and Q 6 stop at 59.999994. Other pairs of P and Q would
    // need checking for 60.
    const double s = round_to((m - wm) * 60, q);
    out.min = int16_t(wm);
    out.sec = int16_t(trunc_i32(s));
    out.seconds = s;
    const long sf = long(std::trunc((s - std::trunc(s)) * std::pow(10.0, q) + 0.5));
    const long mf = long(std::trunc((m - wm) * std::pow(10.0, p) + 0.5));
    // Zero-padded to the full width, since the text stands after a decimal point: 50 thousandths
    // must read "050", not "50".
    out.second_fraction = strprintf("%0*ld", q, sf);
    out.minute_fraction = strprintf("%0*ld", p, mf);
  }
  out.deg = int16_t(d);
  return out;
}

void put_baud(int32_t& rate, int code) {
  rate = code >= 0 && code < int(baud_table.size()) ? baud_table[size_t(code)].rate : 0;
}

// A code outside the table gives an empty text, where put_baud gives rate 0.
std::string_view baud_text(int code) {
  return code >= 0 && code < int(baud_table.size()) ? std::string_view(baud_table[size_t(code)].text)
                                                    : std::string_view();
}

}  // namespace

// Types above TYPE-08 leave everything as it was; type 0 is decoded with the older layout.
void decode_position_setup(Receiver& rcv) {
  const int type = rcv.type;
  if (type > kTypeEight) return;
  const bool t8 = type == kTypeEight;
  auto& recarr = rcv.screens.position_setup;
  const std::span<uint8_t> rec = recarr;
  ParameterSettings& ps = rcv.parameters;
  StatusText& st = rcv.status;

  double lat = load<double>(rec, 0);
  double lon = load<double>(rec, 8);
  // The negated test also catches a NaN, which fails both comparisons. The limits are in radians,
  // as the record holds them.
  if (!(lat >= -M_PI / 2 && lat <= M_PI / 2)) {
    lat = 0;
    store<double>(rec, 0, 0.0);
  }
  if (!(lon >= -M_PI && lon <= M_PI)) {
    lon = 0;
    store<double>(rec, 8, 0.0);
  }
  // q must match the decimals in the status formats below: 6 for "%9.6lf", 3 for "%6.3lf".
  const int p = t8 ? 7 : 5, q = t8 ? 6 : 3;

  // The factor is 180 / pi, from radians to degrees.
  Split la = split_coordinate(lat * 57.29577951308232, true, p, q);
  ps.lat_hemisphere = la.hemisphere;
  ps.lat_deg = la.deg;
  ps.lat_min = la.min;
  ps.lat_sec = la.sec;
  set_text(ps.lat_decimal_minutes, la.minute_fraction);
  set_text(ps.lat_seconds_fraction, la.second_fraction);
  set_text(st.fixed_lat, t8 ? strprintf("%c  %2d %2d %9.6lf", la.hemisphere, la.deg, la.min, la.seconds)
                            : strprintf("%c  %2d %2d %6.3lf", la.hemisphere, la.deg, la.min, la.seconds));

  Split lo = split_coordinate(lon * 57.29577951308232, false, p, q);
  ps.lon_hemisphere = lo.hemisphere;
  ps.lon_deg = lo.deg;
  ps.lon_min = lo.min;
  ps.lon_sec = lo.sec;
  set_text(ps.lon_decimal_minutes, lo.minute_fraction);
  set_text(ps.lon_seconds_fraction, lo.second_fraction);
  set_text(st.fixed_lon, t8 ? strprintf("%c %3d %2d %9.6lf", lo.hemisphere, lo.deg, lo.min, lo.seconds)
                            : strprintf("%c %3d %2d %6.3lf", lo.hemisphere, lo.deg, lo.min, lo.seconds));

  // Altitude, rounded half away from zero.
  const double alt = double(load<float>(rec, 16));
  // Taken from the unrounded altitude, so -0.001 m shows '-' with 0 metres and "00" on an older
  // type. alt_metres itself carries no sign.
  ps.alt_sign = alt < 0 ? '-' : '+';
  const int decimals = t8 ? 3 : 2;
  const double scale = t8 ? 1000 : 100;
  const double r = std::round(alt * scale) / scale;
  set_text(st.fixed_alt, t8 ? strprintf("%9.3lf", r) : strprintf("%8.2lf", r));
  const double ar = std::fabs(r);
  int32_t whole = trunc_i32(ar);
  // Beyond the 32-bit metres field (or not a number) the field holds its
  // limit and no decimals.
  long frac = whole < std::numeric_limits<int32_t>::max() && std::isfinite(ar) ? std::lround((ar - whole) * scale) : 0;
  // Moves a full metre out of the fraction so that the decimals text never grows by a digit.
  if (frac >= long(scale)) {
    whole += 1;
    frac = 0;
  }
  ps.alt_metres = whole;
  set_text(ps.alt_decimals, strprintf("%0*ld", decimals, frac));

  if (!t8) {
    ps.unhealthy = rec[23] == 'Y' ? 'Y' : 'N';
    const uint16_t interval = load<uint16_t>(rec, 20);
    // Out-of-range settings fall back to fixed defaults: interval 20, data type 0, 3 satellites,
    // elevation mask 10.
    ps.interval = interval <= 999 ? float(interval) : 20.0f;
    ps.data_type = rec[22] <= 2 ? rec[22] : 0;
    ps.min_sats = rec[24] >= 1 && rec[24] <= 9 ? rec[24] : 3;
    ps.elevation_mask = rec[25] <= 90 ? rec[25] : 10;
    const char letter = char(rec[26]);
    ps.connected_port = letter;
    st.port_letter = letter;
    // Any letter other than 'A' shows the second port's rate. Only two ports are filled for these
    // types; port_baud entries 2 and 3 keep their earlier values.
    set_text(st.port_baud, baud_text(letter == 'A' ? rec[27] : rec[28]));
    put_baud(ps.port_baud[0], rec[27]);
    put_baud(ps.port_baud[1], rec[28]);
  } else {
    // The interval is a four-byte float here instead of a two-byte integer, so the fields after it
    // sit at other offsets than in the older layout.
    const float interval = load<float>(rec, 20);
    ps.interval = interval >= 0.5f && interval <= 999.5f ? interval : 20.0f;
    ps.data_type = rec[24] <= 3 ? rec[24] : 0;
    ps.unhealthy = rec[25] == 'Y' ? 'Y' : 'N';
    ps.min_sats = rec[26] >= 1 && rec[26] <= 9 ? rec[26] : 3;
    ps.elevation_mask = rec[27] <= 90 ? rec[27] : 10;
    const uint8_t index = rec[28];
    // A port index the receiver cannot have shows as '?' with no rate.
    const char letter = index <= 3 ? "ABCD"[index] : '?';
    ps.connected_port = letter;
    st.port_letter = letter;
    // The four port codes lie at bytes 29 to 32; the index test keeps this read among them.
    set_text(st.port_baud, index <= 3 ? baud_text(rec[29 + index]) : std::string_view());
    for (size_t i = 0; i < 4; ++i) put_baud(ps.port_baud[i], rec[29 + i]);
    const int16_t code = load<int16_t>(rec, 34);
    ps.block_size = code == 1 || code == 4 ? code : 8;
    // Block size in bytes, and a frame 4 bytes longer: 8 KB gives 8192 and 8196. Both change
    // together with the setting.
    rcv.block_size.block_size = int16_t(ps.block_size * 1024);
    rcv.block_size.frame_length = int16_t(ps.block_size * 1024 + 4);
    ps.clock_steering = rec[36] == 'Y' ? 'Y' : 'N';
  }
  // Not read from the record: each decoding puts this choice back to no.
  ps.init_modem = 'N';
}

void decode_project(Receiver& rcv) {
  auto& recarr = rcv.screens.project;
  const std::span<uint8_t> rec = recarr;
  ParameterSettings& ps = rcv.parameters;

  float height = load<float>(rec, 28);
  if (!(height >= 0.0f && height <= 64.001f)) {
    height = 0;
    store<float>(rec, 28, 0.0f);
  }
  const float second = load<float>(rec, 32);
  // Corrected in the record only; no form field is filled from it here.
  if (!(second >= 0.0f && second <= 64.0f)) store<float>(rec, 32, 0.0f);

  // Anything but 'N' counts as yes, the opposite default to the unhealthy flag of screen 4.
  ps.record_data = rec[51] == 'N' ? 'N' : 'Y';
  const std::string_view site = field_chars(rec.data() + 46, 4);
  set_text(rcv.status.site_name, site);
  set_text(ps.site_name, site);

  int32_t whole = trunc_i32(height);
  // Splits metres and millimetres: 1.234 m gives 1 and 234, the added half absorbing the float's
  // inexact last digits.
  long mm = long(std::trunc((double(height) - whole) * 1000 + 0.5));
  // 1.9997 m is 2 m and "000", not 1 m and "1000".
  if (mm >= 1000) {
    whole += 1;
    mm -= 1000;
  }
  ps.antenna_metres = int16_t(whole);
  set_text(ps.antenna_decimals, strprintf("%03ld", mm));

  // These fields adjoin without gaps from byte 0 to byte 26, so each offset is the previous offset
  // plus the previous width.
  ps.session = char(rec[0]);
  set_text(ps.receiver_name, field_chars(rec.data() + 1, 3));
  set_text(ps.antenna_number, field_chars(rec.data() + 4, 3));
  set_text(ps.month, field_chars(rec.data() + 7, 2));
  set_text(ps.day, field_chars(rec.data() + 9, 2));
  set_text(ps.operator_id, field_chars(rec.data() + 11, 3));
  set_text(ps.code, field_chars(rec.data() + 14, 13));
}

// Only the mode switch comes from the record. The other answers go back to no, so that an earlier
// choice does not linger in the form.
void decode_system(Receiver& rcv) {
  ParameterSettings& ps = rcv.parameters;
  ps.save_user = 'N';
  ps.retrieve_user = 'N';
  ps.close_file = 'N';
  ps.reset_receiver = 'N';
  // Read as signed, so a byte of 255 becomes -1 and shows as disabled.
  set_switch_text(rcv, int8_t(rcv.screens.system[0]), ps);
  set_text(ps.memory_reset, kMemoryResetNames[0]);
}

const std::array<const char*, 3>& mode_switch_names(int type) {
  return type == kTypeEight ? kQModeNames : kCodeModeNames;
}

void set_switch_text(const Receiver& rcv, int8_t value, ParameterSettings& settings) {
  const int type = rcv.type;
  settings.mode_switch_valid = 1;
  // A TYPE-08 value above 2 shows as the third name, while on older types a 3 is disabled and
  // clears the valid flag.
  if (type == 8 && value >= 0) {
    set_text(settings.mode_switch, kQModeNames[value > 2 ? 2 : size_t(value)]);
  } else if (type < 8 && value >= 0 && value <= 2) {
    set_text(settings.mode_switch, kCodeModeNames[size_t(value)]);
  } else {
    set_text(settings.mode_switch, kSwitchDisabled);
    settings.mode_switch_valid = 0;
  }
}

// Only capitals count: a lower-case 'y' gives 0.
int yes_no_code(const Receiver& rcv, char c) {
  if (c == 'Y') return 1;
  if (c == 'S') return rcv.session_switch_available ? 2 : 0;
  return 0;
}

}  // namespace rx
