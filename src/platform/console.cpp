/*
 * Draws the cells of screen() on a curses terminal, or stays headless and sends program output and
 * messages to the standard streams. One ConsoleState is shared by all the functions. console_init
 * picks the backend and, for a terminal, sets up curses, colours, the resize handler and the
 * keyboard, in that order. From then on console_flush passes bells on and calls render, which
 * compares the screen with its copy of what was last drawn. Suspending and resuming bracket
 * another program's use of the terminal, and resuming discards that copy.
 */
#include "platform/console.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace rx {

namespace {

struct ConsoleState {
  bool started = false;
  bool forced = false;
  ConsoleKind kind = ConsoleKind::kHeadless;
  bool curses_on = false;
  bool suspended = false;
  int suspended_keyboard = -1;  // the keyboard's descriptor while suspended
  bool cursor_visible = true;
  bool too_small = false;
  bool colors16 = false;
  bool has_color = false;
  // Compared with the screen's version, but render trusts a match only while shown_valid is set.
  uint64_t rendered_version = 0;
  // The cells last handed to curses, row by row: column c of row r, both from 1, is at (r - 1) *
  // kCols + (c - 1).
  std::array<Cell, Screen::kCols * Screen::kRows> shown{};
  bool shown_valid = false;
};
ConsoleState& cs() {
  static ConsoleState s;
  return s;
}
// The handler only sets this and wakes the main flow. Curses calls are not safe in a signal
// handler, so render does the resizing.
volatile std::sig_atomic_t g_resized = 0;

void on_winch(int) {
  g_resized = 1;
  wake_main();
}

// Text-mode colour numbers are BGR; curses' are RGB.
short curses_color(int dos) {
  // Indexed by the text-mode number: 1 is blue there but 4 in curses, and 4 is red there but 1 in
  // curses. The mask drops the bright bit, which callers handle themselves.
  static constexpr short kMap[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kMap[dos & 7];
}

void init_colors() {
  ConsoleState& s = cs();
  s.has_color = has_colors();
  if (!s.has_color) return;
  start_color();
  // 8 backgrounds times 16 foregrounds take pairs 1 to 128. Pair 0 is the terminal's default and
  // is left alone, hence 129.
  s.colors16 = COLORS >= 16 && COLOR_PAIRS >= 129;
  int nfg = s.colors16 ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < nfg; ++fg) {
      short f = short(curses_color(fg) + (fg >= 8 ? 8 : 0));
      // cell_to_cchar computes the same pair number, so the two formulas must change together.
      init_pair(short(1 + bg * nfg + fg), f, curses_color(bg));
    }
}

void cell_to_cchar(const Cell& c, cchar_t& out) {
  ConsoleState& s = cs();
  attr_t a = A_NORMAL;
  short pair = 0;
  // Low four bits are the foreground, the next three the background, the top bit blink. Attribute
  // 0x1e is foreground 14 on background 1: pair 1 + 16 + 14 = 31 with sixteen colours, or pair 1 +
  // 8 + 6 = 15 in bold with eight.
  int fg = c.attr & 0x0f, bg = (c.attr >> 4) & 7;
  if (s.has_color) {
    if (s.colors16) {
      pair = short(1 + bg * 16 + fg);
    } else {
      pair = short(1 + bg * 8 + (fg & 7));
      if (fg & 8) a |= A_BOLD;
    }
  } else {
    if (fg & 8) a |= A_BOLD;
    // Without colour, every background but black becomes reverse video, so highlighted text still
    // stands out.
    if (bg != 0) a |= A_REVERSE;
  }
  if (c.attr & 0x80) a |= A_BLINK;
  wchar_t wc[2] = {wchar_t(cp437_to_unicode(c.ch)), 0};
  // A zero character would make an empty string for setcchar, so the cell is drawn as a blank.
  if (c.ch == 0) wc[0] = L' ';
  setcchar(&out, wc, a, pair, nullptr);
}

void check_size() {
  ConsoleState& s = cs();
  s.too_small = LINES < Screen::kRows || COLS < Screen::kCols;
}

void render() {
  ConsoleState& s = cs();
  Screen& scr = screen();
  if (g_resized) {
    // Cleared before the size is read, so a resize that arrives during this work is handled by the
    // next render.
    g_resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    check_size();
    // Resizing can leave anything on the terminal, so the next refresh repaints it all instead of
    // sending differences.
    clearok(curscr, TRUE);
    s.shown_valid = false;
    s.rendered_version = 0;
  }
  if (s.rendered_version == scr.version() && s.shown_valid) return;
  if (s.too_small) {
    erase();
    std::string msg = "rxlink needs a terminal of at least 80x25 (this one is " + std::to_string(COLS) + "x" +
                      std::to_string(LINES) + ")";
    // Broken at blanks over as many rows as it needs, so a narrow terminal
    // still shows all of it.
    int row = 0;
    for (size_t at = 0; at < msg.size() && row < LINES; ++row) {
      size_t n = std::min(msg.size() - at, size_t(std::max(COLS, 1)));
      if (at + n < msg.size()) {
        // The search starts one past the row's last column, so a word ending exactly at the edge
        // stays whole. At 20 columns the first row is "rxlink needs a" and the second "terminal of
        // at least", which fills it.
        const size_t blank = msg.rfind(' ', at + n);
        if (blank != std::string::npos && blank > at) n = blank - at;
      }
      mvaddnstr(row, 0, msg.c_str() + at, int(n));
      at += n;
      while (at < msg.size() && msg[at] == ' ') ++at;
    }
    refresh();
    s.rendered_version = scr.version();
    // The notice has overwritten the cells, so the copy no longer matches and the next normal
    // render draws every cell.
    s.shown_valid = false;
    return;
  }
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kCols; ++c) {
      Cell cell = scr.cell(c, r);
      Cell& was = s.shown[size_t((r - 1) * Screen::kCols + (c - 1))];
      if (s.shown_valid && was == cell) continue;
      was = cell;
      cchar_t cc;
      cell_to_cchar(cell, cc);
      mvadd_wch(r - 1, c - 1, &cc);
    }
  s.shown_valid = true;
  // Drawing cells moves the curses cursor, so it is placed last. Screen positions count from 1,
  // curses positions from 0.
  move(scr.cursor_row() - 1, scr.cursor_col() - 1);
  refresh();
  s.rendered_version = scr.version();
}

