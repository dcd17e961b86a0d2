/*
 * Builds the binary answer to a screen query from the simulator's model. screen_record picks one
 * builder by screen number; the builder sizes a ByteWriter for the whole record, places fields at
 * absolute byte offsets and hands the bytes over with take(). frame_screen_reply then wraps that
 * record for sending. Nothing is kept between calls and the model is only read, so live values
 * come from the GPS time and running seconds passed in. Moving a field means changing its offset,
 * those after it and the record size together.
 */
#include "screens.h"

#include <algorithm>
#include <cmath>

namespace rxsim {
namespace {

// The tracked channels are collected first because their number sets the size: 3 of them give 38 +
// 12 * 3 = 74 bytes. The fixed part has one slot for each of 12 channels, while the detail blocks
// skip untracked channels. With only channels 0 and 5 tracked, the blocks at 38 and 50 belong to
// them, so a block number is not a channel number.
Bytes tracking_record(const Model& m, const GpsTime& now) {
  const auto& t = m.tracking;
  std::vector<const Channel*> tracked;
  for (const auto& c : t.channels)
    if (c.tracked()) tracked.push_back(&c);
  ByteWriter w(38 + 12 * tracked.size());
  w.u8(0, static_cast<std::uint8_t>(t.signal));
  w.u8(1, static_cast<std::uint8_t>(t.signal2));
  w.u16(2, static_cast<std::uint32_t>(now.week));
  // Cut to whole milliseconds, not rounded: 1.9996 s is sent as 1999, so the screen never shows a
  // time still to come.
  w.u32(4, static_cast<std::uint32_t>(std::llround(std::floor(now.sow * 1000.0))));
  w.f32(8, t.utc_offset);
  w.u8(12, static_cast<std::uint8_t>(t.time_valid));
  w.u8(13, static_cast<std::uint8_t>(t.mode));
  for (std::size_t ch = 0; ch < 12; ++ch) {
    if (ch < t.channels.size()) {
      const auto& c = t.channels[ch];
      w.u8(14 + ch, static_cast<std::uint8_t>(c.prn));
      // Three 2-bit states share the byte, the first lowest, with the flag in bit 7. States 1, 2
      // and 3 give 1 + 8 + 48 = 57, or 185 when flagged. The masks keep a larger state from
      // spilling into its neighbour.
      const int state = (c.states[0] & 3) | (c.states[1] & 3) << 2 | (c.states[2] & 3) << 4 | (c.flagged ? 0x80 : 0);
      w.u8(26 + ch, static_cast<std::uint8_t>(state));
    } else {
      // A slot without a model channel is still filled, so the detail blocks start at 38 however
      // short the channel list is.
      w.u8(14 + ch, 60);
      w.u8(26 + ch, 0);
    }
  }
  for (std::size_t k = 0; k < tracked.size(); ++k) {
    const auto& c = *tracked[k];
    const std::size_t b = 38 + 12 * k;
    for (std::size_t s = 0; s < 3; ++s) {
      // Without the clamp the cast would wrap: 300 would go out as 44 and -1 as 255.
      w.u8(b + s, static_cast<std::uint8_t>(std::clamp(c.lock[s], 0, 255)));
      w.u8(b + 3 + s, static_cast<std::uint8_t>(std::clamp(c.snr[s], 0, 255)));
    }
    w.u16(b + 6, static_cast<std::uint32_t>(c.azimuth));
    w.i8(b + 8, c.elevation);
    w.i8(b + 9, c.ura);
    w.i8(b + 10, c.health);
  }
  return w.take();
}

// Offsets are explicit, so the doubles may sit at unaligned places such as 2 and 10. No field
// occupies byte 31.
Bytes nav_record(const Model& m) {
  const auto& n = m.nav;
  ByteWriter w(36);
  w.u16(0, static_cast<std::uint32_t>(n.word0));
  w.f64(2, n.lat_rad);
  w.f64(10, n.lon_rad);
  w.f32(18, n.alt_m);
  w.u16(22, static_cast<std::uint32_t>(n.pdop));
  w.u16(24, static_cast<std::uint32_t>(n.hdop));
  w.u16(26, static_cast<std::uint32_t>(n.vdop));
  w.u16(28, static_cast<std::uint32_t>(n.tdop));
  w.u8(30, static_cast<std::uint8_t>(n.sats));
  w.u32(32, n.solutions);
  return w.take();
}

// Type 8 has its own, longer layout. From byte 20 on the two differ: the interval grows from 2 to
// 4 bytes, which moves the following fields, and four port rates are sent instead of two.
Bytes position_record(const Model& m) {
  const auto& s = m.setup;
  if (m.type != 8) {
    ByteWriter w(30);
    w.f64(0, s.lat_rad);
    w.f64(8, s.lon_rad);
    w.f32(16, s.alt_m);
    // This layout has only whole seconds, with halves rounded away from zero: 2.5 s becomes 3 and
    // 0.4 s becomes 0.
    w.u16(20, static_cast<std::uint32_t>(std::lround(s.interval_s)));
    w.u8(22, static_cast<std::uint8_t>(s.data_type));
    w.u8(23, static_cast<std::uint8_t>(s.unhealthy));
    w.u8(24, static_cast<std::uint8_t>(s.min_sats));
    w.u8(25, static_cast<std::uint8_t>(s.elev_mask));
    w.u8(26, static_cast<std::uint8_t>(m.port));
    w.u8(27, static_cast<std::uint8_t>(m.bauds[0]));
    w.u8(28, static_cast<std::uint8_t>(m.bauds[1]));
    return w.take();
  }
  ByteWriter w(38);
  w.f64(0, s.lat_rad);
  w.f64(8, s.lon_rad);
  w.f32(16, s.alt_m);
  w.f32(20, s.interval_s);
  w.u8(24, static_cast<std::uint8_t>(s.data_type));
  w.u8(25, static_cast<std::uint8_t>(s.unhealthy));
  w.u8(26, static_cast<std::uint8_t>(s.min_sats));
  w.u8(27, static_cast<std::uint8_t>(s.elev_mask));
  w.u8(28, static_cast<std::uint8_t>(m.port_index()));
  for (std::size_t p = 0; p < 4; ++p) w.u8(29 + p, static_cast<std::uint8_t>(m.bauds[p]));
  w.u16(34, static_cast<std::uint32_t>(s.block_size_code));
  w.u8(36, static_cast<std::uint8_t>(s.clock_steering));
  return w.take();
}

// The status running_s seconds after the start (see screens.h).
RtcmStatus rtcm_status_at(const RtcmStatus& start, std::int64_t running_s) {
  RtcmStatus r = start;
  // A time before the start counts as 0 s, so the values never run backwards.
  const std::int64_t s = std::max<std::int64_t>(running_s, 0);
  // The sum is made in 64 bits and capped before narrowing, so a long run cannot overflow: 65530
  // after 10 s gives 65535.
  r.age = static_cast<int>(std::min<std::int64_t>(start.age + s, 65535));
  // The start value alone picks the cycle, so it stays the same for the whole run. A start of 6
  // gives 9 % 8 = 1 after 3 s, while a start of 8 gives 11.
  const std::int64_t seq_cycle = start.sequence < 8 ? 8 : 65536;
  r.sequence = static_cast<int>((start.sequence + s) % seq_cycle);
  const double z = static_cast<double>(start.zcount) + static_cast<double>(s);
  // fmod keeps the fraction across the wrap: 3599.5 after 1 s becomes 0.5.
  r.zcount = static_cast<float>(start.zcount < 3600.0f ? std::fmod(z, 3600.0) : z);
  return r;
}

// Mode, port, station and health come from the settings in m.rtcm, the rest from the status
// advanced to running_s. Each satellite adds 10 bytes after the fixed 122, so two make 142; byte 3
// carries their number.
Bytes rtcm_status_record(const Model& m, std::int64_t running_s) {
  const RtcmStatus r = rtcm_status_at(m.rtcm_status, running_s);
  ByteWriter w(122 + 10 * r.sats.size());
  w.u8(0, static_cast<std::uint8_t>(m.rtcm.mode));
  w.u8(1, static_cast<std::uint8_t>(m.rtcm.port));
  w.u8(2, static_cast<std::uint8_t>(r.sync));
  w.u8(3, static_cast<std::uint8_t>(r.sats.size()));
  w.u16(4, static_cast<std::uint32_t>(r.message_type));
  w.u16(6, static_cast<std::uint32_t>(m.rtcm.station_id));
  w.u16(8, static_cast<std::uint32_t>(m.rtcm.health));
  w.u16(10, static_cast<std::uint32_t>(r.age));
  w.f32(12, r.qa);
  w.u16(16, static_cast<std::uint32_t>(r.sequence));
  w.f32(18, r.zcount);
  w.u16(22, static_cast<std::uint32_t>(r.frame_length));
  w.u16(24, static_cast<std::uint32_t>(r.offset));
  w.chars(26, r.text1, 64, ' ');
  w.chars(90, r.text2, 32, ' ');
  for (std::size_t k = 0; k < r.sats.size(); ++k) {
    const auto& s = r.sats[k];
    const std::size_t b = 122 + 10 * k;
    w.i16(b, s.prn);
    w.i16(b + 2, s.prc);
    w.i16(b + 4, s.rrc);
    w.i16(b + 6, s.iode);
    w.u8(b + 8, static_cast<std::uint8_t>(s.s));
    w.u8(b + 9, static_cast<std::uint8_t>(s.ud));
  }
  return w.take();
}

Bytes sv_select_record(const Model& m) {
  ByteWriter w(34);
  w.chars(0, m.sv.selected, 32, 'N');
  w.u8(32, static_cast<std::uint8_t>(m.sv.auto_value));
  return w.take();
}

Bytes receiver_info_record(const Model& m) {
  ByteWriter w(62);
  w.u16(0, last_entry_index(m));
  w.u16(2, static_cast<std::uint32_t>(m.computed_free_kb()));
  w.u16(4, 0);
  w.u32(6, m.almanac_address);
  // A layout set in the model replaces all three computed words together. The computed ones are
  // evaluated even then, since value_or takes its argument by value.
  const auto layout = m.layout.value_or(std::array<std::uint32_t, 3>{
      m.memory_words(), kDirectoryWord, m.data_end_word()});
  w.u32(10, layout[0]);
  w.u32(14, layout[1]);
  w.u32(18, layout[2]);
  // The reported size may differ from memory_kb, which is sent only when no override is set.
  w.u16(22, static_cast<std::uint32_t>(m.reported_memory_kb.value_or(m.memory_kb)));
  w.chars(24, m.rid, 20);
  w.chars(44, m.options, 14);
  w.chars(58, m.config, 3);
  return w.take();
}

// Bytes 27, 36 to 45 and 52 to 53 belong to no field here; the later offsets count them in.
Bytes project_record(const Model& m) {
  const auto& p = m.project;
  ByteWriter w(54);
  w.u8(0, static_cast<std::uint8_t>(p.session));
  w.chars(1, p.receiver_name, 3, ' ');
  w.chars(4, p.antenna, 3, ' ');
  w.chars(7, p.month, 2, ' ');
  w.chars(9, p.day, 2, ' ');
  w.chars(11, p.operator_id, 3, ' ');
  w.chars(14, p.code, 13, ' ');
  w.f32(28, p.antenna_height);
  w.f32(32, p.antenna_height2);
  w.chars(46, p.site, 4);
  w.u8(50, 0);
  w.u8(51, static_cast<std::uint8_t>(p.recording));
  return w.take();
}

Bytes fast_buffer_record(const Model& m, const GpsTime& now) {
  const auto& f = m.fast;
  ByteWriter w(36);
  if (f.records > 0) {
    // Records are numbered from 0, so with 100 records the newest is 99. The test above keeps -1
    // from being passed when there are none.
    const GpsTime newest = f.record_time(f.records - 1);
    w.i16(0, f.oldest.week);
    w.f64(2, f.oldest.sow);
    w.i16(10, newest.week);
    w.f64(12, newest.sow);
  } else {
    // An empty buffer is told by week -1 for the oldest record; the newest time is then the
    // current one, cut to the whole second.
    w.i16(0, -1);
    w.f64(2, 0.0);
    w.i16(10, now.week);
    w.f64(12, std::floor(now.sow));
  }
  w.u16(20, static_cast<std::uint32_t>(f.records));
  w.u16(22, static_cast<std::uint32_t>(f.record_words));
  w.f32(24, f.interval_s);
  w.f32(28, f.stop_delay_s);
  w.u16(32, static_cast<std::uint32_t>(f.buffer_mb));
  w.i16(34, f.power_failures);
  return w.take();
}

Bytes rtcm_setup_record(const Model& m) {
  const auto& r = m.rtcm;
  ByteWriter w(70);
  w.u8(0, static_cast<std::uint8_t>(r.mode));
  w.u8(1, static_cast<std::uint8_t>(r.port));
  w.u8(2, static_cast<std::uint8_t>(r.code_switch));
  w.u8(3, static_cast<std::uint8_t>(r.auto_diff));
  w.u16(4, static_cast<std::uint32_t>(r.station_id));
  w.u16(6, static_cast<std::uint32_t>(r.health));
  w.u16(8, static_cast<std::uint32_t>(r.speed));
  w.u16(10, static_cast<std::uint32_t>(r.max_age));
  w.u8(13, static_cast<std::uint8_t>(r.seq_flag));
  w.u16(14, static_cast<std::uint32_t>(r.type6));
  w.u16(16, static_cast<std::uint32_t>(r.quality));
  // Types and frequencies are two separate runs of 8 bytes, not pairs: entry 3 lies at 21 and 29.
  for (std::size_t i = 0; i < 8; ++i) {
    w.u8(18 + i, static_cast<std::uint8_t>(r.msg_types[i]));
    w.u8(26 + i, static_cast<std::uint8_t>(r.msg_freq[i]));
  }
  w.u16(34, static_cast<std::uint32_t>(r.eot));
  w.u8(36, static_cast<std::uint8_t>(r.second_switch));
  w.u8(37, static_cast<std::uint8_t>(r.fourth_variant));
  w.chars(38, r.message, 32, ' ');
  return w.take();
}

// The 24 sessions are stored by field, not by session: entry 2 has its in-use byte at 8, its start
// at 62 and its end at 158. The type 8 interval takes 4 bytes instead of 2, which moves the
// columns behind it by 48 and makes the record 510 bytes instead of 462.
Bytes session_record(const Model& m) {
  const bool t8 = m.type == 8;
  const auto& s = m.sessions;
  ByteWriter w(t8 ? 510 : 462);
  w.u16(0, static_cast<std::uint32_t>(s.ref_day));
  w.u16(2, static_cast<std::uint32_t>(s.offset_s));
  // The switch character is a 16-bit field (the PC turns bytes 4-5 into
  // host order), so it goes out as the low byte of a big-endian word.
  w.u16(4, static_cast<std::uint8_t>(s.sw));
  for (std::size_t i = 0; i < 24; ++i) {
    const auto& e = s.list[i];
    w.u8(6 + i, static_cast<std::uint8_t>(e.in_use));
    w.u8(30 + i, e.current ? 1 : 0);
    w.i32(54 + 4 * i, e.start);
    w.i32(150 + 4 * i, e.end);
    w.i32(246 + 4 * i, e.span);
    if (t8) {
      w.f32(342 + 4 * i, e.interval_s);
      w.u8(438 + i, static_cast<std::uint8_t>(e.mask));
      w.u8(462 + i, static_cast<std::uint8_t>(e.min_sats));
      // The data type goes out as an ASCII digit, so 2 is sent as 0x32.
      w.u8(486 + i, static_cast<std::uint8_t>('0' + e.data_type));
    } else {
      w.u16(342 + 2 * i, static_cast<std::uint32_t>(std::lround(e.interval_s)));
      w.u8(390 + i, static_cast<std::uint8_t>(e.mask));
      w.u8(414 + i, static_cast<std::uint8_t>(e.min_sats));
      w.u8(438 + i, static_cast<std::uint8_t>('0' + e.data_type));
    }
  }
  return w.take();
}

Bytes system_record(const Model& m) {
  ByteWriter w(6);
  w.i8(0, m.switch_value);
  // Types other than 8 fill only bytes 1 and 2; the modem link stays at byte 5 for both.
  const std::size_t ports = m.type == 8 ? 4 : 2;
  for (std::size_t p = 0; p < ports; ++p) w.u8(1 + p, static_cast<std::uint8_t>(m.bauds[p]));
  w.u8(5, static_cast<std::uint8_t>(m.modem_link));
  return w.take();
}

}  // namespace

// An index set in the model wins over the file list, even when files exist. Otherwise 3 files give
// 2.
std::uint16_t last_entry_index(const Model& m) {
  if (m.last_index) return static_cast<std::uint16_t>(*m.last_index);
  return static_cast<std::uint16_t>(static_cast<int>(m.files.size()) - 1);  // 0xFFFF when empty
}

// Keep this list equal to the cases of screen_record, which returns nullopt for a number it lacks.
bool screen_known(int screen) {
  switch (screen) {
    case 0: case 1: case 2: case 4: case 5: case 7: case 8: case 9: case 10: case 45: case 70: case 99:
      return true;
    default:
      return false;
  }
}

// These records vary in length with the tracked channels or satellites; the size of the others is
// fixed for a given receiver type.
bool screen_length_prefixed(int screen) { return screen == 0 || screen == 1 || screen == 5; }

std::optional<Bytes> screen_record(const Model& m, int screen, const GpsTime& now, std::int64_t running_s) {
  switch (screen) {
    case 0:
    case 1: return tracking_record(m, now);
    case 2: return nav_record(m);
    case 4: return position_record(m);
    case 5: return rtcm_status_record(m, running_s);
    case 7: return sv_select_record(m);
    case 8: return receiver_info_record(m);
    case 9: return project_record(m);
    case 10: return fast_buffer_record(m, now);
    case 45: return rtcm_setup_record(m);
    case 70: return session_record(m);
    case 99: return system_record(m);
    default: return std::nullopt;
  }
}

// The prefix counts the record alone: 74 bytes on screen 1 give a prefix of 74 and a reply of 78.
Bytes frame_screen_reply(int screen, const Bytes& record) {
  Bytes out;
  out.reserve(record.size() + 4);
  if (screen_length_prefixed(screen)) append_u16(out, static_cast<std::uint32_t>(record.size()));
  out.insert(out.end(), record.begin(), record.end());
  // The sum is computed before anything is appended, so it does not cover itself.
  append_u16(out, sum16(out));
  return out;
}

}  // namespace rxsim
