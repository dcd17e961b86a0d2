/*
 * Connects each port to its device and carries bytes between callers and the port's SerialLink,
 * while keeping the character and gap times that waits are sized from. Operations on the device go
 * through live(), whose null result on a closed port turns them into no-ops or fixed answers.
 * com_open starts the line at 9600 8N1, and com_set_line then sets the wanted format and
 * recomputes the times. A rejected format clears line_ok, which hides received bytes from rx_ready
 * and rx_count until a format is accepted or the port is reopened.
 */
#include "serial/uart.h"

#include <algorithm>

#include "base/timer.h"
#include "platform/events.h"
#include "platform/serial_link.h"
#include "serial/baud_table.h"
#include "serial/link.h"
#include "serial/reply.h"

namespace rx {

namespace {

using ComPort = Link::ComPort;

// The pointer is borrowed from the port: closing, handing over or reopening it destroys the
// SerialLink, so fetch it anew for each operation.
SerialLink* live(Link& link) {
  ComPort* p = &link.com;
  return p->port_open && p->link ? p->link.get() : nullptr;
}

// With char_ms at 2, 16 characters give 32 ms on a direct line but 300 ms on a network link; with
// char_ms at 40 both give 640 ms.
int64_t pause_limit(const ComPort& p, int chars) {
  const int64_t t = int64_t(chars) * p.char_ms;
  return p.network ? std::max<int64_t>(t, kNetworkPauseMs) : t;
}

}  // namespace

bool com_open(Link& link) {
  ComPort* p = &link.com;
  if (p->port_open) com_close(link);
  // Whatever is at the end of the device now has not been asked who it is.
  link_changed(link);
  std::string err;
  std::unique_ptr<SerialDevice> dev;
  if (p->factory)
    dev = p->factory(link.index(), err);
  else
    dev = open_serial_device(serial_device_spec(link.index()), err, reply_idle_limit_ms(link));
  // The old device is already closed here, so a failed open leaves the port closed rather than on
  // its former device.
  if (!dev) {
    p->error = err.empty() ? "cannot open " + serial_device_spec(link.index()) : err;
    p->notice.clear();
    p->port_open = false;
    p->network = false;
    return false;
  }
  p->error.clear();
  // The notice has to be read before dev is moved into the SerialLink.
  p->notice = dev->notice();
  p->link = std::make_unique<SerialLink>(std::move(dev));
  p->port_open = true;
  p->line_ok = true;
  // A freshly opened port runs 9600 8N1 until com_set_line says otherwise.
  p->link->set_line(9600, 8, 1, 0);
  p->link->set_mcr(kMcrNormal);
  // Must be set before gap_ms is computed, because pause_limit reads it.
  p->network = p->link->is_network();
  p->baud = 9600;
  p->char_ms = 1;
  p->gap_ms = int(pause_limit(*p, 4));
  return true;
}

void com_close(Link& link) {
  ComPort* p = &link.com;
  if (!p->port_open) return;
  // From here live() returns null, so the clean-up below uses p->link directly.
  p->port_open = false;
  p->notice.clear();
  if (p->link) {
    p->link->flush_rx();
    p->link->flush_tx();
    p->link->set_mcr(kMcrAllOff);
  }
  p->link.reset();
}

bool com_hand_over(Link& link) {
  ComPort* p = &link.com;
  if (!p->port_open) return false;
  bool was = false;
  if (p->link) {
    p->link->flush_rx();
    p->link->flush_tx();
    // Has to reach the device before link.reset() destroys it. Unlike com_close, nothing here
    // touches the modem control lines.
    was = p->link->device().set_hangup_on_close(false);
  }
  p->port_open = false;
  p->notice.clear();
  p->link.reset();
  return was;
}

void com_set_hangup_on_close(Link& link, bool on) {
  if (SerialLink* l = live(link)) l->device().set_hangup_on_close(on);
}

bool com_set_line(Link& link, int32_t baud, int data_bits, int stop_bits, int parity) {
  ComPort* p = &link.com;
  delay_ms(100);
  // Only the ten rates a PC UART divisor gives are supported.
  const bool rate_ok = baud_table_index(baud) != 0;
  if (!rate_ok || data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) || parity < 0 ||
      parity > 2) {
    // The rejected values are not stored: baud, char_ms and gap_ms keep describing the last
    // accepted format.
    p->line_ok = false;
    if (SerialLink* l = live(link)) l->flush_rx();
    return false;
  }
  if (SerialLink* l = live(link)) l->set_line(baud, data_bits, stop_bits, parity);
  // 12000 / baud, rounded up: truncated, 9600 and 4800 baud would get less
  // than the 1.04 ms and 2.08 ms a ten-bit character takes, and every wait
  // sized from it (a screen reply of n characters with no turnaround) would
  // end before the reply could have arrived.
  p->char_ms = int((12000 + baud - 1) / baud);
  if (p->char_ms < 1) p->char_ms = 1;
  p->baud = baud;
  // At 9600 baud char_ms is 2 (1.25 rounded up), so the gap is 8 ms, or 300 ms on a network link.
  p->gap_ms = int(pause_limit(*p, 4));
  delay_ms(100);
  // Flushing after the pause also discards bytes that came in during the change; line_ok is set
  // last, so a port coming from a rejected format does not show them.
  com_flush_rx(link);
  com_flush_tx(link);
  p->line_ok = true;
  return true;
}

