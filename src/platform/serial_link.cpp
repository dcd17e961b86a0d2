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
// The time (microseconds) bytes take at a rate in bytes per 1000 s.
int64_t bytes_us(int64_t bytes, int64_t rate_mbps) { return bytes * 1000000000 / std::max<int64_t>(1, rate_mbps); }
// A first read of an announced wait larger than this many bytes, or more
// bytes than the line's rate allows (with this share to spare) between two
// reads, shows a line that delivers faster than its rate.
constexpr int64_t kBurstBytes = 64;
constexpr int64_t kRateSlackPercent = 125;
constexpr size_t kBigRead = 1024;
// The most bytes one sleep waits for: well below what the device's
// buffers hold (a pseudo-terminal takes 15 K and more before it holds the
// writer back, a serial port's tty layer 64 K), so a sleep neither holds
// the sender back nor lets the device overflow. A whole frame fits.
constexpr int64_t kCollectMaxBytes = 12288;
// The line's rate as measured on a frame that came at its rate: over at
// least this many bytes, so that the reads' own latency is small beside
// it. A measure this much (per mille) below the rate kept is a pause in
// the sender, not the line's rate.
constexpr int64_t kRateSampleBytes = 512;
constexpr int64_t kRatePauseMille = 20;
// A sleep for the missing bytes ends this much before their time on the
// line, at the least: the bytes read before it were seen a wake-up after
// they came, and the sleep is counted from then. At the most: a device
// that hands its bytes over this late is read burst by burst.
constexpr int64_t kMinMarginUs = 250;
constexpr int64_t kMaxMarginUs = 64000;
// While the main flow does the reading, the I/O thread still looks at the
// device this often, in case the main flow stops waiting: within the time
// a serial port's tty buffers (64 K) take to fill at the line's rate. A
// pseudo-terminal or socket that fills before then holds the sender back,
// and loses nothing. (The main flow polls the device in every wait of its
// own, so this is for a main flow busy elsewhere in the middle of a
// frame's wait, which a frame's wait never is for long.)
constexpr int64_t kParkBytes = 49152;
constexpr int64_t kParkMaxUs = 6000000;
}  // namespace

