#include "modem/modem_responses.h"

#include <algorithm>
#include <cstring>

namespace rx {

std::string_view ModemResponse::text_view() const { return {text.data(), strnlen(text.data(), text.size())}; }

void set_modem_response(ModemResponse& r, std::string_view t) {
  r.text.fill(0);
  // One byte stays zero as the terminator text_view looks for, so a 30-character text is cut to
  // 27.
  const size_t n = std::min(t.size(), r.text.size() - 1);
  std::copy_n(t.begin(), n, r.text.begin());
  const size_t len = r.text_view().size();
  r.match_pos = 2;
  // "OK^M" has 4 characters at positions 2 to 5, giving 5.
  r.last_pos = len == 0 ? 0xFF : uint8_t(len + 1);
}

ModemResponseTable default_modem_responses() {
  static constexpr std::array<const char*, kModemResponseCount> kTexts{
      "OK^M",          "ERROR^M",         "NO CARRIER^M",    "NO DIALTONE^M",   "BUSY^M",
      "NO ANSWER^M",   "CONNECT^M",       "CONNECT 1200^M",  "CONNECT 2400^M",  "CONNECT 4800^M",
      "CONNECT 9600^M", "CONNECT 19200^M", "CONNECT 38400^M", "CONNECT 57600^M", ""};
  ModemResponseTable t{};
  for (size_t i = 0; i < t.size(); ++i) set_modem_response(t[i], kTexts[i]);
  return t;
}

}  // namespace rx
