// The modem response matchers: a response table as the configuration file
// may hold it (texts of up to 27 characters in the "^c" notation, and the
// stored working positions), fed any bytes a modem or a noisy line sends.
//
// Input: a flag byte, fourteen texts (each a length byte and its
// characters), then the line bytes.
//
// Beyond not crashing: a response that completes is the one whose text the
// last bytes on the line spell, as the dialler relies on, and the
// matchers start from a reset table as every wait does.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"

namespace {

// The bytes a text in the notation stands for; false when a lone '^' ends
// it (what that means is left to the matcher).
bool spelled(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const char c = text[++i];
    out.push_back(c == '^' ? '^' : char(uint8_t(std::toupper(uint8_t(c)) - 64)));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rxfuzz::FuzzInput in(data, size);
  const uint8_t flags = in.byte();
  rx::ModemResponseTable table = rx::default_modem_responses();
  for (size_t i = 0; i < rx::kModemResponsesMatched && (flags & 1); ++i) {
    const uint8_t len = in.byte();
    if (len == 0xFF) continue;  // keep the built-in text
    rx::set_modem_response(table[i], in.take(len % 32));
  }
  if (flags & 2) {
    // Positions as stored in a file, not yet reset: the matcher must stay
    // inside its texts whatever they are.
    for (rx::ModemResponse& r : table) {
      r.match_pos = in.byte();
      r.last_pos = in.byte();
    }
    const std::string line = in.rest();
    for (char c : line) {
      const int hit = rx::modem_match_byte(table, uint8_t(c));
      RXFUZZ_CHECK(hit >= -1 && hit < int(rx::kModemResponsesMatched));
    }
    return 0;
  }

  rx::modem_reset_responses(table);
  std::string want;
  const std::string line = in.rest();
  for (size_t n = 0; n < line.size(); ++n) {
    const int hit = rx::modem_match_byte(table, uint8_t(line[n]));
    RXFUZZ_CHECK(hit >= -1 && hit < int(rx::kModemResponsesMatched));
    for (size_t i = 0; i < rx::kModemResponsesMatched; ++i)
      RXFUZZ_CHECK(rx::response_state(table[i]) != rx::ResponseState::kComplete || int(i) == hit);
    if (hit < 0) continue;
    const std::string_view text = table[size_t(hit)].text_view();
    RXFUZZ_CHECK(!text.empty());
    if (spelled(text, want)) {
      RXFUZZ_CHECK(want.size() <= n + 1);
      RXFUZZ_CHECK(line.compare(n + 1 - want.size(), want.size(), want) == 0);
    }
    // As the dialler does after every response.
    rx::modem_reset_responses(table);
  }
  return 0;
}
