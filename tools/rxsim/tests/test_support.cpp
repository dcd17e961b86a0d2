/*
 * Gives the tests two ways to drive the simulator. Bench runs a Receiver in memory on a clock that
 * moves only when told to, while SimProcess and run_sim start the real program and Client talks to
 * it over a terminal or a socket. The program runs in its own process, so its state is followed
 * through the ready file, the exit status and the JSON log, usually by polling with wait_for.
 * Small decoders and checksum functions let expected bytes be worked out in the tests.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rxsim::test {

// The first byte becomes the highest, so 3F F0 and six zero bytes give 1.0. at() throws when the
// buffer is too short.
double be_f64(const Bytes& b, std::size_t off) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | b.at(off + static_cast<std::size_t>(i));
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

float be_f32(const Bytes& b, std::size_t off) {
  const std::uint32_t v = be32(b, off);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

// Sums the bytes from "from" up to but not including "to", modulo 65536.
unsigned plain_sum16(const Bytes& b, std::size_t from, std::size_t to) {
  unsigned s = 0;
  for (std::size_t i = from; i < to; ++i) s += b.at(i);
  return s & 0xFFFF;
}

// XOR of the characters between the dollar sign and the asterisk, as two hex digits: a body of "A"
// becomes $A*41 with CR LF.
std::string body_checksum(const std::string& body) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  static const char* hex = "0123456789ABCDEF";
  std::string s = "$" + body + "*";
  s += hex[x >> 4];
  s += hex[x & 15];
  return s + "\r\n";
}

Model model_from(const nlohmann::json& j) {
  Model m;
  const std::string err = load_model_text(j.dump(), m);
  // A bad model marks the test as failed but does not stop it; the caller still gets a Model.
  if (!err.empty()) ADD_FAILURE() << err;
  return m;
}

Model demo_model(const nlohmann::json& patch) {
  nlohmann::json j = nlohmann::json::parse(demo_model_text());
  j.merge_patch(patch);
  return model_from(j);
}

Bench::Bench(Model m) : model_(std::move(m)), start_(Time{} + std::chrono::hours(1)), now_(start_) {
  log_.set_start(start_);
  // Installed before the Receiver is made, so events logged by its constructor are kept too. The
  // sink holds this, so the Bench must stay where it is.
  log_.set_sink([this](const nlohmann::ordered_json& e) { events_.push_back(e); });
  rx_ = std::make_unique<Receiver>(model_, log_, start_);
}

// One single tick, however long the step. Use run() where the timers between matter.
void Bench::advance(std::int64_t n) {
  now_ += ms(n);
  rx_->on_tick(now_);
}

void Bench::send(const std::string& text) {
  send_bytes(Bytes(text.begin(), text.end()));
}

// Delivers the bytes and ticks without moving the clock.
void Bench::send_bytes(const Bytes& b) {
  rx_->on_line_bytes(b, now_);
  rx_->on_tick(now_);
}

Bytes Bench::take() {
  Bytes out = rx_->out().take(now_, SIZE_MAX);
  // Comes after take(), so that consumed() includes the bytes just taken.
  rx_->on_written(rx_->out().consumed(), now_);
  return out;
}

Bytes Bench::run(std::int64_t n) {
  Bytes out;
  // Steps of 10 ms, rounded up: run(25) advances the clock by 30 ms.
  for (std::int64_t t = 0; t < n; t += 10) {
    advance(10);
    const Bytes b = take();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::vector<nlohmann::ordered_json> Bench::events(const std::string& name) const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : events_)
    if (e["event"] == name) out.push_back(e);
  return out;
}

ScreenReply parse_screen_reply(const Bytes& reply, bool prefixed) {
  ScreenReply r;
  std::size_t at = 0;
  if (prefixed) {
    // The smallest prefixed reply is two length bytes and two checksum bytes.
    if (reply.size() < 4) return r;
    r.length_prefix = be16(reply, 0);
    at = 2;
  }
  if (reply.size() < at + 2) return r;
  r.data.assign(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.end() - 2);
  r.sum = be16(reply, reply.size() - 2);
  // The sum includes the length prefix, though data does not. 00 02 05 06 00 0D is good: the
  // length is 2 and 0+2+5+6 makes 13.
  r.ok = plain_sum16(reply, 0, reply.size() - 2) == r.sum && (!prefixed || r.length_prefix == r.data.size());
  return r;
}

// ---- processes ----

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string.
  std::string tmpl = "/tmp/rxsim-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a directory under /tmp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Once cond has returned true it is not called again, which the waitpid conditions below rely on.
// The check after the deadline catches a change during the last sleep.
bool wait_for(const std::function<bool()>& cond, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

namespace {

// The caller has to reap the child. Its output goes to a file, so no pipe can fill up and block
// it.
int spawn(const std::vector<std::string>& args, const std::string& stdout_path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::close(out);
    }
    std::vector<char*> argv;
    std::string bin = RXSIM_BIN;
    argv.push_back(bin.data());
    // execv takes pointers to writable characters, so the arguments are copied; the copies must
    // live until the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args, bool wait_ready) {
  ready_file_ = dir_.path() + "/ready";
  args.push_back("--ready-file");
  args.push_back(ready_file_);
  pid_ = spawn(args, dir_.path() + "/stdout");
  if (!wait_ready) return;
  // The file appears when the program is ready. If it ends early, this runs into the 5 s limit and
  // ready_ stays false.
  ready_ = wait_for([&] { return ::access(ready_file_.c_str(), F_OK) == 0; }, 5000);
  ready_line_ = slurp(ready_file_);
}

SimProcess::~SimProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGTERM);
    // wait_exit() also returns -1 for a child killed by a signal, so exited_ decides whether there
    // is still a process to kill and reap.
    if (wait_exit(3000) < 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
}

void SimProcess::signal(int sig) {
  // After the child has been reaped its number may belong to another process.
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

int SimProcess::wait_exit(int timeout_ms) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (exited_) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  int st = 0;
  const bool done = wait_for([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, timeout_ms);
  if (!done) return -1;
  exited_ = true;
  status_ = st;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Returns -1 for a timeout and for death by a signal; out is left untouched on a timeout.
int run_sim(const std::vector<std::string>& args, std::string* out, int timeout_ms) {
  const TempDir dir;
  const int pid = spawn(args, dir.path() + "/stdout");
  int st = 0;
  const bool done = wait_for([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, timeout_ms);
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  if (out) *out = slurp(dir.path() + "/stdout");
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// ---- client ----

Client::Client(const std::string& path) {
  // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_CLOEXEC keeps it out
  // of simulators started later, so that closing it here is the last close.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  // The current settings are read and changed, which keeps the speed of the line.
  termios t{};
  if (::tcgetattr(fd_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, as by the destructor, harmless.
  fd_ = -1;
}

void Client::write(const std::string& s) { write_bytes(Bytes(s.begin(), s.end())); }

void Client::write_bytes(const Bytes& b) {
  std::size_t done = 0;
  while (done < b.size()) {
    const ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The output buffer is full; wait for room and try again. Other errors give up without a
      // report.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

Bytes Client::read_n(std::size_t n, int timeout_ms) {
  Bytes out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t buf[16384];
    // Takes no more than was asked for, so later bytes stay for the next call. A read of 0 or an
    // error other than EAGAIN sets eof_, while a timeout does not.
    const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
    if (r > 0) out.insert(out.end(), buf, buf + r);
    else if (r == 0 || (r < 0 && errno != EAGAIN)) { eof_ = true; break; }
  }
  return out;
}

std::string Client::read_until(const std::string& stop, int timeout_ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.find(stop) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // One byte at a time, so nothing behind the stop text is swallowed.
    const Bytes b = read_n(1, static_cast<int>(left));
    if (b.empty()) break;
    out += static_cast<char>(b[0]);
  }
  return out;
}

// Returns after quiet_ms without a byte, or after max_ms even if data keeps coming.
Bytes Client::read_quiet(int quiet_ms, int max_ms) {
  Bytes out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long>(left, quiet_ms))) <= 0) break;
    std::uint8_t buf[16384];
    const ssize_t r = ::read(fd_, buf, sizeof buf);
    if (r > 0) out.insert(out.end(), buf, buf + r);
    else if (r == 0 || (r < 0 && errno != EAGAIN)) { eof_ = true; break; }
  }
  return out;
}

void Client::set_speed(int rate) {
  termios t{};
  ::tcgetattr(fd_, &t);
  // A rate that is not in the list ends up as 9600.
  speed_t s = B9600;
  switch (rate) {
    case 0: s = B0; break;  // hang up
    case 300: s = B300; break;
    case 1200: s = B1200; break;
    case 2400: s = B2400; break;
    case 4800: s = B4800; break;
    case 9600: s = B9600; break;
    case 19200: s = B19200; break;
    case 38400: s = B38400; break;
    case 57600: s = B57600; break;
    case 115200: s = B115200; break;
    default: break;
  }
  ::cfsetispeed(&t, s);
  ::cfsetospeed(&t, s);
  ::tcsetattr(fd_, TCSANOW, &t);
}

Client tcp_client(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connect is blocking; only afterwards is the socket made non-blocking, as the read and
  // write loops expect.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return Client(-1);
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return Client(fd);
}

std::vector<nlohmann::json> read_log(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  std::string line;
  // A line that does not parse is skipped without an exception, since the simulator may be in the
  // middle of writing it; the next read finds it whole.
  while (std::getline(in, line))
    if (auto j = nlohmann::json::parse(line, nullptr, false); !line.empty() && !j.is_discarded()) out.push_back(j);
  return out;
}

// Reads the whole file anew on each call, in order, so it can serve as a wait_for condition.
std::vector<nlohmann::json> log_events(const std::string& path, const std::string& name) {
  std::vector<nlohmann::json> out;
  for (auto& e : read_log(path))
    if (e["event"] == name) out.push_back(e);
  return out;
}

}  // namespace rxsim::test
