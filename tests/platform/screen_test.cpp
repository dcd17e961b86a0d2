/*
 * Drives Screen, an in-memory grid of character and attribute cells, and reads the cells and the
 * cursor back. Tests set an output area with window, write through the cursor calls, and check
 * that text, scrolling and clearing stay inside that area. Cursor positions count from 1 within
 * the area, while cell, set_cell and row_text use positions on the whole screen.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

namespace rx {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  Screen s;
};

// Column 2, row 3 of an area starting at 10,5 is screen cell 10 + 2 - 1 = 11, 5 + 3 - 1 = 7.
TEST_F(ScreenTest, WritesAtCursorInCurrentAttributeAndAdvances) {
  s.window(10, 5, 20, 8);
  s.textattr(0x1E);
  s.gotoxy(2, 3);
  s.cputs("AB");
  EXPECT_EQ(s.cell(11, 7), (Cell{'A', 0x1E}));
  EXPECT_EQ(s.cell(12, 7), (Cell{'B', 0x1E}));
  EXPECT_EQ(s.wherex(), 4);
  EXPECT_EQ(s.wherey(), 3);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorLikeAConsole) {
  s.window(1, 1, 80, 25);
  s.gotoxy(5, 2);
  s.putch('\n');  // line feed only: same column
  EXPECT_EQ(s.wherex(), 5);
  EXPECT_EQ(s.wherey(), 3);
  s.putch('\r');
  EXPECT_EQ(s.wherex(), 1);
  s.putch('\b');  // at the left edge: stays
  EXPECT_EQ(s.wherex(), 1);
  // Two characters take the cursor from 1 to 3 and the backspace to 2. It moves without erasing.
  s.cputs("xy\b");
  EXPECT_EQ(s.wherex(), 2);
  s.putch('\a');
  EXPECT_EQ(s.take_bells(), 1);
  EXPECT_EQ(s.cell(1, 3).ch, 'x');
}

TEST_F(ScreenTest, ScrollsOnlyInsideTheOutputArea) {
  s.set_cell(1, 1, Cell{'T', 0x07});    // outside the area: must not move
  s.set_cell(30, 10, Cell{'R', 0x07});  // right of the area: must not move
  s.window(2, 2, 5, 4);
  s.textattr(0x20);
  // The wrap after the twelfth character scrolls at once, without waiting for a thirteenth, so
  // "aaaa" is gone and the cursor is on an empty third row. Strings from row_text count from 0, so
  // substr(1, 4) is columns 2 to 5.
  s.cputs("aaaabbbbcccc");  // fills the 4x3 area exactly, then wraps
  EXPECT_EQ(s.row_text(2).substr(1, 4), "bbbb");
  EXPECT_EQ(s.row_text(3).substr(1, 4), "cccc");
  EXPECT_EQ(s.row_text(4).substr(1, 4), "    ");
  EXPECT_EQ(s.cell(2, 4).attr, 0x20);  // the new line is blank in the current attribute
  EXPECT_EQ(s.cell(1, 1).ch, 'T');
  EXPECT_EQ(s.cell(30, 10).ch, 'R');
  EXPECT_EQ(s.wherex(), 1);
  EXPECT_EQ(s.wherey(), 3);
}

TEST_F(ScreenTest, LineFeedOnTheBottomRowScrolls) {
  s.window(1, 1, 80, 25);
  s.gotoxy(1, 1);
  s.cputs("first");
  s.gotoxy(1, 25);
  // The line feed on row 25 moves "last" up to row 24 and pushes "first" off the top.
  s.cputs("last\n");
  EXPECT_EQ(s.row_text(24).substr(0, 4), "last");
  EXPECT_EQ(s.row_text(1).substr(0, 5), "     ");
}

TEST_F(ScreenTest, PutCharOnlyKeepsAttributeAndCursor) {
  s.window(1, 1, 80, 25);
  s.textattr(0x4F);
  s.gotoxy(80, 25);
  // The scroll carries the 'z' to row 24, where index 79 is column 80. A later scroll caused by
  // put_char_only would move it again.
  s.putch('z');  // last cell: wraps and scrolls the whole screen
  s.gotoxy(80, 25);
  s.set_cell(80, 25, Cell{' ', 0x17});
  s.textattr(0x70);
  s.put_char_only(0xCD);
  EXPECT_EQ(s.cell(80, 25), (Cell{0xCD, 0x17}));
  EXPECT_EQ(s.wherex(), 80);
  EXPECT_EQ(s.wherey(), 25);
  EXPECT_EQ(s.row_text(24)[79], 'z');
}

// The area is 11 columns by 3 rows, so the last valid position is 11,3. A rejected move leaves
// both coordinates as they were.
TEST_F(ScreenTest, GotoOutsideTheAreaIsIgnored) {
  s.window(10, 10, 20, 12);
  s.gotoxy(3, 2);
  s.gotoxy(12, 1);  // column 21: outside
  s.gotoxy(1, 4);   // row 13: outside
  s.gotoxy(0, 1);
  EXPECT_EQ(s.wherex(), 3);
  EXPECT_EQ(s.wherey(), 2);
}

TEST_F(ScreenTest, InvalidWindowIsIgnored) {
  s.window(5, 5, 10, 10);
  // In turn: left below 1, right beyond column 80, left after right, top after bottom.
  for (auto r : {TextRect{0, 1, 10, 10}, TextRect{1, 1, 81, 10}, TextRect{10, 1, 5, 10}, TextRect{1, 9, 10, 3}}) {
    s.window(r.left, r.top, r.right, r.bottom);
    EXPECT_EQ(s.area(), (TextRect{5, 5, 10, 10}));
  }
}

TEST_F(ScreenTest, ClearFillsTheAreaInTheCurrentAttribute) {
  s.window(1, 1, 80, 25);
  s.cputs("keep");
  s.window(3, 3, 4, 4);
  s.textattr(0x1F);
  s.clrscr();
  EXPECT_EQ(s.cell(3, 3), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.cell(4, 4), (Cell{' ', 0x1F}));
  // One column right of the area, so it must keep the attribute it had before the clear.
  EXPECT_EQ(s.cell(5, 4), (Cell{' ', 0x07}));
  EXPECT_EQ(s.row_text(1).substr(0, 4), "keep");
}

TEST_F(ScreenTest, SaveAndRestoreARectangle) {
  s.window(1, 1, 80, 25);
  // Character and attribute both depend on the position, so a block put back one column or row off
  // would not match.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) s.set_cell(c, r, Cell{uint8_t('A' + (c + r) % 26), uint8_t(c ^ r)});
  Screen before = s;
  auto saved = s.gettext(70, 20, 80, 25);
  // Both edges count: columns 70 to 80 are 11, rows 20 to 25 are 6.
  ASSERT_EQ(saved.size(), 11u * 6u);
  s.window(70, 20, 80, 25);
  s.textattr(0x9C);
  s.clrscr();
  s.cputs("over the corner");
  s.puttext(70, 20, 80, 25, saved);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.cell(c, r), before.cell(c, r)) << c << "," << r;
}

// The record carries the area, the cursor and the attribute together; area and attribute are
// changed in between so that restore has something to undo.
TEST_F(ScreenTest, InfoAndRestoreRoundTrip) {
  s.window(4, 5, 60, 20);
  s.gotoxy(7, 3);
  s.textattr(0x2A);
  TextInfo ti = s.info();
  s.window(1, 1, 80, 25);
  s.textattr(0x07);
  s.restore(ti);
  EXPECT_EQ(s.area(), (TextRect{4, 5, 60, 20}));
  EXPECT_EQ(s.wherex(), 7);
  EXPECT_EQ(s.wherey(), 3);
  EXPECT_EQ(s.attr(), 0x2A);
}

}  // namespace
}  // namespace rx
