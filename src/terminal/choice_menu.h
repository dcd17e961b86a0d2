// The loop of a set-up menu whose items are choices for a working copy
// (the translation menu, the line settings): Enter on an item takes its
// choice into the copy, F10 accepts the copy, Esc drops it. Alt-A opens
// the colours and Alt-H the help over the menu. The values shown are
// redrawn after every key.
#pragma once

#include <functional>

#include "terminal/help_window.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// Runs the menu of window w in its dialog frame (named name, over
// caller). choose(item) for Enter, accept() for F10, help for Alt-H. True
// after F10.
bool run_choice_menu(UiState& ui, UiWindow* caller, UiWindow& w, const char* name,
                     const std::function<void(int item)>& choose, const std::function<void()>& accept,
                     const ShowHelp& help);

}  // namespace rx
