// What the receiver's editing screens share: the keys that send their
// settings, and where a field's message box goes.
#pragma once

#include "ui/form.h"
#include "ui/window.h"

namespace rx {

// Alt-S, Alt-P, Alt-F, Alt-R, Alt-E and F10: the keys that send a screen's
// edited settings before it is left.
bool sends_settings(int key);

// field_message_row, the row of a field's message box, is ui/form.h.

}  // namespace rx
