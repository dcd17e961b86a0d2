#include "support/program_state.h"

#include "base/program.h"
#include "base/run_options.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/rtcm.h"
#include "protocol/sessions.h"
#include "protocol/status_text.h"
#include "screens/receiver_menu.h"
#include "terminal/term_options.h"
#include "transfer/fast_buffer.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_params.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/menu.h"

namespace rxtest {

void reset_program_state() {
  rx::set_run_options(rx::RunOptions{});
  rx::term_options() = rx::TermOptions{};
  rx::receiver_screen() = rx::kScreenLeave;
  rx::set_receiver_help(nullptr);
  rx::transfer_params() = rx::TransferParams{};
  rx::attrs_reset();
  rx::reset_protocol_state();
  rx::reset_status_text();
  rx::reset_parameter_settings();
  rx::position_mode() = 0;
  rx::reset_session_values();
  rx::reset_rtcm_state();
  rx::reset_fast_buffer_state();
  rx::file_table() = rx::FileTable{};
  rx::file_list() = rx::FileList{};
  rx::summary_line_counter() = 0;
  rx::split_program_path("rxlink");
  rx::flush_keys();
  rx::screen().reset();
  rx::set_private_label(false);
  rx::set_menu_attrs(rx::MenuAttrs{}.normal, rx::MenuAttrs{}.selection, rx::MenuAttrs{}.prompt,
                     rx::MenuAttrs{}.active_prompt, rx::MenuAttrs{}.box, rx::MenuAttrs{}.error);
  rx::set_insert_mode(false);
}

}  // namespace rxtest
