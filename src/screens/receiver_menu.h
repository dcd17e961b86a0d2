// The receiver menu: the full-screen pages through which the operator
// looks at and changes the connected receiver, run one after another.
//
// The terminal sets the UiState's receiver_screen from the Alt key the
// operator pressed and calls receiver_menu, which identifies the receiver on
// the first entry after the link changed and then runs the screen
// receiver_screen names until a screen sets it to kScreenLeave. Every
// screen sets receiver_screen before it returns: to the screen the operator
// asked for with a selection key, or to kScreenLeave.
//
// The receiver's type is asked on the first entry and again whenever the
// link changed since (serial/link.h: receiver_identified), so a receiver
// is never read with another one's reply layouts.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/ui_state.h"

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "serial/link.h"

namespace rx {

struct Receiver;
struct RunOptions;
struct TransferState;

enum ReceiverScreen : uint8_t {
  kScreenLeave = 0,
  kScreenStatus = 1,      // Alt-S
  kScreenSessions = 2,    // Alt-P
  kScreenFiles = 3,       // Alt-F (the fast buffer screen behind it)
  kScreenRtcm = 4,        // Alt-R
  kScreenParameters = 5,  // Alt-E
};

// The screen a selection key names (Alt-S, Alt-P, Alt-F, Alt-R, Alt-E), or
// kScreenLeave for any other key.
uint8_t selection_key_screen(int key);

// Runs the receiver screens on the port, for the receiver rcv (its type
// set when it is asked), until receiver_screen is kScreenLeave; terminal
// (may be null) is active again afterwards. Leaves at once, with
// receiver_screen as it was, when the receiver does not say its type. The
// files and fast buffer screens work on xfer, by options.
void receiver_menu(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, ModemSetup& modem,
                   PhoneList& phones, Link& link, UiWindow* terminal);

// The help window every receiver screen opens with Alt-H (caller: the
// screen's window, active again afterwards). The terminal, which owns the
// help, installs it as the UiState's receiver_help; without one Alt-H shows
// nothing.
void receiver_help(UiState& ui, UiWindow* caller);

}  // namespace rx
