/*
 * Finds or matches the port rate by sending the PRT query and checking the 16-byte answer with
 * decode_prt_reply. Both entry points first empty the receive side, then send, let the transmit
 * ring drain and read. One moves the PC's port from rate to rate through port_setup; the other
 * leaves the PC's port alone and sends the receiver a new rate code. That code is the zero-based
 * baud_table position, hence the 1 taken off baud_table_index.
 */
#include "serial/baud_poll.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "modem/modem.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "serial/port_setup.h"
#include "serial/reply.h"
#include "serial/timing.h"
#include "serial/uart.h"
#include "ui/attrs.h"
#include "ui/boxes.h"

namespace rx {

namespace {

// Stale bytes would otherwise be read as the start of the reply and fail the prefix check.
void discard_waiting(int port) {
  while (rx_ready(port)) com_getc(port);
}

// Waits up to ms for the transmit ring to drain.
void wait_drained(int port, int64_t ms) {
  MsTimer t;
  timer_start(ms, t);
  com_wait_tx(port, t.deadline);
}

std::span<const uint8_t> received(const std::array<uint8_t, 16>& buf, int n) {
  return std::span<const uint8_t>(buf.data(), size_t(std::clamp(n, 0, 16)));
}

}  // namespace

std::optional<PrtReply> decode_prt_reply(std::span<const uint8_t> reply) {
  const size_t prefix = std::strlen(kPrtReplyPrefix);
  // The prefix is 11 characters long, so the port letter is byte 11 and the rate digit byte 13:
  // $PKVTR,PRT,A,5 gives 'A' and '5'. Testing the size first keeps these indexes in range.
  if (reply.size() != 16 || std::memcmp(reply.data(), kPrtReplyPrefix, prefix) != 0) return std::nullopt;
  return PrtReply{char(reply[prefix]), char(reply[prefix + 2])};
}

bool poll_receiver_baud(int32_t start_rate, int port) {
  const int attr = screen_attrs(kAttrTerminal).error;
  const int64_t w = 20LL * char_ms(port);
  discard_waiting(port);

  const CommParams& cp = comm_params();
  const size_t p = size_t(port == 1 ? 1 : 0);
  int i = baud_table_index(start_rate) - 1;
  if (i < 0) i = 5;  // 9600

  std::array<uint8_t, 16> buf{};
  for (int tries = 0; tries < 10; ++tries) {
    std::string text = std::string(" Poll baud rate at ") + baud_table[size_t(i)].text + ", Hit keyboard to stop ";
    msg_box_put(false, 15, 15, text, attr);
    com_puts(port, kPrtQuery);
    wait_drained(port, w);
    int32_t first = int32_t(w) + (i <= 1 ? 500 : 150);
    int n = read_reply(port, buf, first);
    if (i == 9) delay_ms(20);
    if (decode_prt_reply(received(buf, n))) {
      msg_box_put(true, 15, 15, text, attr);
      return true;
    }
    msg_box_put(true, 15, 15, text, attr);
    if (key_waiting()) break;
    // Ten tries with wrap-around cover each table rate once: from 19200 the index runs 6, 7, 8, 9,
    // 0 and on to 5.
    i = (i + 1) % 10;
    port_setup(port, baud_table[size_t(i)].rate, cp.data_bits[p], cp.stop_bits[p], cp.parity[p],
               line_status().duplex);
    if (i == 9) delay_ms(100);
  }
  port_setup(port, start_rate, cp.data_bits[p], cp.stop_bits[p], cp.parity[p], line_status().duplex);
  return false;
}

int match_receiver_baud(int32_t rate, int port) {
  const int code = baud_table_index(rate) - 1;
  // A rate the receiver has no code for cannot be asked for.
  if (code < 0) return -1;

  const int64_t w = 30LL * char_ms(port);
  const int64_t e = int64_t(modem_params().turnaround_ms) + 100;
  discard_waiting(port);

  com_puts(port, kPrtQuery);
  wait_drained(port, w);
  std::array<uint8_t, 16> buf{};
  // At 9600 baud char_ms is 2, so w is 60; with a turnaround of 1000 the time-out is 60 + 1100 +
  // 2000 = 3160 ms.
  int n = read_reply(port, buf, int32_t(w + e + 2000));
  const std::optional<PrtReply> prt = decode_prt_reply(received(buf, n));
  if (!prt) return -1;
  if (prt->rate_code == char('0' + code)) return 0;

  const char letter = prt->port_letter;
  com_puts(port, "$PKVTQ,DRP\r\n");
  wait_drained(port, w);
  std::string spd = "$PKVTS,SPD,";
  spd += letter;
  spd += ',';
  spd += std::to_string(code);
  spd += "\r\n";
  com_puts(port, spd);
  // The speed command has to leave the transmit ring before the hang-up cuts the line.
  wait_drained(port, w);

  modem_hang_up(port);

  const int attr = screen_attrs(kAttrTerminal).error;
  const char* wait_text = " Wait for receiver to detect new baud rate ";
  msg_box_put(false, 10, 18, wait_text, attr);
  delay_ms(12000);
  msg_box_put(true, 10, 18, wait_text, attr);
  return 1;
}

}  // namespace rx
