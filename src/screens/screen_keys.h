// What the receiver's editing screens share: the keys that send their
// settings, and where a field's message box goes.
#pragma once

#include "ui/window.h"

namespace rx {

// Alt-S, Alt-P, Alt-F, Alt-R, Alt-E and F10: the keys that send a screen's
// edited settings before it is left.
bool sends_settings(int key);

// The row of a field's message box: two rows below the field, four rows
// higher near the window's bottom, never above its top. Without a field,
// the middle of the window.
int field_message_row(const UiWindow& w, const MenuPrompt* field);

}  // namespace rx
