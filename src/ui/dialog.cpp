/*
 * Builds a dialog's window and brackets its time on the screen: constructing a DialogFrame saves
 * what lies underneath and draws the dialog, destroying it puts the area back and reactivates the
 * caller. Nested frames must therefore end in reverse order.
 */
#include "ui/dialog.h"

#include "platform/screen.h"
#include "ui/attrs.h"
#include "ui/menu.h"

namespace rx {

WindowPtr dialog_window(int left, int right, int top, int bottom, AttrSet& colours,
                        std::initializer_list<int> divider_rows, uint8_t page_kind) {
  WindowPtr w = window_new(left, right, top, bottom, left, right, top, bottom);
  // The window keeps only a pointer, so the set has to outlive it.
  w->attrs = &colours;
  const int width = right - left + 1, height = bottom - top + 1;
  // The lines go first, so the frame's sides keep the junctions.
  for (int row : divider_rows) window_add_divider(*w, row, 1, width);
  window_add_double_frame(*w, 1, 1, height, width);
  w->page = page_new(page_kind);
  return w;
}

DialogFrame::DialogFrame(UiWindow* caller, UiWindow& dialog, const char* name) : caller_(caller) {
  if (caller_) window_save_cursor(*caller_);
  saved_ = save_screen_area(dialog.outer_left, dialog.outer_top, dialog.outer_right, dialog.outer_bottom, name);
  window_draw(true, dialog);
}

DialogFrame::~DialogFrame() {
  restore_screen_area(saved_);
  if (caller_) {
    window_activate(nullptr, caller_);
    if (caller_->attrs) screen().textattr(uint8_t(caller_->attrs->normal));
  }
}

}  // namespace rx
