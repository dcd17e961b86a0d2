// The 80x25 text screen every part of rxlink draws on.
//
// A plain model of a PC text-mode screen: cells of one code page 437
// character and one attribute byte, an output area (the "text window") that
// cursor positioning, clearing, output and scrolling are confined to, a
// cursor, and a current attribute. Coordinates are 1-based; the output area
// is given in screen coordinates, the cursor relative to the output area.
//
// The model makes no OS calls. A console backend (console.h) renders it; the
// tests compare its cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rx {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct TextRect {
  int left = 1, top = 1, right = 80, bottom = 25;
  bool operator==(const TextRect&) const = default;
};

// What the text information call of a PC console reports, and what boxes
// save and restore around themselves.
struct TextInfo {
  TextRect area;
  uint8_t attr = 0x07;
  int curx = 1, cury = 1;  // relative to the area
};

class Screen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr uint8_t kNormalVideo = 0x07;

  Screen();

  // Output area in screen coordinates; an invalid rectangle is ignored. The
  // cursor moves to the area's top-left cell.
  void window(int left, int top, int right, int bottom);
  const TextRect& area() const { return area_; }

  // Clears the output area in the current attribute; cursor to (1, 1).
  void clrscr();
  // Clears from the cursor to the right edge of the output area.
  void clreol();
  // Moves the cursor, relative to the output area; outside it is ignored.
  void gotoxy(int x, int y);
  int wherex() const { return curx_ - area_.left + 1; }
  int wherey() const { return cury_ - area_.top + 1; }

  void textattr(uint8_t a) { attr_ = a; }
  uint8_t attr() const { return attr_; }
  void normvideo() { attr_ = kNormalVideo; }

  // Console character output at the cursor in the current attribute:
  // BEL rings, BS moves left, LF moves down (same column), CR goes to the
  // first column; other bytes are written and advance the cursor, wrapping
  // at the right edge and scrolling the output area at its bottom.
  void putch(uint8_t c);
  void cputs(std::string_view s);

  // Writes the character at the cursor keeping the cell's attribute; the
  // cursor does not move and nothing scrolls.
  void put_char_only(uint8_t c);

  TextInfo info() const;
  void restore(const TextInfo& ti);

  // Copies a rectangle (screen coordinates) out of and back onto the screen,
  // cells in row order.
  std::vector<Cell> gettext(int left, int top, int right, int bottom) const;
  void puttext(int left, int top, int right, int bottom, const std::vector<Cell>& cells);

  // Screen coordinates, 1-based.
  Cell cell(int col, int row) const { return cells_[index(col, row)]; }
  void set_cell(int col, int row, Cell c);
  // The characters of one screen row (80 bytes, code page 437).
  std::string row_text(int row) const;
  // Cursor in screen coordinates.
  int cursor_col() const { return curx_; }
  int cursor_row() const { return cury_; }

  // Counts bells rung since the last call.
  int take_bells();

  // Increases with every change of a cell or of the cursor; lets a backend
  // skip rendering when nothing changed.
  uint64_t version() const { return version_; }

  // Everything back to the state at program start.
  void reset();

 private:
  static int index(int col, int row) { return (row - 1) * kCols + (col - 1); }
  void scroll_up();
  void newline();

  std::array<Cell, kCols * kRows> cells_{};
  TextRect area_{};
  int curx_ = 1, cury_ = 1;  // screen coordinates
  uint8_t attr_ = kNormalVideo;
  int bells_ = 0;
  uint64_t version_ = 1;
};

// The one screen of the program.
Screen& screen();

}  // namespace rx
