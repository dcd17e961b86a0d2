// rxlink-sim: a simulated GPS receiver, optionally behind a Hayes modem, on
// a pseudo-terminal or a TCP port.
//
// This file is the host: it reads the command line and the model, opens the
// line, and runs the one loop that moves bytes between the line and the
// peer (receiver or modem), paces them, injects line faults, and sleeps in
// ppoll() until the next byte, deadline or signal. All protocol behaviour
// lives in the peer's state machines; only this file reads the clock.
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "fast_buffer.h"
#include "line.h"
#include "memory_image.h"
#include "model_json.h"
#include "modem.h"
#include "options.h"
#include "pacer.h"
#include "receiver.h"

namespace rxsim {
namespace {

volatile std::sig_atomic_t g_signal = 0;
extern "C" void on_signal(int sig) { g_signal = sig; }

bool write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// --dump-request: the data the receiver would send for a request.
std::string dump_request(const Model& m, const std::string& req, Bytes& out) {
  std::string r = req;
  if (!r.empty() && r[0] == '$') r.erase(0, 1);
  if (r.rfind("PKVTQ,", 0) == 0) r.erase(0, 6);
  if (r.rfind("BLK,", 0) == 0) {
    const auto comma = r.find(',', 4);
    if (comma == std::string::npos) return "BLK needs ADDR,COUNT in hexadecimal";
    const auto addr = std::strtoull(r.substr(4, comma - 4).c_str(), nullptr, 16);
    const auto count = std::strtoull(r.substr(comma + 1).c_str(), nullptr, 16);
    if (count > (1ull << 31)) return "count too large";
    out.assign(count, 0);
    MemoryImage(m).read(addr * 2, out);
    return "";
  }
  if (r.rfind("RIN,", 0) == 0) {
    const auto rq = parse_ring_request(r.substr(4));
    if (!rq) return "bad RIN request";
    const RingPayload p(m.fast, *rq);
    out.assign(p.size(), 0);
    p.read(0, out);
    return "";
  }
  return "request must be BLK,ADDR,COUNT or RIN,...";
}

class Host {
 public:
  Host(const Options& o, Model& model, std::vector<Model> call_models, EventLog& log, Time start)
      : o_(o), model_(model), call_models_(std::move(call_models)), log_(log), start_(start), rx_(model, log, start),
        rng_out_(model.faults.seed * 31 + 7), rng_in_(model.faults.seed * 37 + 11) {
    if (o.modem) {
      ModemConfig cfg = o.modem_cfg;
      if (!o.connect_rate_set) cfg.connect_rate = o.baud > 0 ? o.baud : 19200;
      modem_ = std::make_unique<Modem>(cfg, rx_, log);
      if (!call_models_.empty()) modem_->set_on_call([this](int n, Time now) { start_call(n, now); });
    }
    peer_ = modem_ ? static_cast<Peer*>(modem_.get()) : &rx_;
    if (o.tcp_port) line_ = std::make_unique<TcpLine>(*o.tcp_port, log);
    else line_ = std::make_unique<PtyLine>(o.link, model.port_rate(), log);
    if (o.tcp_port && o.packing_bytes > 0) packer_ = Packer(o.packing_bytes, o.packing_ms);
  }

  int run();

 private:
  void update_pacing() {
    const int rate = peer_->pace_rate(o_.baud);
    out_pacer_.set_rate(rate);
    in_pacer_.set_rate(rate);
  }
  void read_line(Time now);
  void move_output(Time now);
  void write_line(Time now);
  void corrupt(Bytes& b, double rate, std::mt19937_64& rng, const char* dir, Time now);
  bool baud_mismatch(int& line_rate) const;
  void announce_ready(Time now);
  void reset_peer(Time now, const std::string& why) {
    linebuf_.clear();
    in_pacer_.clear();
    peer_->on_line_reset(now, why);
  }
  void check_settings(Time now);
  void start_call(int n, Time now);

