#include "serial/reply.h"

#include <algorithm>

#include "base/timer.h"
#include "platform/keyboard.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rx {

namespace {
// The idle limit in 100 ms slices without a byte.
int idle_slices(Link& link) {
  int slices = link.modem_link ? 500 : 200;
  if (link.line_status.baud <= 9600) slices += 100;
  return slices;
}
}  // namespace

int64_t reply_idle_limit_ms(Link& link) { return int64_t(idle_slices(link)) * 100; }

int read_reply(Link& link, std::span<uint8_t> buffer, int32_t first_byte_timeout_ms) {
  std::fill(buffer.begin(), buffer.end(), uint8_t(0));
  const size_t length = buffer.size();
  if (length == 0) return 0;

  int idle_limit = idle_slices(link);

  MsTimer a, b;
  timer_start(first_byte_timeout_ms, a);
  size_t count = 0;
  int idle = 0;
  while (idle < idle_limit) {
    if (rx_ready(link)) {
      buffer[count++] = com_getc(link);
      if (count >= length) return int(count);
      idle_limit = 15;
      // Give the next byte 16 character times (a device server's packet
      // interval on a network link); a key ends the wait, and the read, at
      // once.
      timer_start(pause_limit_ms(link, 16), b);
      com_wait_rx(link, b.deadline, true);
      idle = 0;
      if (key_waiting()) return int(count);
    } else {
      if (timer_expired(a)) return int(count);
      // The idle slices left are waited as one, so a silent line costs one
      // wake-up instead of ten a second; a byte ends the wait at once, as it
      // would end a slice.
      const int64_t slices_end = now_ms_clock() + int64_t(idle_limit - idle) * 100;
      com_wait_rx(link, std::min(slices_end, a.deadline), false);
      if (!rx_ready(link) && now_ms_clock() >= slices_end) idle = idle_limit;
    }
  }
  return int(count);
}

int read_reply(Link& link, std::span<char> buffer, int32_t first_byte_timeout_ms) {
  return read_reply(link, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()),
                    first_byte_timeout_ms);
}

bool rx_wait_quiet(Link& link, int64_t limit_ms) {
  int64_t wait = gap_ms(link);
  MsTimer limit;
  timer_start(limit_ms, limit);
  for (;;) {
    delay_ms(wait);
    if (!rx_ready(link)) return true;
    com_flush_rx(link);
    com_flush_tx(link);
    if (timer_expired(limit)) return false;
    wait = 2 * int64_t(gap_ms(link));
  }
}

}  // namespace rx
