// The simulated receiver's state: what it reports in its screens, what its
// memory holds, and what setting commands change.
//
// A Model is loaded from JSON (model_json.h) or built from the demo text,
// then normalised: defaults filled in, file addresses allocated in memory,
// values checked. The receiver engine reads it to answer queries and writes
// accepted settings back into it, so a later query shows them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "gps_time.h"
#include "wire.h"

namespace rxsim {

// Word address where file data begins, and the directory's place and size.
inline constexpr std::uint32_t kDirectoryWord = 10;
inline constexpr std::uint32_t kDataStartWord = 4010;
inline constexpr int kDirectoryEntries = 100;
inline constexpr int kEntryBytes = 80;
inline constexpr int kAlmanacRecords = 32;
inline constexpr int kAlmanacRecordBytes = 70;
// Data bytes of a fast-buffer download in front of the records: the
// first-block header and the ring descriptor behind it.
inline constexpr std::uint32_t kFastHeaderBytes = 4238;

// Rates by baud code 0..9.
inline constexpr std::array<int, 10> kBaudTable{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Baud code of a rate, or -1.
int baud_code_of(int rate);

struct Channel {
  int prn = 60;                   // 56 or more: channel empty
  std::array<int, 3> states{};    // per signal: 0 off, 1 searching, 2 tracked, 3 off
  bool flagged = false;
  std::array<int, 3> lock{};
  std::array<int, 3> snr{};
  int azimuth = 0;
  int elevation = 0;
  int ura = 0;
  int health = 0;
  bool tracked() const { return prn < 56 && (states[0] == 2 || states[1] == 2 || states[2] == 2); }
};

struct Tracking {
  char signal = '0';
  char signal2 = '0';
  float utc_offset = 0.0f;
  int time_valid = 1;
  int mode = 2;
  std::vector<Channel> channels;  // at most 12
};

struct Nav {
  int word0 = 0;
  double lat_rad = 0, lon_rad = 0;
  float alt_m = 0;
  int pdop = 0, hdop = 0, vdop = 0, tdop = 0;
  int sats = 0;
  std::uint32_t solutions = 0;
};

struct Setup {
  double lat_rad = 0, lon_rad = 0;
  float alt_m = 0;
  float interval_s = 20;
  int data_type = 0;
  char unhealthy = 'N';
  int min_sats = 3;
  int elev_mask = 10;
  char clock_steering = 'N';
  int block_size_code = 8;  // screen 4 of a TYPE-08
};

struct Project {
  char session = 'A';
  std::string receiver_name = "R01";  // 3
  std::string antenna = "001";        // 3
  std::string month = "01";           // 2
  std::string day = "01";             // 2
  std::string operator_id = "OPR";    // 3
  std::string code;                   // 13
  float antenna_height = 0;
  float antenna_height2 = 0;
  std::string site = "SITE";          // 4
  char recording = 'Y';
};

struct Session {
  char in_use = 'N';
  bool current = false;
  std::int32_t start = 0, end = 0, span = 0;  // seconds of day / seconds
  float interval_s = 20;
  int mask = 10;
  int min_sats = 3;
  int data_type = 0;
};

struct Sessions {
  char sw = 'N';
  int ref_day = 0;
  int offset_s = 0;
  std::array<Session, 24> list{};
};

struct SvSelect {
  int auto_value = 1;
  std::string selected = std::string(32, 'Y');
};

struct RtcmSetup {
  int mode = 0;  // 0 off, 1 base, 2 remote (the receiver's numbering)
  char port = 'B';
  int code_switch = 1;
  char auto_diff = 'N';
  int station_id = 0;
  int health = 0;
  int speed = 50;
  int max_age = 120;
  char seq_flag = 'N';
  char reset = 'N';
  int type6 = 0;
  int quality = 100;
  std::array<int, 8> msg_types{1, 2, 3, 9, 16, 0, 0, 0};
  std::array<int, 8> msg_freq{1, 0, 0, 0, 0, 0, 0, 0};
  int eot = 0;
  int second_switch = 0;
  int fourth_variant = 0;
  std::string message;  // 32
};

struct RtcmSat {
  int prn = 0, prc = 0, rrc = 0, iode = 0, s = 0, ud = 0;
};

struct RtcmStatus {
  int sync = 0;
  int message_type = 1;
  int age = 0;
  float qa = 100.0f;
  int sequence = 0;
  float zcount = 0.0f;
  int frame_length = 0;
  int offset = 0;
  std::string text1;  // 64
  std::string text2;  // 32
  std::vector<RtcmSat> sats;  // at most 12
};

enum class Fill { Random, Counter, Zero };

struct ReceiverFile {
  std::string site = "SITE";  // 4 characters as sent (may hold '?' or anything)
  char session = 'A';
  int type = 1;
  GpsTime open, close;
  std::uint32_t size_words = 0;          // words of data the receiver holds
  std::optional<std::uint32_t> entry_size;  // size field shown in the directory, if different
  std::uint32_t address = 0;             // word address of the data (0: allocate)
  Fill fill = Fill::Random;
  std::uint64_t seed = 0;
  std::string content_path;              // data from this file instead of the fill
  Bytes content;                         // loaded from content_path
  int serial = 0;                        // number given at load, stays with the file
  bool active = false;
};

struct Almanac {
  GpsTime ref{1000, 61440};
  std::vector<int> prns;  // satellites with a record; empty records for the others
  std::uint64_t seed = 7;
};

struct FastBuffer {
  GpsTime oldest;
  int records = 0;
  int record_words = 16;
  float interval_s = 1.0f;       // recording interval shown in screen 10
  float data_interval_s = 1.0f;  // spacing of the records that are held
  float stop_delay_s = 0.0f;
  int buffer_mb = 1;
  int power_failures = -1;
  std::uint64_t seed = 9;
  std::optional<int> header_record_words;  // record size put in the first-block header
  GpsTime record_time(int i) const { return oldest.plus(i * static_cast<double>(data_interval_s)); }
};

struct Model {
  int type = 8;                  // receiver type 1..8
  std::string rid;               // identification text (20 characters in screen 8)
  std::string options;           // 14 option characters
  std::string config = "A01";    // 3 characters
  char port = 'A';               // port letter the PC is connected to
  std::array<int, 4> bauds{6, 6, 6, 6};  // baud codes of ports A..D
  bool strict_baud = false;
  bool require_checksum = true;
  int delete_ms = 300;           // time from the deletion ACK to the 'C'
  int memory_kb = 4096;
  std::optional<int> free_kb;
  std::optional<std::array<std::uint32_t, 3>> layout;  // screen 8 offsets 10, 14, 18
  std::uint32_t almanac_address = 0;  // word address (0: near the end of memory)
  GpsTime time;                  // receiver time when the simulator starts
  std::optional<int> last_index; // screen 8 first word, if not files - 1
  std::optional<int> reported_memory_kb;  // screen 8 memory size, if not memory_kb
  int switch_value = 2;          // screen 99 byte 0
  char modem_port = '0';
  char modem_link = 'N';

  Tracking tracking;
  Nav nav;
  Setup setup;
  Project project;
  Sessions sessions;
  SvSelect sv;
  RtcmSetup rtcm;
  RtcmStatus rtcm_status;
  std::vector<ReceiverFile> files;
  Almanac almanac;
  FastBuffer fast;
  Faults faults;

  int port_index() const;                // 0..3 for A..D
  int port_code() const { return bauds[static_cast<std::size_t>(port_index())]; }
  int port_rate() const;
  int block_size() const;                // bytes per block frame
  std::uint32_t memory_words() const { return static_cast<std::uint32_t>(memory_kb) * 512u; }
  std::uint32_t data_end_word() const;   // first word after the last file's data
  int computed_free_kb() const;
};

// Identification text a receiver of the given type sends when the model
// does not name one.
std::string default_rid(int type);

// Fills defaults, allocates addresses, checks values. Returns an empty
// string when the model is usable, else what is wrong.
std::string normalise(Model& m);

// Removes directory entry `index`; the entries behind it move up one place.
bool delete_file(Model& m, int index);

}  // namespace rxsim