void com_flush_rx(Link& link) {
  if (SerialLink* l = live(link)) l->flush_rx();
}

void com_flush_tx(Link& link) {
  if (SerialLink* l = live(link)) l->flush_tx();
}

void com_putc(uint8_t byte, Link& link) {
  SerialLink* l = live(link);
  if (!l) return;
  uint8_t b[1] = {byte};
  if (l->put(b) == 1) return;
  // Ring full: wait up to 400 character times for room, then drop the byte.
  int64_t deadline = now_ms() + 400LL * link.com.char_ms;
  wait_until([&] { return l->tx_free() > 0; }, deadline);
  l->put(b);
}

void com_write(Link& link, std::string_view bytes) {
  SerialLink* l = live(link);
  if (!l) return;
  auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  while (!data.empty()) {
    size_t n = l->put(data);
    data = data.subspan(n);
    if (data.empty()) break;
    // Each pass gets a fresh deadline, and a timeout gives up one byte, not the rest of the text.
    // With char_ms at 2, a stalled line costs up to 800 ms for each byte still to go.
    int64_t deadline = now_ms() + 400LL * link.com.char_ms;
    if (!wait_until([&] { return l->tx_free() > 0; }, deadline)) data = data.subspan(1);  // dropped
  }
}

uint8_t com_getc(Link& link) {
  SerialLink* l = live(link);
  if (!l) return 0;
  int b = l->getc();
  return b < 0 ? 0 : uint8_t(b);
}

size_t com_read(Link& link, std::span<uint8_t> out) {
  SerialLink* l = live(link);
  return l ? l->read(out) : 0;
}

int com_msr(Link& link) {
  SerialLink* l = live(link);
  return l ? l->msr() : 0;
}

void com_set_mcr(Link& link, int value) {
  if (SerialLink* l = live(link)) l->set_mcr(value);
}

bool port_open(Link& link) {
  ComPort* p = &link.com;
  return p->port_open;
}

bool rx_ready(Link& link) {
  SerialLink* l = live(link);
  return l && link.com.line_ok && l->rx_ready();
}

int rx_count(Link& link) {
  SerialLink* l = live(link);
  return l && link.com.line_ok ? l->rx_count() : 0;
}

bool tx_pending(Link& link) {
  SerialLink* l = live(link);
  return l && l->tx_pending();
}

int com_tx_free(Link& link) {
  SerialLink* l = live(link);
  return l ? l->tx_free() : 0;
}

