#include "protocol/screen_settings.h"

#include <string>

#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/screen_group.h"
#include "ui/attrs.h"
#include "ui/boxes.h"

namespace rx {

namespace {

// One setting command; 1 when the receiver acknowledged it (send_checked_command
// tries up to five times).
int send_setting(int port, std::string command) { return send_checked_command(port, command); }

// Group 5, the fast buffer screen: screen 10.
int send_fast_buffer_group(int port) { return send_setting(port, encode_fast_buffer()); }

}  // namespace

int send_screen_settings(const AttrSet& colours, int port, int group) {
  msg_box_put(false, 20, 16, kSendingBox, colours.box);
  int result = 1;
  switch (group) {
    // Groups 0 (position and parameters: screens 9, 4, 99) and 1
    // (sessions: 7, 70, 71-94) come with their screens' encoders.
    case kGroupFastBuffer:
      result = send_fast_buffer_group(port);
      break;
    default:
      break;  // a group without setting commands
  }
  msg_box_put(true, 20, 16, kSendingBox, colours.box);
  msg_box(10, 12, result ? kSettingsAccepted : kSettingsRefused, colours.error, colours.error_delay);
  return result;
}

}  // namespace rx
