#include "platform/serial_device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/port_lock.h"
#include "platform/telnet.h"

namespace rx {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Sockets (TCP device servers, the test fake) are written with send() so a
// closed far end gives EPIPE rather than SIGPIPE to whichever thread wrote.
ssize_t send_no_signal(int fd, const uint8_t* bytes, size_t len) { return ::send(fd, bytes, len, MSG_NOSIGNAL); }

speed_t speed_of(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

class TtyDevice : public SerialDevice {
 public:
  TtyDevice(int fd, std::string name, UucpLock lock) : fd_(fd), name_(std::move(name)), lock_(std::move(lock)) {
    int m;
    has_modem_lines_ = ioctl(fd_, TIOCMGET, &m) == 0;
  }
  ~TtyDevice() override {
    if (fd_ >= 0) {
      ioctl(fd_, TIOCNXCL);
      flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  int fd() const override { return fd_; }
  void set_line(int baud, int data_bits, int stop_bits, int parity) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    static constexpr tcflag_t kSize[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSize[(data_bits - 5) & 3] | CLOCAL | CREAD;
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    if (parity == 1) t.c_cflag |= PARENB | PARODD;
    if (parity == 2) t.c_cflag |= PARENB;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // Non-blocking reads with VMIN 1: a read of 0 bytes then means the
    // device hung up, never "no data yet".
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_ = speed_of(baud);
    // During a hang-up the line stays at speed 0; the new speed is taken
    // when DTR comes back.
    cfsetispeed(&t, hung_up_ ? B0 : speed_);
    cfsetospeed(&t, hung_up_ ? B0 : speed_);
    tcsetattr(fd_, TCSANOW, &t);
  }
  void set_mcr(int mcr) override {
    const bool dtr = (mcr & kMcrDtr) != 0;
    bool dropped_by_line = false;
    if (has_modem_lines_) {
      int on = 0, off = 0;
      (dtr ? on : off) |= TIOCM_DTR;
      (mcr & kMcrRts ? on : off) |= TIOCM_RTS;
      if (on) ioctl(fd_, TIOCMBIS, &on);
      // Only a device that does not know the call gets the speed-0 hang-up
      // instead; any other failure is the device's own (gone, ...).
      if (off) dropped_by_line = ioctl(fd_, TIOCMBIC, &off) == 0 || (errno != ENOTTY && errno != EINVAL);
    }
    // Without modem-line calls (a pseudo-terminal) a DTR drop is the POSIX
    // hang-up: speed 0 while DTR is off, the programmed speed again after.
    if (!dtr && !dropped_by_line && !hung_up_)
      hang_up(true);
    else if (dtr && hung_up_)
      hang_up(false);
  }
  bool can_drop_dtr() const override { return true; }
  bool set_hangup_on_close(bool on) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    const bool was = (t.c_cflag & HUPCL) != 0;
    if (on)
      t.c_cflag |= HUPCL;
    else
      t.c_cflag &= ~tcflag_t(HUPCL);
    if (was != on) tcsetattr(fd_, TCSANOW, &t);
    return was;
  }
  int msr() override {
    if (!has_modem_lines_ || gone_) return 0;
    int m = 0;
    if (ioctl(fd_, TIOCMGET, &m) != 0) return 0;
    int v = 0;
    if (m & TIOCM_CAR) v |= kMsrCarrier;
    if (m & TIOCM_DSR) v |= 0x20;
    if (m & TIOCM_CTS) v |= 0x10;
    if (m & TIOCM_RNG) v |= 0x40;
    return v;
  }
  bool has_modem_lines() const override { return has_modem_lines_; }
  int output_pending() override {
    int n = 0;
    if (gone_ || ioctl(fd_, TIOCOUTQ, &n) != 0) return 0;
    return n;
  }
  const std::string& name() const override { return name_; }
  // The device went away (unplugged, its far end closed): its name may soon
  // be another device's, which this program's lock file must not keep from
  // others while the program goes on without it.
  void mark_gone() override {
    gone_ = true;
    lock_.release();
  }

 private:
  void hang_up(bool down) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfsetispeed(&t, down ? B0 : speed_);
    cfsetospeed(&t, down ? B0 : speed_);
    if (tcsetattr(fd_, TCSANOW, &t) == 0) hung_up_ = down;
  }

  int fd_;
  std::string name_;
  UucpLock lock_;  // removed after the descriptor is closed
  bool has_modem_lines_ = false;
  // The main flow's alone: the speed set_line programmed, and whether the
  // line is at speed 0 for a DTR drop.
  speed_t speed_ = B9600;
  bool hung_up_ = false;
  std::atomic<bool> gone_{false};  // set by the I/O thread, read by both
};

class TcpDevice : public SerialDevice {
 public:
  TcpDevice(int fd, std::string name, EndpointLock lock) : fd_(fd), name_(std::move(name)), lock_(std::move(lock)) {}
  ~TcpDevice() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const override { return fd_; }
  void set_line(int, int, int, int) override {}
  void set_mcr(int) override {}
  bool can_drop_dtr() const override { return false; }
  bool is_network() const override { return true; }
  bool sets_line_rate() const override { return false; }
  int msr() override { return gone_ ? 0 : kMsrCarrier; }
  ssize_t write(const uint8_t* bytes, size_t len) override { return send_no_signal(fd_, bytes, len); }
  const std::string& name() const override { return name_; }
  void mark_gone() override { gone_ = true; }

 private:
  int fd_;
  std::string name_;
  EndpointLock lock_;
  std::atomic<bool> gone_{false};  // set by the I/O thread, read by both
};

// A device server that speaks telnet with the com port option: the
// server's port takes its rate, framing and DTR from here and reports its
// modem lines. Every byte to and from the server goes through the telnet
// client: data with IAC doubled, negotiation and com port commands between.
// Bytes the socket does not take at once wait in out_ (under out_mu_), so a
// command is never cut into data; writes of data wait until out_ is empty,
// which keeps it small.
class Rfc2217Device : public SerialDevice {
 public:
  Rfc2217Device(int fd, std::string name, EndpointLock lock) : fd_(fd), name_(std::move(name)), lock_(std::move(lock)) {}
  ~Rfc2217Device() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Offers the options and waits up to limit_ms for the server's answer
  // about the com port option. Data that arrives meanwhile was sent before
  // the port was set up and is dropped, as the first set-up's flush would.
  void negotiate(int64_t limit_ms) {
    std::vector<uint8_t> offers;
    {
      std::lock_guard<std::mutex> l(codec_mu_);
      codec_.start(offers);
    }
    send_control(offers);
    const int64_t deadline = now_ms() + limit_ms;
    uint8_t buf[512];
    while (com_port() == ComPortState::kAsked) {
      const int64_t left = deadline - now_ms();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      const int rc = ::poll(&p, 1, int(left));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) break;
      const ssize_t n = read(buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
    const ComPortState state = com_port();
    if (state == ComPortState::kAccepted) return;
    notice_ = std::string(state == ComPortState::kRefused ? "the server refused COM-PORT-OPTION"
                                                          : "the server did not answer COM-PORT-OPTION") +
              ": rates cannot be set";
  }

  int fd() const override { return fd_; }
  ssize_t read(uint8_t* buf, size_t len) override {
    const ssize_t n = ::read(fd_, buf, len);
    if (n <= 0) return n;
    std::vector<uint8_t> reply;
    size_t data = 0;
    {
      std::lock_guard<std::mutex> l(codec_mu_);
      data = codec_.feed(buf, size_t(n), reply);
      modem_state_.store(codec_.modem_state());
    }
    if (!reply.empty()) send_control(reply);
    if (data == 0) {
      // Telnet commands only: nothing for the ring, the device lives.
      errno = EAGAIN;
      return -1;
    }
    return ssize_t(data);
  }
  ssize_t write(const uint8_t* bytes, size_t len) override {
    std::lock_guard<std::mutex> l(out_mu_);
    if (const ssize_t r = flush_out(); r <= 0) return r;
    telnet_escape(std::span<const uint8_t>(bytes, len), out_);
    // Taken whole: what the socket does not take now goes with the next
    // write, or when the I/O side looks at output_pending.
    if (flush_out() < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    return ssize_t(len);
  }
  int output_pending() override {
    std::lock_guard<std::mutex> l(out_mu_);
    flush_out();
    return int(out_.size());
  }
  void set_line(int baud, int data_bits, int stop_bits, int parity) override {
    if (com_port() != ComPortState::kAccepted) return;
    std::vector<uint8_t> cmd;
    com_port_line(uint32_t(baud), data_bits, stop_bits, parity, cmd);
    send_control(cmd);
  }
  void set_mcr(int mcr) override {
    if (com_port() != ComPortState::kAccepted) return;
    std::vector<uint8_t> cmd;
    const int changed = mcr_ < 0 ? kMcrDtr | kMcrRts : (mcr ^ mcr_);
    if (changed & kMcrDtr) com_port_control(mcr & kMcrDtr ? telnet::kDtrOn : telnet::kDtrOff, cmd);
    if (changed & kMcrRts) com_port_control(mcr & kMcrRts ? telnet::kRtsOn : telnet::kRtsOff, cmd);
    mcr_ = mcr;
    if (!cmd.empty()) send_control(cmd);
  }
  bool can_drop_dtr() const override { return com_port() == ComPortState::kAccepted; }
  bool is_network() const override { return true; }
  // A server that refused the com port option keeps its port's own rate.
  bool sets_line_rate() const override { return com_port() == ComPortState::kAccepted; }
  // The server's modem lines once it has reported them (the line states,
  // not the change bits); until then carrier is on while connected, as on
  // a raw TCP link.
  int msr() override {
    if (gone_) return 0;
    const int m = modem_state_.load();
    return m < 0 ? kMsrCarrier : (m & 0xF0);
  }
  const std::string& name() const override { return name_; }
  const std::string& notice() const override { return notice_; }
  void mark_gone() override { gone_ = true; }

 private:
  ComPortState com_port() const {
    std::lock_guard<std::mutex> l(codec_mu_);
    return codec_.com_port();
  }
  void send_control(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> l(out_mu_);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    flush_out();
  }
  // Sends what waits in out_. Returns 1 once it is all gone, else -1 with
  // errno: EAGAIN while some is left, the error of a dead socket.
  ssize_t flush_out() {
    while (!out_.empty()) {
      const ssize_t n = send_no_signal(fd_, out_.data(), out_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EAGAIN;
        return -1;
      }
      out_.erase(out_.begin(), out_.begin() + n);
    }
    return 1;
  }

  int fd_;
  std::string name_;
  EndpointLock lock_;
  std::string notice_;
  mutable std::mutex codec_mu_;  // the telnet state: the reading side and the main flow's commands
  TelnetClient codec_;
  std::mutex out_mu_;  // every send to the socket
  std::vector<uint8_t> out_;
  std::atomic<int> modem_state_{-1};
  int mcr_ = -1;  // the main flow's: the modem control value last sent
  std::atomic<bool> gone_{false};
};

std::string busy(const std::string& where) { return "cannot open " + where + ": " + errno_text(EBUSY); }

std::unique_ptr<SerialDevice> open_tty(const std::string& path, std::string& error) {
  // Another program's lock file is looked at before the device is opened,
  // so its line is not disturbed.
  if (uucp_lock_owner(path) != 0) {
    error = busy(path);
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + errno_text(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    ::close(fd);
    error = "cannot open " + path + ": not a terminal device";
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    error = e == EWOULDBLOCK ? busy(path) : "cannot open " + path + ": " + errno_text(e);
    return nullptr;
  }
  // Taken once the flock is held, so a second opener in this program or
  // another rxlink never touches the lock file of the first.
  UucpLock lock;
  if (lock.acquire(path) == LockResult::kBusy) {
    ::close(fd);
    error = busy(path);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);  // best effort: root ignores it, flock holds anyway
  auto dev = std::make_unique<TtyDevice>(fd, path, std::move(lock));
  dev->set_line(9600, 8, 1, 0);
  return dev;
}

// Connects to a device server, the wait for the server's accept limited to
// timeout_ms (the kernel's own limit is minutes). Returns the non-blocking
// socket, or -1 with error set.
int connect_endpoint(const std::string& where, const std::string& host, const std::string& port,
                     int64_t timeout_ms, std::string& error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    error = "cannot open " + where + ": " + gai_strerror(rc);
    return -1;
  }
  const int64_t deadline = now_ms() + timeout_ms;
  int fd = -1, err = 0;
  bool timed_out = false;
  for (addrinfo* a = res; a && !timed_out; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    err = errno;
    if (err == EINPROGRESS) {
      for (;;) {
        const int64_t left = deadline - now_ms();
        pollfd p{fd, POLLOUT, 0};
        const int r = left > 0 ? ::poll(&p, 1, int(left)) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          timed_out = true;
          break;
        }
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        break;
      }
      if (!timed_out && err == 0) break;
    }
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd >= 0) return fd;
  if (timed_out)
    error = "cannot open " + where + ": the server did not accept the connection within " +
            std::to_string((timeout_ms + 999) / 1000) + " s";
  else
    error = "cannot open " + where + ": " + errno_text(err);
  return -1;
}

// "tcp:HOST:PORT" and "rfc2217:HOST:PORT": the endpoint is locked before
// connecting, since a device server may take one client only and a second
// connection could disturb the first. Both forms of one endpoint share its
// lock.
std::unique_ptr<SerialDevice> open_endpoint(const std::string& where, bool rfc2217, int64_t connect_timeout_ms,
                                            std::string& error) {
  const size_t prefix = where.find(':') + 1;
  const std::string rest = where.substr(prefix);
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size()) {
    error = "cannot open " + where + ": expected " + where.substr(0, prefix) + "HOST:PORT";
    return nullptr;
  }
  std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  EndpointLock lock;
  if (lock.acquire(host, port) == LockResult::kBusy) {
    error = busy(where);
    return nullptr;
  }
  const int fd = connect_endpoint(where, host, port, connect_timeout_ms, error);
  if (fd < 0) return nullptr;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!rfc2217) return std::make_unique<TcpDevice>(fd, where, std::move(lock));
  auto dev = std::make_unique<Rfc2217Device>(fd, where, std::move(lock));
  dev->negotiate(kComPortAnswerMs);
  return dev;
}

}  // namespace

