/*
 * Saves the cursor's visibility in one UiState slot, so a second save before the restore
 * overwrites the first.
 */
#include "ui/cursor.h"

#include "platform/console.h"
#include "platform/screen.h"
#include "ui/ui_state.h"

namespace rx {

void cursor_save_hide(UiState& ui) {
  ui.cursor_visible = console_cursor_visible();
  console_cursor(false);
}

void cursor_restore(const UiState& ui) { console_cursor(ui.cursor_visible); }

void bios_put_char(uint8_t c) { screen().put_char_only(c); }

}  // namespace rx
