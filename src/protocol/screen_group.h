// Fetching the screens a receiver page needs, as one group.
//
// Each editing page reads its current settings with fetch_screen_group:
// every screen of its group in order, each queried up to four times and
// decoded, under an "OBTAINING CURRENT SETTINGS" box. A key pressed while a
// screen keeps failing ends the fetch (the key stays for the page); four
// failures of one screen end it with a warning naming the screen.
//
// Every screen of a group is decoded after its query by the decoders of
// this folder: 4, 9 and 99 (parameters.h), 8 (status_text.h), 10
// (fast_buffer_values.h), 70 and 7 (sessions.h); fetch_screen also
// decodes 0 and 2 (status_text.h).
#pragma once

#include <string>
#include <string_view>

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

struct Receiver;

// Groups: 0 position and parameters (4, 9, 99), 1 sessions (70, 7),
// 4 receiver files (4, 8), 5 fast buffer (10). Any other group has no
// screens.
inline constexpr int kGroupParameters = 0;
inline constexpr int kGroupSessions = 1;
inline constexpr int kGroupFiles = 4;
inline constexpr int kGroupFastBuffer = 5;

// 1 when every screen of the group was obtained and decoded; 0 after a key
// or four failures of one screen. notices: the page's (the box in progress
// and the warning). The records and values are rcv's.
int fetch_screen_group(Receiver& rcv, Notices& notices, Link& link, int group);

// One query of a screen in the layout of the identified receiver type
// (rcv.type), decoded into rcv: the group screens, and the
// status screens 0 (tracking) and 2 (navigation). 1 when it was obtained;
// 0 leaves its record and texts as they were.
int fetch_screen(Receiver& rcv, Link& link, int screen);

// The warning shown when a screen of a group failed four times; name as
// the group table gives it ("4 ", "80", "ring").
std::string screen_group_warning(std::string_view name);

}  // namespace rx