int char_ms(Link& link) {
  ComPort* p = &link.com;
  return p->char_ms;
}

int gap_ms(Link& link) {
  ComPort* p = &link.com;
  return p->gap_ms;
}

bool com_is_network(Link& link) {
  SerialLink* l = live(link);
  return l && l->is_network();
}

bool com_sets_line_rate(Link& link) {
  SerialLink* l = live(link);
  // A closed port answers true; false needs an open device that cannot set the rate.
  return !l || l->sets_line_rate();
}

int64_t pause_limit_ms(Link& link, int chars) {
  ComPort* p = &link.com;
  return pause_limit(*p, chars);
}

int64_t arrival_ms(Link& link, int64_t n) {
  ComPort* p = &link.com;
  if (n <= 0) return 0;
  // 100 characters at 9600 baud take 125 ms here, where 100 times the rounded char_ms would give
  // 200 ms.
  const int64_t line = (n * 12000 + p->baud - 1) / p->baud;
  return line + (p->network ? kNetworkPauseMs : 0);
}

const std::string& com_error(Link& link) { return link.com.error; }

const std::string& com_notice(Link& link) { return link.com.notice; }

uint64_t com_overruns(Link& link) {
  SerialLink* l = live(link);
  return l ? l->overruns() : 0;
}

bool com_alive(Link& link) {
  SerialLink* l = live(link);
  return l && l->alive();
}

bool com_has_modem_lines(Link& link) {
  SerialLink* l = live(link);
  return l && l->device().has_modem_lines();
}

bool com_can_drop_dtr(Link& link) {
  SerialLink* l = live(link);
  return l && l->can_drop_dtr();
}

std::string com_device_name(Link& link) {
  SerialLink* l = live(link);
  return l ? l->name() : serial_device_spec(link.index());
}

bool com_wait_rx(Link& link, int64_t deadline_ms, bool keys) {
  return wait_until([&] { return rx_ready(link); }, deadline_ms, keys);
}

// A count below 1 is treated as 1. A single byte is not announced, yet met() still works for it by
// looking at the ring.
RxExpectation::RxExpectation(Link& link, int count, int64_t deadline_ms, int lead, bool first_byte)
    : link_(link), count_(std::max(count, 1)), lead_(lead) {
  SerialLink* l = live(link);
  if (l && count_ > 1 && link.com.line_ok) {
    l->expect(count_, lead_, deadline_ms, first_byte);
    announced_ = true;
  }
}

RxExpectation::~RxExpectation() {
  if (!announced_) return;
  // The port may have been closed during the scope, so the link is looked up again.
  if (SerialLink* l = live(link_)) l->expect_none();
}

bool RxExpectation::met() const {
  SerialLink* l = live(link_);
  if (!l || !link_.com.line_ok) return false;
  // A lost device ends the wait, so true does not prove that the bytes arrived; callers check
  // rx_count afterwards.
  if (!l->alive()) return true;
  const int c = l->rx_count();
  if (c >= count_) return true;
  // Reached with fewer than count_ bytes, so one byte is enough to end the wait when the
  // SerialLink reports the expectation as met.
  return lead_ >= 0 && c > 0 && l->expectation_met();
}

bool com_wait_rx_count(Link& link, int count, int64_t deadline_ms, bool keys, int lead, bool first_byte) {
  RxExpectation e(link, count, deadline_ms, lead, first_byte);
  wait_until([&] { return e.met(); }, deadline_ms, keys);
  // Counted afresh, since a key, the deadline or a lost device may have ended the wait.
  return rx_count(link) >= count;
}

bool com_wait_tx(Link& link, int64_t deadline_ms) {
  // A closed port has nothing pending, so the condition holds at once.
  return wait_until([&] { return !tx_pending(link); }, deadline_ms);
}

bool com_wait_tx_for(Link& link, int64_t ms) { return com_wait_tx(link, now_ms() + ms); }

}  // namespace rx