ssize_t SerialDevice::write(const uint8_t* bytes, size_t len) { return ::write(fd(), bytes, len); }

ssize_t SerialDevice::read(uint8_t* buf, size_t len) { return ::read(fd(), buf, len); }

std::unique_ptr<SerialDevice> open_serial_device(const std::string& where, std::string& error,
                                                 int64_t connect_timeout_ms) {
  if (where.rfind("tcp:", 0) == 0) return open_endpoint(where, false, connect_timeout_ms, error);
  if (where.rfind("rfc2217:", 0) == 0) return open_endpoint(where, true, connect_timeout_ms, error);
  return open_tty(where, error);
}

const char* serial_device_variable(int port) { return port == 0 ? "RXLINK_COM1" : "RXLINK_COM2"; }

std::string serial_device_spec(int port) {
  const char* v = std::getenv(serial_device_variable(port));
  if (v && *v) return v;
  return port == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

FakeSerialDevice::FakeSerialDevice() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
    fd_ = sv[0];
    peer_ = sv[1];
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
}

FakeSerialDevice::~FakeSerialDevice() {
  if (fd_ >= 0) ::close(fd_);
  if (peer_ >= 0) ::close(peer_);
}

ssize_t FakeSerialDevice::write(const uint8_t* bytes, size_t len) { return send_no_signal(fd_, bytes, len); }

