// The communication parameters menu (Alt-C): the line settings of the
// active port chosen from fixed lists.
//
// Enter on a choice changes a working copy, which the menu's header line
// shows; F10 applies it with port_setup (switching ports when the port
// changed), Esc drops it. A port that cannot be opened is reported with
// its device and the system's reason.
#pragma once

#include <cstdint>
#include <string>

#include "serial/link.h"
#include "serial/port_setup.h"
#include "terminal/help_window.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// The working copy: taken from the held port's status line settings on
// entry.
struct CommWork {
  int16_t port = 2;  // 1 COM1, 2 COM2
  int32_t baud = 19200;
  char parity = 'N';
  int16_t data_bits = 8;
  int16_t stop_bits = 1;
  std::string duplex = "FULL";

  void load(const Link& link);
  // Enter on menu item 1..21: the item's value into its group.
  void choose(int item);
  // Applies the copy (port_setup), switching ports when the port changed.
  // Returns the port now active.
  Link& apply(CommParams& cp, Ports& ports) const;
};

// Columns 10-70, rows 5-23, attribute set 4, bound to the working copy.
WindowPtr build_comm_params_window(UiState& ui, CommWork& work);

// Alt-C on the held link, the active one of ports (cp.active_port).
// Returns the port active afterwards: the one the terminal holds from then
// on. caller may be null; help: Alt-H.
Link& comm_params_menu(UiState& ui, CommParams& cp, Ports& ports, Link& link, UiWindow* caller,
                       const ShowHelp& help = {});

}  // namespace rx
