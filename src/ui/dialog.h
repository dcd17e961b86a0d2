// The frame every set-up dialog of the terminal runs in: the caller's
// cursor is recorded, the screen under the dialog saved and the dialog
// drawn; when the dialog ends the screen goes back and the caller becomes
// the active window again, with its cursor where it was.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ui/boxes.h"
#include "ui/window.h"

namespace rx {

// The window of a dialog that fills its rectangle (screen columns
// left..right, rows top..bottom, the working area the same): drawn in the
// attribute set colours, with a single line across it on each
// of the given rows (window rows) and the double frame along its edge, and
// an empty page of the kind.
WindowPtr dialog_window(int left, int right, int top, int bottom, AttrSet& colours,
                        std::initializer_list<int> divider_rows, uint8_t page_kind);

class DialogFrame {
 public:
  // Saves the area under the window's outer rectangle and draws it.
  DialogFrame(UiWindow* caller, UiWindow& dialog, const char* name);
  ~DialogFrame();
  DialogFrame(const DialogFrame&) = delete;
  DialogFrame& operator=(const DialogFrame&) = delete;

 private:
  UiWindow* caller_;
  SavedArea saved_;
};

}  // namespace rx
