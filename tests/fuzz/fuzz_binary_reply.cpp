// The binary reply reader: a screen reply (optional 2-byte length, data,
// 16-bit sum, or the sum first) read through the serial driver from a fake
// line, with whatever bytes a receiver or a noisy line delivers.
//
// Input: a flag byte (sum first, length prefix), the destination's size,
// the expected length (without a prefix), then the line bytes. The line
// runs at 115200 baud with no modem turnaround; the bytes are all in the
// receive ring before the read starts, so every run sees the same line and
// nothing more can come. The reader's timers run on a clock of the
// target's own that stands still below the platform's: a wait for a byte
// that is not in the ring ends at once, as its deadline would end it on a
// real line, and the pause after a bad reply moves that clock on instead
// of sleeping. No real time passes in a read.
//
// Beyond not crashing: a reply taken as good has the length asked for (or
// announced, and then one the destination holds), the line's data bytes in
// the destination and a sum that matches; a bad one leaves the ring empty.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "base/timer.h"
#include "modem/modem.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/serial_device.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace {

constexpr int kPort = 0;
rx::FakeSerialDevice* g_device = nullptr;
// The port the reader reads, on the fake device.
std::optional<rx::Link> g_link;
// The timers' clock. The platform's clock is never below 1000, and one
// read moves this one on by no more than its pause after a bad reply
// (500 ms) from the 1 it starts at, so every deadline of the reader has
// passed on the platform's clock.
int64_t g_clock_ms = 1;

bool write_all(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rx::console_force(rx::ConsoleKind::kHeadless);
  g_link.emplace(kPort, [](int, std::string&) {
    auto d = std::make_unique<rx::FakeSerialDevice>();
    g_device = d.get();
    return std::unique_ptr<rx::SerialDevice>(std::move(d));
  });
  rx::Link& link = *g_link;
  link.line_status.baud = 115200;
  if (!rx::com_open(link)) rxfuzz::fail("cannot open the fake port");
  rx::com_set_line(link, 115200, 8, 1, 0);
  link.modem_link = false;
  link.turnaround_ms = 0;
  rx::set_timer_clock({[] { return g_clock_ms; }, [](int64_t deadline_ms) { g_clock_ms = deadline_ms; }});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rxfuzz::FuzzInput in(data, size);
  const uint8_t flags = in.byte();
  const bool sum_first = flags & 1;
  const size_t dest_size = 1 + in.byte() % 64;
  int length = (flags & 2) ? -1 : int(in.byte() % 72) - 4;
  const int asked = length;
  // An expected length of -1 asks for the length prefix as the flag does.
  const bool prefixed = asked == -1;
  const std::string line = in.take(160);
  rx::Link& link = *g_link;

  rx::com_flush_rx(link);
  if (!write_all(g_device->peer_fd(), line)) rxfuzz::fail("cannot write to the fake line");
  const int want = int(line.size());
  rx::wait_until([&] { return rx::rx_count(link) >= want; }, rx::now_ms() + 2000);
  RXFUZZ_CHECK(rx::rx_count(link) == want);

  std::vector<uint8_t> dest(dest_size, 0xEE);
  g_clock_ms = 1;
  rx::Receiver rcv;
  rx::read_binary_reply(rcv, link, sum_first, dest, length);

  if (rcv.reply_error == 0) {
    // What a good reply must have been on the line.
    RXFUZZ_CHECK(length > 0 && size_t(length) <= dest.size());
    RXFUZZ_CHECK(prefixed || length == asked);
    const size_t head = prefixed ? 2 : 0;
    RXFUZZ_CHECK(line.size() >= head + size_t(length) + 2);
    const size_t data_at = head + (sum_first ? 2 : 0);
    uint16_t sum = 0;
    if (prefixed) sum = uint16_t(uint8_t(line[0]) + uint8_t(line[1]));
    for (int i = 0; i < length; ++i) {
      RXFUZZ_CHECK(dest[size_t(i)] == uint8_t(line[data_at + size_t(i)]));
      sum = uint16_t(sum + dest[size_t(i)]);
    }
    const size_t sum_at = sum_first ? head : head + size_t(length);
    RXFUZZ_CHECK(sum == uint16_t(uint8_t(line[sum_at]) << 8 | uint8_t(line[sum_at + 1])));
    rx::com_flush_rx(link);
  } else {
    RXFUZZ_CHECK(rx::rx_count(link) == 0);
  }
  return 0;
}
