// The receiver status screen: a read-only page of what the receiver is
// doing, kept up to date while it is open.
//
// The page shows the receiver's time and station, a table of its twelve
// channels (PRN, signal-to-noise and lock count per signal, elevation,
// azimuth, range accuracy, health), its model, firmware, options, files and
// free memory, its port, its fixed position and its navigation solution
// with the dilutions of precision. Every value is a ready-made text of
// StatusText (protocol/status_text.h); the screen only places them.
//
// While it is open it reads the receiver's screens one at a time in the
// cycle 0, 2, 4, 8, 9: the live screens 0 and 2 on every pass, as fast as
// the receiver answers, screens 4 and 9 every 10 s and screen 8 every 30 s.
// Each query blocks until the reply or its time-out, and between queries
// nothing waits: a key is looked at after every step. Three failed queries
// of one screen in a row bring a warning with the screen's number, and
// until it answers again each query of that screen shows a box saying so.
//
// The page's layout follows the signal set of the last screen 0 reply (how
// many signal rows the channels show) and the receiver type (the width of
// the options); both are rebuilt when they change.
#pragma once

#include "serial/link.h"
#include "ui/menu.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

struct Receiver;

// The status window with the fixed labels as its page, and the pages of
// values drawn over it, which point into the texts of the receiver they
// were built for; one run of the screen keeps them.
struct StatusPages {
  int last_set = -99;  // -99: never built
  int last_type = 0;
  WindowPtr window;    // null before the first build
  PagePtr channel, prn, position, port, receiver;
};

// Builds the status window (columns 1-80, rows 1-24, colour set 11) and
// its pages, showing rcv's texts, for the signal set when they do not
// exist or the set changed; only the receiver page when just the receiver
// type changed. True when anything was built.
bool build_status_pages(UiState& ui, Receiver& rcv, StatusPages& sp, int signal_set);

// Draws the PRN row: on a TYPE-08 tracking in a mode other than 0, the
// channels the receiver flags in the highlight colour, each on its own;
// otherwise the PRN page as it is.
void show_prn_row(Receiver& rcv, StatusPages& sp);

// Draws every page of values over the status window: channels, PRN row,
// positions, receiver, port.
void show_status_pages(Receiver& rcv, StatusPages& sp);

// Runs the screen until a key leaves it or selects another screen; sets
// receiver_screen. Without a keyboard it ends as Esc would.
void status_screen(UiState& ui, Receiver& rcv, Link& link);

}  // namespace rx
