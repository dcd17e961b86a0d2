// The terminal's two windows: the home screen, in the screen model and in a
// real terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "serial/port_setup.h"
#include "support/rxlink_tmux.h"
#include "support/testkit.h"
#include "ui/terminal_windows.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

// The line is 73 characters long and is drawn from column 4, so the character at offset n stands
// in column n + 4: the port name at offset 24 is in column 28, the baud rate at offset 29 in
// column 33. The column numbers in the tests below depend on this layout.
const std::string kStatus = "ALT+<H>:Help | F2:OFF | COM2:019200:N,8,1 | CAPTURE OFF | FULL | OFF-LINE";

class HomeScreenTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();

  }
  void TearDown() override {
    free_terminal_windows(ui_.terminal);
    UiTest::TearDown();
  }
  void draw_home() {
    TerminalWindows& tw = ui_.terminal;
    build_response_window(tw, ui_.attrs(kAttrTerminal));
    window_draw(true, *tw.response);
    build_command_window(tw, ui_.attrs(kAttrTerminal), status_);
    window_draw(true, *tw.command);
  }
  static std::string rule(char left, char mid, char right) { return left + std::string(78, mid) + right; }

  // The held port's status, as the status line shows it.
  LineStatus status_;
};

TEST_F(HomeScreenTest, WindowsFramesTitlesAndStatusLine) {
  draw_home();
  EXPECT_EQ(scr().row_text(1), rule('\xC9', '\xCD', '\xBB'));
  // The frame takes column 1 and 30 blanks follow, so the 18-character title starts in column 32
  // and leaves 30 blanks on its right.
  EXPECT_EQ(text_at(32, 2, 18), "Receiver  Response");
  EXPECT_EQ(at(1, 2).ch, 0xBA);
  EXPECT_EQ(at(80, 2).ch, 0xBA);
  EXPECT_EQ(scr().row_text(3), rule('\xC7', '\xC4', '\xB6'));
  EXPECT_EQ(scr().row_text(17), rule('\xCC', '\xCD', '\xB9'));
  EXPECT_EQ(text_at(33, 18, 15), "Remote  Command");
  EXPECT_EQ(scr().row_text(19), rule('\xC7', '\xC4', '\xB6'));
  EXPECT_EQ(at(1, 22).ch, 0xBA);
  EXPECT_EQ(scr().row_text(24), rule('\xC8', '\xCD', '\xBC'));
  // After 3 leading blanks and 73 characters of text, 4 blanks remain up to column 80.
  EXPECT_EQ(scr().row_text(25), "   " + kStatus + std::string(80 - 3 - kStatus.size(), ' '));
  // Built-in colours: yellow on black, status values white on blue.
  EXPECT_EQ(at(1, 1).attr, 0x0E);
  EXPECT_EQ(at(32, 2).attr, 0x0E);
  EXPECT_EQ(at(4, 25).attr, 0x0E);   // template text
  EXPECT_EQ(at(22, 25).attr, 0x1F);  // F2 indicator
  EXPECT_EQ(at(33, 25).attr, 0x1F);  // baud
  EXPECT_EQ(at(71, 25).attr, 0x1F);  // carrier
  EXPECT_EQ(at(72, 25).attr, 0x0E);  // "-LINE" of the template
  // Typing area of the command window, cursor at its start.
  EXPECT_EQ(scr().area(), (TextRect{2, 20, 79, 23}));
  // cursor_col and cursor_row count from the screen's corner, whereas wherex and wherey count from
  // the corner of the output area.
  EXPECT_EQ(scr().cursor_col(), 2);
  EXPECT_EQ(scr().cursor_row(), 20);
}

TEST_F(HomeScreenTest, StatusLineFollowsItsValuesOnRefresh) {
  draw_home();
  LineStatus& ls = status_;
  ls.port_name = "COM1";
  ls.baud = 9600;
  ls.parity = 'E';
  ls.data_bits = 7;
  ls.stop_bits = 2;
  ls.duplex_text = "HALF";
  ls.carrier_text = " ON";
  ui_.terminal.keystroke_mode = "ON ";
  ui_.terminal.capture_text = "ON";
  scr().gotoxy(5, 2);
  window_refresh(*ui_.terminal.command.get());
  EXPECT_EQ(text_at(4, 25, 73), "ALT+<H>:Help | F2:ON  | COM1:009600:E,7,2 | CAPTURE ON  | HALF |  ON-LINE");
  EXPECT_EQ(scr().wherex(), 5);
  EXPECT_EQ(scr().wherey(), 2);
}