// Returns false when TERM is unset or curses cannot start, and console_init then runs headless.
// newterm is used because initscr would end the process on failure.
bool start_terminal() {
  ConsoleState& s = cs();
  // Curses takes the character encoding from the locale, so this must come before newterm.
  std::setlocale(LC_ALL, "");
  if (!std::getenv("TERM")) return false;
  SCREEN* sp = newterm(nullptr, stdout, stdin);
  if (!sp) return false;
  set_term(sp);
  // Control keys such as Ctrl-C arrive as input bytes instead of raising signals.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  init_colors();
  check_size();
  s.curses_on = true;
  struct sigaction sa {};
  // Installed after newterm, so it replaces any resize handler curses set up itself.
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  // Function keys as this terminal's terminfo entry describes them, beside
  // the common sequences the decoder always knows.
  static const struct {
    const char* cap;
    int code;
  } kCaps[] = {{"kf1", key::kF1},   {"kf2", key::kF2},     {"kf3", key::kF3},    {"kf4", key::kF4},
               {"kf5", key::kF5},   {"kf6", key::kF6},     {"kf7", key::kF7},    {"kf8", key::kF8},
               {"kf9", key::kF9},   {"kf10", key::kF10},   {"kcuu1", key::kUp},  {"kcud1", key::kDown},
               {"kcub1", key::kLeft}, {"kcuf1", key::kRight}, {"khome", key::kHome}, {"kend", key::kEnd},
               {"kpp", key::kPgUp}, {"knp", key::kPgDn},   {"kich1", key::kIns}, {"kdch1", key::kDel},
               {"kcbt", key::kShiftTab}};
  for (const auto& c : kCaps) {
    char* v = tigetstr(const_cast<char*>(c.cap));
    // tigetstr gives null for an absent capability and -1 for a name that is not a string
    // capability.
    if (v && v != reinterpret_cast<char*>(-1)) keyboard_add_sequence(v, c.code);
  }
  keyboard_attach(STDIN_FILENO);
  return true;
}

}  // namespace

void console_force(ConsoleKind kind) {
  cs().forced = true;
  cs().kind = kind;
}

