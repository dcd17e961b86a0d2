// Helpers for the simulator's tests: a receiver driven by hand-set time, an
// independent reading of big-endian fields, and a child-process runner with
// a small serial client for the end-to-end cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_log.h"
#include "model.h"
#include "model_json.h"
#include "receiver.h"
#include "sim_time.h"
#include "wire.h"

namespace rxsim::test {

// Read most significant byte first, written here without the simulator's
// own helpers so that a fault in them shows.
inline unsigned be16(const Bytes& b, std::size_t off) { return unsigned(b.at(off)) << 8 | b.at(off + 1); }
inline std::uint32_t be32(const Bytes& b, std::size_t off) {
  return std::uint32_t(b.at(off)) << 24 | std::uint32_t(b.at(off + 1)) << 16 | std::uint32_t(b.at(off + 2)) << 8 |
         b.at(off + 3);
}
double be_f64(const Bytes& b, std::size_t off);
float be_f32(const Bytes& b, std::size_t off);
unsigned plain_sum16(const Bytes& b, std::size_t from, std::size_t to);
std::string body_checksum(const std::string& body);  // "$" body "*HH\r\n" by hand

// A model from the demo text, with changes merged in (JSON merge patch).
Model demo_model(const nlohmann::json& patch = nlohmann::json::object());
Model model_from(const nlohmann::json& j);

// A receiver on a bench: time moves only when the test says so.
class Bench {
 public:
  explicit Bench(Model m);
  Time now() const { return now_; }
  void advance(std::int64_t ms_);
  // Sends text (or bytes) to the receiver at the current time.
  void send(const std::string& text);
  void send_bytes(const Bytes& b);
  // Everything the receiver has queued up to now (written at once).
  Bytes take();
  // Runs time forward in small steps for up to ms_, collecting output.
  Bytes run(std::int64_t ms_);
  std::vector<nlohmann::ordered_json> events(const std::string& name) const;
  Receiver& rx() { return *rx_; }
  Model& model() { return model_; }

 private:
  Model model_;
  EventLog log_;
  Time start_;
  Time now_;
  std::unique_ptr<Receiver> rx_;
  std::vector<nlohmann::ordered_json> events_;
};

// A screen reply split into its parts.
struct ScreenReply {
  bool ok = false;
  Bytes data;
  unsigned length_prefix = 0;
  unsigned sum = 0;
};
ScreenReply parse_screen_reply(const Bytes& reply, bool prefixed);

// ---- the real program ----

// A fresh directory under /tmp, removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args, bool wait_ready = true);
  ~SimProcess();
  bool ready() const { return ready_; }
  std::string ready_line() const { return ready_line_; }
  // Waits (bounded) for the process to end; returns its exit status or -1.
  int wait_exit(int timeout_ms);
  void signal(int sig);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool ready_ = false;
  bool exited_ = false;
  int status_ = -1;
  std::string ready_line_;
  TempDir dir_;
  std::string ready_file_;
};

// Runs the program to its end and returns exit status and standard output.
int run_sim(const std::vector<std::string>& args, std::string* out = nullptr, int timeout_ms = 10000);

// A serial client of the kind rxlink is: raw, non-blocking.
class Client {
 public:
  explicit Client(const std::string& path);
  explicit Client(int fd) : fd_(fd) {}
  Client(Client&& o) noexcept : fd_(o.fd_), eof_(o.eof_) { o.fd_ = -1; }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void write(const std::string& s);
  void write_bytes(const Bytes& b);
  // Reads exactly n bytes or until timeout; returns what arrived.
  Bytes read_n(std::size_t n, int timeout_ms);
  // Reads until `stop` appears or timeout.
  std::string read_until(const std::string& stop, int timeout_ms);
  // Reads whatever arrives within timeout_ms after the last byte.
  Bytes read_quiet(int quiet_ms, int max_ms);
  void set_speed(int rate);  // 0: B0
  bool eof_seen() const { return eof_; }
  void close();

 private:
  int fd_ = -1;
  bool eof_ = false;
};

Client tcp_client(int port);

std::vector<nlohmann::json> read_log(const std::string& path);
std::vector<nlohmann::json> log_events(const std::string& path, const std::string& name);
bool wait_for(const std::function<bool()>& cond, int timeout_ms);

}  // namespace rxsim::test
