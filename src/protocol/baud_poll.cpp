#include "protocol/baud_poll.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/strformat.h"
#include "base/timer.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "serial/port_setup.h"
#include "serial/reply.h"
#include "serial/uart.h"

namespace rx {

void discard_waiting(Link& link) {
  while (rx_ready(link)) com_getc(link);
}

std::optional<PrtReply> ask_prt(Link& link, int64_t drain_ms, int32_t first_byte_ms) {
  com_puts(link, kPrtQuery);
  com_wait_tx_for(link, drain_ms);
  std::array<uint8_t, 16> buf{};
  const int n = read_reply(link, buf, first_byte_ms);
  return decode_prt_reply(std::span<const uint8_t>(buf.data(), size_t(std::clamp(n, 0, 16))));
}

std::optional<PrtReply> decode_prt_reply(std::span<const uint8_t> reply) {
  const size_t prefix = std::strlen(kPrtReplyPrefix);
  if (reply.size() != 16 || std::memcmp(reply.data(), kPrtReplyPrefix, prefix) != 0) return std::nullopt;
  // The prefix fills indexes 0 to 10, so the letter is at 11, a separator at 12 and the rate digit
  // at 13.
  return PrtReply{char(reply[prefix]), char(reply[prefix + 2])};
}

namespace {
// The two halves of the hint, each short enough for a message box.
std::string no_answer_text(Link& link) {
  return strprintf("No answer at %ld baud, the rate of the device server's port",
                   long(link.line_status.baud));
}
constexpr const char* kServerRateAdvice = "Set that port to the receiver's rate, or use rfc2217:HOST:PORT";
}  // namespace

std::string server_rate_hint(Link& link) {
  std::string advice = kServerRateAdvice;
  advice[0] = 's';
  return no_answer_text(link) + " (" + com_device_name(link) + "): " + advice;
}

bool poll_receiver_baud(Notices& notices, int32_t start_rate, Link& link) {
  const int64_t w = 20LL * char_ms(link);
  // A device server hands the answer over in its own packets.
  const int32_t network = com_is_network(link) ? kNetworkPauseMs : 0;
  discard_waiting(link);

  if (!com_sets_line_rate(link)) {
    // The line runs at the server port's rate, whatever the PC sets: one
    // question at the configured rate tells whether they match.
    const std::string text = strprintf(" Ask at %ld baud, the device server's rate ", long(start_rate));
    notices.hold({15, 15}, text, Tone::kError);
    const bool answered = ask_prt(link, w, int32_t(w) + 150 + network).has_value();
    notices.release();
    if (!answered) {
      notices.show_fitted(15, " " + no_answer_text(link) + " ", Notices::kUsualDelay);
      notices.show_fitted(15, std::string(" ") + kServerRateAdvice + " ", Notices::kUsualDelay);
    }
    return answered;
  }

  // The rate changes, the rest of the line settings stay.
  const LineStatus ls = link.line_status;
  const int parity = parity_code(ls.parity);
  int i = baud_table_index(start_rate) - 1;
  if (i < 0) i = 5;  // 9600

  for (int tries = 0; tries < 10; ++tries) {
    // Without a terminal no key can stop it: the log gets no hint of one.
    std::string text = std::string(" Poll baud rate at ") + baud_table[size_t(i)].text +
                       (console_headless() ? " " : ", Hit keyboard to stop ");
    notices.hold({15, 15}, text, Tone::kError);
    const int32_t first = int32_t(w) + (i <= 1 ? 500 : 150) + network;
    const std::optional<PrtReply> prt = ask_prt(link, w, first);
    if (i == 9) delay_ms(20);
    if (prt) {
      notices.release();
      return true;
    }
    notices.release();
    if (key_waiting()) break;
    i = (i + 1) % 10;
    port_setup(link, baud_table[size_t(i)].rate, ls.data_bits, ls.stop_bits, parity, ls.duplex);
    if (i == 9) delay_ms(100);
  }
  port_setup(link, start_rate, ls.data_bits, ls.stop_bits, parity, ls.duplex);
  return false;
}

}  // namespace rx
