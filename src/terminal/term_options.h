// The terminal options: local echo, the translation of line ends typed and
// received, and how received bytes are shown. The terminal has them
// (terminal/terminal.h: Terminal); the configuration file keeps them as six
// 16-bit words in this order.
#pragma once

#include <cstdint>

namespace rx {

// Line-end choices of the four translations.
enum LineEnd : uint16_t {
  kLineEndCr = 0,
  kLineEndCrLf = 1,
  kLineEndLf = 2,
  kLineEndNothing = 3,  // "Mask": the character is dropped
};
inline constexpr uint16_t kLineEndChoices = 4;

// How received bytes are shown.
enum DisplayMode : uint16_t {
  kDisplayAscii = 0,
  kDisplayHex = 1,
  kDisplayDecimal = 2,
};
inline constexpr uint16_t kDisplayModes = 3;

struct TermOptions {
  uint16_t local_echo = 1;                 // 0 off, 1 on
  uint16_t cr_on_send = kLineEndCrLf;      // a typed CR goes out as ...
  uint16_t lf_on_send = kLineEndNothing;   // a typed LF goes out as ...
  uint16_t cr_received = kLineEndCrLf;     // a received CR is shown as ...
  uint16_t lf_received = kLineEndNothing;  // a received LF is shown as ...
  uint16_t display_mode = kDisplayAscii;
};

}  // namespace rx
