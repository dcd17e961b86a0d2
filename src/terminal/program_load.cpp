#include "terminal/program_load.h"

#include "modem/modem.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/serial_device.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "terminal/port_box.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

constexpr const char* kQuestion = "Start program load. Use MODEM protocol 1K[K] or 128[X] byte or ESC[E] ?";
constexpr const char* kCannotCreate = "Failed to open QRVX data file, press any key to continue.";

// Writes the parameter file; false (nothing left behind) when it could
// not be written.
bool write_loader_params(const std::string& path, const std::string& bytes, std::string& error) {
  File f;
  if (!f.open(path, File::Mode::kWrite)) {
    error = f.error();
    return false;
  }
  if (f.write(bytes) && f.close()) return true;
  error = f.error();
  remove_file(path);
  return false;
}

// Runs the loader with the port and the screen handed over to it, and
// takes both back. The loader's start failure, or "".
std::string run_loader(Link& link) {
  const bool was_open = port_open(link);
  const bool hangup_on_close = was_open && com_hand_over(link);
  console_suspend();
  std::string error;
  const bool started = run_program(kLoaderName, {},
                                   {{"RXLINK_COM1", serial_device_spec(0)}, {"RXLINK_COM2", serial_device_spec(1)}},
                                   &error) >= 0;
  console_resume();
  if (com_open(link) && was_open) com_set_hangup_on_close(link, hangup_on_close);
  const LineStatus ls = link.line_status;
  port_setup(link, ls.baud, ls.data_bits, ls.stop_bits, parity_code(ls.parity), ls.duplex);
  return started ? std::string() : error;
}

}  // namespace

std::string loader_params(Link& link, int32_t baud, bool blocks_1k) {
  // Rates from 9600 (position 5 of the table) have a code of the
  // receiver's; the slower ones do not.
  const int position = baud_table_index(baud) - 1;
  const int code = position >= 5 ? position : 99;
  std::string bytes;
  bytes += char(link.index() + 1);
  bytes += char(code);
  bytes += char(blocks_1k ? 1 : 0);
  return bytes;
}

void program_load(UiState& ui, ModemSetup& modem, Link& link) {
  const AttrSet& a = terminal_colours(ui);
  // Esc is the question's own way out (its "ESC[E]"): it answers E.
  const std::string accepted = std::string("KXE") + char(key::kEsc);
  const uint8_t answer = confirm_prompt(11, 3, kQuestion, true, a.normal, a.box, a.active_prompt, accepted, 'E');
  if (answer != 'K' && answer != 'X') return;

  const std::string path = path_join(current_directory(), kLoaderParamFile);
  std::string error;
  if (!write_loader_params(path, loader_params(link, link.line_status.baud, answer == 'K'), error)) {
    console_stdout(error + "\n");
    console_stdout(kCannotCreate);
    read_key();
    return;
  }

  const std::string start_error = run_loader(link);
  BoxNotices notices(ui.attrs(kAttrTerminal));
  modem_hang_up(modem, notices, link);
  // The loader has drawn over the whole screen.
  TerminalWindows& tw = ui.terminal;
  free_terminal_windows(tw);
  build_response_window(tw, ui.attrs(kAttrTerminal));
  window_draw(true, *tw.response);
  build_command_window(tw, ui.attrs(kAttrTerminal), link.line_status);
  window_draw(true, *tw.command);
  const AttrSet& t = ui.attrs(kAttrTerminal);
  if (!start_error.empty()) msg_box_fit(12, start_error, t.error, t.error_delay);
  check_port_open(ui, link, tw.command.get());
  remove_file(path);
}

}  // namespace rx
