// The keyboard: keys typed on the controlling terminal, decoded into the
// program's key codes (keys.h).
//
// In the terminal console keys come from standard input; in the headless
// console no key is ever waiting. Tests (and the program itself, to put a
// key back) can queue keys with push_key.
#pragma once

#include <string>
#include <vector>

#include "platform/keys.h"

namespace rx {

// Starts reading keys from this descriptor (the terminal); -1 stops.
void keyboard_attach(int fd);
int keyboard_fd();

// Teaches the decoder a sequence (from terminfo) for a key.
void keyboard_add_sequence(const std::string& seq, int code);

// True when a key is waiting. Reads whatever the terminal has sent without
// blocking. Always true while a stop request (events.h) is pending.
bool key_waiting();
// Returns the next key, blocking until one arrives. Without a keyboard
// (headless, or input closed) it returns Esc, so no caller can hang on an
// operator who is not there; so it does, at once, while a stop request is
// pending. Code that must take the request for an abort-all looks at
// stop_signal() when a key is waiting.
int read_key();
// Queues a key to be returned by read_key.
void push_key(int code);
void push_keys(const std::vector<int>& codes);
// Discards every waiting key.
void flush_keys();
// For wait_events: the keyboard decoder's own deadline (a pending ESC), or 0.
int64_t keyboard_deadline();
// The ESC delay in use: RXLINK_ESCDELAY (1..9999 ms), else kEscDelayMs.
int keyboard_esc_delay_ms();
// True when keys can arrive (a terminal is attached or keys are queued);
// false while a stop request is pending, so questions are not asked.
bool keyboard_live();

}  // namespace rx
