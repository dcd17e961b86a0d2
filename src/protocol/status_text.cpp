/*
 * Reads numbers and flags at fixed offsets in the stored screen records and formats them as
 * display texts in rcv.status. The receiver information decoder sets rcv.type, which the tracking
 * decoder uses to name the tracking mode, so screen 8 has to be decoded before screen 0 for the
 * right name. Both also look at byte 51 of the screen 8 record, where an 'S' selects a variant of
 * TYPE-08. The navigation decoder depends on neither.
 */
#include "protocol/status_text.h"

#include <algorithm>
#include <cmath>

#include "base/gps_time.h"
#include "base/strformat.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"

namespace rx {

namespace {

// The row is the receiver type, and row 0 also serves for types outside the table.
constexpr std::string_view kModelTable[] = {"UNKNOWN ", "TYPE-01 ", "TYPE-02 ", "TYPE-03 ", "TYPE-04 ",
                                            "TYPE-05 ", "TYPE-06 ", "TYPE-07 ", "TYPE-08 "};

// Tracking mode names, 16 characters each.
constexpr std::string_view kModeTable[] = {"", "CALIBRATION MODE", "P CODE TRACKING ", "Q MODE TRACKING ",
                                           "AUTO SWITCH MODE"};

std::string_view mode_name(int row) {
  // An empty name blanks the mode on the screen; row 0 has the same effect.
  if (row < 0 || row >= int(std::size(kModeTable))) return "";
  return kModeTable[row];
}

// The identification text of screen 8: up to 20 characters, ending at the
// first NUL.
std::string_view ident_text(const std::array<uint8_t, 62>& info) { return field_chars(info.data() + kInfoIdent, 20); }

}  // namespace

std::string_view model_table_name(int type) {
  if (type < 0 || type >= int(std::size(kModelTable))) return kModelTable[0];
  return kModelTable[type];
}

size_t field_locate(std::string_view text, char separator, int n, int& length) {
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    size_t s = text.find(separator, pos);
    if (s == std::string_view::npos) {
      // With too few fields the start is the end of the text, which substr still accepts with
      // length 0, so callers need no test of their own.
      length = 0;
      return text.size();
    }
    pos = s + 1;
  }
  // The last field runs to the end of the text. In "A,B,C" field 2 starts at 4 with length 1.
  size_t e = text.find(separator, pos);
  length = int((e == std::string_view::npos ? text.size() : e) - pos);
  return pos;
}

