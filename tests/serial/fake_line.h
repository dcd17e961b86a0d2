// A serial line for tests: port 0 (or 1) of a pair of Links (its own Ports)
// connected to a FakeSerialDevice, with the far end served by a thread the
// test scripts.
//
// The responder sees everything the program sent that it has not consumed
// yet (it erases what it handled) and answers through reply(). Every byte
// the program sent is also kept in sent(), in order.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/keyboard.h"
#include "platform/serial_device.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rxtest {

// Opens the port at the rate, as port_setup would leave it, without
// port_setup's settling pause.
inline void open_port(rx::Link& link, int32_t baud) {
  const int port = link.index();
  rx::com_open(link);
  link.line_status.port_name = port == 1 ? "COM2" : "COM1";
  link.line_status.baud = baud;
  rx::com_set_line(link, baud, 8, 1, 0);
}

// Empties the keyboard.
inline void reset_line_state() {
  rx::flush_keys();
}

class FakeLine {
 public:
  using Responder = std::function<void(FakeLine&, std::string& pending)>;

  explicit FakeLine(int port = 0, int32_t baud = 19200) : port_(port), ports_(factory()) {
    reset_line_state();
    comm_.active_port = uint8_t(port);
    if (::pipe(stop_pipe_) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    open_port(link(), baud);
    thread_ = std::thread([this] { run(); });
  }

  ~FakeLine() {
    stop_ = true;
    wake();
    thread_.join();
    for (int fd : stop_pipe_)
      if (fd >= 0) ::close(fd);
    rx::com_close(ports_.com1);
    rx::com_close(ports_.com2);
    for (int fd : {peer_, next_peer_})
      if (fd >= 0) ::close(fd);
    reset_line_state();
  }

  int port() const { return port_; }
  // The port the line is on, and both of them (a switch of the active
  // port, as port_setup's callers make, opens the other on a new device).
  rx::Link& link() { return ports_.at(port_); }
  rx::Ports& ports() { return ports_; }
  // The line settings record with this line's port active.
  rx::CommParams& comm() { return comm_; }
  // The modem's settings for the line, at their built-in values, and a
  // phone list (empty).
  rx::ModemSetup& modem() { return modem_; }
  rx::PhoneList& phones() { return phones_; }
  rx::FakeSerialDevice& dev() { return *dev_; }

 private:
  // Every Link the line has opens its devices here.
  rx::DeviceFactory factory() {
    // The driver owns each device and destroys it when the port closes
    // (port_setup switching ports does that). The far end is used through
    // a duplicate of its own, so the responder never polls a descriptor
    // the driver closes under it; every com_open hands the responder the
    // newest device's far end.
    return [this](int, std::string&) {
      auto d = std::make_unique<rx::FakeSerialDevice>();
      dev_ = d.get();
      {
        std::lock_guard<std::mutex> l(fd_mu_);
        if (next_peer_ >= 0) ::close(next_peer_);
        next_peer_ = ::dup(d->peer_fd());
      }
      wake();
      return std::unique_ptr<rx::SerialDevice>(std::move(d));
    };
  }

 public:
  // Replaces the responder; returns once a call of the old one has ended,
  // so its owner may go away.
  void serve(Responder r) {
    std::lock_guard<std::mutex> c(call_mu_);
    std::lock_guard<std::mutex> l(mu_);
    responder_ = std::move(r);
  }

  // Sends bytes to the program (from the responder or the test).
  void reply(const std::string& bytes) {
    std::lock_guard<std::mutex> l(fd_mu_);
    const int fd = next_peer_ >= 0 ? next_peer_ : peer_;
    size_t off = 0;
    while (fd >= 0 && off < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return;
      off += size_t(n);
    }
  }

  // Everything the program sent so far.
  std::string sent() {
    std::lock_guard<std::mutex> l(mu_);
    return sent_;
  }
  void clear_sent() {
    std::lock_guard<std::mutex> l(mu_);
    sent_.clear();
  }
  // Waits until the program has sent at least n bytes in all.
  bool wait_sent(size_t n, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (sent().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return sent().size() >= n;
  }
  // Waits until the program's receive buffer holds at least n bytes.
  bool wait_received(int n, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (rx::rx_count(link()) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rx::rx_count(link()) >= n;
  }

 private:
  void wake() {
    if (stop_pipe_[1] >= 0) [[maybe_unused]] ssize_t w = ::write(stop_pipe_[1], "x", 1);
  }

  // Takes over the far end of a device opened since the last look; the old
  // one is closed here, by the only thread that polls it.
  void take_new_peer() {
    std::lock_guard<std::mutex> l(fd_mu_);
    if (next_peer_ < 0) return;
    if (peer_ >= 0) ::close(peer_);
    peer_ = next_peer_;
    next_peer_ = -1;
    gone_ = false;
  }

  void run() {
    char buf[4096];
    while (!stop_) {
      take_new_peer();
      // Blocks until the program sends, the line is taken down or a new
      // device is opened; no periodic wake-ups, so the test's own thread
      // costs no CPU while the program waits. A device the program closed
      // is not polled again.
      pollfd p[2] = {{gone_ ? -1 : peer_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(p, 2, stop_pipe_[0] >= 0 ? -1 : 10) <= 0) continue;
      if (p[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] ssize_t r = ::read(stop_pipe_[0], drain, sizeof drain);
        continue;
      }
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(peer_, buf, sizeof buf);
      if (n <= 0) {
        gone_ = true;
        continue;
      }
      std::lock_guard<std::mutex> c(call_mu_);
      Responder r;
      {
        std::lock_guard<std::mutex> l(mu_);
        sent_.append(buf, size_t(n));
        r = responder_;
      }
      pending_.append(buf, size_t(n));
      if (r) r(*this, pending_);
    }
  }

  int port_;
  rx::CommParams comm_;
  rx::ModemSetup modem_;
  rx::PhoneList phones_;
  rx::Ports ports_;
  rx::FakeSerialDevice* dev_ = nullptr;  // the newest device (main thread only)
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int stop_pipe_[2] = {-1, -1};  // wakes the responder: stop, or a new device
  std::mutex fd_mu_;             // guards next_peer_, and peer_ against closing
  int peer_ = -1;                // far end the responder polls (its own duplicate)
  int next_peer_ = -1;           // far end of a device opened since
  bool gone_ = false;            // the program closed the device behind peer_
  std::string pending_;          // received, not yet consumed by the responder
  std::mutex mu_;
  std::mutex call_mu_;  // held while the responder runs
  std::string sent_;
  Responder responder_;
};

// Takes one complete line ending in "\r\n" off the front of pending.
inline bool take_line(std::string& pending, std::string& line) {
  size_t e = pending.find("\r\n");
  if (e == std::string::npos) return false;
  line = pending.substr(0, e + 2);
  pending.erase(0, e + 2);
  return true;
}

inline double process_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

inline double wall_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace rxtest
