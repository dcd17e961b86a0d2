// Decoding the screens the status display shows: tracking (screen 0),
// navigation (screen 2) and receiver information (screen 8).
//
// The decoders turn the host-order records of screen_records.h into the
// ready-formatted texts of StatusText, which the status screen only places.
// A decoder runs after a successful query only, so a failed query leaves the
// texts showing the last good values. Screen 8 also identifies the receiver
// type and builds the memory descriptor of downloaded files. Records, texts
// and type are a Receiver's (protocol/receiver.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace rx {

struct Receiver;

inline constexpr int kChannels = 12;

struct StatusText {
  Text<5> time_system{};    // "GPS:", "GMT:" or four blanks
  Text<13> time_text{};     // "ddd-hh:mm:ss", without a day "    hh:mm:ss"
  Text<17> tracking_mode{};
  std::array<Text<4>, kChannels> prn{};
  std::array<std::array<Text<4>, 3>, kChannels> snr{};
  std::array<std::array<Text<3>, 3>, kChannels> count{};
  std::array<Text<5>, kChannels> elevation{};
  std::array<Text<7>, kChannels> azimuth{};
  std::array<Text<5>, kChannels> ura{};
  std::array<Text<5>, kChannels> health{};
  Text<24> fixed_lat{}, fixed_lon{}, fixed_alt{};
  Text<7> port_baud{};
  char port_letter = 0;
  Text<24> nav_lat{}, nav_lon{}, nav_alt{};
  Text<5> sv_count{};
  Text<7> fix_count{};
  Text<7> pdop{}, hdop{}, vdop{}, tdop{};
  Text<9> model_name{};
  Text<5> nav_version{}, channel_version{};
  Text<4> config{};
  Text<13> options{'N', '/', 'A'};  // until screen 8 says
  Text<8> file_count{};
  Text<4> free_memory{};
  Text<5> site_name{};
};

// Model names by receiver type 0..8 (8 characters, blank-padded).
std::string_view model_table_name(int receiver_type);

// Screen 0 -> rcv.status and rcv.signal_set (which signal rows the status
// screen shows).
void decode_tracking(Receiver& rcv);
// Screen 2 -> rcv.status.
void decode_nav(Receiver& rcv);
// Screen 8 -> rcv.status, rcv.type and rcv.memory_descriptor.
void decode_receiver_info(Receiver& rcv);

// The n-th field (from 0) of a separated text: its start and, in length,
// its size (0 when the text has fewer fields).
size_t field_locate(std::string_view text, char separator, int n, int& length);

}  // namespace rx