SerialLink::SerialLink(std::unique_ptr<SerialDevice> dev) : dev_(std::move(dev)) {
  kick_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Before the I/O thread starts, which reads whether the main flow's
  // waits poll this link.
  registered_ = add_wait_source(this);
  // The I/O thread must not take the process's signals: they are for the
  // main flow's waits.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SerialLink::~SerialLink() {
  remove_wait_source(this);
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

size_t SerialLink::read(std::span<uint8_t> out) {
  int r = rx_read_.load();
  const size_t n = std::min(out.size(), size_t(ring_count(r, rx_write_.load())));
  for (size_t done = 0; done < n;) {
    const size_t run = std::min(n - done, size_t(kN - r));
    std::copy_n(rx_.begin() + r, run, out.begin() + std::ptrdiff_t(done));
    done += run;
    r = int((size_t(r) + run) % size_t(kN));
  }
  if (n == 0) return 0;
  rx_read_.store(r);
  if (rx_stalled_.load() && rx_stalled_.exchange(false)) kick();
  return n;
}

void SerialLink::flush_rx() {
  rx_read_.store(rx_write_.load());
  if (rx_stalled_.load() && rx_stalled_.exchange(false)) kick();
}

void SerialLink::expect(int count, int lead, int64_t until_ms, bool first_byte) {
  until_.store(until_ms);
  lead_.store(lead);
  expect_base_ = seen_total_ = rx_total_.load();
  first_read_us_ = 0;
  collect_until_us_ = 0;
  collect_ended_ = false;
  blind_ = false;
  expect_start_us_ = now_us();
  if (margin_us_ == 0) margin_us_ = kMinMarginUs;
  want_.store(std::max(count, 1));
  // Bytes of it read already (the first of a reply, read to learn its
  // length) count as this wait's first read. Only a wait for the answer to
  // a send, begun before any of it came, tells the sender's answer time.
  answer_timed_ = rx_count() > 0 || rx_total_.load() != total_at_send_;
  if (rx_count() > 0) {
    const int64_t us = collect_us(true);
    if (us > 0) collect_until_us_ = now_us() + us;
    return;
  }
  // Nothing to gain from the first byte, and the line known to bring its
  // bytes at a rate seen, the sender's answer time known too: the bytes
  // cannot all be here before the shortest answer time plus their time on
  // the line, so nothing wakes for them before then.
  const int64_t shortest = shortest_answer_us();
  if (first_byte || answer_timed_ || paced_ != 1 || seen_rate_mbps_ <= 0 || shortest < 0 || !registered_ ||
      !main_reads_.load())
    return;
  const int64_t bytes = std::min<int64_t>(std::min(count, kCapacity), kCollectMaxBytes);
  const int64_t us = std::min(shortest + bytes_us(bytes, seen_rate_mbps_) - margin_us_,
                              (until_ms - now_ms()) * 1000);
  if (us <= 0) return;
  blind_ = true;
  collect_until_us_ = expect_start_us_ + us;
}

int64_t SerialLink::shortest_answer_us() const {
  int64_t shortest = -1;
  for (int64_t a : answer_us_)
    if (a > 0 && (shortest < 0 || a < shortest)) shortest = a;
  return shortest < 0 ? -1 : shortest - 1;
}

void SerialLink::learn_answer_time(int64_t first_byte_us) {
  answer_timed_ = true;
  // Kept one more than measured, so that 0 stays "none".
  answer_us_[size_t(answer_next_)] = std::max<int64_t>(0, first_byte_us - expect_start_us_) + 1;
  answer_next_ = (answer_next_ + 1) % kAnswerTimes;
}

void SerialLink::expect_none() {
  want_.store(0);
  collect_until_us_ = 0;
  collect_ended_ = false;
}

bool SerialLink::io_parked() const { return want_.load() > 0 && registered_ && main_reads_.load(); }

bool SerialLink::expectation_met() const {
  const int want = want_.load();
  const int r = rx_read_.load();
  const int c = ring_count(r, rx_write_.load());
  if (want <= 0) return c > 0;
  if (c >= want) return true;
  const int lead = lead_.load();
  return lead >= 0 && c > 0 && rx_[size_t(r)] != lead;
}

int64_t SerialLink::collect_us(bool fresh) {
  const int want = want_.load();
  if (want <= 0 || expectation_met() || now_ms() >= until_.load()) return 0;
  const int64_t now = now_us();
  const uint64_t total = rx_total_.load();
  const int64_t bytes_per_s = std::max(1, baud_.load() / std::max(1, char_bits_.load()));
  // When the missing bytes can have come: at the rate the line was seen to
  // deliver, once known (a device frames its characters as it does, with
  // or without the parity bit or a second stop bit), else at the fastest
  // the settings allow.
  const int64_t rate_mbps = seen_rate_mbps_ > 0 ? seen_rate_mbps_ : bytes_per_s * 1000;
  if (first_read_us_ == 0) {
    // The first read of this wait: a big one says the bytes came faster
    // than the line can bring them.
    first_read_us_ = last_look_us_ = anchor_us_ = now;
    first_total_ = last_total_ = anchor_total_ = total;
    // After a sleep before the first byte the first read is big by design,
    // and its bytes came up to a burst before it: their time is reckoned
    // from the earliest the first of them can have come.
    if (blind_) {
      anchor_us_ = std::min(now, expect_start_us_ + std::max<int64_t>(0, shortest_answer_us()));
      anchor_total_ = expect_base_;
    } else if (total - expect_base_ > uint64_t(kBurstBytes)) {
      paced_ = 0;
    }
    if (paced_ != 1) return 0;
    // Woken by the first bytes: when the first of them came is the
    // sender's answer time.
    if (fresh && !answer_timed_) learn_answer_time(now - bytes_us(int64_t(total - expect_base_), rate_mbps));
  }
  // The sleep is counted from when the bytes read so far had come, at the
  // latest: a read the device's own bytes woke sees them as they come, but
  // a read just after a sleep finds bytes that may have waited for up to
  // one of the sender's bursts, and timing the rest from then would sleep
  // past them. So their time is reckoned at the line's rate from the last
  // read the device woke, and never later than now.
  if (fresh) {
    anchor_us_ = now;
    anchor_total_ = total;
  }
  const int64_t since_first = int64_t(total - first_total_);
  if (now != first_read_us_) {
    const int64_t allowed = (now - first_read_us_) * bytes_per_s / 1000000 * kRateSlackPercent / 100 + kBurstBytes;
    paced_ = since_first <= allowed ? 1 : 0;
    if (paced_ != 1) return 0;
  }
  // Fewer bytes since the last look than the line brings in that time: the
  // sender paused, or the device's buffer filled and the rest waits behind
  // it (a pseudo-terminal or socket holds the writer back), to come at once
  // now. Either way the next bytes are read as they come.
  const int64_t since_last = int64_t(total - last_total_);
  // (Counted at the settings' full character: a device may frame its
  // characters longer than the shortest the settings allow.)
  const int64_t brought = (now - last_look_us_) * std::max(1, baud_.load() / std::max(1, framed_bits_.load())) / 1000000;
  const bool short_read = since_last < brought * 7 / 8 - kBurstBytes;
  last_look_us_ = now;
  last_total_ = total;
  if (short_read) return 0;
  // At most kCollectMaxBytes, below what the device's buffers hold: a
  // sleep does not hold the sender back or let the device overflow.
  const int64_t missing = std::min<int64_t>(std::min(want, kCapacity) - rx_count(), kCollectMaxBytes);
  // No more than the sender's last burst is missing: it wakes the wait
  // once, as a sleep would.
  if (missing <= burst_bytes_) return 0;
  const int64_t read_by = std::min(now, anchor_us_ + bytes_us(int64_t(total - anchor_total_), rate_mbps));
  const int64_t us = read_by + bytes_us(missing, rate_mbps) - margin_us_ - now;
  const int64_t left_us = (until_.load() - now_ms()) * 1000;
  return std::max<int64_t>(0, std::min(us, left_us));
}

int SerialLink::tx_free() const { return kCapacity - ring_count(tx_read_.load(), tx_write_.load()); }

bool SerialLink::tx_ring_empty() const { return tx_read_.load() == tx_write_.load(); }

size_t SerialLink::put(std::span<const uint8_t> bytes) {
  total_at_send_ = rx_total_.load();
  size_t n = 0;
  bool wake_thread = false;
  {
    std::lock_guard<std::mutex> l(tx_mu_);
    if (!alive_.load()) return bytes.size();  // a dead device swallows sends
    if (tx_ring_empty() && !bytes.empty()) {
      // Nothing waits in the ring, so nothing can be sent before these
      // bytes: hand them to the device at once rather than waking the I/O
      // thread to do it. A block's ACK leaves without a thread switch.
      // Every write to the device happens under tx_mu_, so the order of the
      // bytes is kept.
      const ssize_t w = dev_->write(bytes.data(), bytes.size());
      if (w > 0) n = size_t(w);
      // A failed write leaves the bytes to the ring: the I/O thread sees
      // the same error and marks the device gone.
    }
    int w = tx_write_.load();
    int r = tx_read_.load();
    const size_t direct = n;
    while (n < bytes.size()) {
      int next = (w + 1) % kN;
      if (next == r) break;
      tx_[size_t(w)] = bytes[n++];
      w = next;
    }
    if (n > direct) {
      tx_pending_.store(true);
      tx_write_.store(w);
      wake_thread = true;
    } else if (direct > 0 && dev_->output_pending() > 0) {
      // All written, but the hardware has not sent it yet: the I/O thread
      // watches the device queue and clears tx_pending once it is empty.
      tx_pending_.store(true);
      wake_thread = true;
    }
  }
  if (wake_thread && io_idle_.exchange(false)) kick();
  return n;
}

void SerialLink::flush_tx() {
  std::lock_guard<std::mutex> l(tx_mu_);
  tx_write_.store(tx_read_.load());
  tx_pending_.store(false);
}

void SerialLink::set_line(int baud, int data_bits, int stop_bits, int parity) {
  baud_.store(baud > 0 ? baud : 9600);
  // The shortest character the settings allow (start, data, one stop
  // bit): a wait sized from it ends no later than the bytes can arrive,
  // also from a device that frames its characters without the parity bit
  // or the second stop bit asked for.
  char_bits_.store(2 + std::clamp(data_bits, 5, 8));
  framed_bits_.store(2 + std::clamp(data_bits, 5, 8) + (parity != 0 ? 1 : 0));
  longest_bits_.store(framed_bits_.load() + (stop_bits > 1 ? 1 : 0));
  // A new rate is measured anew, and the answer times with it.
  seen_rate_mbps_ = 0;
  answer_us_.fill(0);
  if (alive_.load()) dev_->set_line(baud, data_bits, stop_bits, parity);
}

void SerialLink::set_mcr(int mcr) {
  if (alive_.load()) dev_->set_mcr(mcr);
}

int SerialLink::msr() { return alive_.load() ? dev_->msr() : 0; }

ssize_t SerialLink::fill_rx(uint8_t* buf, size_t cap, bool drop_excess) {
  const int room = kCapacity - ring_count(rx_read_.load(), rx_write_.load());
  const size_t want = drop_excess ? cap : std::min(cap, size_t(std::max(room, 0)));
  if (want == 0) return -2;
  const ssize_t n = dev_->read(buf, want);
  if (n <= 0) return n;
  int w = rx_write_.load();
  const int r = rx_read_.load();
  for (ssize_t i = 0; i < n; ++i) {
    const int next = (w + 1) % kN;
    if (next == r) {
      overruns_.fetch_add(uint64_t(n - i));
      break;
    }
    rx_[size_t(w)] = buf[i];
    w = next;
  }
  rx_write_.store(w);
  rx_total_.fetch_add(uint64_t(n));
  return n;
}

int SerialLink::wait_fd() {
  if (!alive_.load() || !main_reads_.load() || rx_count() >= kCapacity) return -1;
  if (collect_until_us_ > 0) {
    // An announced wait on a line that delivers at its rate: the missing
    // bytes cannot have arrived before then, so their bursts are not woken
    // for. The wait may have ended in between (then read at once).
    if (want_.load() > 0 && !expectation_met() && now_us() < collect_until_us_) return -1;
    collect_until_us_ = 0;
    collect_ended_ = want_.load() > 0;
  }
  return dev_->fd();
}

int64_t SerialLink::quiet_until_us() { return collect_until_us_; }

void SerialLink::on_ready(short revents) {
  uint8_t buf[4096];
  ssize_t n = -2;
  int err = 0;
  {
    // If the I/O thread holds the lock it is reading these bytes already;
    // its read is short and never blocks.
    std::lock_guard<std::mutex> l(rx_mu_);
    if (alive_.load()) {
      errno = 0;
      n = fill_rx(buf, sizeof buf, false);
      err = errno;
      // A big read may not have emptied the device's buffer (a terminal
      // hands at most about 4 K a read): take the rest now, so that an
      // announced wait is not slept on bytes that are already here.
      ssize_t more = n;
      while (more >= ssize_t(kBigRead) && want_.load() > 0 && !expectation_met()) {
        errno = 0;
        more = fill_rx(buf, sizeof buf, false);
        if (more > 0) n += more;
      }
      if (n > 0) err = 0;
    }
  }
  // The bytes of an announced wait, whichever thread read them (the I/O
  // thread may have been polling when the wait began).
  if (want_.load() > 0 && rx_total_.load() != seen_total_) {
    const bool fresh = !collect_ended_;
    // What a read woken by the device brings is one burst of the sender's.
    if (fresh) burst_bytes_ = int64_t(rx_total_.load() - seen_total_);
    seen_total_ = rx_total_.load();
    if (collect_ended_) {
      // The first read after a sleep for the missing bytes: had they all
      // come already, the sleep may have outlasted them, so the next one
      // ends earlier; otherwise the margin shrinks back.
      collect_ended_ = false;
      margin_us_ = expectation_met() ? std::min(kMaxMarginUs, margin_us_ * 2)
                                     : std::max(kMinMarginUs, margin_us_ - margin_us_ / 16);
    }
    if (fresh) {
      learn_rate();
      // A wait that slept before its first byte and ends with bytes read as
      // they came: its first byte came the bytes' time before now.
      if (blind_ && !answer_timed_ && expectation_met() && seen_rate_mbps_ > 0)
        learn_answer_time(now_us() - bytes_us(int64_t(rx_total_.load() - expect_base_), seen_rate_mbps_));
    }
    const int64_t us = collect_us(fresh);
    if (us > 0) collect_until_us_ = now_us() + us;
  }
  // A hang-up or error is the I/O thread's to handle; the main flow stops
  // polling the device so it does not wake again and again until then, and
  // the I/O thread, which leaves the device to the main flow's waits, is
  // told.
  if (n == 0 || (n == -1 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) ||
      (n < 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)) {
    main_reads_.store(false);
    kick();
  }
}

void SerialLink::learn_rate() {
  // A frame that came at the line's rate and was read as its last bytes
  // came (not found whole at the end of a sleep): its bytes after the
  // first read, over the time since, are the rate the line delivers at.
  if (paced_ != 1 || first_read_us_ == 0 || !expectation_met()) return;
  const int64_t bytes = int64_t(rx_total_.load() - first_total_);
  const int64_t us = now_us() - first_read_us_;
  if (bytes < kRateSampleBytes || us <= 0) return;
  const int64_t baud = baud_.load();
  const int64_t fastest = baud * 1000 / std::max(1, char_bits_.load());
  const int64_t slowest = baud * 1000 / std::max(1, longest_bits_.load());
  const int64_t seen = std::clamp(bytes * 1000000000 / us, slowest, fastest);
  // A faster measure is taken at once (a sleep sized from it only ends
  // sooner); a slower one moves the rate kept slowly, and one far slower
  // is a pause of the sender, not the line.
  if (seen_rate_mbps_ == 0 || seen > seen_rate_mbps_)
    seen_rate_mbps_ = seen;
  else if (seen_rate_mbps_ - seen < seen_rate_mbps_ * kRatePauseMille / 1000)
    seen_rate_mbps_ -= (seen_rate_mbps_ - seen) / 8;
}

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
    int64_t timeout_us = -1;  // how long the poll may sleep, -1: until something happens
    const auto sleep_at_most = [&](int64_t us) { timeout_us = timeout_us < 0 ? us : std::min(timeout_us, us); };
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
        sleep_at_most((kRxGraceMs - (t - stalled_since)) * 1000);
      }
    } else {
      stalled_since = 0;
    }
    bool want_in = !ring_full || drop_now;
    bool watch_hang_up = false;
    if (want_in && io_parked()) {
      // An announced wait: the main flow reads the device itself (see
      // expect), so its bytes wake one thread only. Looked at again now and
      // then in case the main flow stops waiting without a word.
      want_in = false;
      const int64_t bytes_per_s = std::max(1, baud_.load() / std::max(1, char_bits_.load()));
      sleep_at_most(std::min(kParkMaxUs, kParkBytes * 1000000 / bytes_per_s));
      // A hang-up still wakes it at once: the main flow's wait may be
      // sleeping for the bytes and not polling the device.
      watch_hang_up = true;
    }
    // With nothing to read or write the device is left out of the poll, so
    // a hang-up seen while the ring is full does not spin the thread.
    pollfd fds[2] = {{want_in || want_out || watch_hang_up ? fd : -1, short((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0},
                     {kick_fd_, POLLIN, 0}};
    if (!want_out) {
      if (tx_pending_.load()) {
        // Everything left the ring: tx_pending clears once the device has
        // sent its own queue too (real UARTs), checked every few
        // milliseconds only while that is so.
        // Under tx_mu_: a send written straight to the device in between
        // must not be taken for sent.
        int q = 0;
        bool refilled = false;
        {
          std::lock_guard<std::mutex> l(tx_mu_);
          refilled = !tx_ring_empty();
          if (!refilled) q = dev_->output_pending();
          if (!refilled && q <= 0) tx_pending_.store(false);
        }
        if (refilled) continue;
        if (q <= 0) {
          notify();
          continue;
        }
        int per_byte_us = 10000000 / baud_.load();
        int t = std::max(1, std::min(20, q * per_byte_us / 1000));
        sleep_at_most(int64_t(t) * 1000);
      } else if (!ring_full) {
        io_idle_.store(true);
        if (!tx_ring_empty()) {
          io_idle_.store(false);
          continue;
        }
      }
    }
    timespec ts{};
    if (timeout_us >= 0) {
      ts.tv_sec = time_t(timeout_us / 1000000);
      ts.tv_nsec = long(timeout_us % 1000000) * 1000;
    }
    int rc = ::ppoll(fds, 2, timeout_us >= 0 ? &ts : nullptr, nullptr);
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
      ssize_t n;
      int err;
      {
        std::lock_guard<std::mutex> l(rx_mu_);
        errno = 0;
        n = fill_rx(buf, sizeof buf, drop_now);
        err = errno;
      }
      if (n == -2) {
        // No room after all: nothing read.
      } else if (n > 0) {
        // An announced wait not met yet is not woken for these bytes.
        if (want_.load() <= 0 || expectation_met() || now_ms() >= until_.load()) notify();
      } else if (n == 0 || (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)) {
        gone = true;
      } else {
        // EAGAIN: the main flow took the bytes first, or they were the
        // link's own signalling, which may have changed the modem status
        // the main flow waits on.
        notify();
      }
    }
    if (!gone && (fds[0].revents & POLLOUT)) {
      // The write happens under tx_mu_ so that put() cannot write to the
      // device in between and a flush cannot drop bytes being written.
      ssize_t n = 0;
      int err = 0;
      {
        std::lock_guard<std::mutex> l(tx_mu_);
        const int r = tx_read_.load();
        const int w = tx_write_.load();
        const int end = w >= r ? w : kN;
        const size_t len = std::min(size_t(end - r), sizeof buf);
        n = len ? dev_->write(tx_.data() + r, len) : 0;
        err = errno;
        if (n > 0) tx_read_.store((r + int(n)) % kN);
      }
      if (n > 0) {
        notify();
      } else if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
        gone = true;
      }
    }
    if (gone) {
      {
        // Under tx_mu_: a put() either wrote before this or sees the
        // device dead, so no byte is left pending in the ring for ever.
        std::lock_guard<std::mutex> l(tx_mu_);
        dev_->mark_gone();
        alive_.store(false);
        tx_write_.store(tx_read_.load());
        tx_pending_.store(false);
      }
      notify();
      break;
    }
  }
}

}  // namespace rx
