#include "ui/dialog.h"

#include "platform/screen.h"

namespace rx {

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
