/*
 * Implements the two kinds of line behind one interface: a pseudo-terminal and a loopback TCP
 * listener that serves one client at a time. Descriptors are non-blocking, so the caller waits in
 * its own poll loop and calls on_aux, read and write when there is something to do. On the
 * pseudo-terminal, a settings change is only flagged when it is noticed; the caller collects the
 * flag and then reads the settings. After hang_up the pseudo-terminal is gone until maintain opens
 * a new one, while the TCP listener stays open throughout.
 */
#include "line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace rxsim {
namespace {

// Reads errno when called, so it has to run before another library call can change the value.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Searched in both directions. B0 is left out, so a lookup of it ends in the same 0 as an unknown
// speed.
const std::array<std::pair<int, speed_t>, 30> kSpeeds{{
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300}, {600, B600},
    {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

}  // namespace

int speed_to_rate(unsigned speed) {
  for (const auto& [rate, s] : kSpeeds)
    if (s == speed) return rate;
  return 0;
}

LineSettings settings_of(unsigned ospeed, unsigned cflag) {
  LineSettings s;
  const int rate = speed_to_rate(ospeed);
  // speed_to_rate gives 0 both for B0 and for an unknown speed, so B0 is tested first. B9600 gives
  // 9600, B0 gives 0, and a speed outside the table gives -1, which keeps it from being taken for
  // a hang-up.
  s.speed = ospeed == B0 ? 0 : rate > 0 ? rate : -1;
  switch (cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  // PARODD counts only while PARENB is set; without PARENB the result is 'N' whatever PARODD says.
  s.parity = (cflag & PARENB) == 0 ? 'N' : (cflag & PARODD) != 0 ? 'O' : 'E';
  s.stop_bits = (cflag & CSTOPB) != 0 ? 2 : 1;
  return s;
}

// A rate outside the table falls back to B9600, so 14400 yields B9600 and the caller gets no
// error.
unsigned rate_to_speed(int rate) {
  for (const auto& [r, s] : kSpeeds)
    if (r == rate) return s;
  return B9600;
}

// ---- pseudo-terminal ----

std::string PtyLine::open(Time now) {
  // O_NOCTTY keeps the terminal from becoming the simulator's controlling terminal, which would
  // tie its signals to the line.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return errno_text("posix_openpt");
  // The slave cannot be opened until unlockpt has released it, so this comes before the open
  // below.
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return errno_text("grantpt/unlockpt");
  std::array<char, 128> name{};
  if (::ptsname_r(master_, name.data(), name.size()) != 0) return errno_text("ptsname");
  slave_name_ = name.data();
  slave_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) return errno_text("open " + slave_name_);
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) return errno_text("tcgetattr");
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // The kernel tells a master in packet mode of a termios change of the
  // slave only while EXTPROC is set, before or after the change. A client
  // that reads, changes and writes back its termios (as cfmakeraw users
  // do) keeps it.
  t.c_lflag |= EXTPROC;
  ::cfsetispeed(&t, rate_to_speed(rate_));
  ::cfsetospeed(&t, rate_to_speed(rate_));
  if (::tcsetattr(slave_, TCSANOW, &t) != 0) return errno_text("tcsetattr");
  const int on = 1;
  // A refused packet mode is not an error: the line still carries data, and settings changes are
  // found by polling instead.
  packet_ = ::ioctl(master_, TIOCPKT, &on) == 0;
  polling_ = !packet_;
  settings_changed_ = false;
  poll_at_.reset();
  // The watch is added after the slave was opened above, so the simulator's own descriptor is not
  // counted and clients_ rightly starts at 0. If inotify fails the line opens all the same, with
  // aux_fd() at -1.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0 && ::inotify_add_watch(inotify_, slave_name_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    ::close(inotify_);
    inotify_ = -1;
  }
  clients_ = 0;
  reopen_at_.reset();
  if (!link_.empty()) {
    if (auto err = make_link(); !err.empty()) return err;
  }
  log_.log(now, "line_open", {{"pty", slave_name_}, {"link", link_}});
  if (!packet_) log_.log(now, "line_watch", {{"mode", "poll"}, {"interval_ms", kPollMs}, {"reason", "no packet mode"}});
  return "";
}

std::string PtyLine::make_link() {
  struct stat st{};
  // lstat looks at the link itself, so a link left dangling by an earlier run still counts as a
  // link and can be replaced.
  if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    return link_ + " exists and is not a symbolic link; not replacing it";
  // Made under a temporary name and renamed over the old link, so a client
  // never finds the path missing or pointing nowhere half-way.
  const std::string tmp = link_ + ".rxsim-" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  if (::symlink(slave_name_.c_str(), tmp.c_str()) != 0) return errno_text("symlink " + tmp);
  if (::rename(tmp.c_str(), link_.c_str()) != 0) {
    // The text is built before the unlink, which could overwrite errno.
    const std::string err = errno_text("rename to " + link_);
    ::unlink(tmp.c_str());
    return err;
  }
  return "";
}

