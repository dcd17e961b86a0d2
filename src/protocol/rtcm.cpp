/*
 * Turns the binary records of screens 45 and 5 into the texts and numbers to be shown, and an
 * edited set-up back into its command text. Both decoders read what already lies in rcv.screens,
 * with multi-byte fields in host order, so a successful query has to come first. The set-up
 * numbers are kept as received; encode_rtcm_setup applies the ranges when they are sent. The lists
 * of texts serve both directions.
 */
#include "protocol/rtcm.h"

#include <algorithm>

#include "base/strformat.h"
#include "protocol/bytes.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"

namespace rx {

namespace {

// Screen 45.
constexpr size_t kSetupMode = 0, kSetupPort = 1, kSetupCode = 2, kSetupAutoDiff = 3, kSetupStation = 4,
                 kSetupHealth = 6, kSetupSpeed = 8, kSetupMaxAge = 10, kSetupSeqFlag = 13, kSetupType6 = 14,
                 kSetupQuality = 16, kSetupTypes = 18, kSetupFreqs = 26, kSetupEot = 34, kSetupSecond = 36,
                 kSetupFourth = 37, kSetupMessage = 38;
// Screen 5.
constexpr size_t kStatusMode = 0, kStatusPort = 1, kStatusSync = 2, kStatusCount = 3, kStatusType = 4,
                 kStatusStation = 6, kStatusHealth = 8, kStatusAge = 10, kStatusQa = 12, kStatusSequence = 16,
                 kStatusZcount = 18, kStatusFrame = 22, kStatusOffset = 24, kStatusText1 = 26, kStatusText2 = 90,
                 kStatusSats = 122;
constexpr size_t kMessageLength = 32;

// In these three lists the index of a text is the digit sent for it, so the order must stay. The
// blanks in "CR  " and "ON " take part in the comparison.
constexpr const char* kEotTexts[] = {"CRLF", "NONE", "CR  "};
constexpr const char* kOnOff[] = {"OFF", "ON "};
constexpr const char* kFourthVariants[] = {"9-3", "9-1"};

// The mode index of the receiver's mode byte: its 1 (base) and 2 (remote)
// change places; anything above 2 is off.
int mode_index_of(uint8_t receiver_mode) {
  switch (receiver_mode) {
    case 1: return kRtcmModeBase;
    case 2: return kRtcmModeRemote;
    default: return kRtcmModeOff;
  }
}

// Entry value of a list, or its first entry for a value outside it.
template <size_t N>
const char* choice(const char* const (&list)[N], unsigned value) {
  return value < N ? list[value] : list[0];
}

template <size_t N>
int position(const char* const (&list)[N], std::string_view text) {
  // The match is exact, padding included. The encoder lifts -1 to 0, so an unknown text is sent as
  // the first entry, the same fallback that choice uses for an unknown value.
  for (size_t i = 0; i < N; ++i)
    if (text == list[i]) return int(i);
  return -1;
}

// A number in a status column of its width ("%*d"); one that does not fit
// shows as asterisks rather than as a cut number that reads as another
// value.
template <size_t N>
void set_column(Text<N>& t, int width, int value) {
  // The width is a minimum for the format: 123 in a width of 2 still prints three characters and
  // becomes "**", while -5 just fits.
  std::string s = strprintf("%*d", width, value);
  if (s.size() > size_t(width)) s.assign(size_t(width), '*');
  set_text(t, s);
}

}  // namespace

int rtcm_mode_index(std::string_view text) { return std::max(position(kRtcmModes, text), 0); }

int decode_rtcm_setup(Receiver& rcv) {
  const std::span<const uint8_t> rec(rcv.screens.rtcm_setup);
  RtcmSetupValues& v = rcv.rtcm_setup;
  const int mode = mode_index_of(rec[kSetupMode]);
  set_text(v.mode, kRtcmModes[mode]);
  const uint8_t code = rec[kSetupCode];
  set_text(v.code_switch, code == 1 ? "C/A CODE" : code == 2 ? "L1P CODE" : "DISABLED");
  set_text(v.type6, kOnOff[load<uint16_t>(rec, kSetupType6) == 1 ? 1 : 0]);
  set_text(v.auto_diff, kOnOff[rec[kSetupAutoDiff] == 'Y' ? 1 : 0]);
  const char port = char(rec[kSetupPort]);
  // A byte outside 'A' to 'D', such as the 0 of a record not yet received, becomes port A.
  v.port = port >= 'A' && port <= 'D' ? port : 'A';
  v.station_id = load<int16_t>(rec, kSetupStation);
  v.health = load<int16_t>(rec, kSetupHealth);
  v.speed = load<int16_t>(rec, kSetupSpeed);
  v.max_age = load<int16_t>(rec, kSetupMaxAge);
  v.quality = load<int16_t>(rec, kSetupQuality);
  // The reset is a request and is not read from the record. Each decode sets it back to 'N', so a
  // 'Y' must be set after the last decode to reach the command.
  v.reset = 'N';
  v.seq_flag = char(rec[kSetupSeqFlag]);
  for (size_t i = 0; i < 8; ++i) {
    v.msg_types[i] = rec[kSetupTypes + i];
    v.msg_freq[i] = rec[kSetupFreqs + i];
  }
  set_text(v.eot, choice(kEotTexts, load<uint16_t>(rec, kSetupEot)));
  set_text(v.second_switch, choice(kOnOff, rec[kSetupSecond]));
  set_text(v.fourth_variant, choice(kFourthVariants, rec[kSetupFourth]));
  // Outside base mode the text is blanked whatever the record holds, and encoding these values
  // then sends blanks.
  if (mode == kRtcmModeBase)
    set_text(v.message, field_chars(rec.data() + kSetupMessage, kMessageLength));
  else
    set_text(v.message, std::string(kMessageLength, ' '));
  return mode;
}

void decode_rtcm_status(Receiver& rcv) {
  const std::span<const uint8_t> rec(rcv.screens.rtcm_status);
  RtcmStatusText& t = rcv.rtcm_status;
  set_text(t.mode, kRtcmModes[mode_index_of(rec[kStatusMode])]);
  t.port = char(rec[kStatusPort]);
  set_text(t.sync, rec[kStatusSync] == 1 ? "*SYNC" : "     ");
  // The 16-bit fields are loaded unsigned into 32-bit members, so 40000 stays 40000 instead of
  // turning negative.
  t.message_type = load<uint16_t>(rec, kStatusType);
  t.station_id = load<uint16_t>(rec, kStatusStation);
  t.health = load<uint16_t>(rec, kStatusHealth);
  t.age = load<uint16_t>(rec, kStatusAge);
  t.qa = load<float>(rec, kStatusQa);
  t.sequence = load<uint16_t>(rec, kStatusSequence);
  t.zcount = load<float>(rec, kStatusZcount);
  t.frame_length = load<uint16_t>(rec, kStatusFrame);
  t.offset = load<uint16_t>(rec, kStatusOffset);
  set_text(t.text1, field_chars(rec.data() + kStatusText1, 64));
  set_text(t.text2, field_chars(rec.data() + kStatusText2, 32));

  // The fields above are refreshed by every reply; only the satellite rows are held back. Ten type
  // 6 replies in a row raise the counter from 0 to 10 and return here. The eleventh fails the
  // test, clears the counter and rewrites the rows from its own record. A reply of another type
  // clears it too.
  if (t.message_type == 6 && rcv.type6_replies < 10) {
    ++rcv.type6_replies;
    return;
  }
  rcv.type6_replies = 0;
  // The count comes from the receiver and is cut to 12. The twelfth entry starts at 122 + 10 * 11
  // = 232 and ends with the last byte of the 242-byte record, so a larger count would read past
  // it.
  const size_t count = std::min<size_t>(rec[kStatusCount], kRtcmRows);
  for (size_t k = 0; k < size_t(kRtcmRows); ++k) {
    RtcmSatelliteRow& row = t.rows[k];
    // Rows beyond the count are blanked, or satellites of an earlier reply would stay on display.
    if (k >= count) {
      for (Text<4>* c : {&row.prn, &row.prc, &row.rrc, &row.iode, &row.s, &row.ud}) set_text(*c, "   ");
      continue;
    }
    // An entry is four 16-bit values followed by two single bytes; the third one (k = 2) starts at
    // 142. reversed_fields uses the same arithmetic and has to change with it.
    const size_t b = kStatusSats + 10 * k;
    set_column(row.prn, 2, load<int16_t>(rec, b));
    set_column(row.prc, 3, load<int16_t>(rec, b + 2));
    set_column(row.rrc, 3, load<int16_t>(rec, b + 4));
    set_column(row.iode, 2, load<int16_t>(rec, b + 6));
    set_column(row.s, 1, rec[b + 8]);
    set_column(row.ud, 1, rec[b + 9]);
  }
}

std::string encode_rtcm_setup(RtcmSetupValues& v) {
  const std::string_view mode = text_of(v.mode);
  // Undoes mode_index_of: REMOTE has list index 1 but is sent as 2, BASE has index 2 but is sent
  // as 1, and a text matching neither is sent as 0.
  const int mode_code = mode == kRtcmModes[kRtcmModeRemote] ? 2 : mode == kRtcmModes[kRtcmModeBase] ? 1 : 0;
  // Sent as 'Y' in remote mode only; v.auto_diff keeps its text in the other modes.
  const char auto_diff = text_of(v.auto_diff) == "ON " && mode == kRtcmModes[kRtcmModeRemote] ? 'Y' : 'N';
  const std::string_view code = text_of(v.code_switch);
  const int code_switch = code == "C/A CODE" ? 1 : code == "L1P CODE" ? 2 : 0;
  const int station = v.station_id >= 0 && v.station_id <= 1023 ? v.station_id : 0;
  const int health = v.health >= 0 && v.health <= 7 ? v.health : 0;
  // The 0 at the end of kRtcmSpeeds counts as a known speed and is sent as it is; a value not in
  // the list is sent as 50.
  const bool known_speed = std::find(std::begin(kRtcmSpeeds), std::end(kRtcmSpeeds), v.speed) != std::end(kRtcmSpeeds);
  const int speed = known_speed ? v.speed : 50;
  const int max_age = v.max_age >= 0 && v.max_age < 1200 ? v.max_age : 120;
  const int type6 = text_of(v.type6) == "ON " ? 1 : 0;
  const int quality = v.quality >= 0 && v.quality < 1000 ? v.quality : 100;
  // The fields follow each other without separators, so each must keep its width, which the ranges
  // above ensure for the numbers. Remote mode, port B, auto diff on, code 1, station 12, health 3,
  // speed 50, age 120, no flags and quality 100 give "2BY10012300500120NN0100".
  std::string s = strprintf("$PKVTS,SCRN,45,%d%c%c%d%04d%d%04d%04d%c%c%d%03d", mode_code, v.port, auto_diff,
                            code_switch, station, health, speed, max_age, v.reset == 'Y' ? 'Y' : 'N',
                            v.seq_flag == 'Y' ? 'Y' : 'N', type6, quality);
  // Two digits each: a value that does not fit would shift every field
  // behind it.
  for (int16_t t : v.msg_types) s += strprintf("%02d", t >= 0 && t <= 99 ? t : 0);
  // Taken by reference, so a frequency replaced by 0 is also 0 in the caller's values. A replaced
  // message type changes in the command only.
  for (int16_t& f : v.msg_freq) {
    if (f < 0 || f > 99) f = 0;
    s += strprintf("%02d", f);
  }
  s += strprintf("%01d%01d%01d", std::max(position(kEotTexts, text_of(v.eot)), 0),
                 std::max(position(kOnOff, text_of(v.second_switch)), 0),
                 std::max(position(kFourthVariants, text_of(v.fourth_variant)), 0));
  const std::string_view message = text_of(v.message);
  s += message.empty() ? std::string(kMessageLength + 1, ' ') : std::string(message);
  return s;
}

}  // namespace rx
