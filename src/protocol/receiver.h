// The receiver at the other end of the line, as the program knows it: its
// identified type, the outcome of the last reply, the staging buffer of
// binary replies, the screen records as the last good replies left them,
// and the values the decoders made of them (the texts of the status
// screen, the position and parameter settings, the sessions, the RTCM
// set-up and status, the fast buffer).
//
// Start-up builds one and hands it to the terminal and the unattended run,
// which hand it on to the screens and the transfers; a test builds its
// own. It is big (the reply buffer alone is 5000 bytes) and is always
// passed by reference, never copied. A new receiver starts from
// `rcv.reset()`.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/parameters.h"
#include "protocol/rtcm.h"
#include "protocol/screen_records.h"
#include "protocol/sessions.h"
#include "protocol/status_text.h"

namespace rx {

struct Receiver {
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) = default;
  Receiver& operator=(Receiver&&) = default;

  // Back to the start-up state: no type, empty records, default values.
  void reset() { *this = Receiver{}; }

  // The identified receiver type, 0 unknown or 1..8.
  int16_t type = 0;
  // Set when a reply byte did not arrive in time or a binary reply was bad.
  int16_t reply_error = 0;
  // The staging buffer of binary replies (also used by the file table and
  // almanac readers).
  std::array<uint8_t, kReplyBufferSize> reply_buffer{};

  // Each screen's home, the block size screen 4 gives and the memory
  // descriptor built from screen 8 (screen_records.h).
  ScreenRecords screens;
  TransferBlockSize block_size;
  std::array<uint8_t, kMemoryDescriptorSize> memory_descriptor{};

  // Screens 0, 2 and 8 as the status screen shows them, and which signal
  // rows it shows (status_text.h).
  StatusText status;
  uint8_t signal_set = 3;

  // Screens 4, 9 and 99 (parameters.h). position_mode: 0 positions in
  // degrees, minutes and seconds; 1 in degrees and decimal minutes.
  ParameterSettings parameters;
  uint8_t position_mode = 0;

  // Screens 70 and 7 (sessions.h); whether the session switch offers sleep
  // mode (a TYPE-08 with option character 'L').
  SessionValues sessions;
  bool session_switch_available = false;

  // Screens 45 and 5 (rtcm.h), and the type 6 replies seen in a row (they
  // keep the satellite rows).
  RtcmSetupValues rtcm_setup;
  RtcmStatusText rtcm_status;
  int type6_replies = 0;

  // Screen 10 as the fast buffer screen shows and edits it, and the span
  // of the buffered data (fast_buffer_values.h).
  FastBufferValues fast_buffer;
  FastBufferSpan fast_buffer_span;
};

}  // namespace rx
