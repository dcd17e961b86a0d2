// Blocking waits of the main flow.
//
// The program's waits ("until a byte arrives, a key is pressed or the timer
// runs out") block here, in poll(2), on one wake-up descriptor that the
// serial I/O threads and the signal handlers signal, on the keyboard, on
// the open serial devices (see WaitSource) and on the deadline. Callers re-check their condition after every return, so a
// spurious wake-up is harmless. Before blocking the console is brought up to
// date, so the operator always sees the current screen while rxlink waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace rx {

// Wakes the main flow if it is blocked in wait_events. Safe to call from any
// thread and from a signal handler.
void wake_main();
// True while the main flow is (about to be) blocked; I/O threads signal
// only then.
bool main_waiting();

// Blocks until woken, until keyboard input arrives (when keys is true) or
// until the deadline (now_ms scale). Returns at once if the deadline passed.
// Also returns when a registered wait source is ready, after its on_ready.
void wait_events(int64_t deadline_ms, bool keys);

// A descriptor the main flow serves itself while it waits: a serial port's
// device, so received bytes reach the receive ring without waiting for the
// port's I/O thread to wake and then wake the main flow. wait_fd() is -1
// when the source has nothing to offer now. Registered sources must stay
// alive until removed; both calls come from the thread that waits.
class WaitSource {
 public:
  virtual int wait_fd() = 0;
  // While wait_fd is -1: when (steady clock, microseconds) to ask again,
  // 0 for no such time.
  virtual int64_t quiet_until_us() { return 0; }
  // The descriptor polled ready with these revents.
  virtual void on_ready(short revents) = 0;

 protected:
  ~WaitSource() = default;
};
// False when every slot is taken (the source is then not polled).
bool add_wait_source(WaitSource* s);
void remove_wait_source(WaitSource* s);

// Waits until pred() holds or the deadline passes; returns pred()'s last
// value. With keys, also returns early when a key is waiting.
template <class Pred>
bool wait_until(Pred pred, int64_t deadline_ms, bool keys = false);

// A termination signal (every signal whose default action ends the
// process, but for SIGPIPE and SIGXFSZ, which are ignored, and the faults
// of the program itself) ends the program through the normal exit path at
// the next wait, with status 128 + the signal. Installed by the console
// set-up.
void install_termination_handlers();
// The signals install_termination_handlers catches.
std::vector<int> termination_signals();

// While an unattended run works, the first termination signal does not end
// the program: it becomes a stop request, which the keyboard reports as a
// key the run takes for its operator's abort-all (keyboard.h), so that the
// summary, the call and the port are finished properly. A second signal
// ends the program at once. The scope turns this on and back off; the
// request itself stays for whoever reports the outcome.
class StopOnTermination {
 public:
  StopOnTermination();
  ~StopOnTermination();
  StopOnTermination(const StopOnTermination&) = delete;
  StopOnTermination& operator=(const StopOnTermination&) = delete;
};
// The signal of a pending stop request, or 0.
int stop_signal();
// "SIGTERM", "SIGUSR1", "SIGRTMIN+2", ..., or "signal N".
std::string signal_name(int sig);
// Tests: as if that signal had arrived (0 takes the request back).
void set_stop_signal_for_test(int sig);

// Implementation detail of wait_until.
struct WaitScope {
  WaitScope();
  ~WaitScope();
};

template <class Pred>
bool wait_until(Pred pred, int64_t deadline_ms, bool keys) {
  for (;;) {
    if (pred()) return true;
    if (keys && key_waiting()) return false;
    if (now_ms() >= deadline_ms) return false;
    WaitScope scope;
    if (pred()) return true;
    wait_events(deadline_ms, keys);
  }
}

}  // namespace rx
