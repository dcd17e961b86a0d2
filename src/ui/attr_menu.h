// The display attribute change menu (Alt-A on every screen): lets the
// operator change the six colours and the error delay of the attribute set
// of the current window, then redraws the window in them.
#pragma once

#include "ui/window.h"

namespace rx {

// Opens the menu with its top-left corner at screen column col, row row (it
// covers 44 columns and 20 rows) for the window's attribute set. F10 keeps
// the changes, Esc drops them. On return the screen under the menu is back,
// the window has been redrawn and its cursor is where it was.
void attr_menu(int col, int row, UiWindow& window);

}  // namespace rx