void console_init() {
  ConsoleState& s = cs();
  if (s.started) return;
  s.started = true;
  install_termination_handlers();
  ConsoleKind want = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? ConsoleKind::kTerminal : ConsoleKind::kHeadless;
  if (const char* e = std::getenv("RXLINK_CONSOLE")) {
    if (std::strcmp(e, "headless") == 0) want = ConsoleKind::kHeadless;
    if (std::strcmp(e, "tty") == 0) want = ConsoleKind::kTerminal;
  }
  // A forced kind beats the environment variable, which beats the terminal test. An unknown value
  // of the variable changes nothing.
  if (s.forced) want = s.kind;
  s.kind = ConsoleKind::kHeadless;
  if (want == ConsoleKind::kTerminal) {
    if (start_terminal())
      s.kind = ConsoleKind::kTerminal;
    else
      std::fprintf(stderr, "rxlink: cannot start the text console (TERM=%s); running headless\n",
                   std::getenv("TERM") ? std::getenv("TERM") : "");
  }
  // A termination signal ends the program through std::exit in wait_events, so this also gives the
  // terminal back then.
  std::atexit(console_restore);
}

ConsoleKind console_kind() { return cs().kind; }

void console_flush() {
  ConsoleState& s = cs();
  if (!s.curses_on || s.suspended) {
    // Bells raised while nothing can be drawn are taken and dropped. Drawing while suspended would
    // bring curses mode back over the other program.
    screen().take_bells();
    return;
  }
  // Several bells since the last flush sound as one beep.
  if (screen().take_bells() > 0) beep();
  render();
}

void console_restore() {
  ConsoleState& s = cs();
  if (!s.curses_on) return;
  s.curses_on = false;
  curs_set(1);
  endwin();
  std::fflush(stdout);
}

void console_suspend() {
  ConsoleState& s = cs();
  if (s.suspended || s.kind == ConsoleKind::kHeadless) return;
  s.suspended = true;
  if (s.curses_on) {
    // Saves the curses terminal modes that console_resume puts back with reset_prog_mode.
    def_prog_mode();
    endwin();
    std::fflush(stdout);
  }
  // The keys are the other program's until the terminal comes back. The
  // descriptor's flags belong to the open terminal, which that program
  // shares: it must not find its input non-blocking.
  s.suspended_keyboard = keyboard_fd();
  if (s.suspended_keyboard >= 0) {
    keyboard_attach(-1);
    const int fl = fcntl(s.suspended_keyboard, F_GETFL);
    if (fl >= 0) fcntl(s.suspended_keyboard, F_SETFL, fl & ~O_NONBLOCK);
  }
}

void console_resume() {
  ConsoleState& s = cs();
  if (!s.suspended) return;
  s.suspended = false;
  if (s.suspended_keyboard >= 0) keyboard_attach(s.suspended_keyboard);
  s.suspended_keyboard = -1;
  if (s.curses_on) {
    reset_prog_mode();
    curs_set(s.cursor_visible ? 1 : 0);
    clearok(curscr, TRUE);
    s.shown_valid = false;
    s.rendered_version = 0;
    render();
  }
}

void console_beep() {
  if (cs().curses_on) beep();
}

void console_cursor(bool visible) {
  cs().cursor_visible = visible;
  if (cs().curses_on) curs_set(visible ? 1 : 0);
}

bool console_cursor_visible() { return cs().cursor_visible; }

void console_message(std::string_view text) {
  if (cs().kind != ConsoleKind::kHeadless) return;
  std::string line;
  for (unsigned char c : text) {
    if (c == '\a') continue;  // a box's bell is a sound, not text
    // Line ends become blanks to keep the message on one line: "\r\nDisk full\r\n" comes out as
    // "Disk full" after trimming. Text with nothing but blanks writes nothing.
    line.push_back(c == '\r' || c == '\n' ? ' ' : char(c));
  }
  size_t b = line.find_first_not_of(' ');
  if (b == std::string::npos) return;
  size_t e = line.find_last_not_of(' ');
  std::string u = cp437_to_utf8(line.substr(b, e - b + 1));
  u.push_back('\n');
  [[maybe_unused]] ssize_t r = ::write(STDERR_FILENO, u.data(), u.size());
}

void console_stdout(std::string_view text) {
  if (cs().kind == ConsoleKind::kTerminal) {
    // On the terminal, standard output is the screen: LF is a new line.
    Screen& scr = screen();
    for (unsigned char c : text) {
      if (c == '\n') scr.putch('\r');
      scr.putch(c);
    }
    return;
  }
  std::string u = cp437_to_utf8(text);
  std::fwrite(u.data(), 1, u.size(), stdout);
  // Flushed on each call, so the output keeps its order with the unbuffered lines console_message
  // writes to standard error.
  std::fflush(stdout);
}

}  // namespace rx
