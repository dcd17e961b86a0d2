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
#include <optional>
#include <span>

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

// A PRT reply as read_reply leaves it: exactly 16 bytes,
// "$PKVTR,PRT,<port letter>,<rate code digit>" and the line end.
struct PrtReply {
  char port_letter = 0;  // the receiver's port the line is on
  char rate_code = 0;    // '0' + its baud_table index, as sent
};
// The fields of a PRT reply, or nothing when the bytes are not one.
std::optional<PrtReply> decode_prt_reply(std::span<const uint8_t> reply);

}  // namespace rx
