// The frame every set-up dialog of the terminal runs in: the caller's
// cursor is recorded, the screen under the dialog saved and the dialog
// drawn; when the dialog ends the screen goes back and the caller becomes
// the active window again, with its cursor where it was.
#pragma once

#include "ui/boxes.h"
#include "ui/window.h"

namespace rx {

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
