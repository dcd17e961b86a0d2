/*
 * Runs a modal editor for a window's six colours and its error delay. The loop in attr_menu edits
 * a Working copy, while AttrMenu draws the palette, the field names and the marker. Each turn
 * marks the current attribute, reads one key, applies it and wraps the result back into range.
 * Only F10 copies the values into the window's set; either way the covered screen is restored and
 * the window is then redrawn from its set.
 */
#include "ui/attr_menu.h"

#include <array>
#include <string>

#include "base/program.h"
#include "base/strformat.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "ui/boxes.h"

namespace rx {

namespace {

// Same order as Working::attr. Each name is padded to 14 characters, so it exactly fills the space
// between the < and > that draw_name puts around it.
constexpr std::array<const char*, 6> kFieldNames = {"Normal Text   ", "Menu Selection", "Prompt Fields ",
                                                    "Active Prompt ", "Menu Boxes    ", "Error Display "};
constexpr int kMaxDelay = 32767;  // the delay is a 16-bit signed count

// Plain ints, so that a step below 0 or above 255 can be seen and wrapped before the value is
// narrowed in to_set.
struct Working {
  std::array<int, 6> attr{};
  int delay = 0;
};

Working from_set(const AttrSet& a) {
  return Working{{a.normal, a.selection, a.prompt, a.active_prompt, a.box, a.error}, a.error_delay};
}

void to_set(const Working& w, AttrSet& a) {
  a.normal = uint16_t(w.attr[0]);
  a.selection = uint16_t(w.attr[1]);
  a.prompt = uint16_t(w.attr[2]);
  a.active_prompt = uint16_t(w.attr[3]);
  a.box = uint16_t(w.attr[4]);
  a.error = uint16_t(w.attr[5]);
  a.error_delay = uint16_t(w.delay);
}

// Draws in full-screen coordinates offset from the corner x_, y_, so the output area must be the
// whole screen while its methods run.
class AttrMenu {
 public:
  AttrMenu(int x, int y, uint8_t base) : x_(x), y_(y), base_(base) {}

  void put(int col, int row, std::string_view text, int attr) {
    Screen& s = screen();
    s.textattr(uint8_t(attr));
    s.gotoxy(col, row);
    write_text(text);
  }

  void draw_static(const Working& w) {
    // The cell in row i, column j shows attribute 8 * i + j: 0x1E (30) is row 3, column 6. The 128
    // cells cover the steady attributes only; a blinking one shares the cell of its steady twin.
    // Cells stand two columns apart to leave room for the marker.
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 8; ++j) put(x_ + 2 + 2 * j, y_ + 2 + i, "x", 8 * i + j);
    for (int k = 0; k < 6; ++k) draw_name(w, k, false);
    draw_delay(w);
    static constexpr const char* kHelp[5] = {"<F1>       Flash Attrib", "<Arrows>  Change Attrib",
                                             "<TAB>     Change Fields", "<F10>    Accept Changes",
                                             "<Esc>     Abort Changes"};
    for (int i = 0; i < 5; ++i) put(x_ + 19, y_ + 10 + 2 * i, kHelp[i], base_);
  }

  void draw_name(const Working& w, int k, bool selected) {
    put(x_ + 24, y_ + 1 + k, selected ? "<" : " ", base_);
    // Drawn in the attribute being edited, so the name serves as a live sample.
    put(x_ + 25, y_ + 1 + k, kFieldNames[size_t(k)], w.attr[size_t(k)]);
    put(x_ + 39, y_ + 1 + k, selected ? ">" : " ", base_);
  }

  void draw_delay(const Working& w) { put(x_ + 19, y_ + 8, strprintf("<E>rror delay:    %5d", w.delay), base_); }

  // Moves the marker around the palette cell of the attribute: the 3 x 3
  // cells under the old marker come back, those under the new one are kept.
  void move_marker(int attr) {
    Screen& s = screen();
    if (marker_saved_)
      s.puttext(marker_col_ - 1, marker_row_ - 1, marker_col_ + 1, marker_row_ + 1, under_marker_);
    marker_col_ = x_ + 2 + 2 * (attr % 8);
    // The remainder drops the blink bit: 0x9C (156) gives 156 / 8 = 19 and 19 % 16 = 3, the same
    // row as 0x1C.
    marker_row_ = y_ + 2 + (attr / 8) % 16;
    // Must follow the restore above: neighbouring markers overlap, and saving first would keep
    // parts of the old marker as if they were palette.
    under_marker_ = s.gettext(marker_col_ - 1, marker_row_ - 1, marker_col_ + 1, marker_row_ + 1);
    marker_saved_ = true;
    const int c = marker_col_, r = marker_row_;
    put(c - 1, r - 1, std::string(1, char(frame_char(frame::kSingleTopLeft))), base_);
    put(c + 1, r - 1, std::string(1, char(frame_char(frame::kSingleTopRight))), base_);
    put(c - 1, r + 1, std::string(1, char(frame_char(frame::kSingleBottomLeft))), base_);
    put(c + 1, r + 1, std::string(1, char(frame_char(frame::kSingleBottomRight))), base_);
    put(c, r - 1, " ", base_);
    put(c, r + 1, " ", base_);
    put(c - 1, r, " ", base_);
    put(c + 1, r, " ", base_);
    // Leaves the cursor on the cell itself; attr_menu reads the position from there.
    s.gotoxy(c, r);
  }

