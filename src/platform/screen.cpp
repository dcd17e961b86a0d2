/*
 * Output reaches the cell array through putch, which writes at the cursor and leaves line feeds,
 * wrapping and scrolling to newline and scroll_up, all confined to the current window. The cursor
 * is stored in screen coordinates and translated to window-relative ones only in gotoxy and info.
 * Operations that change cells or the cursor raise version_, which a renderer can compare with the
 * value it last saw.
 */
#include "platform/screen.h"

#include <algorithm>

namespace rx {

Screen::Screen() { reset(); }

void Screen::reset() {
  cells_.fill(Cell{' ', kNormalVideo});
  area_ = TextRect{};
  curx_ = cury_ = 1;
  attr_ = kNormalVideo;
  bells_ = 0;
  // Counts on instead of restarting, so a reader holding an older version still sees a change.
  ++version_;
}

void Screen::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom) return;
  area_ = TextRect{left, top, right, bottom};
  curx_ = left;
  cury_ = top;
  ++version_;
}

void Screen::clrscr() {
  for (int r = area_.top; r <= area_.bottom; ++r)
    for (int c = area_.left; c <= area_.right; ++c) cells_[index(c, r)] = Cell{' ', attr_};
  curx_ = area_.left;
  cury_ = area_.top;
  ++version_;
}

void Screen::clreol() {
  for (int c = curx_; c <= area_.right; ++c) cells_[index(c, cury_)] = Cell{' ', attr_};
  ++version_;
}

void Screen::gotoxy(int x, int y) {
  // With a window whose left edge is 11, x = 5 gives screen column 15.
  int c = area_.left + x - 1, r = area_.top + y - 1;
  if (x < 1 || y < 1 || c > area_.right || r > area_.bottom) return;
  curx_ = c;
  cury_ = r;
  ++version_;
}

// Rows are copied top down so each is read before it is overwritten. The version is left to putch,
// which raises it after newline returns.
void Screen::scroll_up() {
  for (int r = area_.top; r < area_.bottom; ++r)
    for (int c = area_.left; c <= area_.right; ++c) cells_[index(c, r)] = cells_[index(c, r + 1)];
  for (int c = area_.left; c <= area_.right; ++c) cells_[index(c, area_.bottom)] = Cell{' ', attr_};
}

void Screen::newline() {
  if (cury_ < area_.bottom)
    ++cury_;
  else
    scroll_up();
}

void Screen::putch(uint8_t c) {
  switch (c) {
    case 7:
      ++bells_;
      break;
    case 8:
      if (curx_ > area_.left) --curx_;
      break;
    case 10:
      newline();
      break;
    case 13:
      curx_ = area_.left;
      break;
    default:
      cells_[index(curx_, cury_)] = Cell{c, attr_};
      // Wrapping is immediate: in the full window, a character put at column 80 of row 25 scrolls
      // the screen at once.
      if (++curx_ > area_.right) {
        curx_ = area_.left;
        newline();
      }
  }
  ++version_;
}

void Screen::cputs(std::string_view s) {
  for (char ch : s) putch(uint8_t(ch));
}

void Screen::put_char_only(uint8_t c) {
  cells_[index(curx_, cury_)].ch = c;
  ++version_;
}

TextInfo Screen::info() const { return TextInfo{area_, attr_, wherex(), wherey()}; }

void Screen::restore(const TextInfo& ti) {
  // The window must come first, because setting it homes the cursor and gotoxy counts from its
  // corner.
  window(ti.area.left, ti.area.top, ti.area.right, ti.area.bottom);
  textattr(ti.attr);
  gotoxy(ti.curx, ti.cury);
}

std::vector<Cell> Screen::gettext(int left, int top, int right, int bottom) const {
  std::vector<Cell> out;
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, int(kCols));
  bottom = std::min(bottom, int(kRows));
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) out.push_back(cells_[index(c, r)]);
  return out;
}

void Screen::puttext(int left, int top, int right, int bottom, const std::vector<Cell>& cells) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, int(kCols));
  bottom = std::min(bottom, int(kRows));
  size_t i = 0;
  // Clipped positions consume no input: left = 0, right = 3 takes three cells per row, matching
  // what gettext returns for the same rectangle. A short vector leaves the remaining cells
  // unchanged.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (i < cells.size()) cells_[index(c, r)] = cells[i++];
  ++version_;
}

void Screen::set_cell(int col, int row, Cell c) {
  if (col < 1 || row < 1 || col > kCols || row > kRows) return;
  cells_[index(col, row)] = c;
  ++version_;
}

// The row is not checked, so callers must pass 1 to 25.
std::string Screen::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= kCols; ++c) s.push_back(char(cells_[index(c, row)].ch));
  return s;
}

int Screen::take_bells() {
  int b = bells_;
  bells_ = 0;
  return b;
}

Screen& screen() {
  static Screen s;
  return s;
}

}  // namespace rx
