#include "platform/events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/console.h"

namespace rx {

namespace {
int wake_fd() {
  static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}
// Ends a wait at a source's quiet time to the microsecond: a poll's own
// time-out may come late by a thousandth of its length (the kernel's
// slack for long sleeps: 8 ms on a frame's 8 s), a timer's does not.
int quiet_timer_fd() {
  static int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  return fd;
}
std::atomic<int> g_waiters{0};
// The signal that ends the program at the next wait.
volatile std::sig_atomic_t g_term_signal = 0;
// While set, the first signal is kept in g_stop_signal instead.
volatile std::sig_atomic_t g_stop_on_signal = 0;
volatile std::sig_atomic_t g_stop_signal = 0;

void on_term_signal(int sig) {
  // Within the scope a first SIGINT (2) is kept as the stop request; a second goes to
  // g_term_signal and exits with 128 + 2 = 130.
  if (g_stop_on_signal && g_stop_signal == 0)
    g_stop_signal = sig;
  else
    g_term_signal = sig;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_fd(), &one, sizeof one);
}

// The signals whose default action ends the process and that another
// process (or the system: a hang-up, a CPU limit, a power failure) sends
// as a request to stop; the real-time signals, which also end it by
// default, come on top. Not here: SIGPIPE and SIGXFSZ, ignored so that a
// failed write is reported as one, and the faults of the program itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP), which no
// later wait could survive.
struct TerminationSignal {
  int sig;
  const char* name;
};
constexpr TerminationSignal kTerminationSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"},     {SIGPOLL, "SIGPOLL"}, {SIGPWR, "SIGPWR"},
    {SIGSTKFLT, "SIGSTKFLT"},
};

// The serial ports' devices (one per open port).
constexpr size_t kMaxSources = 4;
std::mutex g_sources_mu;
std::array<WaitSource*, kMaxSources> g_sources{};

// The sources' devices to poll now, into fds and polled (as many as
// there are sources at most); returns how many. quiet_at becomes the
// earliest end of a quiet time among those left out (now_us scale, 0:
// none). Caller holds g_sources_mu.
int add_sources(pollfd* fds, WaitSource** polled, int64_t& quiet_at) {
  int n = 0;
  quiet_at = 0;
  for (WaitSource* s : g_sources) {
    const int fd = s ? s->wait_fd() : -1;
    if (fd < 0) {
      // A source that wants to be polled again at a time of its own.
      if (const int64_t q = s ? s->quiet_until_us() : 0; q > 0) quiet_at = quiet_at > 0 ? std::min(quiet_at, q) : q;
      continue;
    }
    polled[n] = s;
    fds[n++] = pollfd{fd, POLLIN, 0};
  }
  return n;
}

// Hands each polled source what its poll found. Caller holds
// g_sources_mu.
void dispatch_sources(const pollfd* fds, WaitSource* const* polled, int n) {
  for (int i = 0; i < n; ++i) {
    // A source removed while polled is not called.
    if (fds[i].revents && std::find(g_sources.begin(), g_sources.end(), polled[i]) != g_sources.end())
      polled[i]->on_ready(fds[i].revents);
  }
}

// After a time-out that ended a source's quiet time: its device is read at
// once, without a wait, so that a wait whose deadline came with the end of
// that quiet time still sees the bytes that came during it.
void poll_sources_now() {
  std::lock_guard<std::mutex> l(g_sources_mu);
  pollfd fds[kMaxSources];
  WaitSource* polled[kMaxSources];
  int64_t quiet_at = 0;
  const int n = add_sources(fds, polled, quiet_at);
  if (n > 0 && ::poll(fds, nfds_t(n), 0) > 0) dispatch_sources(fds, polled, n);
}

void check_termination() {
  if (int sig = g_term_signal) {
    // Cleared first, so a wait made by an exit handler does not call std::exit again.
    g_term_signal = 0;
    std::exit(128 + sig);
  }
}
}  // namespace

StopOnTermination::StopOnTermination() { g_stop_on_signal = 1; }
StopOnTermination::~StopOnTermination() { g_stop_on_signal = 0; }

int stop_signal() { return g_stop_signal; }

std::string signal_name(int sig) {
  for (const TerminationSignal& t : kTerminationSignals)
    if (t.sig == sig) return t.name;
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  return "signal " + std::to_string(sig);
}

