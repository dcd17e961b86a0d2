/*
 * Hides the console cursor, later restores the visibility it had, and writes single characters
 * through the shared screen.
 */
#include "ui/cursor.h"

#include "platform/console.h"
#include "platform/screen.h"

namespace rx {

namespace {
bool g_saved_visible = true;
}

void cursor_save_hide() {
  g_saved_visible = console_cursor_visible();
  console_cursor(false);
}

void cursor_restore() { console_cursor(g_saved_visible); }

void bios_put_char(uint8_t c) { screen().put_char_only(c); }

}  // namespace rx
