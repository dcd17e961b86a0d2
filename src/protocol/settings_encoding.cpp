/*
 * Turns the values of a ParameterSettings record into three command texts in which a field is
 * known only by its position, so each encoder appends its fields in a fixed order. Small helpers
 * fit texts to their width and turn choice names into digits, and range tests replace odd numbers
 * with defaults. The receiver type selects scales, port count and extra fields. The system command
 * also looks back at the last screen 4 reply for port codes it cannot find itself.
 */
#include "protocol/settings_encoding.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/gps_time.h"
#include "base/strformat.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/baud_table.h"
#include "protocol/field_checks.h"

namespace rx {

namespace {

constexpr double kDegreesToRadians = 0.0174532925199433;

// The text cut or padded with blanks to exactly width characters.
void append_field(std::string& out, std::string_view text, size_t width) {
  // A longer text loses its end and a shorter one gains blanks, so the fields after it keep their
  // places: "AB" in a width of 4 becomes "AB  ".
  const size_t n = std::min(text.size(), width);
  out.append(text.substr(0, n));
  out.append(width - n, ' ');
}

template <size_t N>
void append_field(std::string& out, const Text<N>& text, size_t width) {
  append_field(out, text_of(text), width);
}

// The digits of a text read as the fraction after a decimal point, at
// most high. The text itself is left alone (the reader turns blanks into
// zeros in place).
template <size_t N>
double fraction_of(const Text<N>& text, double high) {
  // The parser changes its argument, so it works on a copy. The cap stays below 1, which keeps a
  // fraction from carrying into the next whole unit.
  Text<N> copy = text;
  double value = 0;
  parse_fraction_digits(copy, 0.0f, high, value);
  return std::min(value, high);
}

// The text padded with blanks to width, for comparing with a choice name.
template <size_t N>
std::string padded(const Text<N>& text, size_t width) {
  std::string s;
  append_field(s, text, width);
  return s;
}

template <size_t N, size_t M>
int name_index(const Text<N>& text, const std::array<const char*, M>& names, int not_found) {
  // The first name sets the width for the comparison, so the names in a table must all have that
  // length; one of another length could never match.
  const std::string t = padded(text, std::string_view(names[0]).size());
  for (size_t i = 0; i < M; ++i)
    if (t == names[i]) return int(i);
  return not_found;
}

char yes_no(char c) { return c == 'Y' || c == 'y' ? 'Y' : 'N'; }

// One coordinate in degrees (unsigned) as the current position mode shows
// it: degrees, minutes and seconds, or degrees and decimal minutes.
double coordinate_degrees(int position_mode, int16_t deg, int16_t min, int16_t sec, const Text<8>& decimal_minutes,
                          const Text<7>& seconds_fraction) {
  // Mode 0 combines whole seconds with their fraction; other modes ignore both seconds fields.
  // There 51 degrees, 30 minutes and the decimals "5" give 51 + 30.5 / 60, about 51.50833.
  if (position_mode == 0) return dms_to_degrees(deg, min, sec + fraction_of(seconds_fraction, 0.999999));
  return deg + (min + fraction_of(decimal_minutes, 0.9999999)) / 60.0;
}

}  // namespace

std::string encode_project(const ParameterSettings& ps) {
  std::string c = "$PKVTS,SCRN,09,";
  append_field(c, ps.site_name, 4);
  c += ps.session != '\0' ? ps.session : ' ';
  append_field(c, ps.receiver_name, 3);
  append_field(c, ps.antenna_number, 3);
  append_field(c, ps.month, 2);
  append_field(c, ps.day, 2);
  append_field(c, ps.operator_id, 3);
  append_field(c, ps.code, 13);
  c += ' ';
  const double height = ps.antenna_metres + fraction_of(ps.antenna_decimals, 0.999);
  // Adding 0.5 before the cut to long rounds to the nearest millimetre: 1 m with the decimals
  // "234" goes out as "01234".
  c += strprintf("%05ld", long(height * 1000 + 0.5));
  c += ps.record_data == 'N' ? 'N' : 'Y';
  return c;
}

std::string encode_position_setup(const Receiver& rcv, ParameterSettings& ps, int type, int& memory_reset) {
  const bool t8 = type == kTypeEight;
  // Settled first because the close-file flag and the three switches below depend on it. An
  // unknown name counts as 0.
  memory_reset = name_index(ps.memory_reset, kMemoryResetNames, 0);

  double lat = coordinate_degrees(rcv.position_mode, ps.lat_deg, ps.lat_min, ps.lat_sec, ps.lat_decimal_minutes,
                                  ps.lat_seconds_fraction) * kDegreesToRadians;
  if (ps.lat_hemisphere == 'S') lat = -lat;
  double lon = coordinate_degrees(rcv.position_mode, ps.lon_deg, ps.lon_min, ps.lon_sec, ps.lon_decimal_minutes,
                                  ps.lon_seconds_fraction) * kDegreesToRadians;
  if (ps.lon_hemisphere == 'W') lon = -lon;
  // Brings the longitude back into -pi..pi, so 190 degrees east goes out as 170 degrees west.
  if (lon > M_PI) lon -= 2 * M_PI;
  if (lon < -M_PI) lon += 2 * M_PI;
  const double scale = t8 ? 1e11 : 1e9;

  double alt = (ps.alt_metres + fraction_of(ps.alt_decimals, 0.999)) * 1000;
  // The sign is applied after the fraction is added, so -12 m with the decimals "5" means -12500
  // mm and not -11500.
  if (ps.alt_sign == '-') alt = -alt;
  if (!(alt >= -9999999 && alt <= 9999999)) alt = 0;

  int interval = 20;
  if (t8) {
    // TYPE-08 takes tenths of a second, so 20 s becomes 200. A NaN fails the comparisons and also
    // ends as 200.
    interval = ps.interval > 0 && ps.interval <= 999.5f ? int(std::lround(double(ps.interval) * 10)) : 200;
  } else {
    // lround has no defined result for NaN or infinity, hence the test before it. Rounding comes
    // before the range check: 999.4 is sent as 999, but 999.5 rounds to 1000 and falls back to 20.
    const long whole = std::isfinite(ps.interval) ? std::lround(double(ps.interval)) : -1;
    interval = whole >= 0 && whole <= 999 ? int(whole) : 20;
  }
  // These limits also hold the data type and satellite count to one digit and the mask to two, as
  // the format below expects.
  const int data_type = ps.data_type >= 0 && ps.data_type <= 3 ? ps.data_type : 0;
  const int min_sats = ps.min_sats >= 0 && ps.min_sats <= 9 ? ps.min_sats : 3;
  const int mask = ps.elevation_mask >= 0 && ps.elevation_mask <= 90 ? ps.elevation_mask : 10;
  const char close = (memory_reset == 0 || memory_reset == 1) && ps.close_file == 'Y' ? 'Y' : 'N';

  // At most one of the three switches, none with an internal memory reset.
  const bool internal = memory_reset == 1 || memory_reset == 3;
  // Each switch is considered only when those before it are off: with reset and save both 'Y',
  // reset stays 'Y' and save becomes 'N'.
  const bool reset = !internal && ps.reset_receiver == 'Y';
  const bool save = !internal && !reset && ps.save_user == 'Y';
  const bool retrieve = !internal && !reset && !save && ps.retrieve_user == 'Y';
  ps.reset_receiver = reset ? 'Y' : 'N';
  ps.save_user = save ? 'Y' : 'N';
  ps.retrieve_user = retrieve ? 'Y' : 'N';

  std::string c = "$PKVTS,SCRN,04,";
  if (t8) {
    // Block size and clock steering end the command and exist only in the TYPE-08 form.
    const int block = ps.block_size == 1 || ps.block_size == 4 || ps.block_size == 8 ? ps.block_size : 8;
    c += strprintf("%d%+012.0lf%+012.0lf%+07.0lf%04d%d%c%d%02d%c%c%c%c%d%c", memory_reset, lat * scale,
                   lon * scale, alt, interval, data_type, yes_no(ps.unhealthy), min_sats, mask, close,
                   ps.reset_receiver, ps.save_user, ps.retrieve_user, block, yes_no(ps.clock_steering));
  } else {
    c += strprintf("%d%+010.0lf%+010.0lf%+07.0lf%03d%d%c%d%02d%c%c%c%c", memory_reset, lat * scale, lon * scale,
                   alt, interval, data_type, yes_no(ps.unhealthy), min_sats, mask, close, ps.reset_receiver,
                   ps.save_user, ps.retrieve_user);
  }
  return c;
}

int searched_baud_code(int32_t rate, int type) {
  const size_t searched = receiver_baud_codes(type);
  // The index in the table is itself the code, so the order of baud_table matters.
  for (size_t i = 0; i < searched; ++i)
    if (baud_table[i].rate == rate) return int(i);
  return -1;
}

int reported_baud_code(const Receiver& rcv, size_t port, int type) {
  const bool t8 = type == kTypeEight;
  if (type > kTypeEight || port >= (t8 ? 4u : 2u)) return -1;
  // The port codes lie in consecutive bytes, from 29 for TYPE-08 and from 27 otherwise; port C of
  // a TYPE-08 is byte 31.
  return rcv.screens.position_setup[(t8 ? 29 : 27) + port];
}

std::string encode_system(const Receiver& rcv, const ParameterSettings& ps, int type, bool modem_link) {
  const bool t8 = type == kTypeEight;
  // A switch text that matches no name is sent as 2, while -1 is kept for a receiver without the
  // switch.
  const int mode = ps.mode_switch_valid ? name_index(ps.mode_switch, mode_switch_names(type), 2) : -1;
  std::string c = "$PKVTS,SCRN,99,";
  c += strprintf("%+2d", mode);
  for (size_t p = 0; p < (t8 ? 4u : 2u); ++p) {
    int code = searched_baud_code(ps.port_baud[p], type);
    if (code < 0) code = reported_baud_code(rcv, p, type);
    // The code is written as one character, so 10 or more has no form here. The empty result drops
    // the whole command, and a caller must check for it.
    if (code < 0 || code > 9) return "";
    c += char('0' + code);
  }
  if (modem_link) {
    // The modem port is named only if it is the port in use; otherwise '0' takes its place.
    c += ps.init_modem == ps.connected_port ? ps.init_modem : '0';
    c += 'Y';
  }
  return c;
}

int port_index(char letter, int type) {
  const std::string_view ports = type == kTypeEight ? "ABCD" : "AB";
  // The search is case-sensitive, so 'a' gives -1, as does 'C' on a type with two ports.
  const size_t at = ports.find(letter);
  return at == std::string_view::npos ? -1 : int(at);
}

int port_baud_code(const Receiver& rcv, char letter, int type) {
  const int index = port_index(letter, type);
  return index < 0 ? -1 : reported_baud_code(rcv, size_t(index), type);
}

}  // namespace rx
