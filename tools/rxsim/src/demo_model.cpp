// The receiver of --demo: a TYPE-08 in the field for three days, twelve
// files in memory (the last still recording), a filled fast buffer and an
// almanac. README.md shows this text as the example of the model format.
#include "model_json.h"

namespace rxsim {

// Returns a reference to one string, built on the first call and kept until the program ends, so
// callers can hold the reference and need no copy. What stands between the raw string delimiters
// is data for a JSON reader: a C++ comment placed there would become part of the text, and
// backslashes reach the reader unchanged. An edit must leave valid JSON and must not contain the
// closing delimiter, which is a right parenthesis followed by json and a quote.
const std::string& demo_model_text() {
  // The values fit together and are best changed together. The clock reads 15:30 on 7 March, day
  // 67 of 2024 (31 + 29 + 7), as in ref_day; the current session, 14:00 to 15:45, spans it; the
  // active file, P307 session B, matches the project entry and closes at the clock time. Nine
  // channels have a first state of 2; leaving out PRN 24, whose elevation 8 is under elev_mask 10,
  // gives the 8 in nav.sats. PRN 18 has no lock, snr, ura or health, so a reader must take those
  // keys as optional.
  static const std::string text = R"json({
  "type": 8,
  "rid": "J8,10,3.62,A,1.27",
  "options": "D       L",
  "config": "A01",
  "port": "A",
  "bauds": [6, 6, 5, 5],
  "memory_kb": 4096,
  "time": "2024-03-07 15:30:00",
  "system": {"switch": 2},
  "setup": {
    "lat_deg": 46.951082, "lon_deg": 7.438632, "alt_m": 560.412,
    "interval_s": 15.0, "data_type": 1, "unhealthy": "N", "min_sats": 4,
    "elev_mask": 10, "clock_steering": "Y", "block_size_code": 8
  },
  "project": {
    "site": "P307", "session": "B", "receiver": "R08", "antenna": "A12",
    "month": "03", "day": "07", "operator": "JKL", "code": "NETWORK 2024",
    "height_m": 1.5432, "recording": "Y"
  },
  "tracking": {
    "signal": "1", "signal2": "0", "utc_offset": 18.0, "time_valid": 1, "mode": 2,
    "channels": [
      {"prn": 2,  "states": [2, 2, 0], "lock": [99, 87, 0], "snr": [48, 41, 0], "azimuth": 45,  "elevation": 62, "ura": 2, "health": 0},
      {"prn": 5,  "states": [2, 2, 0], "lock": [99, 99, 0], "snr": [46, 39, 0], "azimuth": 112, "elevation": 41, "ura": 2, "health": 0},
      {"prn": 7,  "states": [2, 1, 0], "lock": [35, 0, 0],  "snr": [40, 0, 0],  "azimuth": 201, "elevation": 18, "ura": 4, "health": 0},
      {"prn": 13, "states": [2, 2, 0], "lock": [99, 64, 0], "snr": [47, 40, 0], "azimuth": 300, "elevation": 55, "ura": 2, "health": 0},
      {"prn": 15, "states": [2, 2, 0], "lock": [80, 77, 0], "snr": [44, 36, 0], "azimuth": 250, "elevation": 33, "ura": 3, "health": 0},
      {"prn": 18, "states": [1, 0, 0], "azimuth": 0, "elevation": 0},
      {"prn": 20, "states": [2, 2, 0], "lock": [99, 99, 0], "snr": [49, 42, 0], "azimuth": 88,  "elevation": 71, "ura": 1, "health": 0},
      {"prn": 24, "states": [2, 2, 0], "lock": [12, 9, 0],  "snr": [38, 30, 0], "azimuth": 160, "elevation": 8,  "ura": 6, "health": 0, "flagged": true},
      {"prn": 29, "states": [2, 2, 0], "lock": [99, 91, 0], "snr": [45, 38, 0], "azimuth": 20,  "elevation": 25, "ura": 3, "health": 0},
      {"prn": 30, "states": [2, 0, 0], "lock": [54, 0, 0],  "snr": [42, 0, 0],  "azimuth": 330, "elevation": 12, "ura": 5, "health": 0}
    ]
  },
  "nav": {
    "lat_deg": 46.9510826, "lon_deg": 7.4386324, "alt_m": 560.47,
    "pdop": 18, "hdop": 9, "vdop": 15, "tdop": 8, "sats": 8, "solutions": 123456
  },
  "sessions": {
    "switch": "Y", "ref_day": 67, "offset_s": 236,
    "list": [
      {"in_use": "Y", "start": "07:00:00", "end": "08:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
      {"in_use": "Y", "start": "09:00:00", "end": "10:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
      {"in_use": "Y", "start": "11:00:00", "end": "12:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
      {"in_use": "Y", "current": true, "start": "14:00:00", "end": "15:45:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1}
    ]
  },
  "sv_select": {"auto": 1, "selected": "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYN"},
  "rtcm": {"mode": 0, "port": "B", "code_switch": 1, "station_id": 101, "speed": 50, "max_age": 120, "quality": 100},
  "rtcm_status": {
    "sync": 0, "message_type": 1, "age": 0, "qa": 100.0,
    "sats": [{"prn": 2, "prc": -120, "rrc": 3, "iode": 45}, {"prn": 5, "prc": 310, "rrc": -2, "iode": 12}]
  },
  "files": [
    {"site": "P101", "session": "A", "type": 1, "open": "2024-03-05 07:00:00", "close": "2024-03-05 08:29:45", "size_words": 21600},
    {"site": "P102", "session": "A", "type": 1, "open": "2024-03-05 09:00:00", "close": "2024-03-05 10:29:45", "size_words": 19980},
    {"site": "P103", "session": "A", "type": 1, "open": "2024-03-05 11:00:00", "close": "2024-03-05 12:44:45", "size_words": 25200},
    {"site": "P101", "session": "B", "type": 1, "open": "2024-03-05 13:30:00", "close": "2024-03-05 14:59:45", "size_words": 20400},
    {"site": "P204", "session": "A", "type": 1, "open": "2024-03-06 07:15:00", "close": "2024-03-06 08:39:45", "size_words": 18870},
    {"site": "P205", "session": "A", "type": 1, "open": "2024-03-06 09:10:00", "close": "2024-03-06 10:54:45", "size_words": 24510},
    {"site": "P206", "session": "A", "type": 2, "open": "2024-03-06 11:30:00", "close": "2024-03-06 12:59:45", "size_words": 42300},
    {"site": "P204", "session": "B", "type": 1, "open": "2024-03-06 14:00:00", "close": "2024-03-06 15:19:45", "size_words": 17600},
    {"site": "P307", "session": "A", "type": 1, "open": "2024-03-07 07:05:00", "close": "2024-03-07 08:34:45", "size_words": 20880},
    {"site": "P308", "session": "A", "type": 1, "open": "2024-03-07 09:00:00", "close": "2024-03-07 10:19:45", "size_words": 18240},
    {"site": "P309", "session": "A", "type": 1, "open": "2024-03-07 11:00:00", "close": "2024-03-07 12:29:45", "size_words": 21960},
    {"site": "P307", "session": "B", "type": 1, "open": "2024-03-07 14:00:00", "close": "2024-03-07 15:30:00", "size_words": 21240, "active": true}
  ],
  "almanac": {
    "time": "2024-03-07 16:38:24",
    "prns": [1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32],
    "seed": 7
  },
  "fast_buffer": {
    "oldest": "2024-03-07 15:00:00", "records": 1800, "record_words": 24,
    "interval_s": 1.0, "stop_delay_s": 5.0, "buffer_mb": 4, "power_failures": 2, "seed": 9
  }
}
)json";
  // The fast buffer above holds 1800 records 1.0 s apart from 15:00:00, so the last falls at
  // 15:29:59, just before the clock time. At 24 words of two bytes each, RingPayload turns a full
  // download into 4238 + 1800 * 48 = 90638 bytes, or 89 blocks of 1024. Asking for an interval of
  // 150 tenths keeps every 15th record: 120 records, 9998 bytes, 10 blocks. Changing records,
  // interval_s or record_words shifts these sizes.
  return text;
}

}  // namespace rxsim
