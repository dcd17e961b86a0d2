// Modem control: the parameters of the Hayes-style modem on the active
// port, the flag that says a modem connection is up, and hanging up.
//
// modem_link is set while a dialled connection is up; the reply reader and
// the protocol lengthen their waits while it is set. The turnaround time of
// ModemParams is added to every reply time-out, on a modem link and on a
// direct line alike.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rx {

// Set while a modem connection is up; cleared by every hang-up.
bool& modem_link();

// The modem's settings (kept in the configuration file as one block).
// Strings are NUL-terminated inside their fields.
struct ModemParams {
  std::array<char, 60> init1{};        // first initialisation string (user-defined modem)
  std::array<char, 60> init2{};        // second initialisation string
  std::array<char, 40> name{};         // modem name shown in the parameters window
  std::array<char, 60> dial_prefix{};  // "ATDT"
  std::array<char, 60> dial_suffix{};  // "^M"
  std::array<char, 60> hang_up{};      // sent when hang_up_dtr is not 'Y'
  std::array<char, 60> spare_command{};  // stored, not used
  uint8_t modem_type = 0;              // 0..2 built-in models, 3 user defined
  int16_t dial_wait_s = 60;
  int32_t turnaround_ms = 1000;        // extra wait after commands
  int16_t redial_pause_s = 5;
  char spare1 = 'Y';
  int16_t dial_attempts = 5;
  char spare2 = 'P';
  char hang_up_dtr = 'Y';              // 'Y': hang up by dropping DTR
  char pause_char = '@';               // stands for a pause in sent texts
  int32_t pause_ms = 550;
};
// The built-in values.
ModemParams default_modem_params();
ModemParams& modem_params();

// Sends a modem text in the command notation: "^^" is '^', "^c" the
// control character of c, the pause character a pause of pause_ms.
// Returns the number of text positions processed.
int modem_send(int port, std::string_view text);

// Hangs the modem up (DTR drop or the hang-up string), discards what the
// modem sent and clears modem_link.
void modem_hang_up(int port);

}  // namespace rx