void decode_tracking(Receiver& rcv) {
  const std::span<const uint8_t> rec = rcv.screens.tracking;
  StatusText& st = rcv.status;

  // The flags are characters, not numbers. Byte 1 is tested first and overrides byte 0, so set 2
  // wins whatever byte 0 holds.
  if (rec[1] == '1')
    rcv.signal_set = 2;
  else if (rec[0] == '0')
    rcv.signal_set = 1;
  else if (rec[0] == '1')
    rcv.signal_set = 5;
  else if (rec[0] == '2')
    rcv.signal_set = 6;
  else if (rec[0] == '3')
    rcv.signal_set = 3;
  else
    rcv.signal_set = 0;
  const int set = rcv.signal_set;

  const int32_t week = load<uint16_t>(rec, 2);
  const int32_t ms = load<int32_t>(rec, 4);
  const float offset = load<float>(rec, 8);
  const uint8_t valid = rec[12];
  const uint8_t mode = rec[13];

  // Without a valid time no system is named; an offset of exactly 0 means the time is still GPS
  // time.
  const int system = valid == 0 ? 0 : (offset == 0.0f ? 1 : 2);
  set_text(st.time_system, system == 0 ? "    " : system == 1 ? "GPS:" : "GMT:");
  int32_t sow = ms / 1000;
  // The offset is rounded to whole seconds and subtracted: second 100 with an offset of 18.0
  // becomes 82.
  if (system == 2) sow = trunc_i32(double(sow) - std::round(double(offset)));

  int32_t year = 0, doy = 0, hour = 0, minute = 0;
  double seconds = 0;
  // The small addition guards the truncation below: a 30 that came out as 29.9999999 would
  // otherwise be shown as 29.
  gps_to_calendar(week, double(sow) + 0.00001, year, doy, hour, minute, seconds);
  const long whole_s = long(trunc_i32(seconds));
  if (system == 0)
    set_text(st.time_text, strprintf("    %02ld:%02ld:%02ld", long(hour), long(minute), whole_s));
  else
    set_text(st.time_text, strprintf("%03ld-%02ld:%02ld:%02ld", long(doy), long(hour), long(minute), whole_s));

  // TYPE-08 counts its modes from the third row, so its mode 0 is "P CODE TRACKING ", where for
  // other types that is mode 2.
  if (rcv.type == kTypeEight)
    set_text(st.tracking_mode,
             rcv.screens.receiver_info[51] == 'S' ? "  SUPER C/A     " : mode_name(int(mode) + 2));
  else
    set_text(st.tracking_mode, mode_name(mode));

  int k = 0;  // satellite records used so far
  for (int c = 0; c < kChannels; ++c) {
    const uint8_t prn = rec[size_t(14 + c)];
    // A PRN of 56 or more marks an unused channel. Its state bits are taken as 0, which blanks all
    // its fields.
    const bool empty = prn >= 56;
    const uint8_t state_bits = empty ? 0 : rec[size_t(26 + c)];
    // Satellite records are packed: only tracked channels have one. If channels 0 and 2 are
    // tracked and 1 is not, channel 2 reads the second record, at 38 + 12 = 50.
    const size_t sat = size_t(38 + 12 * std::min(k, kChannels - 1));
    set_text(st.prn[size_t(c)], empty ? std::string("   ") : strprintf("%3d", prn));

    // Each signal has two bits, the lowest pair for the first. 0x06 gives 2, 1 and 0: the first
    // signal is tracked, the second shows "SNF" and the third is blank.
    auto state = [&](int s) { return (state_bits >> (2 * s)) & 3; };
    bool tracked = false;
    for (int s = 0; s < 3; ++s) {
      auto& snr = st.snr[size_t(c)][size_t(s)];
      auto& cnt = st.count[size_t(c)][size_t(s)];
      const int st_s = state(s);
      if (st_s == 1) {
        set_text(snr, "SNF");
        set_text(cnt, "  ");
      } else if (st_s == 2) {
        tracked = true;
        set_text(snr, strprintf("%03d", rec[sat + 3 + size_t(s)]));
        // The cap at 99 keeps the count to its two characters.
        set_text(cnt, strprintf("%02d", std::min<int>(rec[sat + size_t(s)], 99)));
      } else if (set == 2 && s == 1 && state(0) == 2) {
        // L2C without a lock of its own: its signal-to-noise, no count.
        set_text(snr, strprintf("%03d", rec[sat + 4]));
        set_text(cnt, "--");
      } else {
        set_text(snr, "   ");
        set_text(cnt, "  ");
      }
    }
    // One tracked signal is enough for the channel to own a record.
    if (tracked) {
      const int8_t elev = int8_t(rec[sat + 8]);
      // Negative elevations all become "-1", so the text stays two characters wide.
      set_text(st.elevation[size_t(c)], strprintf("%02d", elev < 0 ? -1 : int(elev)));
      set_text(st.azimuth[size_t(c)], strprintf("%03d", int(load<uint16_t>(rec, sat + 6))));
      set_text(st.ura[size_t(c)], strprintf("%02d", int(int8_t(rec[sat + 9]))));
      set_text(st.health[size_t(c)], strprintf("%02d", int(int8_t(rec[sat + 10]))));
      // Advances only here; counting an untracked channel would shift all later channels to the
      // wrong record.
      ++k;
    } else {
      set_text(st.elevation[size_t(c)], "  ");
      set_text(st.azimuth[size_t(c)], "   ");
      set_text(st.ura[size_t(c)], "  ");
      set_text(st.health[size_t(c)], "  ");
    }
  }
}

void decode_nav(Receiver& rcv) {
  const std::span<const uint8_t> rec = rcv.screens.nav;
  StatusText& st = rcv.status;
  double lat = load<double>(rec, 2);
  double lon = load<double>(rec, 10);
  // Written as a negated range test so that a NaN also becomes 0.
  if (!(lat >= -M_PI / 2 && lat <= M_PI / 2)) lat = 0;
  if (!(lon >= -M_PI && lon <= M_PI)) lon = 0;
  lat *= 57.29577951308232;
  lon *= 57.29577951308232;

  int16_t d = 0, m = 0;
  double s = 0;
  // The split works on the absolute value and the letter carries the sign: -33.5 gives 'S', 33 and
  // 30. The differing blanks in the two formats line up latitude and longitude.
  degrees_to_dms(std::fabs(lat), d, m, s);
  set_text(st.nav_lat, strprintf("%c  %2d %2d %9.7lf", lat < 0 ? 'S' : 'N', d, m, s));
  degrees_to_dms(std::fabs(lon), d, m, s);
  set_text(st.nav_lon, strprintf("%c %3d %2d %9.7lf", lon < 0 ? 'W' : 'E', d, m, s));

  set_text(st.nav_alt, strprintf("%11.4lf", double(load<float>(rec, 18))));
  set_text(st.pdop, strprintf("%03d", int(load<uint16_t>(rec, 22))));
  set_text(st.hdop, strprintf("%03d", int(load<uint16_t>(rec, 24))));
  set_text(st.vdop, strprintf("%03d", int(load<uint16_t>(rec, 26))));
  set_text(st.tdop, strprintf("%03d", int(load<uint16_t>(rec, 28))));
  set_text(st.sv_count, strprintf("%2d", int(rec[30])));
  const uint32_t fixes = load<uint32_t>(rec, 32);
  // Limited before the conversion so that the text never exceeds five digits.
  set_text(st.fix_count, strprintf("%5ld", long(std::min<uint32_t>(fixes, 99999))));
}

