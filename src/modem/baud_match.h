// Matching the receiver's port rate to a phone entry's over a modem link.
//
// Behind a modem the PC's rate is fixed by the modem, so a receiver whose
// port runs at another rate is told to switch (after the DRP that tells it
// the call ends), the modem is hung up, and the caller dials again at the
// entry's rate.
#pragma once

#include <cstdint>

namespace rx {

// -1: no valid PRT reply (or a rate that is not in baud_table: nothing is
// sent then); 0: the receiver already runs at the rate; 1: it was told to
// change, the modem was hung up and the receiver given 12 s to follow.
int match_receiver_baud(int32_t rate, int port);

}  // namespace rx
