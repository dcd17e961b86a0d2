// Windows and their frames, drawn into the screen model.
#include <gtest/gtest.h>

#include <string>

#include "ui/window.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

// Windows in these tests point to this attribute set instead of holding their own, so it is a
// member and outlives the windows made in a test body.
class WindowTest : public UiTest {
 protected:
  AttrSet set{0x0E, 0x1E, 0x1F, 0x1B, 0x0F, 0x9C, 2000};
};

TEST_F(WindowTest, AlternativeFrameCharacters) {
  struct Row {
    uint8_t standard, alternative;
  };
  // Single and double forms share a replacement, as 0xBA and 0xB3 both become 0x05, so a standard
  // code cannot be recovered from its alternative.
  const Row table[] = {
      {0xC9, 0x01}, {0xBB, 0x02}, {0xC8, 0x03}, {0xBC, 0x04}, {0xBA, 0x05}, {0xB3, 0x05}, {0xCD, 0x06},
      {0xC4, 0x06}, {0xC7, 0x19}, {0xCC, 0x19}, {0xB6, 0x17}, {0xB9, 0x17}, {0xB4, 0x17}, {0xC2, 0x16},
      {0xCF, 0x15}, {0xC5, 0x10}, {0xDA, 0x01}, {0xBF, 0x02}, {0xC0, 0x03}, {0xD9, 0x04},
  };
  for (const Row& r : table) {
    EXPECT_EQ(alt_frame_char(r.standard), r.alternative) << int(r.standard);
    // The previous pass leaves the private label on, so it has to be switched off again before the
    // standard code is checked.
    set_private_label(false);
    EXPECT_EQ(frame_char(r.standard), r.standard);
    set_private_label(true);
    EXPECT_EQ(frame_char(r.standard), r.alternative);
  }
  EXPECT_EQ(frame::kSingleHorizontal, 196);  // ─, not ≡ (240)
  EXPECT_EQ(frame::kDoubleHorizontal, 205);
}

// A framed window with a text, an item-less form of two prompts and an
// update value, drawn over a patterned screen.
TEST_F(WindowTest, DrawsFramesPageAndLeavesTheCursorInTheInnerRectangle) {
  // A patterned background makes two things visible: cells inside the window that were not
  // cleared, and cells outside it that were touched.
  fill_pattern();
  std::string title = "Title";
  std::string name = "AB";
  int16_t count = 7;
  int32_t total = 123;
  // Each rectangle is given as left, right, top, bottom, the outer one first. The inner one
  // becomes the output area once the window is drawn.
  WindowPtr w = window_new(10, 40, 5, 15, 11, 39, 8, 14);
  w->attrs = &set;
  // The cursor position is relative to the inner rectangle: column 11 + 3 - 1 = 13 and row 8 + 2 -
  // 1 = 9 on the screen.
  w->cursor_col = 3;
  w->cursor_row = 2;
  w->page = page_new(kPromptForm);
  // Page positions are relative to the outer rectangle, row first: row 2, column 4 is screen row 5
  // + 2 - 1 = 6, column 10 + 4 - 1 = 13.
  page_add_text(*w->page, 2, 4, title);
  page_add_prompt(*w->page, 4, 5, 4, 0, kTypeString, &name);
  page_add_prompt(*w->page, 5, 5, 3, 0, kTypeInt, &count);
  // The -1 in place of the decimals gives leading zeros, so 123 in a width of 5 appears as 00123.
  page_add_update(*w->page, 6, 5, 5, -1, kTypeLong, &total);
  window_add_box(*w, 3, 1, 3, 31, frame::kDoubleTeeRightSingle, frame::kDoubleTeeLeftSingle,
                 frame::kDoubleTeeRightSingle, frame::kDoubleTeeLeftSingle, frame::kDoubleVertical,
                 frame::kSingleHorizontal);
  window_add_box(*w, 1, 1, 11, 31, frame::kDoubleTopLeft, frame::kDoubleTopRight, frame::kDoubleBottomLeft,
                 frame::kDoubleBottomRight, frame::kDoubleVertical, frame::kDoubleHorizontal);
  // The copy must be taken before the window is drawn, as it is the reference for the cells
  // outside.
  const std::vector<Cell> before = all_cells();

  window_draw(true, *w);

  // Frames: the dividing line was added first, so its junctions survive.
  EXPECT_EQ(text_at(10, 5, 31), "\xC9" + std::string(29, '\xCD') + "\xBB");
  EXPECT_EQ(text_at(10, 7, 31), "\xC7" + std::string(29, '\xC4') + "\xB6");
  EXPECT_EQ(text_at(10, 15, 31), "\xC8" + std::string(29, '\xCD') + "\xBC");
  EXPECT_EQ(at(10, 10).ch, 0xBA);
  EXPECT_EQ(at(40, 10).ch, 0xBA);
  for (int c = 10; c <= 40; ++c) EXPECT_EQ(at(c, 5).attr, 0x0E) << c;  // frames keep the cleared attribute
  // Page: text in normal, prompts and update value in the prompt attribute.
  EXPECT_EQ(text_at(13, 6, 5), "Title");
  EXPECT_EQ(at(13, 6).attr, 0x0E);
  EXPECT_EQ(text_at(14, 8, 4), "AB  ");
  // Column 17 holds padding after "AB", which shows that the attribute covers the field's whole
  // width and not just the text.
  EXPECT_EQ(at(17, 8).attr, 0x1F);
  EXPECT_EQ(text_at(14, 9, 3), "  7");
  EXPECT_EQ(at(14, 9).attr, 0x1F);
  EXPECT_EQ(text_at(14, 10, 5), "00123");
  EXPECT_EQ(at(18, 10).attr, 0x1F);
  // Cleared cells in the normal attribute.
  EXPECT_EQ(at(20, 12), (Cell{' ', 0x0E}));
  // Outside the outer rectangle nothing changed.
  const std::vector<Cell> after = all_cells();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (c < 10 || c > 40 || r < 5 || r > 15) {
        // The cells lie row by row from index 0, so column 10 of row 5 is at 4 * 80 + 9 = 329.
        const size_t i = size_t((r - 1) * 80 + c - 1);
        ASSERT_EQ(after[i], before[i]) << c << "," << r;
      }
  // The inner rectangle is the output area, the cursor at the window's position.
  EXPECT_EQ(scr().area(), (TextRect{11, 8, 39, 14}));
  EXPECT_EQ(scr().cursor_col(), 13);
  EXPECT_EQ(scr().cursor_row(), 9);
  EXPECT_EQ(scr().attr(), 0x0E);
  EXPECT_EQ(menu_attrs().prompt, 0x1F);  // the framework took the window's colours
}

