/*
 * Shows a dial in progress in a window bound to the object's own members. Opening copies the
 * entry, saves the screen beneath and draws; progress reports change the members and redraw the
 * fields. Closing undoes this and hands the screen back to the caller's window, if there is one.
 */
#include "screens/dialling_window.h"

#include "modem/phone_list.h"
#include "platform/keys.h"
#include "ui/attr_menu.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace rx {

WindowPtr build_dialling_window(UiState& ui, std::array<char, 51>& name, std::array<char, 51>& number,
                                int32_t& elapsed_s, int16_t& attempt) {
  WindowPtr w = dialog_window(22, 56, 10, 15, ui.attrs(kAttrCalling), {}, kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 5, "Dialing:");
  page_add_text(p, 3, 6, "Number:");
  page_add_text(p, 4, 3, "Wait Time:");
  page_add_text(p, 5, 5, "Redials:");
  page_add_update(p, 2, 14, 20, 0, kTypeString, &name);
  page_add_update(p, 3, 14, 20, 0, kTypeString, &number);
  page_add_update(p, 4, 14, 2, 0, kTypeLong, &elapsed_s);
  page_add_update(p, 5, 14, 2, 0, kTypeInt, &attempt);
  return w;
}

void DiallingWindow::open(const PhoneEntry& entry) {
  // Ends an earlier dial first, so its saved screen area is put back before a new one is taken.
  close();
  if (caller_) window_save_cursor(*caller_);
  name_ = entry.name;
  number_ = entry.phone;
  elapsed_ = 0;
  attempt_ = 0;
  window_ = build_dialling_window(ui_, name_, number_, elapsed_, attempt_);
  // Must come before the draw, or the window itself would be saved as background.
  saved_ = save_screen_area(window_->outer_left, window_->outer_top, window_->outer_right, window_->outer_bottom,
                            "Calling Menu");
  window_draw(true, *window_);
}

void DiallingWindow::progress(int32_t elapsed_s, int16_t attempt) {
  elapsed_ = elapsed_s;
  attempt_ = attempt;
  // The fields read the members, so both are set before this redraw.
  if (window_) refresh_updates(*window_->page);
}

bool DiallingWindow::take_key(int key) {
  if (key != key::alt('a') || !window_) return false;
  attr_menu(35, 1, *window_);  // redraws the window in its new colours
  return true;
}

void DiallingWindow::close() {
  // Lets open() and the destructor call this whether or not a window is up.
  if (!window_) return;
  restore_screen_area(saved_);
  window_free(window_);
  if (caller_) {
    window_restore_cursor(*caller_);
    window_activate(nullptr, caller_);
  }
}

}  // namespace rx
