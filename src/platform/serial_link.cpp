#include "platform/serial_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/events.h"

namespace rx {

namespace {
constexpr int kN = SerialLink::kRingSize;
int ring_count(int read, int write) { return (write - read + kN) % kN; }
}  // namespace

SerialLink::SerialLink(std::unique_ptr<SerialDevice> dev) : dev_(std::move(dev)) {
  kick_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The I/O thread must not take the process's signals: they are for the
  // main flow's waits.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SerialLink::~SerialLink() {
  stop_.store(true);
  kick();
  if (thread_.joinable()) thread_.join();
  if (kick_fd_ >= 0) ::close(kick_fd_);
}

int SerialLink::rx_count() const { return ring_count(rx_read_.load(), rx_write_.load()); }

int SerialLink::getc() {
  int r = rx_read_.load();
  if (r == rx_write_.load()) return -1;
  int b = rx_[size_t(r)];
  rx_read_.store((r + 1) % kN);
  if (rx_stalled_.load() && rx_stalled_.exchange(false)) kick();
  return b;
}

void SerialLink::flush_rx() {
  rx_read_.store(rx_write_.load());
  if (rx_stalled_.load() && rx_stalled_.exchange(false)) kick();
}

int SerialLink::tx_free() const { return kCapacity - ring_count(tx_read_.load(), tx_write_.load()); }

bool SerialLink::tx_ring_empty() const { return tx_read_.load() == tx_write_.load(); }

size_t SerialLink::put(std::span<const uint8_t> bytes) {
  if (!alive_.load()) return bytes.size();  // a dead device swallows sends
  size_t n = 0;
  {
    std::lock_guard<std::mutex> l(tx_mu_);
    int w = tx_write_.load();
    int r = tx_read_.load();
    while (n < bytes.size()) {
      int next = (w + 1) % kN;
      if (next == r) break;
      tx_[size_t(w)] = bytes[n++];
      w = next;
    }
    if (n > 0) {
      tx_pending_.store(true);
      tx_write_.store(w);
    }
  }
  if (n > 0 && io_idle_.exchange(false)) kick();
  return n;
}

void SerialLink::flush_tx() {
  std::lock_guard<std::mutex> l(tx_mu_);
  tx_write_.store(tx_read_.load());
  tx_epoch_.fetch_add(1);
  tx_pending_.store(false);
}

void SerialLink::set_line(int baud, int data_bits, int stop_bits, int parity) {
  baud_.store(baud > 0 ? baud : 9600);
  if (alive_.load()) dev_->set_line(baud, data_bits, stop_bits, parity);
}

void SerialLink::set_mcr(int mcr) {
  if (alive_.load()) dev_->set_mcr(mcr);
}

int SerialLink::msr() { return alive_.load() ? dev_->msr() : 0; }

void SerialLink::kick() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(kick_fd_, &one, sizeof one);
}

void SerialLink::notify() {
  if (main_waiting()) wake_main();
}

void SerialLink::run() {
  const int fd = dev_->fd();
  uint8_t buf[4096];
  int64_t stalled_since = 0;  // when the receive ring filled up, or 0
  while (!stop_.load()) {
    bool want_out = !tx_ring_empty();
    bool ring_full = ring_count(rx_read_.load(), rx_write_.load()) == kCapacity;
    bool drop_now = false;
    int timeout = -1;
    if (ring_full) {
      int64_t t = now_ms();
      if (stalled_since == 0) stalled_since = t;
      if (t - stalled_since >= kRxGraceMs) {
        drop_now = true;
      } else {
        rx_stalled_.store(true);
        if (ring_count(rx_read_.load(), rx_write_.load()) < kCapacity) {
          rx_stalled_.store(false);
          stalled_since = 0;
          continue;
        }
        timeout = int(kRxGraceMs - (t - stalled_since));
      }
    } else {
      stalled_since = 0;
    }
    bool want_in = !ring_full || drop_now;
    // With nothing to read or write the device is left out of the poll, so
    // a hang-up seen while the ring is full does not spin the thread.
    pollfd fds[2] = {{want_in || want_out ? fd : -1, short((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0},
                     {kick_fd_, POLLIN, 0}};
    if (!want_out) {
      if (tx_pending_.load()) {
        // Everything left the ring: tx_pending clears once the device has
        // sent its own queue too (real UARTs), checked every few
        // milliseconds only while that is so.
        int q = dev_->output_pending();
        if (q <= 0) {
          std::lock_guard<std::mutex> l(tx_mu_);
          if (tx_ring_empty()) tx_pending_.store(false);
          notify();
          continue;
        }
        int per_byte_us = 10000000 / baud_.load();
        int t = std::max(1, std::min(20, q * per_byte_us / 1000));
        timeout = timeout < 0 ? t : std::min(timeout, t);
      } else if (!ring_full) {
        io_idle_.store(true);
        if (!tx_ring_empty()) {
          io_idle_.store(false);
          continue;
        }
      }
    }
    int rc = ::poll(fds, 2, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      [[maybe_unused]] ssize_t r = ::read(kick_fd_, &v, sizeof v);
      io_idle_.store(false);
    }
    if (stop_.load()) break;
    bool gone = false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      errno = 0;
      int room = kCapacity - ring_count(rx_read_.load(), rx_write_.load());
      size_t want = drop_now ? sizeof buf : std::min(sizeof buf, size_t(std::max(room, 0)));
      ssize_t n = want ? ::read(fd, buf, want) : -2;
      if (n == -2) {
        // No room after all: nothing read.
      } else if (n > 0) {
        int w = rx_write_.load();
        int r = rx_read_.load();
        for (ssize_t i = 0; i < n; ++i) {
          int next = (w + 1) % kN;
          if (next == r) {
            overruns_.fetch_add(uint64_t(n - i));
            break;
          }
          rx_[size_t(w)] = buf[i];
          w = next;
        }
        rx_write_.store(w);
        notify();
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        gone = true;
      }
    }
    if (!gone && (fds[0].revents & POLLOUT)) {
      size_t len = 0;
      uint32_t epoch;
      int r;
      {
        std::lock_guard<std::mutex> l(tx_mu_);
        epoch = tx_epoch_.load();
        r = tx_read_.load();
        int w = tx_write_.load();
        int end = w >= r ? w : kN;
        len = size_t(end - r);
        if (len > sizeof buf) len = sizeof buf;
        std::copy_n(tx_.begin() + r, len, buf);
      }
      ssize_t n = len ? ::write(fd, buf, len) : 0;
      if (n > 0) {
        std::lock_guard<std::mutex> l(tx_mu_);
        if (tx_epoch_.load() == epoch) tx_read_.store((r + int(n)) % kN);
        notify();
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        gone = true;
      }
    }
    if (gone) {
      dev_->mark_gone();
      alive_.store(false);
      {
        std::lock_guard<std::mutex> l(tx_mu_);
        tx_write_.store(tx_read_.load());
        tx_pending_.store(false);
      }
      notify();
      break;
    }
  }
}

}  // namespace rx
