/*
 * Steps a field's value round a closed ring of choices, by index or by character.
 */
#include "ui/choice.h"

#include "platform/keys.h"

namespace rx {

void step_choice_index(uint8_t count, int key, int16_t& index) {
  if (count == 0) return;
  if (key == key::kEnter || key == key::kPgUp) {
    index = int16_t((index + 1) % count);
  } else if (key == key::kPgDn) {
    // Index 0 is handled apart because -1 % count is -1 in C++; with count 3, 0 goes to 2.
    index = index == 0 ? int16_t(count - 1) : int16_t((index - 1) % count);
  }
}

bool next_choice_char(char& c, std::string_view set) {
  if (set.empty()) return false;
  size_t pos = set.find(c);
  if (pos == std::string_view::npos) {
    c = set.front();
    return false;
  }
  c = pos + 1 < set.size() ? set[pos + 1] : set.front();
  return true;
}

}  // namespace rx
