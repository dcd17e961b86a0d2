/*
 * Hands out references to function-local statics, so callers read and write one shared copy of the
 * link's state.
 */
#include "serial/link.h"

namespace rx {

bool& modem_link() {
  static bool link = false;
  return link;
}

int32_t& link_turnaround_ms() {
  static int32_t ms = kDefaultTurnaroundMs;
  return ms;
}

bool& receiver_identified() {
  static bool identified = false;
  return identified;
}

void link_changed() { receiver_identified() = false; }

}  // namespace rx
