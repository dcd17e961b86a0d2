// The RTCM screen (Alt-R): the receiver's differential corrections.
//
// The upper half shows the live correction status of screen 5, read once
// a second: mode, message type, station and its health, sequence number,
// Z-count, frame length, age, QA, offset, the received message text and
// up to 12 satellites with their corrections. The lower half is a form
// over the RTCM set-up of screen 45, read on entry: output port, mode
// (off, remote, base — base only where the differential option allows
// it), auto differential, code switch, speed, maximum age, station,
// health, quality, type 6, reset, sequence numbering, the message
// frequencies, end of transmission and the text a base broadcasts.
//
// Only a receiver with the differential option enters. Every field is
// checked as the cursor leaves it (PgUp/PgDn step the fields with choices);
// a selection key or F10 sends the set-up as one checked command, unless
// its output port is the one the PC talks through, and goes on only when
// the receiver took it (F10 comes back with freshly read settings). Esc
// leaves without sending. Between refreshes the screen blocks until a key
// or the next second.
#pragma once

#include <string>

#include "protocol/rtcm.h"
#include "screens/form_run.h"
#include "serial/link.h"
#include "ui/menu.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// Runs the screen and sets receiver_screen. 0 after the settings were sent
// and accepted, -1 when it leaves the receiver menu.
int rtcm_screen(UiState& ui, Receiver& rcv, Link& link);

// The window (columns 1-80, rows 1-24, colour set 14) with the parameter
// form bound to setup as its page, and the status page bound to status.
WindowPtr build_rtcm_pages(UiState& ui, RtcmSetupValues& setup, RtcmStatusText& status, PagePtr& status_page);

// The set-up form's fields, in the order of their prompts.
enum RtcmFieldId : int {
  kRtcmPort = 1,
  kRtcmMode,
  kRtcmAutoDiff,
  kRtcmCode,
  kRtcmSpeed,
  kRtcmMaxAge,
  kRtcmStation,
  kRtcmHealth,
  kRtcmQuality,
  kRtcmType6,
  kRtcmReset,
  kRtcmSequence,
  kRtcmSecond,  // the second message switch
  kRtcmFourth,  // the fourth message variant
  kRtcmEot,
  kRtcmFreq1,  // the frequencies of the eight messages
  kRtcmFreq2,
  kRtcmFreq3,
  kRtcmFreq4,
  kRtcmFreq5,
  kRtcmFreq6,
  kRtcmFreq7,
  kRtcmFreq8,
  kRtcmMessage,
};

// What the field checks remember within one run of the screen.
struct RtcmCheckState {
  bool first_check = true;
  int16_t saved_speed = 0;
  std::string saved_message;  // 32 characters
  std::string valid_ports;    // "ABCD" for TYPE-08, "AB" otherwise
};
// Runs the check of the field the editor reported (its id) after key: it
// corrects the field, steps it for PgUp/PgDn, shows its message, moves the
// cursor on when it may, and returns whether the value is accepted. mode_limit: 3 allows
// base mode, 2 only off and remote. mode_index follows the mode field. The
// values checked are rcv.rtcm_setup, against rcv's last screen 45 reply.
//
// The rules judge what the operator typed. changed: the fields the
// operator changed (null: every field counts as changed). A field whose
// rule depends on the mode (auto differential, speed, MAX age, health,
// quality, type 6, the frequencies, the message) also counts as changed
// once the mode is; any other field nobody touched is left as the
// receiver gave it, and the cursor moves on.
bool check_rtcm_field(Receiver& rcv, UiWindow& w, int key, int number, int mode_limit, int& mode_index,
                      RtcmCheckState& state, const EditedFields* changed = nullptr);

// Before a send: every field that counts as changed through its rule, in
// field order, with the key that sends (corrections stand, as when the
// cursor leaves a field). A field nobody touched whose text goes into the
// command as it is (the port letter, the message) must be one a command
// can carry (safe_in_command); the untouched message is sent blank to its
// 32 characters. The first field refused shows its message and gets the
// cursor; its id is returned, or 0 when everything may go.
int check_all_rtcm_fields(Receiver& rcv, UiWindow& w, int key, int mode_limit, int& mode_index, RtcmCheckState& state,
                          const EditedFields* changed);

// 1 when the settings must not go out because of the port: the receiver's
// reply to the PRT query names the RTCM output port as the one the PC
// talks through, or the reply cannot be read (each after its message in
// attr). 0 when they may.
int port_in_use(char output_port, Link& link, int attr);

// The warning of a screen the RTCM screen could not read ("45", "5").
std::string rtcm_screen_warning(const char* screen);

}  // namespace rx
