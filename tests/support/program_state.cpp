#include "support/program_state.h"

#include "base/program.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "ui/attrs.h"
#include "ui/menu.h"

namespace rxtest {

void reset_program_state() {
  rx::comm_params() = rx::CommParams{};
  rx::line_status() = rx::LineStatus{};
  rx::modem_params() = rx::default_modem_params();
  rx::modem_responses() = rx::default_modem_responses();
  rx::modem_link() = false;
  rx::link_changed();
  rx::link_turnaround_ms() = rx::kDefaultTurnaroundMs;
  rx::set_modem_connected_entry(nullptr);
  rx::flush_keys();
  rx::screen().reset();
  rx::set_private_label(false);
  rx::set_menu_attrs(rx::MenuAttrs{}.normal, rx::MenuAttrs{}.selection, rx::MenuAttrs{}.prompt,
                     rx::MenuAttrs{}.active_prompt, rx::MenuAttrs{}.box, rx::MenuAttrs{}.error);
}

}  // namespace rxtest
