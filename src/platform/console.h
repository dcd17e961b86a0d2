// The console: how the screen model reaches the operator.
//
// Two backends. The terminal backend (ncursesw) renders the cells of
// screen() that changed, code page 437 as Unicode, the sixteen text colours,
// and reads keys from standard input; it is chosen when standard input and
// output are terminals. The headless backend draws nothing and has no keys;
// message boxes and fatal messages go to standard error as one line each.
// RXLINK_CONSOLE=headless or =tty overrides the choice.
//
// "Standard output" of the program (the banner, the usage pages, fatal
// messages) goes to real standard output when headless; on the terminal it
// is written into the screen like any console text, as a PC would.
#pragma once

#include <string>
#include <string_view>

namespace rx {

enum class ConsoleKind { kHeadless, kTerminal };

// Chooses and starts the backend. Safe to call once; later calls do nothing.
void console_init();
// Forces a backend before console_init (tests).
void console_force(ConsoleKind kind);
ConsoleKind console_kind();
inline bool console_headless() { return console_kind() == ConsoleKind::kHeadless; }

// Renders what changed since the last flush (terminal backend).
void console_flush();
// Gives the terminal back (end of curses mode). Idempotent.
void console_restore();

// Hands the terminal to another program for a while (a program rxlink
// starts and waits for): curses mode ends, the keyboard is no longer read
// and standard input is blocking again, as programs expect to find it.
// console_resume takes the terminal back and draws the whole screen anew,
// whatever the other program left on it. Headless both do nothing.
void console_suspend();
void console_resume();

// The bell / speaker.
void console_beep();
// Cursor visibility (the PC cursor shape: hidden or the normal underline).
void console_cursor(bool visible);
bool console_cursor_visible();

// Headless: writes the text (code page 437) to standard error as one line,
// trimmed. Terminal: nothing (the text is on the screen).
void console_message(std::string_view text);
// Program standard output (code page 437 text with LF line ends).
void console_stdout(std::string_view text);

}  // namespace rx
