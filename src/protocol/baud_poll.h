// The port query ("$PKVTQ,PRT": which of its ports the line is on and at
// what rate) and the search for the receiver's rate on a direct line.
//
// poll_receiver_baud asks at every supported rate in turn, starting at the
// current one and going up (wrapping from 115200 to 300), until the
// receiver answers; a key stops it. On a modem link the PC's rate is fixed
// by the modem; there modem/baud_match.h moves the receiver instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

// True when the receiver answered; the port then stays at that rate.
// Otherwise the port is put back to the starting rate. On a link whose
// rate the PC cannot set (raw TCP to a device server) there is nothing to
// poll: the receiver is asked once at start_rate and, without an answer,
// server_rate_hint is shown.
bool poll_receiver_baud(Notices& notices, int32_t start_rate, Link& link);
// What to do when the receiver does not answer over a link whose rate is
// the device server's (one line, for a message box or the summary).
std::string server_rate_hint(Link& link);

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

// Throws away the bytes waiting in the receive ring.
void discard_waiting(Link& link);
// Sends the PRT query, waits up to drain_ms for it to leave, and reads the
// reply with the given first-byte time-out.
std::optional<PrtReply> ask_prt(Link& link, int64_t drain_ms, int32_t first_byte_ms);

}  // namespace rx
