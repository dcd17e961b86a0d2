// The transfer parameters window (Alt-O): the three error limits of the
// block transfer protocol, each 1..9999. F10 keeps the edited limits, Esc
// puts the old ones back.
#pragma once

#include <array>
#include <cstdint>

#include "terminal/help_window.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

struct TransferParams;

// The limits as the window edits them, in the order of TransferParams.
using TransferLimitsWork = std::array<int32_t, 3>;

// Columns 20-60, rows 8-17, its three fields bound to the working values.
WindowPtr build_transfer_params_window(UiState& ui, TransferLimitsWork& work);

// True for a limit the window accepts.
bool transfer_limit_valid(int32_t value);

// Alt-O: edits params (the program's, TransferState::params). caller may
// be null.
void transfer_params_window(UiState& ui, TransferParams& params, UiWindow* caller, const ShowHelp& help);

}  // namespace rx
