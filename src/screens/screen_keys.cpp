/*
 * Matches a key against a fixed list; Esc, Alt-A and Alt-H give false.
 */
#include "screens/screen_keys.h"

#include "platform/keys.h"

namespace rx {

bool sends_settings(int key) {
  for (char c : {'s', 'p', 'f', 'r', 'e'})
    if (key == key::alt(c)) return true;
  return key == key::kF10;
}

}  // namespace rx
