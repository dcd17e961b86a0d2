// Matching the receiver's port rate to a phone entry's over a modem link.
//
// Behind a modem the PC's rate is fixed by the modem, so a receiver whose
// port runs at another rate is told to switch (after the DRP that tells it
// the call ends), the modem is hung up, and the caller dials again at the
// entry's rate.
#pragma once

#include <cstdint>

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

struct ModemSetup;
struct PhoneEntry;
class DialView;

// -1: no valid PRT reply (or a rate that is not in baud_table: nothing is
// sent then); 0: the receiver already runs at the rate; 1: it was told to
// change, the modem was hung up and the receiver given 12 s to follow.
int match_receiver_baud(ModemSetup& modem, Notices& notices, int32_t rate, Link& link);

// Dials the entry (modem_dial) and, with match set, makes sure the
// receiver's port runs at the entry's rate: a receiver at another rate is
// told to change, and the entry is dialled once more and checked again.
enum class DialResult {
  kNoCall,      // the first dial did not connect
  kConnected,   // connected, at the entry's rate when asked to match
  kNotMatched,  // the rate could not be checked or matched, or the second
                // dial did not connect; the call is not up at the rate
};
DialResult dial_matching_baud(ModemSetup& modem, Notices& notices, Link& link, PhoneEntry& entry, DialView& view,
                              bool match);

}  // namespace rx
