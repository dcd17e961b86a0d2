/*
 * Resets the protocol values that tests in one process share, then does the same console steps as
 * reset_console(), so a fixture needs just one call.
 */
#include "support/program_state.h"

#include "base/program.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/parameters.h"
#include "protocol/rtcm.h"
#include "protocol/sessions.h"
#include "protocol/status_text.h"
#include "ui/attrs.h"
#include "ui/menu.h"

namespace rxtest {

void reset_program_state() {
  rx::reset_protocol_state();
  rx::reset_status_text();
  rx::reset_parameter_settings();
  // The call yields a reference, so the assignment changes the shared mode itself.
  rx::position_mode() = 0;
  rx::reset_session_values();
  rx::reset_rtcm_state();
  rx::reset_fast_buffer_values();
  rx::flush_keys();
  rx::screen().reset();
  rx::set_private_label(false);
  // The arguments are positional and must keep the order set_menu_attrs expects.
  rx::set_menu_attrs(rx::MenuAttrs{}.normal, rx::MenuAttrs{}.selection, rx::MenuAttrs{}.prompt,
                     rx::MenuAttrs{}.active_prompt, rx::MenuAttrs{}.box, rx::MenuAttrs{}.error);
}

}  // namespace rxtest