void PtyLine::remove_link() {
  if (link_.empty()) return;
  std::array<char, PATH_MAX> target{};
  // readlink does not terminate its result, so the string is built from the returned length.
  const ssize_t n = ::readlink(link_.c_str(), target.data(), target.size() - 1);
  // Only our own link goes; another simulator may have taken the path over.
  if (n > 0 && std::string(target.data(), static_cast<std::size_t>(n)) == slave_name_) ::unlink(link_.c_str());
}

// Every descriptor ends at -1, so a second call, such as the destructor's after hang_up, closes
// nothing twice. slave_name_ is kept, because remove_link compares the link's target with it.
void PtyLine::close() {
  remove_link();
  if (inotify_ >= 0) ::close(inotify_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  inotify_ = slave_ = master_ = -1;
}

bool PtyLine::on_aux(Time now) {
  alignas(inotify_event) std::array<char, 4096> buf{};
  bool closed_any = false;
  for (;;) {
    const ssize_t n = ::read(inotify_, buf.data(), buf.size());
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf.data() + off);
      if (e->mask & IN_OPEN) {
        ++clients_;
        log_.log(now, "client_open", {{"clients", clients_}});
      }
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        // The floor of zero covers a close whose open came before the watch and was therefore
        // never counted.
        clients_ = std::max(0, clients_ - 1);
        closed_any = true;
        log_.log(now, "client_close", {{"clients", clients_}});
      }
      // Records vary in length: e->len bytes of name may follow the fixed part, so the step has to
      // include them.
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  // Judged after the whole batch. A close followed by an open takes clients_ from 1 to 0 and back
  // to 1, so a quick reopen does not discard input or report a closed port.
  if (closed_any && clients_ == 0 && slave_ >= 0) {
    // Nobody has the port open: what was sent and not read is lost, and the
    // exclusive mode of the last client must not lock out the next one.
    ::tcflush(slave_, TCIFLUSH);
    ::ioctl(slave_, TIOCNXCL);
    all_closed_ = true;
  }
  // A pseudo-terminal client coming or going does not make the line new; the last close is
  // reported through take_all_closed instead.
  return false;
}

std::size_t PtyLine::read(std::span<std::uint8_t> buf, bool& gone) {
  gone = false;
  if (master_ < 0) return 0;
  if (!packet_) {
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n > 0) return static_cast<std::size_t>(n);
    return 0;  // EAGAIN; EIO cannot happen while our slave descriptor is open
  }
  // In packet mode every read begins with a status byte: TIOCPKT_DATA and
  // the data behind it, or a status alone. Of the statuses only a termios
  // change matters here (flushes and flow control do not).
  packet_buf_.resize(buf.size() + 1);
  // A status packet carries no data, so the loop reads on; returning 0 for it would tell the
  // caller that nothing is waiting. A data packet with n = 5 holds the status byte and 4 bytes of
  // data, and 4 is returned.
  for (;;) {
    const ssize_t n = ::read(master_, packet_buf_.data(), packet_buf_.size());
    if (n <= 0) return 0;
    if (packet_buf_[0] == TIOCPKT_DATA) {
      std::copy(packet_buf_.begin() + 1, packet_buf_.begin() + n, buf.begin());
      if (n > 1) return static_cast<std::size_t>(n - 1);
    } else if (packet_buf_[0] & TIOCPKT_IOCTL) {
      settings_changed_ = true;
    }
  }
}

long PtyLine::write(std::span<const std::uint8_t> buf) {
  if (master_ < 0) {
    // With no master, the caller sees the same result as for a full line and keeps its bytes.
    errno = EAGAIN;
    return -1;
  }
  return ::write(master_, buf.data(), buf.size());
}

std::optional<int> PtyLine::client_rate() const {
  if (master_ < 0) return std::nullopt;
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return std::nullopt;
  // Gives 0 for B0 and for an unknown speed alike; client_settings tells the two apart.
  return speed_to_rate(::cfgetospeed(&t));
}

std::optional<LineSettings> PtyLine::client_settings() const {
  if (master_ < 0) return std::nullopt;
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return std::nullopt;
  return settings_of(::cfgetospeed(&t), t.c_cflag);
}

// The flag says only that the settings may have changed, since polling raises it on a timer, so
// the caller has to compare them with the last ones seen.
bool PtyLine::take_settings_changed(Time now) {
  if (!settings_changed_) return false;
  settings_changed_ = false;
  termios t{};
  if (!polling_ && master_ >= 0 && ::tcgetattr(master_, &t) == 0 && (t.c_lflag & EXTPROC) == 0) {
    // The client wrote a c_lflag of its own: no more reports will come.
    polling_ = true;
    log_.log(now, "line_watch", {{"mode", "poll"}, {"interval_ms", kPollMs}, {"reason", "client cleared EXTPROC"}});
  }
  return true;
}