TEST_F(WindowTest, PrivateLabelFramesUseTheAlternativeCodes) {
  // The label must be on while the boxes are added, since that is when their characters are looked
  // up.
  set_private_label(true);
  WindowPtr w = window_new(1, 20, 1, 6, 2, 19, 2, 5);
  w->attrs = &set;
  window_add_box(*w, 3, 1, 3, 20, frame::kDoubleTeeRightSingle, frame::kDoubleTeeLeftSingle,
                 frame::kDoubleTeeRightSingle, frame::kDoubleTeeLeftSingle, frame::kDoubleVertical,
                 frame::kSingleHorizontal);
  window_add_box(*w, 1, 1, 6, 20, frame::kDoubleTopLeft, frame::kDoubleTopRight, frame::kDoubleBottomLeft,
                 frame::kDoubleBottomRight, frame::kDoubleVertical, frame::kDoubleHorizontal);
  set_private_label(false);  // chosen when the frame was made, not when drawn
  window_draw(true, *w);
  EXPECT_EQ(text_at(1, 1, 20), "\x01" + std::string(18, '\x06') + "\x02");
  EXPECT_EQ(text_at(1, 3, 20), "\x19" + std::string(18, '\x06') + "\x17");
  EXPECT_EQ(at(1, 4).ch, 0x05);
  EXPECT_EQ(text_at(1, 6, 20), "\x03" + std::string(18, '\x06') + "\x04");
}

TEST_F(WindowTest, LineShapesUseTheirEndCharacters) {
  scr().textattr(0x07);
  // The corners go top left, top right, bottom left, bottom right. A vertical line ends in the two
  // left ones and a horizontal line in the two bottom ones; the 'x' marks corners that must not
  // show up.
  MenuBox vertical = make_box(2, 5, 6, 5, 'T', 'x', 'B', 'x', '|', '-');
  MenuBox horizontal = make_box(8, 2, 8, 7, 'x', 'x', 'L', 'R', '|', '-');
  draw_frame(vertical);
  draw_frame(horizontal);
  EXPECT_EQ(at(5, 2).ch, 'T');
  EXPECT_EQ(at(5, 4).ch, '|');
  EXPECT_EQ(at(5, 6).ch, 'B');
  EXPECT_EQ(text_at(2, 8, 6), "L----R");
}

