// Windows: the rectangles every screen of rxlink is drawn in.
//
// A window has an outer rectangle, which window_draw clears, frames and
// fills with its page (menu.h), and an inner rectangle, the working area in
// which its owner writes free text and in which the cursor lives. The window
// remembers its cursor (relative to the inner rectangle) while another
// window is active, refers to the attribute set it is drawn in (not owned;
// several windows share one), owns its frames and optionally one page.
//
// Layout routines build a window once (window_new, then the attribute set,
// frames and page), screens draw it on entry and release it on leaving. A
// window does not save what lies beneath it: dialogs save their rectangle
// with save_screen_area (boxes.h) first and put it back afterwards.
//
// All coordinates are 1-based screen positions, columns 1..80, rows 1..25.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ui/attrs.h"
#include "ui/menu.h"

namespace rx {

// Frame characters (code page 437). Layouts pass the standard codes; a frame
// stores the alternative code of the same character when the private label
// is on at the time the frame is created.
namespace frame {
constexpr uint8_t kDoubleTopLeft = 0xC9;      // ╔
constexpr uint8_t kDoubleTopRight = 0xBB;     // ╗
constexpr uint8_t kDoubleBottomLeft = 0xC8;   // ╚
constexpr uint8_t kDoubleBottomRight = 0xBC;  // ╝
constexpr uint8_t kDoubleVertical = 0xBA;     // ║
constexpr uint8_t kSingleVertical = 0xB3;     // │
constexpr uint8_t kDoubleHorizontal = 0xCD;   // ═
constexpr uint8_t kSingleHorizontal = 0xC4;   // ─
constexpr uint8_t kDoubleTeeRightSingle = 0xC7;  // ╟
constexpr uint8_t kDoubleTeeRightDouble = 0xCC;  // ╠
constexpr uint8_t kDoubleTeeLeftSingle = 0xB6;   // ╢
constexpr uint8_t kDoubleTeeLeftDouble = 0xB9;   // ╣
constexpr uint8_t kSingleTeeLeft = 0xB4;         // ┤
constexpr uint8_t kSingleTeeDown = 0xC2;         // ┬
constexpr uint8_t kDoubleTeeUpSingle = 0xCF;     // ╧
constexpr uint8_t kSingleCross = 0xC5;           // ┼
constexpr uint8_t kSingleTopLeft = 0xDA;         // ┌
constexpr uint8_t kSingleTopRight = 0xBF;        // ┐
constexpr uint8_t kSingleBottomLeft = 0xC0;      // └
constexpr uint8_t kSingleBottomRight = 0xD9;     // ┘
}  // namespace frame

// The private-label code of a standard frame character; other codes are
// returned unchanged.
uint8_t alt_frame_char(uint8_t standard);
// The code to store for a standard frame character under the current
// private-label switch.
uint8_t frame_char(uint8_t standard);

// One frame: a rectangle, or a horizontal line (top == bottom: bottom-left
// end, horizontal inner cells, bottom-right end), or a vertical line
// (left == right: top-left end, vertical inner cells, bottom-left end).
// Coordinates are relative to the output area it is drawn in.
struct MenuBox {
  uint8_t top = 1, left = 1, bottom = 1, right = 1;
  uint8_t top_left = 0, top_right = 0, bottom_left = 0, bottom_right = 0;
  uint8_t vertical = 0, horizontal = 0;
};

struct UiWindow {
  uint8_t outer_left = 1, outer_top = 1, outer_right = 80, outer_bottom = 25;
  uint8_t cursor_col = 1, cursor_row = 1;  // relative to the inner rectangle
  uint8_t inner_left = 1, inner_right = 80, inner_top = 1, inner_bottom = 25;
  AttrSet* attrs = nullptr;  // not owned; set before the window is drawn
  std::unique_ptr<MenuPage> page;
  // In the order added. They are drawn from the most recently added to the
  // first, so a frame added earlier wins the cells it shares with a later
  // one: dividing lines with junction characters go first, the outer
  // rectangle last.
  std::vector<MenuBox> frames;
};
using WindowPtr = std::unique_ptr<UiWindow>;

// Note the argument order: columns before rows, for each rectangle.
WindowPtr window_new(int outer_left, int outer_right, int outer_top, int outer_bottom, int inner_left,
                     int inner_right, int inner_top, int inner_bottom);
// Adds a frame (characters given as standard codes) and returns it.
MenuBox& window_add_box(UiWindow& w, int top, int left, int bottom, int right, uint8_t top_left,
                        uint8_t top_right, uint8_t bottom_left, uint8_t bottom_right, uint8_t vertical,
                        uint8_t horizontal);
// The frames most windows use: a double rectangle, and a single line across
// it whose ends join the double sides (it goes before the rectangle, whose
// corners and sides then keep their cells).
MenuBox& window_add_double_frame(UiWindow& w, int top, int left, int bottom, int right);
MenuBox& window_add_divider(UiWindow& w, int row, int left, int right);
// Builds a frame record without a window (the attribute menu draws one in
// screen coordinates).
MenuBox make_box(int top, int left, int bottom, int right, uint8_t top_left, uint8_t top_right,
                 uint8_t bottom_left, uint8_t bottom_right, uint8_t vertical, uint8_t horizontal);

// Draws the whole window: clears the outer rectangle (when clear is set) in
// the normal attribute, draws frames and page, and leaves the inner
// rectangle as the output area with the cursor at the window's position.
void window_draw(bool clear, UiWindow& w);
// Redraws the update values of the window's page; the cursor stays.
void window_refresh(UiWindow& w);
void window_save_cursor(UiWindow& w);
void window_restore_cursor(const UiWindow& w);
// Leaves from (may be null: nothing is recorded) and enters to: its inner
// rectangle becomes the output area with the cursor at its position, and
// the menu framework takes its attributes. Returns to.
UiWindow* window_activate(UiWindow* from, UiWindow* to);
// Releases the window with its frames and page.
void window_free(WindowPtr& w);

// Draws frames (in the order added) newest first, one character at a time
// with the character-only write, so the cells keep their attribute. Cells
// outside the current output area are skipped.
void draw_frames_bios(std::span<const MenuBox> frames);
void draw_frame(const MenuBox& box);

}  // namespace rx