// Closing the master hangs up clients that still have the slave open. Only the reopen time is set
// here; the line comes back from a later maintain call.
void PtyLine::hang_up(Time now, int downtime_ms) {
  log_.log(now, "line_down", {{"pty", slave_name_}, {"downtime_ms", downtime_ms}});
  close();
  reopen_at_ = now + ms(downtime_ms);
}

bool PtyLine::maintain(Time now) {
  // Without reports the settings are looked at while someone is there to
  // change them, and only then.
  if (polling_ && clients_ > 0 && master_ >= 0) {
    // The first pass only starts the timer. Started at 0 ms, a wake-up at 60 does nothing, and one
    // at 105 raises the flag and sets the next look for 205, so a late wake-up causes no burst of
    // looks.
    if (!poll_at_) {
      poll_at_ = now + ms(kPollMs);
    } else if (now >= *poll_at_) {
      settings_changed_ = true;
      poll_at_ = now + ms(kPollMs);
    }
  } else {
    poll_at_.reset();
  }
  if (!reopen_at_ || now < *reopen_at_) return false;
  reopen_at_.reset();
  // This creates a new pseudo-terminal whose name may differ from the old one; the link is pointed
  // at it, so clients that use the link need not know.
  if (auto err = open(now); !err.empty()) {
    log_.log(now, "error", {{"what", err}});
    // A failed reopen is tried again after a second.
    reopen_at_ = now + ms(1000);
    return false;
  }
  return true;
}

// The earlier of reopening and polling, so that the caller's sleep ends in time for both; empty
// when neither is pending.
std::optional<Time> PtyLine::next_maintenance() const {
  std::optional<Time> t = reopen_at_;
  if (poll_at_ && (!t || *poll_at_ < *t)) t = poll_at_;
  return t;
}

std::string PtyLine::client_device() const { return link_.empty() ? slave_name_ : link_; }

std::string PtyLine::describe() const {
  std::string s = "pty=" + slave_name_;
  if (!link_.empty()) s += " link=" + link_;
  return s;
}

// ---- TCP ----

std::string TcpLine::open(Time now) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return errno_text("socket");
  // SO_REUSEADDR lets a restarted simulator bind its port while old connections are still in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return errno_text("bind 127.0.0.1:" + std::to_string(port_));
  if (::listen(listen_, 4) != 0) return errno_text("listen");
  // With port 0 the kernel picks a free port, so the real number is read back for describe() and
  // client_device().
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  log_.log(now, "line_open", {{"tcp", "127.0.0.1:" + std::to_string(port_)}});
  return "";
}

void TcpLine::close() {
  if (client_ >= 0) ::close(client_);
  if (listen_ >= 0) ::close(listen_);
  client_ = listen_ = -1;
}

bool TcpLine::on_aux(Time now) {
  bool changed = false;
  for (;;) {
    const int c = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) break;
    // A further client is accepted and closed at once, so it sees the connection end instead of
    // waiting in the listen queue.
    if (client_ >= 0) {  // one line, one client
      ::close(c);
      log_.log(now, "client_refused", nlohmann::json::object());
      continue;
    }
    // Without TCP_NODELAY small paced writes could be held back and merged, which would spoil
    // their timing.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_ = c;
    changed = true;
    log_.log(now, "client_open", {{"clients", 1}});
  }
  return changed;
}

std::size_t TcpLine::read(std::span<std::uint8_t> buf, bool& gone) {
  gone = false;
  if (client_ < 0) return 0;
  const ssize_t n = ::read(client_, buf.data(), buf.size());
  if (n > 0) return static_cast<std::size_t>(n);
  // A result of 0 means the client closed its end, so buf must not be empty, or a live client
  // would be dropped. EAGAIN and EINTR leave the connection as it is.
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    ::close(client_);
    client_ = -1;
    gone = true;
  }
  return 0;
}

long TcpLine::write(std::span<const std::uint8_t> buf) {
  if (client_ < 0) {
    errno = EAGAIN;
    return -1;
  }
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE.
  // Fewer bytes than asked for may be taken.
  return ::send(client_, buf.data(), buf.size(), MSG_NOSIGNAL);
}

// The downtime is ignored: the listener stays open, so a client can connect again at once.
void TcpLine::hang_up(Time now, int) {
  if (client_ >= 0) {
    ::close(client_);
    client_ = -1;
  }
  log_.log(now, "line_down", nlohmann::json::object());
}

std::string TcpLine::describe() const { return "tcp=127.0.0.1:" + std::to_string(port_); }
std::string TcpLine::client_device() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

}  // namespace rxsim