// After a switch of the active port the status line shows the other
// port's record, and no longer follows the first.
TEST_F(HomeScreenTest, StatusLineShowsThePortItIsPointedAt) {
  draw_home();
  LineStatus com1;
  com1.port_name = "COM1";
  com1.baud = 4800;
  com1.parity = 'O';
  com1.data_bits = 7;
  com1.duplex_text = "HALF";
  com1.carrier_text = " ON";
  show_line_status(ui_.terminal, com1);
  status_.baud = 115200;
  window_refresh(*ui_.terminal.command);
  EXPECT_EQ(text_at(4, 25, 73), "ALT+<H>:Help | F2:OFF | COM1:004800:O,7,1 | CAPTURE OFF | HALF |  ON-LINE");
  show_line_status(ui_.terminal, status_);
  window_refresh(*ui_.terminal.command);
  EXPECT_EQ(text_at(4, 25, 73), "ALT+<H>:Help | F2:OFF | COM2:115200:N,8,1 | CAPTURE OFF | FULL | OFF-LINE");
}

TEST_F(HomeScreenTest, PrivateLabelFrames) {
  // The label has to be set before the windows are built, because a box takes its frame characters
  // when it is added to the window.
  set_private_label(true);
  draw_home();
  EXPECT_EQ(scr().row_text(1), rule('\x01', '\x06', '\x02'));
  EXPECT_EQ(scr().row_text(3), rule('\x19', '\x06', '\x17'));
  EXPECT_EQ(scr().row_text(17), rule('\x19', '\x06', '\x17'));
  EXPECT_EQ(at(1, 10).ch, 0x05);
  EXPECT_EQ(scr().row_text(24), rule('\x03', '\x06', '\x04'));
}

// ------------------------------------------------------------ in tmux

// The text of a pane row with trailing blanks cut.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The row is put together in CP437 codes and converted as a whole, so the result is 80 characters
// but more than 80 bytes. Offsets into it count bytes.
std::string glyphs(uint8_t left, uint8_t mid, uint8_t right) {
  std::string s(1, char(left));
  s += std::string(78, char(mid));
  s += char(right);
  return cp437_to_utf8(s);
}

// One cell of a pane row captured with escapes: its character (UTF-8) and
// the colours in force, as SGR colour numbers (30-37 / 90-97 foreground,
// 40-47 / 100-107 background; 0 for the default).
struct PaneCell {
  std::string ch;
  int fg = 0, bg = 0;
  bool bold = false;
};

// tmux writes a colour change only where it happens, so the colours carry
// over from one row to the next: the rows are parsed in order.
struct PaneParser {
  int fg = 0, bg = 0;
  bool bold = false;
  std::vector<PaneCell> row(const std::string& row);
};

// Colour sequences change the parser's state and yield no cell; other characters yield one cell
// with the colours then in force. For example, ESC[1;33mA sets bold and foreground 33, then adds a
// single cell "A".
std::vector<PaneCell> PaneParser::row(const std::string& row) {
  std::vector<PaneCell> cells;
  for (size_t i = 0; i < row.size();) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      size_t end = row.find('m', i);
      // A sequence without its final 'm' ends the row; the cells gathered so far are returned.
      if (end == std::string::npos) break;
      std::string params = row.substr(i + 2, end - i - 2);
      // ESC[m without parameters means a reset, the same as ESC[0m.
      if (params.empty()) params = "0";
      size_t pos = 0;
      // The last parameter has no semicolon after it, so semi becomes the length and pos ends one
      // past it. For "1;93", pos goes 0, 2, 5 and the loop stops at 5 > 4.
      while (pos <= params.size()) {
        size_t semi = params.find(';', pos);
        if (semi == std::string::npos) semi = params.size();
        const int v = std::atoi(params.substr(pos, semi - pos).c_str());
        if (v == 0) {
          fg = bg = 0;
          bold = false;
        } else if (v == 1) bold = true;
        else if (v == 22) bold = false;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg = v;
        else if (v == 39) fg = 0;
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) bg = v;
        else if (v == 49) bg = 0;
        pos = semi + 1;
      }
      i = end + 1;
      continue;
    }
    size_t len = 1;
    // The unsigned type is needed for the comparisons below: where char is signed, a lead byte
    // such as 0xE2 would be negative and would count as a one-byte character.
    const unsigned char c = uint8_t(row[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    cells.push_back(PaneCell{row.substr(i, len), fg, bg, bold});
    i += len;
  }
  return cells;
}

// The real program in tmux, on a pseudo-terminal as COM2 (the built-in
// active port).
struct Program {
  rxtest::PtyPeer com2;
  rxtest::Rxlink rx;
  explicit Program(bool vantir, const std::string& term = "xterm-256color")
      : rx(com2.slave_path(), options(vantir, term)) {}
  static rxtest::RxlinkOptions options(bool vantir, const std::string& term) {
    rxtest::RxlinkOptions o;
    if (vantir) o.env["VANTIR"] = "yes";
    o.term = term;
    return o;
  }
  bool wait_home() { return rx.ready() && rx.shows("OFF-LINE"); }
  std::vector<std::string> capture(bool escapes = false) { return rx.tmux().capture(escapes); }
  void quit() { EXPECT_TRUE(rx.quit()) << rx.screen(); }
};

