// The reply reader of the whole system, and waiting for a quiet line.
//
// read_reply collects a receiver's (or modem's) answer into a caller's
// buffer with the system's standard time-outs: it waits for the first byte
// up to the caller's time-out and never longer than an idle limit counted
// in 100 ms slices (20 s direct, 50 s over a modem, 10 s more at 9600 baud
// or less); once bytes flow, a pause of 16 character times plus up to 15
// slices ends the read. The slices are waited as one blocking wait, which
// a byte ends. A key pressed while bytes arrive ends it early and
// stays unread. Every wait blocks in the kernel.
#pragma once

#include <cstdint>
#include <span>

#include "serial/link.h"

namespace rx {

// The longest a reply's first byte is waited for on the port, in ms: the
// idle limit above. Also the limit for a device server to accept the
// connection when the port opens.
int64_t reply_idle_limit_ms(Link& link);

// Clears the buffer, then reads up to buffer.size() bytes. Returns the
// number read (0 when the line stayed silent).
int read_reply(Link& link, std::span<uint8_t> buffer, int32_t first_byte_timeout_ms);
int read_reply(Link& link, std::span<char> buffer, int32_t first_byte_timeout_ms);

// Discards incoming data until the line has been quiet for one poll
// interval. Gives up (returning false) after limit_ms of unbroken traffic,
// so a peer that never stops cannot hold the program.
inline constexpr int64_t kQuietLimitMs = 10000;
bool rx_wait_quiet(Link& link, int64_t limit_ms = kQuietLimitMs);

}  // namespace rx