namespace {

// The memory descriptor: the receiver's memory layout as the header of a
// downloaded file shows it, little-endian.
void build_memory_descriptor(std::array<uint8_t, kMemoryDescriptorSize>& md, const std::array<uint8_t, 62>& info,
                             std::string_view model) {
  // Cleared first because the copies below may be shorter than their places; "TYPE-03 " loses its
  // blank and leaves byte 7 at zero.
  md.fill(0);
  std::string_view name = model;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 8), md.begin());

  std::string_view ident = ident_text(info);
  size_t comma = ident.find(',');
  // Keeps what follows the first comma, without a closing comma: "X,1,2," gives "1,2". With no
  // comma these bytes stay zero.
  std::string_view rest = comma == std::string_view::npos ? std::string_view() : ident.substr(comma + 1);
  if (!rest.empty() && rest.back() == ',') rest.remove_suffix(1);
  std::copy_n(rest.begin(), std::min<size_t>(rest.size(), 20), md.begin() + 20);

  const std::span<const uint8_t> rec = info;
  md[40] = 1;
  // Kilobytes become bytes, 512 giving 524288. Widening to 32 bits first leaves room for the
  // largest 16-bit count.
  put_le32(md, 42, uint32_t(load<uint16_t>(rec, 22)) * 1024u);
  put_le32(md, 46, 0);
  put_le32(md, 50, load<uint32_t>(rec, 14) + 4000u);
  put_le32(md, 54, load<uint32_t>(rec, 10));
  put_le32(md, 58, 0);
  put_le32(md, 62, load<uint32_t>(rec, 6));
  put_le32(md, 66, 0);
  put_le32(md, 70, load<uint32_t>(rec, 18));
  put_le32(md, 74, 0);
}

}  // namespace

void decode_receiver_info(Receiver& rcv) {
  const auto& info = rcv.screens.receiver_info;
  const std::span<const uint8_t> rec = info;
  StatusText& st = rcv.status;

  const uint16_t memory_kb = load<uint16_t>(rec, 22);
  const uint16_t free_kb = load<uint16_t>(rec, 2);
  int percent = 0, files = 0;
  // A memory size of 0 would divide by zero, so the percentage and the file count both stay 0.
  if (memory_kb != 0) {
    double p = double(free_kb) / double(memory_kb) * 100;
    // Truncated, and held at 99 to fit two digits: 300 of 512 KB shows 58.
    percent = p >= 100 ? 99 : int(p);
    // The record holds one less than the count shown, so -1 means no files.
    files = load<int16_t>(rec, 0) + 1;
  }
  set_text(st.free_memory, strprintf("%2d", percent));
  set_text(st.file_count, strprintf("%3d", files));

  const std::string_view ident = ident_text(info);
  rcv.type = int16_t(decode_receiver_type(ident));
  // The 'S' variant changes only the name; rcv.type stays TYPE-08, so decisions by type still
  // treat it as one.
  std::string_view model = rcv.type == kTypeEight && info[51] == 'S' ? std::string_view("TYPE-09")
                                                                            : model_table_name(rcv.type);
  set_text(st.model_name, model);

  int len = 0;
  // Fields count from 0, so these are the third and fifth parts of the identification. A missing
  // one leaves its text empty.
  size_t at = field_locate(ident, ',', 2, len);
  set_text(st.nav_version, ident.substr(at, size_t(len)));
  at = field_locate(ident, ',', 4, len);
  set_text(st.channel_version, ident.substr(at, size_t(len)));

  set_text(st.options, field_chars(info.data() + kInfoOptions, 12));
  set_text(st.config, field_chars(info.data() + kInfoConfig, 3));

  // Takes the model name chosen above, so the descriptor and the screen agree, "TYPE-09" included.
  build_memory_descriptor(rcv.memory_descriptor, info, model);
}

}  // namespace rx