TEST(HomeScreenTmux, ShowsBothWindowsWithBoxDrawingAndTheStatusLine) {
  Program p(false);
  ASSERT_TRUE(p.wait_home()) << p.rx.screen();
  const std::vector<std::string> rows = p.capture();
  ASSERT_GE(rows.size(), 25u) << p.rx.screen();
  EXPECT_EQ(rows[0], glyphs(0xC9, 0xCD, 0xBB));
  EXPECT_EQ(rows[0].substr(0, 9), "╔══");
  EXPECT_EQ(rows[1], "║" + std::string(30, ' ') + "Receiver  Response" + std::string(30, ' ') + "║");
  EXPECT_EQ(rows[2], glyphs(0xC7, 0xC4, 0xB6));
  EXPECT_EQ(rows[2].substr(0, 9), "╟──");
  EXPECT_EQ(rows[16], glyphs(0xCC, 0xCD, 0xB9));
  EXPECT_EQ(rows[16].substr(0, 6), "╠═");
  EXPECT_EQ(rows[17], "║" + std::string(31, ' ') + "Remote  Command" + std::string(32, ' ') + "║");
  EXPECT_EQ(rows[18], glyphs(0xC7, 0xC4, 0xB6));
  EXPECT_EQ(rows[18].substr(rows[18].size() - 6), "─╢");
  EXPECT_EQ(rows[23], glyphs(0xC8, 0xCD, 0xBC));
  EXPECT_EQ(rows[23].substr(rows[23].size() - 6), "═╝");
  EXPECT_EQ(trimmed(rows[24]), "   " + kStatus);

  // Colours: frames and texts yellow on black, the status values white on
  // blue.
  const std::vector<std::string> esc = p.capture(true);
  ASSERT_GE(esc.size(), 25u);
  PaneParser parser;
  std::vector<std::vector<PaneCell>> cells;
  for (const std::string& r : esc) cells.push_back(parser.row(r));
  const std::vector<PaneCell>& top = cells[0];
  ASSERT_EQ(top.size(), 80u) << esc[0];
  EXPECT_EQ(top[0].ch, "╔");
  EXPECT_EQ(top[0].fg, 93);
  EXPECT_TRUE(top[0].bg == 40 || top[0].bg == 0) << top[0].bg;
  const std::vector<PaneCell>& status = cells[24];
  ASSERT_GE(status.size(), 76u) << esc[24];
  EXPECT_EQ(status[3].ch, "A");
  EXPECT_EQ(status[3].fg, 93);
  EXPECT_EQ(status[27].ch, "C");  // COM2, column 28
  EXPECT_EQ(status[27].fg, 97);
  EXPECT_EQ(status[27].bg, 44);
  EXPECT_EQ(status[32].ch, "0");  // 019200, column 33
  EXPECT_EQ(status[32].bg, 44);

  p.quit();
}

// An 8-colour terminal: bright foregrounds become bold on the base colour.
TEST(HomeScreenTmux, EightColourTerminalShowsBrightColoursAsBold) {
  Program p(false, "linux");
  ASSERT_TRUE(p.wait_home()) << p.rx.screen();
  const std::vector<std::string> rows = p.capture();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0], glyphs(0xC9, 0xCD, 0xBB));
  EXPECT_EQ(trimmed(rows[24]), "   " + kStatus);
  PaneParser parser;
  std::vector<std::vector<PaneCell>> cells;
  for (const std::string& r : p.capture(true)) cells.push_back(parser.row(r));
  ASSERT_GE(cells.size(), 25u);
  ASSERT_GE(cells[24].size(), 76u);
  EXPECT_EQ(cells[0][0].fg, 33);  // yellow, bold
  EXPECT_TRUE(cells[0][0].bold);
  EXPECT_EQ(cells[24][27].ch, "C");
  EXPECT_EQ(cells[24][27].fg, 37);  // white on blue, bold
  EXPECT_TRUE(cells[24][27].bold);
  EXPECT_EQ(cells[24][27].bg, 44);
  p.quit();
}

TEST(HomeScreenTmux, PrivateLabelGlyphs) {
  Program p(true);
  ASSERT_TRUE(p.wait_home()) << p.rx.screen();
  const std::vector<std::string> rows = p.capture();
  ASSERT_GE(rows.size(), 25u);
  std::string top = "☺", bottom = "♥";
  for (int i = 0; i < 78; ++i) {
    top += "♠";
    bottom += "♠";
  }
  EXPECT_EQ(rows[0], top + "☻");
  EXPECT_EQ(rows[1].substr(0, 3), "♣");
  EXPECT_EQ(rows[23], bottom + "♦");
  EXPECT_EQ(rows[2], glyphs(0x19, 0x06, 0x17));  // the dividing lines' junctions
  EXPECT_EQ(trimmed(rows[24]), "   " + kStatus);
  p.quit();
}

}  // namespace
}  // namespace rx::uitest
