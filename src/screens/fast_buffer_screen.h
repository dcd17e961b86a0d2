// The fast buffer screen: what the receiver's ring buffer holds, its
// settings, and its download.
//
// The screen fetches screen 10 on entry (group 5) and then once a second,
// showing records, span, size and power failures; the operator edits the
// ring settings (reset, size, recording interval, stop delay) and sends
// them with F5, or sets up a download (interval, file name, whole buffer
// or between two times) and starts it with F10. Esc leaves. Every field is
// checked as the cursor leaves it; a refused value keeps the cursor in its
// field after a message.
//
// The receiver menu runs it for a receiver that keeps no file table, the
// files screen with F8. The unattended run (-cp, -cf) makes the screen's
// fetch and then the ring download of its request
// (download_fast_buffer_request, transfer/fast_buffer.h) without the
// screen, and hears what it found.
#pragma once

#include "serial/link.h"
#include "transfer/fast_buffer.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

struct FastBufferValues;
struct Receiver;
struct TransferState;

// Fetches what the screen needs into rcv: the site name of screen 9 (when
// not known yet) and group 5. 1 when the screen can run.
int prepare_fast_buffer_screen(UiState& ui, Receiver& rcv, Link& link);

// The screen's window (columns 1-80, rows 1-24, colour set 15) with its
// form bound to values.
WindowPtr build_fast_buffer_page(UiState& ui, FastBufferValues& values);

// Runs the screen with the keyboard; its download's outcome goes into
// xfer.fast_buffer. 0 when it could not be prepared, 1 otherwise. Leaves
// receiver_screen to its callers.
int fast_buffer_screen(UiState& ui, Receiver& rcv, TransferState& xfer, Link& link);

// What the unattended ring download did: whether the ring arrived complete
// (true when none was asked for) and the window in GPS hours of the days it
// covered, for a selective deletion that follows.
struct FastBufferAutoOutcome {
  bool complete = true;
  bool window_set = false;
  double window_start = 0, window_end = 0;
};
FastBufferAutoOutcome fast_buffer_auto_step(UiState& ui, Receiver& rcv, TransferState& xfer, Link& link,
                                            const FastBufferRequest& request);

}  // namespace rx
