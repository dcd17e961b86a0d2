/*
 * Clears the console state that tests in one process share, by way of the rx setters.
 */
#include "support/console_state.h"

#include "base/program.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/attrs.h"
#include "ui/menu.h"

namespace rxtest {

void reset_console() {
  rx::flush_keys();
  rx::screen().reset();
  rx::set_private_label(false);
  // The colours come from default-built MenuAttrs, so no values are repeated here.
  rx::set_menu_attrs(rx::MenuAttrs{}.normal, rx::MenuAttrs{}.selection, rx::MenuAttrs{}.prompt,
                     rx::MenuAttrs{}.active_prompt, rx::MenuAttrs{}.box, rx::MenuAttrs{}.error);
}

}  // namespace rxtest
