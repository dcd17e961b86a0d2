/*
 * Tests the current receiver type against the range 1 to kTypeEight.
 */
#include "auto/screen_buffers.h"

#include "protocol/command.h"
#include "protocol/screen_records.h"

namespace rx {

bool alloc_screen_buffers() {
  const int type = receiver_type();
  return type >= 1 && type <= kTypeEight;
}

}  // namespace rx
