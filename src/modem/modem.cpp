#include "modem/modem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "serial/timing.h"
#include "serial/uart.h"
#include "ui/attrs.h"
#include "ui/boxes.h"

namespace rx {

namespace {

template <size_t N>
void put_text(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

template <size_t N>
std::string_view text_of(const std::array<char, N>& field) {
  return std::string_view(field.data(), strnlen(field.data(), N));
}

}  // namespace

bool& modem_link() {
  static bool link = false;
  return link;
}

ModemParams default_modem_params() {
  ModemParams p;
  std::string init = "AT";
  init.resize(48, ' ');
  init += "^M@@@";
  put_text(p.init1, init);
  put_text(p.init2, init);
  put_text(p.name, "TELEBIT WORLDBLAZER      ");
  put_text(p.dial_prefix, "ATDT");
  put_text(p.dial_suffix, "^M");
  put_text(p.hang_up, "@@+++@@ATH0^M");
  put_text(p.spare_command, "@@+++@@ATS0=1^M");
  return p;
}

ModemParams& modem_params() {
  static ModemParams p = default_modem_params();
  return p;
}

int modem_send(int port, std::string_view text) {
  const ModemParams& mp = modem_params();
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    char c = text[i];
    if (c == '^' && i + 1 < text.size() && text[i + 1] != '\0') {
      char n = text[i + 1];
      uint8_t out = n == '^' ? uint8_t('^') : uint8_t(std::toupper(uint8_t(n)) - 64);
      com_putc(out, port);
      i += 2;
    } else if (c == mp.pause_char) {
      delay_ms(mp.pause_ms);
      ++i;
    } else {
      com_putc(uint8_t(c), port);
      ++i;
    }
  }
  return int(i);
}

void modem_hang_up(int port) {
  const int attr = screen_attrs(kAttrTerminal).error;
  msg_box_put(false, 12, 26, "  Hang up the modem  ", attr);
  const ModemParams& mp = modem_params();
  if (mp.hang_up_dtr == 'Y') {
    com_set_mcr(port, kMcrDtrOff);
    delay_ms(500);
    com_set_mcr(port, kMcrNormal);
  } else {
    int n = modem_send(port, text_of(mp.hang_up));
    delay_ms(int64_t(n) * char_ms(port) * 2);
  }
  com_flush_rx(port);
  modem_link() = false;
  msg_box_put(true, 12, 26, "  Hang up the modem  ", attr);
}

}  // namespace rx