  const Options& o_;
  Model& model_;
  std::vector<Model> call_models_;  // --call-model, in order
  std::optional<std::size_t> call_model_;  // the one answering now
  EventLog& log_;
  Time start_;
  Receiver rx_;
  std::unique_ptr<Modem> modem_;
  Peer* peer_ = nullptr;
  std::unique_ptr<Line> line_;
  static constexpr std::size_t kMaxBacklog = 1 << 20;
  Bytes linebuf_;  // taken from the peer, not yet written
  bool overflowing_ = false;
  Pacer out_pacer_;
  Packer packer_;  // a device server's packing on the TCP line (--packing)
  InputPacer in_pacer_;
  bool write_blocked_ = false;
  std::mt19937_64 rng_out_, rng_in_;
  Time last_heard_{};
  std::uint64_t bytes_in_ = 0, bytes_out_ = 0;
  std::optional<LineSettings> settings_;  // the client's, as last seen
};

// Call n is answered by the n-th call model, or the last. The receiver
// changes only when the model does: one that answers call after call keeps
// its state (deleted files stay deleted).
void Host::start_call(int n, Time now) {
  const std::size_t k = std::min(static_cast<std::size_t>(n - 1), call_models_.size() - 1);
  if (call_model_ == k) return;
  call_model_ = k;
  rx_.replace_model(call_models_[k]);
  log_.log(now, "model", {{"call", n}, {"type", model_.type}, {"model", o_.call_models[k]}});
}

// Looks at the client's line settings and logs them when they changed.
// The speed going to 0 is DTR dropping: what was still on its way is lost,
// and the peer hangs up.
void Host::check_settings(Time now) {
  const auto s = line_->client_settings();
  if (!s || s == settings_) return;
  const bool dropped = s->speed == 0 && settings_ && settings_->speed != 0;
  settings_ = s;
  log_.log(now, "line_settings", {{"speed", s->speed}, {"data_bits", s->data_bits},
                                  {"parity", std::string(1, s->parity)}, {"stop_bits", s->stop_bits}});
  if (!dropped) return;
  // What the PC sent before it dropped the line had left its port by then
  // (it waits for its output to drain): it reaches the receiver or modem
  // before the drop does, whatever the line's pacing still holds.
  if (Bytes in = in_pacer_.take_all(); !in.empty()) peer_->on_line_bytes(in, now);
  linebuf_.clear();
  peer_->on_speed_zero(now);
}

bool Host::baud_mismatch(int& line_rate) const {
  const auto want = peer_->strict_rate();
  if (!want) return false;
  const auto have = line_->client_rate();
  if (!have) return false;  // TCP has no rate to compare
  line_rate = *have;
  return *have != *want;
}

void Host::corrupt(Bytes& b, double rate, std::mt19937_64& rng, const char* dir, Time now) {
  if (rate <= 0) return;
  std::bernoulli_distribution hit(rate);
  std::uniform_int_distribution<int> flip(1, 255);
  int n = 0;
  for (auto& x : b)
    if (hit(rng)) {
      x = static_cast<std::uint8_t>(x ^ flip(rng));
      ++n;
    }
  if (n > 0) log_.log(now, "corrupted", {{"direction", dir}, {"bytes", n}});
}

void Host::read_line(Time now) {
  std::array<std::uint8_t, 16384> buf{};
  for (;;) {
    bool gone = false;
    const std::size_t n = line_->read(buf, gone);
    if (gone) {
      reset_peer(now, "client closed");
      return;
    }
    // The kernel hands a termios change over ahead of data written before
    // it, so the data of this read goes to the line first and the change
    // is looked at after it.
    const bool changed = line_->take_settings_changed(now);
    if (n == 0) {
      if (changed) check_settings(now);
      return;
    }
    last_heard_ = now;
    bytes_in_ += n;
    Bytes chunk(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    int rate = 0;
    if (baud_mismatch(rate)) {
      log_.log(now, "baud_mismatch", {{"line_rate", rate}, {"port_rate", peer_->strict_rate().value_or(0)},
                                      {"bytes", n}, {"text", printable(chunk)}});
    } else {
      corrupt(chunk, model_.faults.corrupt_rate_in, rng_in_, "in", now);
      in_pacer_.arrive(now, std::move(chunk));
    }
    check_settings(now);
    if (n < buf.size()) return;
  }
}

void Host::move_output(Time now) {
  if (line_->data_fd() < 0) {
    // No one on the line (pseudo-terminal away, no TCP client): lost.
    peer_->out().clear();
    return;
  }
  Bytes b = peer_->out().take(now, SIZE_MAX);
  if (b.empty()) return;
  corrupt(b, model_.faults.corrupt_rate, rng_out_, "out", now);
  int rate = 0;
  if (baud_mismatch(rate)) {  // heard at the wrong rate, the bytes are garbage
    std::uniform_int_distribution<int> any(0, 255);
    for (auto& x : b) x = static_cast<std::uint8_t>(any(rng_out_));
  }
  // A client that does not read cannot make the simulator hold an endless
  // backlog (a chatty receiver): past a megabyte, what it sends is lost, as
  // it would be in an overrun UART.
  if (linebuf_.size() > kMaxBacklog) {
    if (!overflowing_) log_.log(now, "line_overflow", {{"backlog", linebuf_.size()}});
    overflowing_ = true;
    return;
  }
  overflowing_ = false;
  if (linebuf_.empty()) out_pacer_.on_available(now);
  linebuf_.insert(linebuf_.end(), b.begin(), b.end());
}

void Host::write_line(Time now) {
  if (linebuf_.empty() || write_blocked_ || line_->data_fd() < 0) return;
  const std::size_t allowed = packer_.sendable(now, out_pacer_.allowance(now, linebuf_.size()));
  if (allowed == 0) return;
  const long w = line_->write(std::span(linebuf_.data(), allowed));
  if (w < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) write_blocked_ = true;
    return;
  }
  linebuf_.erase(linebuf_.begin(), linebuf_.begin() + w);
  out_pacer_.consumed(static_cast<std::size_t>(w));
  packer_.sent(now, out_pacer_.allowance(now, linebuf_.size()));
  bytes_out_ += static_cast<std::uint64_t>(w);
  if (static_cast<std::size_t>(w) < allowed) write_blocked_ = true;
}

void Host::announce_ready(Time now) {
  // The ready line also says how to point rxlink at the line: its built-in
  // port is COM2.
  const std::string line = "ready " + line_->describe() + " (rxlink: RXLINK_COM2=" + line_->client_device() + ")\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  if (!o_.ready_file.empty()) {
    const std::string tmp = o_.ready_file + ".tmp";
    {
      std::ofstream f(tmp, std::ios::trunc);
      f << line;
    }
    std::rename(tmp.c_str(), o_.ready_file.c_str());
  }
  log_.log(now, "ready", {{"line", line_->describe()}, {"modem", o_.modem}, {"baud", o_.baud},
                          {"strict_baud", model_.strict_baud}, {"port_rate", model_.port_rate()}});
}

int Host::run() {
  Time now = Clock::now();
  if (auto err = line_->open(now); !err.empty()) {
    std::fprintf(stderr, "rxlink-sim: %s\n", err.c_str());
    return 1;
  }
  update_pacing();
  announce_ready(now);
  check_settings(now);
  last_heard_ = now;

  sigset_t blocked, wait_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  sigdelset(&wait_mask, SIGHUP);

  const Time end = start_ + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(o_.max_seconds));
  std::string reason;
  int spins = 0;
  for (;;) {
    now = Clock::now();
    if (g_signal) { reason = std::string("signal ") + (g_signal == SIGINT ? "INT" : g_signal == SIGTERM ? "TERM" : "HUP"); break; }
    if (now >= end) { reason = "max_seconds"; break; }
    if (o_.exit_after_idle > 0 && seconds_between(last_heard_, now) >= o_.exit_after_idle) { reason = "idle"; break; }

    if (line_->maintain(now)) {
      reset_peer(now, "line reopened");
      settings_.reset();  // a new pseudo-terminal with the simulator's settings
      check_settings(now);
    }
    if (line_->take_settings_changed(now)) check_settings(now);
    if (Bytes in = in_pacer_.take(now); !in.empty()) peer_->on_line_bytes(in, now);
    peer_->on_tick(now);
    if (peer_->take_line_hangup()) {
      line_->hang_up(now, model_.faults.hangup_downtime_ms);
      reset_peer(now, "hangup");
      write_blocked_ = false;
    }
    update_pacing();
    move_output(now);
    write_line(now);
    peer_->on_written(peer_->out().consumed() - linebuf_.size(), now);
    move_output(now);  // what on_written produced (a chatty receiver)

    // Sleep until the next thing to do.
    std::optional<Time> wake = peer_->next_deadline();
    auto take = [&wake](std::optional<Time> t) { if (t && (!wake || *t < *wake)) wake = t; };
    take(end);
    if (o_.exit_after_idle > 0)
      take(last_heard_ + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(o_.exit_after_idle)));
    take(in_pacer_.next());
    take(line_->next_maintenance());
    if (line_->data_fd() >= 0) take(peer_->out().next_due());
    if (!write_blocked_) take(packer_.next_wake(out_pacer_, linebuf_.size()));
    timespec ts{};
    const timespec* tsp = nullptr;
    if (wake) {
      auto d = *wake - Clock::now();
      if (d < Duration::zero()) d = Duration::zero();
      // Guard against a deadline that stays in the past: never spin.
      spins = d == Duration::zero() ? spins + 1 : 0;
      if (spins > 1000) d = ms(1);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
      ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      tsp = &ts;
    }
    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    const int data = line_->data_fd();
    if (data >= 0) {
      fds[n].fd = data;
      fds[n].events = static_cast<short>(POLLIN | (write_blocked_ ? POLLOUT : 0));
      ++n;
    }
    const int aux = line_->aux_fd();
    if (aux >= 0) {
      fds[n].fd = aux;
      fds[n].events = POLLIN;
      ++n;
    }
    const int r = ::ppoll(fds.data(), n, tsp, &wait_mask);
    if (r < 0 && errno != EINTR) {
      reason = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (r <= 0) continue;
    now = Clock::now();
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].fd == data) {
        if (fds[i].revents & POLLOUT) write_blocked_ = false;
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_line(now);
      } else if (fds[i].fd == aux && (fds[i].revents & POLLIN)) {
        if (line_->on_aux(now)) reset_peer(now, "client connected");
        if (line_->take_all_closed()) {
          linebuf_.clear();  // nobody is there to read it
          peer_->on_dtr_drop(now);
        }
        write_blocked_ = false;
      }
    }
  }
  const auto& c = rx_.counters();
  log_.log(Clock::now(), "exit",
           {{"reason", reason}, {"bytes_in", bytes_in_}, {"bytes_out", bytes_out_}, {"sentences", c.sentences},
            {"checked", c.checked}, {"acks", c.acks_sent}, {"naks", c.naks_sent}, {"screens", c.screens},
            {"transfers", c.transfers}, {"deletions", c.deletions},
            {"dials", modem_ ? modem_->dial_attempts() : 0}});
  line_->close();
  return 0;
}

