// The dialling window ("Calling Menu") that modem_dial shows while it
// dials: the entry's name and number, the seconds waited in the current
// attempt and the attempt number, redrawn as the dialler waits.
#pragma once

#include <array>
#include <cstdint>

#include "ui/window.h"

namespace rx {

// Columns 22..56, rows 10..15, in attribute set 16. The window refers to
// the four variables (it never copies them); they must outlive it.
WindowPtr build_dialling_window(std::array<char, 51>& name, std::array<char, 51>& number, int32_t& elapsed_s,
                                int16_t& attempt);

}  // namespace rx
