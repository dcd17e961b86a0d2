// The receiver menu's state for the screen tests, until the menu itself
// is part of the program: the screen to run next and the selection keys.
#include "platform/keys.h"
#include "screens/receiver_menu.h"

namespace rx {

uint8_t& receiver_screen() {
  static uint8_t screen = kScreenLeave;
  return screen;
}

uint8_t selection_key_screen(int key) {
  if (key == key::alt('s')) return kScreenStatus;
  if (key == key::alt('p')) return kScreenSessions;
  if (key == key::alt('f')) return kScreenFiles;
  if (key == key::alt('r')) return kScreenRtcm;
  if (key == key::alt('e')) return kScreenParameters;
  return kScreenLeave;
}

}  // namespace rx