std::vector<int> termination_signals() {
  std::vector<int> sigs;
  for (const TerminationSignal& t : kTerminationSignals) sigs.push_back(t.sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

void set_stop_signal_for_test(int sig) { g_stop_signal = sig; }

// wait_until raises the count before its second test of the condition, so a change after that test
// finds a waiter to wake.
WaitScope::WaitScope() { g_waiters.fetch_add(1); }
WaitScope::~WaitScope() { g_waiters.fetch_sub(1); }

bool add_wait_source(WaitSource* s) {
  std::lock_guard<std::mutex> l(g_sources_mu);
  for (auto& slot : g_sources)
    if (!slot) {
      slot = s;
      return true;
    }
  // No free slot: the source is served by its own thread alone.
  return false;
}

void remove_wait_source(WaitSource* s) {
  std::lock_guard<std::mutex> l(g_sources_mu);
  for (auto& slot : g_sources)
    if (slot == s) slot = nullptr;
}

bool main_waiting() { return g_waiters.load() > 0; }

void wake_main() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_fd(), &one, sizeof one);
}

void install_termination_handlers() {
  wake_fd();
  struct sigaction sa {};
  sa.sa_handler = on_term_signal;
  // One handler at a time, so two signals at once still make one stop
  // request and then the end.
  const std::vector<int> sigs = termination_signals();
  sigemptyset(&sa.sa_mask);
  for (int sig : sigs) sigaddset(&sa.sa_mask, sig);
  for (int sig : sigs) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void wait_events(int64_t deadline_ms, bool keys) {
  check_termination();
  console_flush();
  int64_t now = now_ms();
  if (keys) {
    int64_t kd = keyboard_deadline();
    if (kd > 0 && kd < deadline_ms) deadline_ms = kd;
  }
  int64_t left = deadline_ms - now;
  if (left <= 0) return;
  pollfd fds[3 + kMaxSources];
  WaitSource* polled[kMaxSources];
  int n = 0;
  fds[n++] = pollfd{wake_fd(), POLLIN, 0};
  int kfd = keys ? keyboard_fd() : -1;
  if (kfd >= 0) fds[n++] = pollfd{kfd, POLLIN, 0};
  const int first_source = n;
  int64_t timeout_us = (left > 1000 * 3600 ? 1000 * 3600 : left) * 1000;
  int64_t quiet_at = 0;
  {
    std::lock_guard<std::mutex> l(g_sources_mu);
    n += add_sources(fds + first_source, polled, quiet_at);
  }
  const int first_timer = n;
  if (quiet_at > 0) {
    const int64_t quiet_us = std::max<int64_t>(0, quiet_at - now_us());
    itimerspec at{};
    // (now_us is the monotonic clock a second ahead.)
    const int64_t mono_us = quiet_at - 1000000;
    at.it_value = timespec{time_t(mono_us / 1000000), long(mono_us % 1000000) * 1000};
    if (quiet_us < timeout_us && quiet_us > 0 && quiet_timer_fd() >= 0 &&
        timerfd_settime(quiet_timer_fd(), TFD_TIMER_ABSTIME, &at, nullptr) == 0) {
      fds[n++] = pollfd{quiet_timer_fd(), POLLIN, 0};
    } else {
      timeout_us = std::min(timeout_us, quiet_us);
    }
  }
  // To the microsecond: a time-out rounded up to whole milliseconds would
  // hold back the bytes a source's quiet time was waiting for.
  const timespec ts{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
  g_waiters.fetch_add(1);
  int r = ::ppoll(fds, nfds_t(n), &ts, nullptr);
  g_waiters.fetch_sub(1);
  if (r > 0 && (fds[0].revents & POLLIN)) {
    uint64_t v;
    [[maybe_unused]] ssize_t rr = ::read(wake_fd(), &v, sizeof v);
  }
  bool quiet_ended = r == 0;
  if (first_timer < n) {
    if (r > 0 && (fds[first_timer].revents & POLLIN)) {
      uint64_t v;
      [[maybe_unused]] ssize_t rr = ::read(quiet_timer_fd(), &v, sizeof v);
      quiet_ended = true;
    } else {
      // Disarmed, so that it does not end a later wait.
      const itimerspec off{};
      timerfd_settime(quiet_timer_fd(), 0, &off, nullptr);
    }
  }
  if (r > 0 && first_timer > first_source) {
    std::lock_guard<std::mutex> l(g_sources_mu);
    dispatch_sources(fds + first_source, polled, first_timer - first_source);
  }
  if (quiet_ended) poll_sources_now();
  check_termination();
}

}  // namespace rx
