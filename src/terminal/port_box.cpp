/*
 * Decides whether a port can be used and, if not, tells the operator why. The check yields a
 * problem text, and an empty text means the port is usable. Otherwise that text and the device
 * description go either to the console as one line or into a box that blocks until a key is read.
 */
#include "terminal/port_box.h"

#include <algorithm>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/serial_device.h"
#include "serial/uart.h"
#include "ui/attrs.h"
#include "ui/cursor.h"
#include "ui/dialog.h"

namespace rx {

namespace {

constexpr int kTopRow = 8;
constexpr size_t kMaxText = 74;  // a blank and the frame on either side

std::string port_name(Link& link) { return link.index() == 0 ? "COM1" : "COM2"; }

}  // namespace

std::string port_device_text(Link& link) {
  return port_name(link) + " = " + serial_device_spec(link.index()) + " (" + serial_device_variable(link.index()) + ")";
}

std::string port_problem(Link& link) {
  if (!port_open(link)) {
    const std::string& e = com_error(link);
    return e.empty() ? "the port is not open" : e;
  }
  // Reached only with an open port, so a failed opening keeps its own reason.
  if (!com_alive(link)) return com_device_name(link) + ": the device went away";
  return "";
}

bool check_port_open(UiState& ui, Link& link, UiWindow* parent) {
  const std::string problem = port_problem(link);
  if (problem.empty()) return true;
  const std::string device = port_device_text(link);
  const std::string other = link.index() == 0 ? "-p1 for COM2" : "-p0 for COM1";
  const std::vector<std::string> lines = {
      "The port is closed: nothing is sent or received.",
      device,
      problem,
      std::string("Name its device in ") + serial_device_variable(link.index()) + ", or start with " + other + ".",
  };
  if (console_headless() || !keyboard_live()) {
    console_message(device + ": " + problem + "; the port is closed");
    return false;
  }

  std::vector<std::string> shown;
  size_t width = 0;
  for (const std::string& l : lines) {
    // Device names and system reasons can be long; 74 characters plus 4 give a 78-column box on
    // columns 2 to 79.
    shown.push_back(l.substr(0, kMaxText));
    width = std::max(width, shown.back().size());
  }
  const int outer = int(width) + 4;
  const int left = (80 - outer) / 2 + 1;
  const int bottom = kTopRow + int(shown.size()) + 1;
  // A copy, so the change to the normal colour leaves the parent's set untouched.
  AttrSet colours = parent && parent->attrs ? *parent->attrs : ui.attrs(kAttrTerminal);
  colours.normal = colours.error;
  WindowPtr w = dialog_window(left, left + outer - 1, kTopRow, bottom, colours, {}, kSelectionMenu);
  for (size_t i = 0; i < shown.size(); ++i) page_add_text(*w->page, int(i) + 2, 3, shown[i]);
  static const std::string kPress = " Press any key ";
  // With four lines the box spans rows 8 to 13, and this lands on its row 6, the bottom border.
  page_add_text(*w->page, bottom - kTopRow + 1, outer - int(kPress.size()) - 1, kPress);
  {
    DialogFrame frame(parent, *w, "Port Closed");
    cursor_save_hide(ui);
    read_key();
    cursor_restore(ui);
  }
  window_free(w);
  return false;
}

}  // namespace rx