TEST_F(WindowTest, AFrameInTheScreensLastCellDoesNotScroll) {
  WindowPtr w = window_new(1, 80, 1, 25, 2, 79, 2, 24);
  w->attrs = &set;
  window_add_box(*w, 1, 1, 25, 80, frame::kDoubleTopLeft, frame::kDoubleTopRight, frame::kDoubleBottomLeft,
                 frame::kDoubleBottomRight, frame::kDoubleVertical, frame::kDoubleHorizontal);
  window_draw(true, *w);
  EXPECT_EQ(at(1, 1).ch, 0xC9);
  // Ordinary terminal output scrolls after a character in the last cell. That would push the top
  // row off the screen and the lower left corner up to row 24, which the checks around this one
  // would reveal.
  EXPECT_EQ(at(80, 25).ch, 0xBC);
  EXPECT_EQ(at(1, 25).ch, 0xC8);
}

// The second window has different values in its attribute set, so a change of colours can be told
// from the first window's colours staying in force.
TEST_F(WindowTest, ActivateRecordsTheWindowLeftAndEntersTheOther) {
  AttrSet other{0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 100};
  WindowPtr a = window_new(1, 80, 1, 10, 2, 79, 2, 9);
  WindowPtr b = window_new(1, 80, 11, 25, 2, 79, 12, 24);
  a->attrs = &set;
  b->attrs = &other;
  b->cursor_col = 5;
  b->cursor_row = 3;
  // Drawing the first window makes its inner rectangle the output area, so the position set next
  // is relative to it and can be recorded as that window's own.
  window_draw(true, *a);
  scr().gotoxy(7, 4);
  scr().textattr(0x42);

  EXPECT_EQ(window_activate(a.get(), b.get()), b.get());
  EXPECT_EQ(a->cursor_col, 7);
  EXPECT_EQ(a->cursor_row, 4);
  // Only the second window's area, cursor and menu colours are taken over here; its contents have
  // not been drawn.
  EXPECT_EQ(scr().area(), (TextRect{2, 12, 79, 24}));
  EXPECT_EQ(scr().wherex(), 5);
  EXPECT_EQ(scr().wherey(), 3);
  EXPECT_EQ(menu_attrs().normal, 0x70);
  EXPECT_EQ(scr().attr(), 0x42);  // the current attribute is not changed

  // With no window to leave, nothing is recorded.
  scr().gotoxy(9, 9);
  window_activate(nullptr, a.get());
  // Had the move to (9, 9) been recorded, this would be 9. The first window then gets back the
  // position (7, 4) stored when it was left.
  EXPECT_EQ(b->cursor_col, 5);
  EXPECT_EQ(scr().wherex(), 7);
  EXPECT_EQ(scr().wherey(), 4);
}

TEST_F(WindowTest, RefreshRedrawsUpdateValuesAndKeepsTheCursor) {
  int32_t n = 5;
  WindowPtr w = window_new(1, 40, 1, 10, 2, 39, 3, 9);
  w->attrs = &set;
  w->page = page_new(kSelectionMenu);
  // The value sits on screen row 2, above the inner rectangle that starts at row 3. A refresh
  // therefore has to write outside the typing area and restore that area afterwards.
  page_add_update(*w->page, 2, 10, 4, 0, kTypeLong, &n);
  window_draw(true, *w);
  scr().gotoxy(6, 2);
  // The page holds a pointer to n, so the new number appears on the refresh without the value
  // being added again.
  n = 1234;
  window_refresh(*w);
  EXPECT_EQ(text_at(10, 2, 4), "1234");
  EXPECT_EQ(at(10, 2).attr, 0x1F);
  EXPECT_EQ(scr().area(), (TextRect{2, 3, 39, 9}));
  EXPECT_EQ(scr().wherex(), 6);
  EXPECT_EQ(scr().wherey(), 2);
}

TEST_F(WindowTest, FreeReleasesWindowAndPage) {
  WindowPtr w = window_new(1, 10, 1, 5, 2, 9, 2, 4);
  w->page = page_new(kPromptForm);
  // The window owns its page, so one call is enough for both. It takes the caller's pointer by
  // reference and leaves it null.
  window_free(w);
  EXPECT_EQ(w, nullptr);
}

}  // namespace
}  // namespace rx::uitest
