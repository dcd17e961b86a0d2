/*
 * Sets up a port's Link without opening its device, and marks its receiver as unknown.
 */
#include "serial/link.h"

#include "platform/serial_link.h"

namespace rx {

Link::Link(int index, DeviceFactory factory) : index_(index == 0 ? 0 : 1) {
  com.factory = std::move(factory);
  line_status.port_name = index_ == 1 ? "COM2" : "COM1";
}

// Defaulted here, where SerialLink is a complete type, as its unique_ptr needs.
Link::~Link() = default;

void link_changed(Link& link) { link.receiver_identified = false; }

}  // namespace rx
