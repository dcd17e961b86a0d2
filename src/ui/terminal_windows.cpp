#include "ui/terminal_windows.h"

#include "serial/port_setup.h"
#include "ui/attrs.h"
#include "ui/menu.h"

namespace rx {

namespace {

constexpr char kStatusTemplate[] = "ALT+<H>:Help | F2:OFF | xxxx:xxxxxx:c,d,1 | CAPTURE OFF | FULL | OFF-LINE";

}  // namespace

void free_terminal_windows(TerminalWindows& tw) {
  window_free(tw.command);
  window_free(tw.response);
}

void build_response_window(TerminalWindows& tw, AttrSet& colours) {
  tw.response = window_new(1, 80, 1, 17, 2, 79, 4, 16);
  UiWindow& w = *tw.response;
  w.attrs = &colours;
  w.page = page_new(kSelectionMenu);
  page_add_text(*w.page, 2, 32, "Receiver  Response");
  // The dividing line first, so its junctions survive the rectangle.
  window_add_divider(w, 3, 1, 80);
  window_add_box(w, 1, 1, 17, 80, frame::kDoubleTopLeft, frame::kDoubleTopRight, frame::kDoubleTeeRightDouble,
                 frame::kDoubleTeeLeftDouble, frame::kDoubleVertical, frame::kDoubleHorizontal);
}

void build_command_window(TerminalWindows& tw, AttrSet& colours, LineStatus& ls) {
  tw.command = window_new(1, 80, 17, 25, 2, 79, 20, 23);
  UiWindow& w = *tw.command;
  w.attrs = &colours;
  w.page = page_new(kPromptForm);
  MenuPage& p = *w.page;
  page_add_text(p, 2, 33, "Remote  Command");
  page_add_text(p, 9, 4, kStatusTemplate);
  // The status values overwrite the template's placeholders.
  page_add_update(p, 9, 22, 3, 0, kTypeString, &tw.keystroke_mode);
  page_add_update(p, 9, 28, 4, 0, kTypeString, &ls.port_name);
  page_add_update(p, 9, 33, 6, -1, kTypeLong, &ls.baud);
  page_add_update(p, 9, 40, 1, 0, kTypeChar, &ls.parity);
  page_add_update(p, 9, 42, 1, 0, kTypeInt, &ls.data_bits);
  page_add_update(p, 9, 44, 1, 0, kTypeInt, &ls.stop_bits);
  page_add_update(p, 9, 56, 3, 0, kTypeString, &tw.capture_text);
  page_add_update(p, 9, 62, 4, 0, kTypeString, &ls.duplex_text);
  page_add_update(p, 9, 69, 3, 0, kTypeString, &ls.carrier_text);
  window_add_divider(w, 3, 1, 80);
  window_add_box(w, 1, 1, 8, 80, frame::kDoubleTeeRightDouble, frame::kDoubleTeeLeftDouble,
                 frame::kDoubleBottomLeft, frame::kDoubleBottomRight, frame::kDoubleVertical,
                 frame::kDoubleHorizontal);
}

void show_line_status(TerminalWindows& tw, LineStatus& ls) {
  if (!tw.command || !tw.command->page) return;
  // The status values in the order build_command_window adds them.
  std::deque<UpdateValue>& u = tw.command->page->updates;
  if (u.size() < 9) return;
  u[1].value = &ls.port_name;
  u[2].value = &ls.baud;
  u[3].value = &ls.parity;
  u[4].value = &ls.data_bits;
  u[5].value = &ls.stop_bits;
  u[7].value = &ls.duplex_text;
  u[8].value = &ls.carrier_text;
}

}  // namespace rx