// The command line goes over every model.
void apply_receiver_options(const Options& o, Model& model) {
  if (o.strict_baud) model.strict_baud = true;
  if (o.require_checksum) model.require_checksum = *o.require_checksum;
  if (o.delete_ms) model.delete_ms = *o.delete_ms;
  const int port_rate = o.port_baud ? *o.port_baud : o.baud;
  if (port_rate > 0) model.bauds[static_cast<std::size_t>(model.port_index())] = baud_code_of(port_rate);
}

int run_main(int argc, char** argv) {
  Options o;
  if (auto err = parse_options(argc, argv, o); !err.empty() || o.help || o.version) {
    if (o.help) {
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    }
    if (o.version) {
      std::fputs("rxlink-sim " RXSIM_VERSION "\n", stdout);
      return 0;
    }
    std::fprintf(stderr, "rxlink-sim: %s (see rxlink-sim --help)\n", err.c_str());
    return 2;
  }
  Model model;
  const std::string err = o.demo ? load_model_text(demo_model_text(), model) : load_model_file(o.model_path, model);
  if (!err.empty()) {
    std::fprintf(stderr, "rxlink-sim: %s\n", err.c_str());
    return 2;
  }
  // The command line goes over the model.
  for (const auto& fa : o.fault_args) {
    const auto eq = fa.find('=');
    if (auto e = apply_fault(fa.substr(0, eq), fa.substr(eq + 1), model.faults); !e.empty()) {
      std::fprintf(stderr, "rxlink-sim: %s\n", e.c_str());
      return 2;
    }
  }
  apply_receiver_options(o, model);
  std::vector<Model> call_models;
  for (const auto& path : o.call_models) {
    Model& m = call_models.emplace_back();
    if (auto e = load_model_file(path, m); !e.empty()) {
      std::fprintf(stderr, "rxlink-sim: %s\n", e.c_str());
      return 2;
    }
    apply_receiver_options(o, m);
  }

  if (o.print_model) {
    std::cout << model_to_json(model).dump(2) << "\n";
    return 0;
  }
  if (o.dump_file_index) {
    if (static_cast<std::size_t>(*o.dump_file_index) >= model.files.size()) {
      std::fprintf(stderr, "rxlink-sim: no directory entry %d\n", *o.dump_file_index);
      return 2;
    }
    return write_file(o.dump_out, file_data(model.files[static_cast<std::size_t>(*o.dump_file_index)])) ? 0 : 1;
  }
  if (!o.dump_almanac.empty()) return write_file(o.dump_almanac, almanac_bytes(model)) ? 0 : 1;
  if (!o.dump_request.empty()) {
    Bytes data;
    if (auto e = dump_request(model, o.dump_request, data); !e.empty()) {
      std::fprintf(stderr, "rxlink-sim: %s\n", e.c_str());
      return 2;
    }
    return write_file(o.dump_out, data) ? 0 : 1;
  }

  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Wake-ups of the paced line should be on time to the microsecond, not
  // to the default 50 microseconds of timer slack.
  ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);

  const Time start = Clock::now();
  EventLog log;
  log.set_start(start);
  if (!o.log_path.empty()) {
    if (auto e = log.open_file(o.log_path); !e.empty()) {
      std::fprintf(stderr, "rxlink-sim: %s\n", e.c_str());
      return 1;
    }
  }
  log.log(start, "start", {{"model", o.demo ? std::string("demo") : o.model_path}, {"type", model.type},
                           {"files", model.files.size()}, {"block_size", model.block_size()}});
  Host host(o, model, std::move(call_models), log, start);
  return host.run();
}

}  // namespace
}  // namespace rxsim

int main(int argc, char** argv) { return rxsim::run_main(argc, argv); }
