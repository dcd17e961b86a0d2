// The session programming screen (Alt-P): the receiver's 24 recording
// sessions and the satellites it tracks.
//
// The upper part is a form over the session programming: the switch (off,
// on, or sleep mode where the receiver has it), the reference day, the
// daily offset and a table of ten sessions at a time (PgUp/PgDn page
// through A..X): in use, start and end times of day with the span between
// them, epoch interval, elevation mask, minimum satellites, data type.
// Below it the automatic tracking switch hands over to a row of 32
// satellite toggles (Enter toggles, Up/Down go back to the form).
//
// The screen fetches screens 70 and 7 on entry (group 1) and edits a
// private copy; every field is checked as the cursor leaves it, and the
// sessions are sorted by start and checked for overlaps and for more than
// 24 hours whenever the cursor leaves the table. A selection key (Alt-S,
// Alt-P, Alt-F, Alt-R, Alt-E) or F10 sends the copy (group 1) and goes on
// only when the receiver took it; Esc leaves without sending.
#pragma once

#include <array>

#include "protocol/sessions.h"
#include "serial/link.h"
#include "ui/menu.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// Runs the screen on the port and sets receiver_screen: the screen a
// selection key asked for (F10: leave) after a good send, kScreenLeave
// after Esc or a failed fetch. 0 after a send, -1 when the menu is left.
int session_screen(UiState& ui, Receiver& rcv, Link& link);

// The window (columns 1-80, rows 1-24, colour set 12) with the table form
// bound to values, its table starting at session first (0 = A), in the
// layout of rcv.type.
WindowPtr build_session_page(UiState& ui, const Receiver& rcv, int first, SessionValues& values);
// The 32 satellite toggles and the "ON" legend item, bound to values.
PagePtr build_tracking_page(SessionValues& values);
// Draws each satellite item in the colour of its selection, and the "OFF"
// legend beside the "ON" item.
void show_tracking_marks(MenuPage& tracking, const SessionValues& values);

// Sorts the sessions (session_order) and checks them: the number of real
// sessions (end differs from start) when they neither overlap nor add up
// to 24 hours, -1 for an overlap, -2 for 24 hours or more. The sorted
// order stays.
int order_sessions(std::array<SessionEntry, kSessionCount>& sessions);
// True when a sorts before b: real sessions by start (and end), then those
// whose start equals their end, the 00:00-00:00 ones last.
bool session_order(const SessionEntry& a, const SessionEntry& b);

}  // namespace rx
