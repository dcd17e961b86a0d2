// Message and confirmation boxes, and the save buffer every dialog uses.
//
// A box pops up over whatever is on the screen and, when it goes, leaves the
// screen, the output area, the cursor and the current attribute exactly as
// they were. Headless, the text of every message box also goes to standard
// error as one line, pauses are skipped, and a confirmation takes the
// caller's safe answer without waiting.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace rx {

// A saved screen rectangle (screen coordinates), to be put back with
// restore_screen_area.
struct SavedArea {
  int left = 1, top = 1, right = 1, bottom = 1;
  std::vector<Cell> cells;
};
SavedArea save_screen_area(int left, int top, int right, int bottom, const char* name);
void restore_screen_area(const SavedArea& area);

// Shows (remove false) or removes (remove true) the one-line message box:
// a double frame of text length + 3 columns and three rows, its text on the
// middle row at row, its left edge at col; two more columns to its right are
// saved and put back unchanged. A box shown while another is up is stacked:
// each removal takes off the newest box.
void msg_box_put(bool remove, int row, int col, std::string_view text, int attr);
// How long a shown box stays: ms milliseconds, or until a key is pressed
// while it is up; that key only closes the box (it is read and goes
// nowhere else). Keys already waiting when the box came were typed for
// what follows it: they stay, and the box stays its time. Headless: no
// wait.
void msg_box_wait(int ms);
// Shows the box, waits (msg_box_wait), removes it.
void msg_box(int row, int col, std::string_view text, int attr, int ms);

// A message box for a text of any length, such as a path with the
// system's reason: centred on the row, with a blank either side. A text
// too long for the screen loses its start (the reason at its end stays);
// headless, the whole text goes to standard error.
void msg_box_fit(int row, std::string_view text, int attr, int ms);

// Asks a question and returns one of the accepted keys (a key folded to
// upper case when fold is set). Any other key is ignored without a sound;
// keys without an ASCII code (arrows, function keys) are never accepted.
// Ends with end_attr selected. headless_answer is returned at once when no
// operator can answer (headless console, or no keyboard), and also when the
// keyboard goes away while the question waits.
uint8_t confirm_prompt(int row, int col, std::string_view text, bool fold, int end_attr, int box_attr,
                       int answer_attr, std::string_view accepted, char headless_answer);

}  // namespace rx
