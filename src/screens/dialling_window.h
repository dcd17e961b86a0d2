// The dialling window ("Calling Menu") shown while a dial goes on: the
// entry's name and number, the seconds waited in the current attempt and
// the attempt number, redrawn as the dialler waits. Its questions and the
// short result boxes take its colours (set 16); Alt-A in the redial pause
// changes them.
#pragma once

#include <array>
#include <cstdint>

#include "modem/modem.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// Columns 22..56, rows 10..15, in attribute set 16. The window refers to
// the four variables (it never copies them); they must outlive it.
WindowPtr build_dialling_window(UiState& ui, std::array<char, 51>& name, std::array<char, 51>& number,
                                int32_t& elapsed_s, int16_t& attempt);

// The window as the dialler's view. caller: the window that gets the
// screen and its cursor back when the dial ends (or null).
class DiallingWindow final : public DialView {
 public:
  DiallingWindow(UiState& ui, UiWindow* caller) : ui_(ui), caller_(caller), notices_(ui.attrs(kAttrCalling)) {}
  ~DiallingWindow() override { close(); }

  void open(const PhoneEntry& entry) override;
  void progress(int32_t elapsed_s, int16_t attempt) override;
  bool take_key(int key) override;
  void close() override;
  Notices& notices() override { return notices_; }

 private:
  UiState& ui_;
  UiWindow* caller_;
  std::array<char, 51> name_{};
  std::array<char, 51> number_{};
  int32_t elapsed_ = 0;
  int16_t attempt_ = 0;
  WindowPtr window_;
  SavedArea saved_;
  BoxNotices notices_;
};

}  // namespace rx
