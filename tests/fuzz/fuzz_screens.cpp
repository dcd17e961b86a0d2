// The screen decoders: a screen record filled with what a receiver sent,
// for any receiver type, then every decoder of the status, parameter,
// session and RTCM screens run over the records, and the setting commands
// of the sessions and the RTCM set-up built from what they decoded.
//
// Input: a receiver type byte, a screen selector byte, then the record's
// bytes (repeated to fill it when short).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/text.h"
#include "fuzz_input.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/rtcm.h"
#include "protocol/screen_records.h"
#include "protocol/sessions.h"
#include "protocol/status_text.h"

namespace {

constexpr int kScreens[] = {0, 2, 4, 5, 7, 8, 9, 10, 45, 70, 99};

template <size_t N>
void check_text(const rx::Text<N>& t) {
  RXFUZZ_CHECK(std::find(t.begin(), t.end(), '\0') != t.end());
}

void check_status_texts(const rx::Receiver& rcv) {
  const rx::StatusText& s = rcv.status;
  check_text(s.time_system);
  check_text(s.time_text);
  check_text(s.tracking_mode);
  for (int c = 0; c < rx::kChannels; ++c) {
    check_text(s.prn[size_t(c)]);
    for (const auto& t : s.snr[size_t(c)]) check_text(t);
    for (const auto& t : s.count[size_t(c)]) check_text(t);
    check_text(s.elevation[size_t(c)]);
    check_text(s.azimuth[size_t(c)]);
    check_text(s.ura[size_t(c)]);
    check_text(s.health[size_t(c)]);
  }
  for (const auto* t : {&s.fixed_lat, &s.fixed_lon, &s.fixed_alt, &s.nav_lat, &s.nav_lon, &s.nav_alt}) check_text(*t);
  check_text(s.port_baud);
  check_text(s.sv_count);
  check_text(s.fix_count);
  for (const auto* t : {&s.pdop, &s.hdop, &s.vdop, &s.tdop}) check_text(*t);
  check_text(s.model_name);
  check_text(s.nav_version);
  check_text(s.channel_version);
  check_text(s.config);
  check_text(s.options);
  check_text(s.file_count);
  check_text(s.free_memory);
  check_text(s.site_name);
}

// What the session and RTCM screens would send back: fixed-width fields
// of digits and letters, so no value the receiver sent can shift a field.
void check_setting_commands(const rx::Receiver& rcv) {
  rx::SessionValues v = rcv.sessions;
  RXFUZZ_CHECK(rx::encode_sv_select(v).size() == 15 + 33);
  RXFUZZ_CHECK(rx::encode_session_header(rcv, v).size() == 15 + 8);
  const size_t interval = rcv.type == rx::kTypeEight ? 4 : 3;
  for (int i = 0; i < rx::kSessionCount; ++i) {
    if (!rx::session_times_valid(v.sessions[size_t(i)])) continue;  // never sent (the send checks first)
    const std::string c = rx::encode_session(rcv, v, i);
    RXFUZZ_CHECK(c.size() == 15 + 10 + interval + 5);
    RXFUZZ_CHECK(c.find_first_not_of("0123456789YN", 15) == std::string::npos);
  }
  rx::RtcmSetupValues r = rcv.rtcm_setup;
  const std::string c = rx::encode_rtcm_setup(r);
  RXFUZZ_CHECK(c.size() > 73);  // the message follows as it stands
  RXFUZZ_CHECK(c.substr(15, 58).find_first_not_of("0123456789ABCDYN") == std::string::npos);
  const rx::RtcmStatusText& t = rcv.rtcm_status;
  for (const rx::RtcmSatelliteRow& row : t.rows)
    for (const auto* x : {&row.prn, &row.prc, &row.rrc, &row.iode, &row.s, &row.ud}) check_text(*x);
  check_text(t.text1);
  check_text(t.text2);
  check_text(r.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rxfuzz::FuzzInput in(data, size);
  rx::Receiver rcv;
  rcv.type = int16_t(in.byte() % 10);
  const uint8_t which = in.byte();
  const std::string bytes = in.rest();

  // One screen from the input, or (selector >= the screen count) every
  // screen from the same bytes.
  const size_t n = std::size(kScreens);
  for (size_t k = 0; k < n; ++k) {
    if (which < n && k != which) continue;
    std::span<uint8_t> rec = rx::screen_record(rcv, kScreens[k]);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = bytes.empty() ? 0 : uint8_t(bytes[i % bytes.size()]);
  }

  rx::decode_tracking(rcv);
  rx::decode_nav(rcv);
  rx::decode_position_setup(rcv);
  rx::decode_project(rcv);
  rx::decode_system(rcv);
  rx::decode_receiver_info(rcv);  // may change the receiver type: the others again
  rx::decode_tracking(rcv);
  rx::decode_position_setup(rcv);
  rx::decode_sessions(rcv);
  rx::decode_sv_select(rcv);
  rx::decode_rtcm_setup(rcv);
  rx::decode_rtcm_status(rcv);
  check_status_texts(rcv);
  check_setting_commands(rcv);

  RXFUZZ_CHECK(rcv.type >= 0 && rcv.type <= 8);
  const rx::TransferBlockSize& b = rcv.block_size;
  RXFUZZ_CHECK(b.block_size == 0 || b.block_size == 1024 || b.block_size == 4096 || b.block_size == 8192);
  RXFUZZ_CHECK(b.block_size == 0 || b.frame_length == b.block_size + 4);
  const int16_t ps_block = rcv.parameters.block_size;
  RXFUZZ_CHECK(ps_block == 0 || ps_block == 1 || ps_block == 4 || ps_block == 8);

  int length = 0;
  const std::string_view text(bytes);
  for (int f = 0; f < 4; ++f) {
    const size_t at = rx::field_locate(text, ',', f, length);
    RXFUZZ_CHECK(length == 0 || at + size_t(length) <= text.size());
  }
  return 0;
}
