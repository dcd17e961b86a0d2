// The cursor shape, and the one write that keeps a cell's colour.
#pragma once

#include <cstdint>

namespace rx {

// Records the cursor shape found at start-up and hides the cursor;
// cursor_restore gives the recorded shape back.
void cursor_save_hide();
void cursor_restore();
// Writes a character at the cursor keeping the cell's colour; the cursor
// does not move and nothing scrolls.
void bios_put_char(uint8_t c);

}  // namespace rx
