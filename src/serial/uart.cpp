#include "serial/uart.h"

#include <algorithm>
#include <array>

#include "base/timer.h"
#include "platform/events.h"
#include "platform/serial_link.h"
#include "serial/baud_table.h"
#include "serial/link.h"
#include "serial/reply.h"

namespace rx {

namespace {

struct ComPort {
  bool port_open = false;
  std::unique_ptr<SerialLink> link;
  int32_t baud = 9600;
  int char_ms = 1;
  int gap_ms = 4;
  bool network = false;  // the device is a network link (see com_is_network)
  bool line_ok = true;  // false after a refused com_set_line: the port hears nothing
  std::string error;
  std::string notice;  // the open device's word for the user, or ""
};

std::array<ComPort, kComPorts>& ports() {
  static std::array<ComPort, kComPorts> p;
  return p;
}

DeviceFactory& factory() {
  static DeviceFactory f;
  return f;
}

ComPort* get(int port) {
  if (port < 0 || port >= kComPorts) return nullptr;
  return &ports()[size_t(port)];
}

SerialLink* live(int port) {
  ComPort* p = get(port);
  return p && p->port_open && p->link ? p->link.get() : nullptr;
}

int64_t pause_limit(const ComPort& p, int chars) {
  const int64_t t = int64_t(chars) * p.char_ms;
  return p.network ? std::max<int64_t>(t, kNetworkPauseMs) : t;
}

}  // namespace

void com_set_device_factory(DeviceFactory f) { factory() = std::move(f); }

bool com_open(int port) {
  ComPort* p = get(port);
  if (!p) return false;
  if (p->port_open) com_close(port);
  // Whatever is at the end of the device now has not been asked who it is.
  link_changed();
  std::string err;
  std::unique_ptr<SerialDevice> dev;
  if (factory())
    dev = factory()(port, err);
  else
    dev = open_serial_device(serial_device_spec(port), err, reply_idle_limit_ms(port));
  if (!dev) {
    p->error = err.empty() ? "cannot open " + serial_device_spec(port) : err;
    p->port_open = false;
    p->network = false;
    return false;
  }
  p->error.clear();
  p->notice = dev->notice();
  p->link = std::make_unique<SerialLink>(std::move(dev));
  p->port_open = true;
  p->line_ok = true;
  // A freshly opened port runs 9600 8N1 until com_set_line says otherwise.
  p->link->set_line(9600, 8, 1, 0);
  p->link->set_mcr(kMcrNormal);
  p->network = p->link->is_network();
  p->baud = 9600;
  p->char_ms = 1;
  p->gap_ms = int(pause_limit(*p, 4));
  return true;
}

void com_close(int port) {
  ComPort* p = get(port);
  if (!p || !p->port_open) return;
  p->port_open = false;
  if (p->link) {
    p->link->flush_rx();
    p->link->flush_tx();
    p->link->set_mcr(kMcrAllOff);
  }
  p->link.reset();
}

bool com_hand_over(int port) {
  ComPort* p = get(port);
  if (!p || !p->port_open) return false;
  bool was = false;
  if (p->link) {
    p->link->flush_rx();
    p->link->flush_tx();
    was = p->link->device().set_hangup_on_close(false);
  }
  p->port_open = false;
  p->link.reset();
  return was;
}

void com_set_hangup_on_close(int port, bool on) {
  if (SerialLink* l = live(port)) l->device().set_hangup_on_close(on);
}

bool com_set_line(int port, int32_t baud, int data_bits, int stop_bits, int parity) {
  ComPort* p = get(port);
  if (!p) return false;
  delay_ms(100);
  // Only the ten rates a PC UART divisor gives are supported.
  const bool rate_ok = baud_table_index(baud) != 0;
  if (!rate_ok || data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) || parity < 0 ||
      parity > 2) {
    p->line_ok = false;
    if (SerialLink* l = live(port)) l->flush_rx();
    return false;
  }
  if (SerialLink* l = live(port)) l->set_line(baud, data_bits, stop_bits, parity);
  // 12000 / baud, rounded up: truncated, 9600 and 4800 baud would get less
  // than the 1.04 ms and 2.08 ms a ten-bit character takes, and every wait
  // sized from it (a screen reply of n characters with no turnaround) would
  // end before the reply could have arrived.
  p->char_ms = int((12000 + baud - 1) / baud);
  if (p->char_ms < 1) p->char_ms = 1;
  p->baud = baud;
  p->gap_ms = int(pause_limit(*p, 4));
  delay_ms(100);
  com_flush_rx(port);
  com_flush_tx(port);
  p->line_ok = true;
  return true;
}

void com_flush_rx(int port) {
  if (SerialLink* l = live(port)) l->flush_rx();
}

void com_flush_tx(int port) {
  if (SerialLink* l = live(port)) l->flush_tx();
}

