#include "ui/boxes.h"

#include <cctype>
#include <string>
#include <vector>

#include "base/program.h"
#include "base/timer.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "ui/cursor.h"

namespace rx {

namespace {

// A shown message box: what it covers and what it found.
struct MsgBoxState {
  TextInfo info;
  int n = 0;
  SavedArea saved;
};
// Normally one box at a time. A box shown while another is up is stacked on
// it, and removing takes the newest off first, so each removal puts back
// exactly what that box covered.
std::vector<MsgBoxState> g_boxes;

// Draws a double frame filling the current output area, `width` columns by
// three rows, with bios_put_char so the cells keep the cleared attribute.
void draw_box_frame(int width) {
  const bool pl = private_label();
  const uint8_t tl = pl ? 0x01 : 0xC9, tr = pl ? 0x02 : 0xBB, bl = pl ? 0x03 : 0xC8, br = pl ? 0x04 : 0xBC;
  const uint8_t v = pl ? 0x05 : 0xBA, h = pl ? 0x06 : 0xCD;
  Screen& s = screen();
  for (int x = 1; x <= width; ++x) {
    uint8_t top = x == 1 ? tl : x == width ? tr : h;
    uint8_t bot = x == 1 ? bl : x == width ? br : h;
    s.gotoxy(x, 1);
    bios_put_char(top);
    s.gotoxy(x, 3);
    bios_put_char(bot);
  }
  s.gotoxy(1, 2);
  bios_put_char(v);
  s.gotoxy(width, 2);
  bios_put_char(v);
}

}  // namespace

SavedArea save_screen_area(int left, int top, int right, int bottom, const char*) {
  SavedArea a{left, top, right, bottom, screen().gettext(left, top, right, bottom)};
  return a;
}

void restore_screen_area(const SavedArea& area) {
  screen().puttext(area.left, area.top, area.right, area.bottom, area.cells);
}

void msg_box_put(bool remove, int row, int col, std::string_view text, int attr) {
  Screen& s = screen();
  if (!remove) {
    console_message(text);
    MsgBoxState box;
    box.info = s.info();
    s.window(1, 1, Screen::kCols, Screen::kRows);
    box.n = int(text.size());
    const int n = box.n;
    box.saved = save_screen_area(col, row - 1, col + n + 4, row + 1, "Confirmation Menu");
    g_boxes.push_back(std::move(box));
    s.window(col, row - 1, std::min(col + n + 2, int(Screen::kCols)), row + 1);
    s.textattr(uint8_t(attr));
    s.clrscr();
    draw_box_frame(n + 3);
    s.gotoxy(2, 2);
    s.cputs(text);
    s.restore(g_boxes.back().info);
    return;
  }
  if (g_boxes.empty()) return;
  const MsgBoxState box = std::move(g_boxes.back());
  g_boxes.pop_back();
  restore_screen_area(box.saved);
  s.restore(box.info);
}

void msg_box_wait(int ms) {
  if (console_headless()) return;
  // Keys typed before the box came are meant for what follows it: they
  // wait their turn.
  if (key_waiting()) {
    delay_ms(ms);
    return;
  }
  // A key pressed while the box is up only closes it: it is taken here so
  // that it reaches neither the receiver nor the field under the box. A
  // pending stop request is left alone (it is not the operator's key).
  if (delay_ms_or_key(ms) && stop_signal() == 0) read_key();
}

void msg_box(int row, int col, std::string_view text, int attr, int ms) {
  msg_box_put(false, row, col, text, attr);
  msg_box_wait(ms);
  msg_box_put(true, row, col, text, attr);
}

void msg_box_fit(int row, std::string_view text, int attr, int ms) {
  if (console_headless()) {
    console_message(text);
    return;
  }
  // The frame takes three columns and the box saves two more to its right:
  // 74 characters of text still fit in the 80 columns.
  constexpr size_t kMaxText = Screen::kCols - 6;
  // The system's reason ends the text: a text too long loses its start.
  std::string body(text);
  if (body.size() > kMaxText - 2) body = "..." + body.substr(body.size() - (kMaxText - 5));
  std::string shown = " " + body + " ";
  const int width = int(shown.size()) + 3;
  msg_box(row, (Screen::kCols - width) / 2 + 1, shown, attr, ms);
}

uint8_t confirm_prompt(int row, int col, std::string_view text, bool fold, int end_attr, int box_attr,
                       int answer_attr, std::string_view accepted, char headless_answer) {
  if (console_headless() || !keyboard_live()) {
    console_message(std::string(text) + " " + headless_answer);
    return uint8_t(headless_answer);
  }
  Screen& s = screen();
  TextInfo before = s.info();
  s.window(1, 1, Screen::kCols, Screen::kRows);
  const int n = int(text.size());
  SavedArea saved = save_screen_area(col, row - 1, col + n + 4, row + 1, "Confirmation Menu");
  s.window(col, row - 1, std::min(col + n + 4, int(Screen::kCols)), row + 1);
  s.textattr(uint8_t(box_attr));
  s.clrscr();
  draw_box_frame(n + 5);
  s.gotoxy(2, 2);
  s.cputs(text);
  int answer = 0;
  for (;;) {
    s.textattr(uint8_t(answer_attr));
    s.gotoxy(n + 2, 2);
    s.putch(' ');
    s.gotoxy(n + 2, 2);
    s.textattr(uint8_t(box_attr));
    int k = read_key();
    if (fold && k < 256) k = std::toupper(k);
    if (k < 256 && k > 0 && accepted.find(char(k)) != std::string_view::npos) {
      answer = k;
      break;
    }
    // The keyboard went away (input closed): nobody can answer any more.
    if (!keyboard_live()) {
      answer = uint8_t(headless_answer);
      break;
    }
  }
  restore_screen_area(saved);
  s.window(before.area.left, before.area.top, before.area.right, before.area.bottom);
  s.gotoxy(before.curx, before.cury);
  s.textattr(uint8_t(end_attr));
  return uint8_t(answer);
}

}  // namespace rx
