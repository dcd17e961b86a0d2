// The cursor shape, and the one write that keeps a cell's colour.
#pragma once

#include <cstdint>

namespace rx {

struct UiState;

// Records in ui whether the cursor shows and hides it; cursor_restore gives
// the recorded shape back.
void cursor_save_hide(UiState& ui);
void cursor_restore(const UiState& ui);
// Writes a character at the cursor keeping the cell's colour; the cursor
// does not move and nothing scrolls.
void bios_put_char(uint8_t c);

}  // namespace rx