void com_putc(uint8_t byte, int port) {
  SerialLink* l = live(port);
  if (!l) return;
  uint8_t b[1] = {byte};
  if (l->put(b) == 1) return;
  // Ring full: wait up to 400 character times for room, then drop the byte.
  int64_t deadline = now_ms() + 400LL * get(port)->char_ms;
  wait_until([&] { return l->tx_free() > 0; }, deadline);
  l->put(b);
}

void com_write(int port, std::string_view bytes) {
  SerialLink* l = live(port);
  if (!l) return;
  auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  while (!data.empty()) {
    size_t n = l->put(data);
    data = data.subspan(n);
    if (data.empty()) break;
    int64_t deadline = now_ms() + 400LL * get(port)->char_ms;
    if (!wait_until([&] { return l->tx_free() > 0; }, deadline)) data = data.subspan(1);  // dropped
  }
}

uint8_t com_getc(int port) {
  SerialLink* l = live(port);
  if (!l) return 0;
  int b = l->getc();
  return b < 0 ? 0 : uint8_t(b);
}

size_t com_read(int port, std::span<uint8_t> out) {
  SerialLink* l = live(port);
  return l ? l->read(out) : 0;
}

int com_msr(int port) {
  SerialLink* l = live(port);
  return l ? l->msr() : 0;
}

void com_set_mcr(int port, int value) {
  if (SerialLink* l = live(port)) l->set_mcr(value);
}

bool port_open(int port) {
  ComPort* p = get(port);
  return p && p->port_open;
}

bool rx_ready(int port) {
  SerialLink* l = live(port);
  return l && get(port)->line_ok && l->rx_ready();
}

int rx_count(int port) {
  SerialLink* l = live(port);
  return l && get(port)->line_ok ? l->rx_count() : 0;
}

bool tx_pending(int port) {
  SerialLink* l = live(port);
  return l && l->tx_pending();
}

int com_tx_free(int port) {
  SerialLink* l = live(port);
  return l ? l->tx_free() : 0;
}

int char_ms(int port) {
  ComPort* p = get(port);
  return p ? p->char_ms : 1;
}

int gap_ms(int port) {
  ComPort* p = get(port);
  return p ? p->gap_ms : 4;
}

bool com_is_network(int port) {
  SerialLink* l = live(port);
  return l && l->is_network();
}

bool com_sets_line_rate(int port) {
  SerialLink* l = live(port);
  return !l || l->sets_line_rate();
}

int64_t pause_limit_ms(int port, int chars) {
  ComPort* p = get(port);
  return p ? pause_limit(*p, chars) : int64_t(chars);
}

int64_t arrival_ms(int port, int64_t n) {
  ComPort* p = get(port);
  if (!p || n <= 0) return 0;
  const int64_t line = (n * 12000 + p->baud - 1) / p->baud;
  return line + (p->network ? kNetworkPauseMs : 0);
}

const std::string& com_error(int port) {
  static const std::string none;
  ComPort* p = get(port);
  return p ? p->error : none;
}

const std::string& com_notice(int port) {
  static const std::string none;
  ComPort* p = get(port);
  return p && p->port_open ? p->notice : none;
}

uint64_t com_overruns(int port) {
  SerialLink* l = live(port);
  return l ? l->overruns() : 0;
}

bool com_alive(int port) {
  SerialLink* l = live(port);
  return l && l->alive();
}

bool com_has_modem_lines(int port) {
  SerialLink* l = live(port);
  return l && l->device().has_modem_lines();
}

bool com_can_drop_dtr(int port) {
  SerialLink* l = live(port);
  return l && l->can_drop_dtr();
}

std::string com_device_name(int port) {
  SerialLink* l = live(port);
  return l ? l->name() : serial_device_spec(port);
}

bool com_wait_rx(int port, int64_t deadline_ms, bool keys) {
  return wait_until([&] { return rx_ready(port); }, deadline_ms, keys);
}

RxExpectation::RxExpectation(int port, int count, int64_t deadline_ms, int lead)
    : port_(port), count_(std::max(count, 1)), lead_(lead) {
  SerialLink* l = live(port);
  if (l && count_ > 1 && get(port)->line_ok) {
    l->expect(count_, lead_, deadline_ms);
    announced_ = true;
  }
}

RxExpectation::~RxExpectation() {
  if (!announced_) return;
  if (SerialLink* l = live(port_)) l->expect_none();
}

bool RxExpectation::met() const {
  SerialLink* l = live(port_);
  if (!l || !get(port_)->line_ok) return false;
  if (!l->alive()) return true;
  const int c = l->rx_count();
  if (c >= count_) return true;
  return lead_ >= 0 && c > 0 && l->expectation_met();
}

bool com_wait_rx_count(int port, int count, int64_t deadline_ms, bool keys, int lead) {
  RxExpectation e(port, count, deadline_ms, lead);
  wait_until([&] { return e.met(); }, deadline_ms, keys);
  return rx_count(port) >= count;
}

bool com_wait_tx(int port, int64_t deadline_ms) {
  return wait_until([&] { return !tx_pending(port); }, deadline_ms);
}

bool com_wait_tx_for(int port, int64_t ms) { return com_wait_tx(port, now_ms() + ms); }

}  // namespace rx
