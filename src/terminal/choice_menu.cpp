/*
 * Runs a modal menu loop that leaves the meaning of items and acceptance to the caller's
 * callbacks. Choices made before Esc are not undone here, so choose() should change only data the
 * caller can discard.
 */
#include "terminal/choice_menu.h"

#include "platform/keys.h"
#include "terminal/help_window.h"
#include "ui/attr_menu.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/menu.h"

namespace rx {

bool run_choice_menu(UiState& ui, UiWindow* caller, UiWindow& w, const char* name,
                     const std::function<void(int item)>& choose, const std::function<void()>& accept,
                     const ShowHelp& help) {
  DialogFrame frame(caller, w, name);
  for (;;) {
    int item = 0, k = 0;
    if (!menu_select(*w.page, item, true, k, {key::alt('a'), key::alt('h'), key::kEnter, key::kF10, key::kEsc}))
      continue;
    if (k == key::kEnter) {
      choose(item);
    } else if (k == key::kF10) {
      accept();
      return true;
    } else if (k == key::kEsc) {
      return false;
    } else if (k == key::alt('a')) {
      attr_menu(35, 1, w);
    } else if (k == key::alt('h')) {
      if (help) help(&w);
    }
    // choose() may have changed variables shown on the page, so they are redrawn before the next
    // key.
    refresh_updates(*w.page);
  }
}

}  // namespace rx