void FakeSerialDevice::set_line(int baud, int data_bits, int stop_bits, int parity) {
  std::lock_guard<std::mutex> l(mu_);
  line_ = Line{baud, data_bits, stop_bits, parity};
}

void FakeSerialDevice::set_mcr(int mcr) {
  std::lock_guard<std::mutex> l(mu_);
  mcr_.push_back(mcr);
}

bool FakeSerialDevice::set_hangup_on_close(bool on) {
  std::lock_guard<std::mutex> l(mu_);
  const bool was = hangup_on_close_;
  hangup_on_close_ = on;
  return was;
}

bool FakeSerialDevice::hangup_on_close() const {
  std::lock_guard<std::mutex> l(mu_);
  return hangup_on_close_;
}

int FakeSerialDevice::msr() {
  std::lock_guard<std::mutex> l(mu_);
  return msr_;
}

void FakeSerialDevice::close_peer() {
  if (peer_ >= 0) ::close(peer_);
  peer_ = -1;
}

int FakeSerialDevice::output_pending() {
  std::lock_guard<std::mutex> l(mu_);
  return output_pending_;
}

void FakeSerialDevice::set_output_pending(int n) {
  std::lock_guard<std::mutex> l(mu_);
  output_pending_ = n;
}

void FakeSerialDevice::set_msr(int msr) {
  std::lock_guard<std::mutex> l(mu_);
  msr_ = msr;
}

std::vector<int> FakeSerialDevice::mcr_history() const {
  std::lock_guard<std::mutex> l(mu_);
  return mcr_;
}

FakeSerialDevice::Line FakeSerialDevice::line() const {
  std::lock_guard<std::mutex> l(mu_);
  return line_;
}

}  // namespace rx