  // Reads up to five digits over the delay's field; none keeps the delay.
  void edit_delay(Working& w) {
    Screen& s = screen();
    put(x_ + 36, y_ + 8, "      ", base_);
    s.gotoxy(x_ + 36, y_ + 8);
    std::string digits;
    // The fifth digit ends the entry without Enter.
    while (digits.size() < 5) {
      const int k = read_key();
      if (k == key::kEnter) break;
      if (k == key::kBackspace) {
        if (!digits.empty()) {
          digits.pop_back();
          s.cputs("\b \b");
        }
        continue;
      }
      if (k >= '0' && k <= '9') {
        digits.push_back(char(k));
        s.putch(uint8_t(k));
      } else if (!keyboard_live()) {
        break;  // input closed: end the entry as with Enter
      }
    }
    // Five digits are at most 99999, which std::stoi can hold; the cap then turns 60000 into
    // 32767.
    if (!digits.empty()) w.delay = std::min(std::stoi(digits), kMaxDelay);
    draw_delay(w);
  }

 private:
  int x_, y_;
  uint8_t base_;
  bool marker_saved_ = false;
  int marker_col_ = 0, marker_row_ = 0;
  std::vector<Cell> under_marker_;
};

}  // namespace

void attr_menu(int x, int y, UiWindow& window) {
  Screen& s = screen();
  window_save_cursor(window);
  const TextInfo before = s.info();
  const uint8_t base = s.attr();
  SavedArea saved = save_screen_area(x, y, x + 43, y + 19, "Display Attribute Change Menu");
  s.window(x, y, x + 43, y + 19);
  s.clrscr();
  // The smaller output area served only to clear the menu's rectangle; drawing needs the whole
  // screen again.
  s.window(1, 1, Screen::kCols, Screen::kRows);
  draw_frame(make_box(y, x, y + 19, x + 43, frame::kDoubleTopLeft, frame::kDoubleTopRight,
                      frame::kDoubleBottomLeft, frame::kDoubleBottomRight, frame::kDoubleVertical,
                      frame::kDoubleHorizontal));

  AttrSet* set = window.attrs;
  // A window without a set starts from zeros, and nothing is stored at the end even after F10.
  Working w = set ? from_set(*set) : Working{};
  AttrMenu menu(x, y, base);
  menu.draw_static(w);

  int field = 0;
  bool blink = (w.attr[0] & 0x80) != 0;
  bool keep = false;
  for (;;) {
    int& a = w.attr[size_t(field)];
    menu.move_marker(a);
    const int mcol = s.wherex(), mrow = s.wherey();
    menu.draw_name(w, field, true);
    s.gotoxy(mcol, mrow);  // the cursor waits on the palette cell
    blink = (a & 0x80) != 0;
    const int k = read_key();
    // Unmarks the name before the key is handled, because Tab may change field.
    menu.draw_name(w, field, false);
    if (k == key::kEsc) break;
    if (k == key::kF10) {
      keep = true;
      break;
    }
    switch (k) {
      case key::kTab:
        field = (field + 1) % 6;
        // The wrap below already works on the new field, so blink must follow it; a stale false
        // would turn 0x9C into 0x1C just by tabbing there.
        blink = (w.attr[size_t(field)] & 0x80) != 0;
        break;
      case key::kShiftTab:
        // Adding 5 modulo 6 steps back by one without going negative: 0 becomes 5.
        field = (field + 5) % 6;
        blink = (w.attr[size_t(field)] & 0x80) != 0;
        break;
      case key::kF1:
        a ^= 0x80;
        // Flipped together with the bit, or the wrap below would undo the change.
        blink = !blink;
        break;
      case key::kLeft:
        a -= 1;
        break;
      case key::kRight:
        a += 1;
        break;
      case key::kUp:
        // Eight attributes make one palette row.
        a -= 8;
        break;
      case key::kDown:
        a += 8;
        break;
      case 'E':
      case 'e':
        menu.edit_delay(w);
        break;
      default:
        break;
    }
    // Keep the attribute in its half of the range, so moving wraps around
    // the palette and a blinking attribute stays blinking.
    int& b = w.attr[size_t(field)];
    // Steady: Left from 0 gives -1, then 127. Blinking: Up from 130 gives 122, then 250.
    if (b < 0 || (b < 128 && blink)) b += 128;
    // Steady: Down from 125 gives 133, then 5. Blinking: Down from 250 gives 258, then 130.
    if ((b > 127 && !blink) || (b > 255 && blink)) b -= 128;
  }
  if (keep && set) to_set(w, *set);
  restore_screen_area(saved);
  s.restore(before);
  window_restore_cursor(window);
  // Comes last because the restored cells still carry the old colours.
  window_draw(true, window);
}

}  // namespace rx
