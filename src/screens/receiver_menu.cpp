/*
 * Runs the full-screen receiver pages one after another, with the UiState's receiver_screen as the
 * one value that picks the next page. receiver_menu saves the display, loops through run_screen
 * until that value is kScreenLeave, and puts the display back. Before a page runs, a link not
 * marked as identified makes identify_receiver ask for the type and allocate the buffers that go
 * with it.
 */
#include "screens/receiver_menu.h"

#include <string>

#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "screens/fast_buffer_screen.h"
#include "screens/files_screen.h"
#include "screens/parameter_screen.h"
#include "screens/rtcm_screen.h"
#include "screens/session_screen.h"
#include "screens/status_screen.h"
#include "serial/link.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/terminal_windows.h"
#include "ui/window.h"

namespace rx {

namespace {

// The type query, and the screen layouts for the type.
bool identify_receiver(UiState& ui, Receiver& rcv, Link& link) {
  BoxNotices notices(ui.attrs(kAttrTerminal));
  const int type = query_receiver_type(notices, link);
  rcv.type = int16_t(type);
  // On failure receiver_identified stays false, so the next entry asks again, although rcv.type
  // has already been overwritten.
  if (type <= 0 || !alloc_screen_buffers(rcv)) return false;
  link.receiver_identified = true;
  return true;
}

// The files screen, or the fast buffer screen of a receiver that keeps no
// file table.
void files_or_fast_buffer(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, PhoneList& phones,
                          Link& link) {
  WindowPtr window;
  const int prepared = open_files_screen(ui, rcv, xfer, options, link, window);
  // A positive result passes the prepared window on to files_screen, which then settles
  // receiver_screen itself; window must not be used after the move.
  if (prepared > 0) {
    files_screen(ui, rcv, xfer, options, phones, link, std::move(window));
    return;
  }
  if (prepared == -1) fast_buffer_screen(ui, rcv, xfer, link);
  // Also reached after the fast buffer screen, so the menu ends whatever that screen put in
  // receiver_screen.
  ui.receiver_screen = kScreenLeave;
}

void run_screen(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, ModemSetup& modem,
                PhoneList& phones, Link& link, UiWindow* terminal) {
  switch (ui.receiver_screen) {
    case kScreenStatus:
      status_screen(ui, rcv, link);
      break;
    case kScreenSessions:
      session_screen(ui, rcv, link);
      break;
    case kScreenFiles:
      files_or_fast_buffer(ui, rcv, xfer, options, phones, link);
      break;
    case kScreenRtcm:
      rtcm_screen(ui, rcv, link);
      break;
    case kScreenParameters:
      parameter_screen(ui, rcv, modem, phones, link);
      if (terminal) window_refresh(*terminal);
      break;
    default:
      // No such screen: nothing to run, and nothing would ever change it.
      ui.receiver_screen = kScreenLeave;
      break;
  }
}

}  // namespace

uint8_t selection_key_screen(int key) {
  if (key == key::alt('s')) return kScreenStatus;
  if (key == key::alt('p')) return kScreenSessions;
  if (key == key::alt('f')) return kScreenFiles;
  if (key == key::alt('r')) return kScreenRtcm;
  if (key == key::alt('e')) return kScreenParameters;
  // kScreenLeave is also the answer for a key that names no screen, such as F10, so a caller that
  // wants to stay has to test for it.
  return kScreenLeave;
}

void receiver_help(UiState& ui, UiWindow* caller) {
  if (ui.receiver_help) ui.receiver_help(caller);
}

void receiver_menu(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, ModemSetup& modem,
                   PhoneList& phones, Link& link, UiWindow* terminal) {
  if (terminal) window_save_cursor(*terminal);
  Screen& s = screen();
  s.window(1, 1, Screen::kCols, Screen::kRows);
  const SavedArea saved = save_screen_area(1, 1, 80, 25, "Receiver Screens -- Saving Main Menu");
  // Tested before the receiver is asked anything, so a call with kScreenLeave already set sends no
  // type query.
  while (ui.receiver_screen != kScreenLeave) {
    // Asked on the first entry and after every change of the link, also
    // one that a screen made (a new port rate, a hang-up).
    if (!link.receiver_identified && !identify_receiver(ui, rcv, link)) break;
    run_screen(ui, rcv, xfer, options, modem, phones, link, terminal);
  }
  // Back to the full screen first, whatever output window the last page left set.
  s.window(1, 1, Screen::kCols, Screen::kRows);
  restore_screen_area(saved);
  if (terminal) {
    window_activate(nullptr, terminal);
    window_refresh(*terminal);
  }
}

}  // namespace rx
