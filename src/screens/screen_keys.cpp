/*
 * Matches a key against a fixed list and derives a message row from the window's bounds.
 */
#include "screens/screen_keys.h"

#include "platform/keys.h"

namespace rx {

bool sends_settings(int key) {
  for (char c : {'s', 'p', 'f', 'r', 'e'})
    if (key == key::alt(c)) return true;
  return key == key::kF10;
}

int field_message_row(const UiWindow& w, const MenuPrompt* field) {
  if (!field) return (w.outer_top + w.outer_bottom) / 2;
  int row = field->row + 2;
  // Three rows must fit below: with the bottom at 24, a field at row 20 gives 22, then 18.
  if (row + 3 > w.outer_bottom) row -= 4;
  return row < w.outer_top ? w.outer_top : row;
}

}  // namespace rx
