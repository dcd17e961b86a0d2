// The terminal's two windows, which make up rxlink's home screen.
//
// The response window (rows 1-17) shows what the receiver sends in its
// inner rectangle; the command window (rows 17-25) is where the operator
// types, with the status line on the screen's bottom row. Both share the
// first per-screen attribute set. They are built and drawn at start-up and
// live for the run, in its UiState; program load releases and rebuilds
// them.
#pragma once

#include <functional>
#include <string>

#include "serial/link.h"
#include "ui/attrs.h"
#include "ui/window.h"

namespace rx {

// The windows and the status line's ON/OFF indicators: keystroke mode
// ("OFF" line mode, "ON " keystroke mode) and capture ("OFF", or "ON" while
// a capture file is open). Both "OFF" at start. The status line shows their
// current text at every refresh of the command window.
struct TerminalWindows {
  WindowPtr response;  // null until built and after free_terminal_windows
  WindowPtr command;
  std::string keystroke_mode = "OFF";
  std::string capture_text = "OFF";
};

// Creates the windows (replacing any built before) in the terminal's set of
// colours. Drawing is the caller's (window_draw, response window first).
void build_response_window(TerminalWindows& tw, AttrSet& colours);
// The status line shows ls, the LineStatus of the port the terminal holds.
void build_command_window(TerminalWindows& tw, AttrSet& colours, LineStatus& ls);
// Points the status line at another port's LineStatus (after a switch of
// the active port); the next refresh shows it.
void show_line_status(TerminalWindows& tw, LineStatus& ls);
void free_terminal_windows(TerminalWindows& tw);

// Writes the settings (the configuration file); the window's colours show
// its messages. False when nothing was written. Start-up, which owns the
// configuration file, hands one to the terminal and to the unattended run.
using SaveSettings = std::function<bool(const UiWindow* window)>;

}  // namespace rx
