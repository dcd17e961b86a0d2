// Monotonic millisecond clock and blocking sleeps.
//
// Every wait of the program is built on now_ms(): a monotonic clock that
// starts above zero and never wraps, so a deadline keeps its meaning however
// long the program runs. Sleeping blocks in the kernel; nothing here spins.
#pragma once

#include <cstdint>

namespace rx {

// Milliseconds on a monotonic clock; always > 0.
int64_t now_ms();

// Blocks the calling thread for ms milliseconds (no-op for ms <= 0).
void sleep_ms(int64_t ms);

}  // namespace rx
