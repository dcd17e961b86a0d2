/*
 * Turns bytes from one descriptor into key codes and hands them out first in, first out. The
 * functions share a single Keyboard: pump() reads, feeds the decoder and queues what it yields,
 * and pushed keys join the end of that same queue. Between pumps, read_key sleeps in wait_events,
 * no longer than the decoder's deadline.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>

#include "platform/clock.h"
#include "platform/events.h"

namespace rx {

namespace {
struct Keyboard {
  int fd = -1;
  bool eof = false;
  std::deque<int> queue;
  KeyDecoder decoder{esc_delay()};
  static int esc_delay() {
    const char* s = std::getenv("RXLINK_ESCDELAY");
    int v = s ? std::atoi(s) : kEscDelayMs;
    // atoi gives 0 for text that is no number, so "abc", "0" and "10000" fall back to kEscDelayMs,
    // while "9999" is kept.
    return v > 0 && v < 10000 ? v : kEscDelayMs;
  }
};
Keyboard& kb() {
  static Keyboard k;
  return k;
}

void pump() {
  Keyboard& k = kb();
  std::vector<int> keys;
  if (k.fd >= 0 && !k.eof) {
    unsigned char buf[256];
    for (;;) {
      ssize_t n = ::read(k.fd, buf, sizeof buf);
      if (n > 0) {
        int64_t t = now_ms();
        for (ssize_t i = 0; i < n; ++i) k.decoder.feed(buf[i], t, keys);
        continue;
      }
      // EAGAIN means drained and EINTR ends just this pass; end of input or another error stops
      // reading until the next keyboard_attach.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) k.eof = true;
      break;
    }
  }
  // Expiring after the read lets bytes already delivered complete a sequence before its ESC is
  // taken as the Esc key.
  if (k.decoder.pending()) k.decoder.expire(now_ms(), keys);
  for (int c : keys) k.queue.push_back(c);
}
}  // namespace

void keyboard_attach(int fd) {
  Keyboard& k = kb();
  k.fd = fd;
  k.eof = false;
  if (fd >= 0) {
    int fl = fcntl(fd, F_GETFL);
    // Without O_NONBLOCK, pump()'s read loop would block once the input is drained.
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  }
}

void keyboard_add_sequence(const std::string& seq, int code) { kb().decoder.add_sequence(seq, code); }

int keyboard_fd() { return kb().eof ? -1 : kb().fd; }

bool key_waiting() {
  pump();
  return !kb().queue.empty() || stop_signal() != 0;
}

int read_key() {
  Keyboard& k = kb();
  // A stop request is a key that never goes away: every wait that looks at
  // keys ends, every question takes its unattended answer.
  if (stop_signal() != 0) return key::kEsc;
  for (;;) {
    pump();
    if (!k.queue.empty()) {
      int c = k.queue.front();
      k.queue.pop_front();
      return c;
    }
    if (k.fd < 0 || k.eof) return key::kEsc;
    int64_t dl = k.decoder.pending() ? k.decoder.pending_deadline() : now_ms() + 3600 * 1000;
    wait_events(dl, true);
  }
}

void push_key(int code) { kb().queue.push_back(code); }
void push_keys(const std::vector<int>& codes) {
  for (int c : codes) kb().queue.push_back(c);
}
void flush_keys() {
  pump();
  kb().queue.clear();
}

int64_t keyboard_deadline() { return kb().decoder.pending() ? kb().decoder.pending_deadline() : 0; }

int keyboard_esc_delay_ms() { return Keyboard::esc_delay(); }

bool keyboard_live() {
  if (stop_signal() != 0) return false;
  return !kb().queue.empty() || (kb().fd >= 0 && !kb().eof);
}

}  // namespace rx
