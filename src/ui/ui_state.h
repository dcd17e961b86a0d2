// The state of the user interface for the run of the program: the colour
// sets of the screens, the field editor's state, the terminal's two
// windows, and which receiver screen runs next with the help it opens.
//
// Start-up builds one and hands it to the terminal, the unattended run and
// the configuration file; the screens and dialogs take it from their
// caller.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/terminal_windows.h"

namespace rx {

struct UiState {
  AttrSets sets = default_attr_sets();  // the per-screen sets, 1..17
  EditorState editor;                   // the field editor's mode and place
  bool cursor_visible = true;           // the cursor before the last cursor_save_hide
  TerminalWindows terminal;
  // The receiver screen to run next (screens/receiver_menu.h), and the help
  // window those screens open with Alt-H (the terminal installs it).
  uint8_t receiver_screen = 0;
  std::function<void(UiWindow* caller)> receiver_help;

  // Per-screen set n, 1..17 (set 1 for any other n).
  AttrSet& attrs(int n) { return sets[attr_set_index(n)]; }
  const AttrSet& attrs(int n) const { return sets[attr_set_index(n)]; }
  // Fills the seventeen sets from the master.
  void attrs_reset() { sets = default_attr_sets(); }
};

// The command window's colours (the terminal's set while it is not built),
// for dialogs that pop up over the terminal.
inline const AttrSet& terminal_colours(const UiState& ui) {
  const UiWindow* cmd = ui.terminal.command.get();
  return cmd && cmd->attrs ? *cmd->attrs : ui.attrs(kAttrTerminal);
}

}  // namespace rx
