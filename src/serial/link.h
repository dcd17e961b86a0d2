// What kind of link the active port is on, the extra time a reply may
// take on it, and whether the receiver at its other end is known.
//
// modem_link is set while a dialled connection is up: the modem layer sets
// it when a call connects and every hang-up clears it. The reply reader,
// the protocol and the block transfers lengthen their waits while it is
// set. The turnaround time is the extra wait after a command that the
// modem parameters carry (the configuration file keeps it in their block,
// the modem form edits it); it is added to the reply time-outs on a modem
// link and on a direct line alike.
//
// receiver_identified says that the receiver's type has been asked over
// this link, so the receiver screens know its reply layouts. Whatever can
// put another receiver at the other end clears it through link_changed: a
// call that connects, a hang-up, a port opened, a port's rate set. The next
// look at the receiver then asks its type again.
#pragma once

#include <cstdint>

namespace rx {

inline constexpr int32_t kDefaultTurnaroundMs = 1000;
inline constexpr int32_t kMaxTurnaroundMs = 9999;

bool& modem_link();
int32_t& link_turnaround_ms();

bool& receiver_identified();
// The line now leads somewhere else (or may): the receiver is not known.
void link_changed();

}  // namespace rx
