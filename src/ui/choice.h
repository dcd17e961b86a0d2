// Small helpers of the forms: stepping through a field's choices (the
// blanks a fixed-width field pads its text with are cut by trim_right,
// base/text.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace rx {

// Enter or PgUp step forward, PgDn back, through count choices.
void step_choice_index(uint8_t count, int key, int16_t& index);
// Replaces c by the next character of set (wrapping); false when c was not
// in the set (c becomes the set's first character).
bool next_choice_char(char& c, std::string_view set);

}  // namespace rx
