// Finding and matching the receiver's port rate.
//
// poll_receiver_baud is for a direct line: it asks "$PKVTQ,PRT" at every
// supported rate in turn, starting at the current one and going up (wrapping
// from 115200 to 300), until the receiver answers; a key stops it.
// match_receiver_baud is for a modem link, where the PC's rate is fixed by
// the modem: it asks the receiver which rate its port runs at and, if that
// differs, tells it to switch and hangs up so the caller can dial again.
#pragma once

#include <cstdint>

namespace rx {

// True when the receiver answered; the port then stays at that rate.
// Otherwise the port is put back to the starting rate.
bool poll_receiver_baud(int32_t start_rate, int port);

// -1: no valid PRT reply (or a rate that is not in baud_table: nothing is
// sent then); 0: the receiver already runs at the rate; 1: it was told to
// change, the modem was hung up and the receiver given 12 s to follow.
int match_receiver_baud(int32_t rate, int port);

// The PRT query and the prefix of its reply.
inline constexpr const char* kPrtQuery = "$PKVTQ,PRT\r\n";
inline constexpr const char* kPrtReplyPrefix = "$PKVTR,PRT,";

}  // namespace rx
