/*
 * Shows a full-screen, read-only list of keys and commands, then puts the caller's screen back.
 * Both pages are filled from constant tables through one routine, and a page turn frees the old
 * window before it builds the other. The receiver type picks the wording of a single row; while it
 * is unknown it is asked for before the help is drawn, and the answer stays in the receiver
 * record. The caller's cursor and the screen area are saved before the first draw and restored
 * once the loop ends.
 */
#include "terminal/help_window.h"

#include <string>

#include "base/strformat.h"
#include "base/timer.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "serial/port_setup.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/cursor.h"
#include "ui/menu.h"

namespace rx {

namespace {

// One row half: a label and the highlighted key or command template.
struct HelpEntry {
  // Rows and columns count from 1 in a window that starts at the screen's top left corner, so they
  // are screen positions too.
  int row;
  int text_col;
  const char* text;
  int value_col;  // 0: a heading without a value
  int width;
  const char* value;
};

// The page refers to its texts and values: the table's own literals.
void add_entry(MenuPage& p, const HelpEntry& e) {
  page_add_text(p, e.row, e.text_col, TextRef::c_str(e.text));
  // A zero column marks a heading, whose null value must not reach the page.
  if (e.value_col > 0) page_add_update(p, e.row, e.value_col, e.width, 0, kTypeString, ValueRef::c_str(e.value));
}

// In the rows with a value, column plus width gives 32 on the left half and 80 on the right, so
// the values end just inside the divider and the frame: ALT-C is 27 + 5, $PKVTS,RST is 70 + 10. A
// longer or shorter template needs both numbers changed.
constexpr HelpEntry kEntries[] = {
    {2, 30, "Remote  Command  Menu", 0, 0, nullptr},
    {4, 12, "SET    UP", 0, 0, nullptr},
    {4, 40, "REMOTE  DIRECT  SETTING  COMMAND", 0, 0, nullptr},
    {5, 2, "Auto Poll Recv. Baud Rate", 29, 3, "F10"},
    {5, 33, "Reset Receiver Unit", 62, 18, "$PKVTS,INI,x,y,z,w"},
    {6, 2, "Communication Parameters", 27, 5, "ALT-C"},
    {6, 33, "Reset Parameters To Default", 70, 10, "$PKVTS,RST"},
    {7, 2, "Modem Parameters ...", 27, 5, "ALT-M"},
    // Row 7, column 33: the recording interval, per layout (below).
    {8, 2, "Transfer Parameters", 27, 5, "ALT-O"},
    {8, 33, "Recording Elevation Mask", 67, 13, "$PKVTS,ELM,dd"},
    {9, 2, "Translation Parameters", 27, 5, "ALT-T"},
    {9, 33, "Provide Site Name", 65, 15, "$PKVTS,SIT,xxxx"},
    {10, 2, "Capture LOG. File Name", 27, 5, "ALT-L"},
    {10, 33, "Set Port x to d (baud code)", 66, 14, "$PKVTS,SPD,x,d"},
    {11, 2, "Write Configuration File", 27, 5, "ALT-W"},
    {11, 33, "Output str thru Port x", 64, 16, "$PKVTS,OUT,x,str"},
    {12, 2, "Window Attributes ...", 27, 5, "ALT-A"},
    {12, 33, "Output NMEA str thru Port x", 61, 19, "$PKVTS,NME,str,x,sw"},
    {13, 2, "Phone dial Up ...", 27, 5, "ALT-D"},
    {13, 33, "RTCM Base Diff thru Port x", 64, 16, "$PKVTS,RTC,BAS,x"},
    {14, 2, "Initialize Modem ...", 27, 5, "ALT-I"},
    {14, 33, "RTCM Remote Diff thru Port x", 64, 16, "$PKVTS,RTC,REM,x"},
    {15, 2, "Hang Modem ...", 27, 5, "ALT-Z"},
    {15, 33, "Close Current File", 68, 12, "$PKVTS,FIL,C"},
    {16, 2, "Exit the program", 27, 5, "ALT-X"},
    {16, 33, "Delete File d", 66, 14, "$PKVTS,FIL,D,d"},
    {18, 3, "COMMUNICATION WITH RECEIVER", 0, 0, nullptr},
    {18, 38, "REMOTE DIRECT QUERY COMMMAND", 0, 0, nullptr},
    {19, 2, "Receiver Parameter Set", 27, 5, "ALT-E"},
    {19, 33, "Receiver ID ...", 70, 10, "$PKVTQ,RID"},
    {20, 2, "View Receiver Status ...", 27, 5, "ALT-S"},
    {20, 33, "MBEN Structure ...", 70, 10, "$PKVTQ,MBN"},
    {21, 2, "File Processing ...", 27, 5, "ALT-F"},
    {21, 33, "PBEN Structure ...", 70, 10, "$PKVTQ,PBN"},
    {22, 2, "Receiver Session Prog.", 27, 5, "ALT-P"},
    {22, 33, "SNAV Structure ...", 70, 10, "$PKVTQ,SNV"},
    {23, 2, "RTCM Setting & Display", 27, 5, "ALT-R"},
    {23, 33, "Port & Baud Rate Being Used ...", 70, 10, "$PKVTQ,PRT"},
};

// The second page: how the fields of every form are edited.
constexpr HelpEntry kFormEntries[] = {
    {2, 31, "Form  Editing  Keys", 0, 0, nullptr},
    {5, 20, "Is typed over the one under the cursor (overwrite)", 4, 14, "A character"},
    {6, 20, "Switches to insert and back, for every field", 4, 14, "Ins"},
    {7, 20, "Clears the field from the cursor to its end", 4, 14, "Ctrl-T"},
    {8, 20, "Deletes the character under the cursor", 4, 14, "Del"},
    {9, 20, "Deletes the character before the cursor", 4, 14, "Backspace"},
    {10, 20, "A character typed in a field's last column", 4, 14, "Full field"},
    {11, 20, "  moves on to the next field", 0, 0, nullptr},
    {13, 20, "Move in the field; at its edge, to the next one", 4, 14, "Left, Right"},
    {14, 20, "Next field, previous field", 4, 14, "Tab, Shift-Tab"},
    {15, 20, "Field below, field above", 4, 14, "Down, Up"},
    {16, 20, "Field below; on some fields of choices, the next", 4, 14, "Enter"},
    {17, 20, "  choice", 0, 0, nullptr},
    {19, 20, "Sends the form (or keeps what it holds)", 4, 14, "F10"},
    {20, 20, "Leaves the form without sending it", 4, 14, "Esc"},
};

// The decimal makes this template two characters longer, so it starts at column 64 instead of 66
// and both layouts end in column 79.
constexpr HelpEntry kIntervalType8 = {7, 33, "Data Recoding Interval", 64, 16, "$PKVTS,RCI,ddd.d"};
constexpr HelpEntry kIntervalOthers = {7, 33, "Data Recoding Interval", 66, 14, "$PKVTS,RCI,ddd"};

}  // namespace

WindowPtr build_help_window(UiState& ui, int receiver_type) {
  WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  // The window points at the shared attribute set instead of holding a copy, so a change to that
  // set holds for both pages and survives a page turn.
  w->attrs = &ui.attrs(kAttrHelp);
  // Dividing lines first, so their junctions win the shared cells.
  window_add_box(*w, 17, 1, 17, 32, frame::kDoubleTeeRightSingle, frame::kSingleTeeLeft,
                 frame::kDoubleTeeRightSingle, frame::kSingleTeeLeft, frame::kDoubleVertical,
                 frame::kSingleHorizontal);
  window_add_box(*w, 17, 32, 17, 80, frame::kSingleCross, frame::kDoubleTeeLeftSingle, frame::kSingleCross,
                 frame::kDoubleTeeLeftSingle, frame::kDoubleVertical, frame::kSingleHorizontal);
  window_add_box(*w, 3, 32, 24, 32, frame::kSingleTeeDown, frame::kSingleTeeDown, frame::kDoubleTeeUpSingle,
                 frame::kDoubleTeeUpSingle, frame::kSingleVertical, frame::kSingleHorizontal);
  window_add_divider(*w, 3, 1, 80);
  window_add_double_frame(*w, 1, 1, 24, 80);
  w->page = page_new(kSelectionMenu);
  for (const HelpEntry& e : kEntries) add_entry(*w->page, e);
  // One of the two interval rows is added, filling the right half of row 7 that the table leaves
  // out.
  add_entry(*w->page, receiver_type == 8 ? kIntervalType8 : kIntervalOthers);
  // Desktop terminals often keep F1, F10 and some ALT keys for themselves;
  // Esc followed by a digit gives the function key, as the bottom edge says.
  page_add_text(*w->page, 24, 46, " Esc 1..9, 0 = F1..F10 ");
  // Esc and the second key count as one when they come within the ESC
  // delay (RXLINK_ESCDELAY), which is long enough for a person to type.
  page_add_own_text(*w->page, 24, 2, strprintf(" Esc x within %d ms = Alt-x ", keyboard_esc_delay_ms()));
  // The function key hint is 23 characters from column 46 and ends in column 68, so this one takes
  // columns 69 to 79 and leaves the frame's corner in column 80 alone.
  page_add_text(*w->page, 24, 69, " PgDn=Form ");
  return w;
}

// The window has the size and frame of the menu page, so each page covers the other completely
// when they are turned.
WindowPtr build_form_keys_window(UiState& ui) {
  WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  w->attrs = &ui.attrs(kAttrHelp);
  window_add_divider(*w, 3, 1, 80);
  window_add_double_frame(*w, 1, 1, 24, 80);
  w->page = page_new(kSelectionMenu);
  for (const HelpEntry& e : kFormEntries) add_entry(*w->page, e);
  page_add_text(*w->page, 24, 68, " PgUp=Menu ");
  return w;
}

void help_window(UiState& ui, Receiver& rcv, Link& link, UiWindow* caller) {
  int16_t& type = rcv.type;
  // The reference makes the answer land in rcv, so a known type is not asked for again. If the
  // query gives 0, the stored type stays 0 and the next call asks once more.
  if (type == 0) {
    BoxNotices notices(ui.attrs(kAttrTerminal));
    type = int16_t(query_receiver_type(notices, link));
  }
  // The fallback to 8 picks the layout only; rcv.type is not changed by it.
  const int layout = type == 0 ? 8 : type;
  // The caller's cursor is saved before the full-screen window below replaces the current
  // coordinates.
  if (caller) window_save_cursor(*caller);
  Screen& s = screen();
  s.window(1, 1, Screen::kCols, Screen::kRows);
  // Taken before the first draw and large enough for both pages, so one restore is enough however
  // often the page was turned.
  SavedArea saved = save_screen_area(1, 1, 80, 25, "Help Window");
  WindowPtr w = build_help_window(ui, layout);
  window_draw(true, *w);
  cursor_save_hide(ui);
  // PgDn shows the form keys, PgUp the menu again.
  bool form_keys = false;
  for (;;) {
    const int k = read_key();
    if (k == key::kEsc || k == key::kF10) break;
    if (k == key::alt('a')) attr_menu(22, 3, *w);
    // PgDn on the second page and PgUp on the first change nothing, so no window is rebuilt for
    // them.
    if ((k == key::kPgDn && !form_keys) || (k == key::kPgUp && form_keys)) {
      form_keys = !form_keys;
      window_free(w);
      w = form_keys ? build_form_keys_window(ui) : build_help_window(ui, layout);
      window_draw(true, *w);
    }
  }
  cursor_restore(ui);
  // The full screen is selected again so that the saved area goes back under the coordinates it
  // was taken with.
  s.window(1, 1, Screen::kCols, Screen::kRows);
  restore_screen_area(saved);
  window_free(w);
  if (caller) {
    // The caller is made active only after its picture is back. Its attribute set may be null, in
    // which case the text attribute is left as it is.
    window_activate(nullptr, caller);
    if (caller->attrs) s.textattr(uint8_t(caller->attrs->normal));
  }
}

}  // namespace rx
