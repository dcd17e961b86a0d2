#include "screens/receiver_menu.h"

#include "platform/keys.h"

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
