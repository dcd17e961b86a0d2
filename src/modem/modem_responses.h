// The modem response table: the result texts the dialler recognises, in
// the command notation of modem texts ("^M" is a carriage return, "^^" a
// '^'), each with the two working positions of its incremental matcher.
//
// Fifteen entries are kept (and stored in the configuration file); only the
// first fourteen are matched, the fifteenth is carried along unused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rx {

struct ModemResponse {
  // Matcher working state, counted from the entry's first byte (so the
  // text's first character is position 2). Reset before every wait; the
  // stored values do not matter.
  uint8_t match_pos = 2;
  uint8_t last_pos = 0xFF;   // length of the text + 1, 0xFF for an empty text
  std::array<char, 28> text{};  // terminated within the field

  std::string_view text_view() const;
};

inline constexpr size_t kModemResponseCount = 15;
inline constexpr size_t kModemResponsesMatched = 14;
using ModemResponseTable = std::array<ModemResponse, kModemResponseCount>;

// Indices of the built-in responses, as the dialler reads them.
enum ModemResponseIndex : int {
  kRespOk = 0,
  kRespError = 1,
  kRespNoCarrier = 2,
  kRespNoDialtone = 3,
  kRespBusy = 4,
  kRespNoAnswer = 5,
  kRespConnect = 6,  // 6..13: CONNECT, CONNECT 1200 ... CONNECT 57600
  kRespConnectLast = 13,
};

// Sets an entry's text (cut to 27 characters) and its working positions.
void set_modem_response(ModemResponse& r, std::string_view text);

ModemResponseTable default_modem_responses();

}  // namespace rx
