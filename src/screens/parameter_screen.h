// The position and parameter screen (receiver screen 5, Alt-E): the
// receiver's fixed position, its recording set-up, the project package,
// the system commands and the port settings on one form.
//
// On entry the screen reads screens 4, 9 and 99 (group 0) and edits a
// private copy of ParameterSettings; the Receiver's record takes the copy
// only just before it is sent. F1 switches the position between degrees,
// minutes and seconds and degrees and decimal minutes (the Receiver's
// position_mode, kept between visits). A selection key or F10 checks every field, sends
// the three commands and, once the receiver has taken them, goes to the
// screen the key names (F10 leaves the receiver menu); a refused field or
// a refused command keeps the form open. Esc leaves without sending.
//
// When the send changed the rate of the port the PC is connected to, the
// link follows: on a direct line the PC's port moves to the new rate and
// the receiver is looked for there; through a modem the phone entry of the
// call takes the new rate, the modem hangs up and the entry is called
// again.
#pragma once

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "protocol/parameters.h"
#include "serial/link.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// Runs the screen on the port and sets receiver_screen. 0 when the
// receiver's settings could not be read (receiver_screen is then
// kScreenLeave), 1 otherwise.
int parameter_screen(UiState& ui, Receiver& rcv, ModemSetup& modem, PhoneList& phones, Link& link);

// The form's window (columns 1-80, rows 1-24, colour set 13) for rcv's
// position mode and type, its fields bound to settings.
WindowPtr build_parameter_page(UiState& ui, const Receiver& rcv, ParameterSettings& settings);

// The position in degrees and decimal minutes from degrees, minutes and
// seconds, and back; latitude first, then longitude. 0 when a digit text
// does not read or a carry takes the degrees past 90 (180); the latitude
// may then already be converted.
int dms_to_decimal_minutes(ParameterSettings& settings);
int decimal_minutes_to_dms(ParameterSettings& settings);

}  // namespace rx
