/*
 * Builds windows out of frames and a menu page, draws them, and moves the output area and cursor
 * between them. Frames and page are placed relative to the outer rectangle, while ordinary output
 * goes to the inner one, so drawing switches to the outer area and finishes in the inner. The
 * screen has a single area and cursor shared by all windows; each window therefore stores its own
 * cursor position, which must be saved while its inner area is still selected.
 */
#include "ui/window.h"

#include "base/program.h"
#include "base/timer.h"
#include "platform/screen.h"
#include "ui/cursor.h"

namespace rx {

uint8_t alt_frame_char(uint8_t c) {
  // The alternative set has no double lines: several standard characters
  // share one alternative code.
  switch (c) {
    case frame::kDoubleTopLeft:
    case frame::kSingleTopLeft:
      return 0x01;
    case frame::kDoubleTopRight:
    case frame::kSingleTopRight:
      return 0x02;
    case frame::kDoubleBottomLeft:
    case frame::kSingleBottomLeft:
      return 0x03;
    case frame::kDoubleBottomRight:
    case frame::kSingleBottomRight:
      return 0x04;
    case frame::kDoubleVertical:
    case frame::kSingleVertical:
      return 0x05;
    case frame::kDoubleHorizontal:
    case frame::kSingleHorizontal:
      return 0x06;
    case frame::kDoubleTeeRightSingle:
    case frame::kDoubleTeeRightDouble:
      return 0x19;
    case frame::kDoubleTeeLeftSingle:
    case frame::kDoubleTeeLeftDouble:
    case frame::kSingleTeeLeft:
      return 0x17;
    case frame::kSingleTeeDown:
      return 0x16;
    case frame::kDoubleTeeUpSingle:
      return 0x15;
    case frame::kSingleCross:
      return 0x10;
    default:
      return c;
  }
}

// Applied when a box is made, not when it is drawn, so boxes keep the character set that was in
// force at their creation.
uint8_t frame_char(uint8_t standard) { return private_label() ? alt_frame_char(standard) : standard; }

MenuBox& window_add_double_frame(UiWindow& w, int top, int left, int bottom, int right) {
  return window_add_box(w, top, left, bottom, right, frame::kDoubleTopLeft, frame::kDoubleTopRight,
                        frame::kDoubleBottomLeft, frame::kDoubleBottomRight, frame::kDoubleVertical,
                        frame::kDoubleHorizontal);
}

// Top and bottom are the same row, which makes draw_frame take its one-row branch: for columns 1
// to 80 it puts tees at 1 and 80 and single lines between.
MenuBox& window_add_divider(UiWindow& w, int row, int left, int right) {
  return window_add_box(w, row, left, row, right, frame::kDoubleTeeRightSingle, frame::kDoubleTeeLeftSingle,
                        frame::kDoubleTeeRightSingle, frame::kDoubleTeeLeftSingle, frame::kDoubleVertical,
                        frame::kSingleHorizontal);
}

MenuBox make_box(int top, int left, int bottom, int right, uint8_t top_left, uint8_t top_right,
                 uint8_t bottom_left, uint8_t bottom_right, uint8_t vertical, uint8_t horizontal) {
  MenuBox b;
  // Coordinates are narrowed to a byte and must lie in 0..255; 300 would become 44.
  b.top = uint8_t(top);
  b.left = uint8_t(left);
  b.bottom = uint8_t(bottom);
  b.right = uint8_t(right);
  b.top_left = frame_char(top_left);
  b.top_right = frame_char(top_right);
  b.bottom_left = frame_char(bottom_left);
  b.bottom_right = frame_char(bottom_right);
  b.vertical = frame_char(vertical);
  b.horizontal = frame_char(horizontal);
  return b;
}

WindowPtr window_new(int outer_left, int outer_right, int outer_top, int outer_bottom, int inner_left,
                     int inner_right, int inner_top, int inner_bottom) {
  auto w = std::make_unique<UiWindow>();
  w->outer_left = uint8_t(outer_left);
  w->outer_right = uint8_t(outer_right);
  w->outer_top = uint8_t(outer_top);
  w->outer_bottom = uint8_t(outer_bottom);
  w->inner_left = uint8_t(inner_left);
  w->inner_right = uint8_t(inner_right);
  w->inner_top = uint8_t(inner_top);
  w->inner_bottom = uint8_t(inner_bottom);
  w->cursor_col = 1;
  w->cursor_row = 1;
  return w;
}

MenuBox& window_add_box(UiWindow& w, int top, int left, int bottom, int right, uint8_t top_left,
                        uint8_t top_right, uint8_t bottom_left, uint8_t bottom_right, uint8_t vertical,
                        uint8_t horizontal) {
  w.frames.push_back(
      make_box(top, left, bottom, right, top_left, top_right, bottom_left, bottom_right, vertical, horizontal));
  // The reference is meant for immediate use: adding another box may move the stored ones.
  return w.frames.back();
}

namespace {

void put_frame_cell(int col, int row, uint8_t c) {
  Screen& s = screen();
  const TextRect& a = s.area();
  // Coordinates are relative to the current area. Cells outside it are skipped, not clamped: in an
  // area spanning columns 2 to 79, column 78 is the last one drawn.
  if (col < 1 || row < 1 || col > a.right - a.left + 1 || row > a.bottom - a.top + 1) return;
  s.gotoxy(col, row);
  bios_put_char(c);
}

}  // namespace

void draw_frame(const MenuBox& b) {
  // A one-row box takes its ends from the bottom corners, so the top corners go unused; a single
  // cell also lands here and shows bottom_left.
  if (b.top == b.bottom) {
    for (int x = b.left; x <= b.right; ++x) {
      uint8_t c = x == b.left ? b.bottom_left : x == b.right ? b.bottom_right : b.horizontal;
      put_frame_cell(x, b.top, c);
    }
  } else if (b.left == b.right) {
    for (int y = b.top; y <= b.bottom; ++y) {
      uint8_t c = y == b.top ? b.top_left : y == b.bottom ? b.bottom_left : b.vertical;
      put_frame_cell(b.left, y, c);
    }
  } else {
    for (int x = b.left; x <= b.right; ++x) {
      const bool end = x == b.left || x == b.right;
      put_frame_cell(x, b.top, end ? (x == b.left ? b.top_left : b.top_right) : b.horizontal);
      put_frame_cell(x, b.bottom, end ? (x == b.left ? b.bottom_left : b.bottom_right) : b.horizontal);
    }
    // The corner rows are already drawn, so the sides cover only the rows between: 2 to 16 for a
    // box from 1 to 17.
    for (int y = b.top + 1; y < b.bottom; ++y) {
      put_frame_cell(b.left, y, b.vertical);
      put_frame_cell(b.right, y, b.vertical);
    }
  }
}

void draw_frames_bios(std::span<const MenuBox> frames) {
  // Last added is drawn first, so where boxes overlap the one added earliest stays visible. A
  // divider added before its surrounding rectangle thus keeps its tees on the rectangle's sides.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) draw_frame(*it);
}

void window_draw(bool clear, UiWindow& w) {
  Screen& s = screen();
  s.window(w.outer_left, w.outer_top, w.outer_right, w.outer_bottom);
  // Colours are selected before the clear and the frames, so both follow them. A window without a
  // set is drawn in whatever colours are current.
  if (w.attrs) {
    set_menu_attrs(*w.attrs);
    s.textattr(uint8_t(w.attrs->normal));
  }
  if (clear) s.clrscr();
  draw_frames_bios(w.frames);
  if (w.page) disp_menu(*w.page);
  s.window(w.inner_left, w.inner_top, w.inner_right, w.inner_bottom);
  // Restores the stored position without saving the present one first, so a redraw puts the cursor
  // where the last save left it, or at 1,1 for a new window.
  window_restore_cursor(w);
}

void window_save_cursor(UiWindow& w) {
  const Screen& s = screen();
  w.cursor_col = uint8_t(s.wherex());
  w.cursor_row = uint8_t(s.wherey());
}

void window_restore_cursor(const UiWindow& w) { screen().gotoxy(w.cursor_col, w.cursor_row); }

void window_refresh(UiWindow& w) {
  Screen& s = screen();
  // Must come before the area changes, since the position is relative to the inner area. The
  // window being refreshed therefore has to be the active one; otherwise another window's cursor
  // would be stored in it.
  window_save_cursor(w);
  s.window(w.outer_left, w.outer_top, w.outer_right, w.outer_bottom);
  if (w.page) refresh_updates(*w.page);
  s.window(w.inner_left, w.inner_top, w.inner_right, w.inner_bottom);
  window_restore_cursor(w);
}

UiWindow* window_activate(UiWindow* from, UiWindow* to) {
  // Saved even when there is no window to switch to; in that case the area and colours stay as
  // they are.
  if (from) window_save_cursor(*from);
  if (!to) return nullptr;
  screen().window(to->inner_left, to->inner_top, to->inner_right, to->inner_bottom);
  window_restore_cursor(*to);
  // Sets the menu framework's colours only; unlike window_draw, it leaves the screen's text
  // attribute alone.
  if (to->attrs) set_menu_attrs(*to->attrs);
  return to;
}

// Leaves the caller's pointer null, so freeing twice is harmless. The attribute set is only
// pointed to and is not released here.
void window_free(WindowPtr& w) { w.reset(); }

}  // namespace rx
