#include "frame/startup.h"

#include <cstdlib>
#include <strings.h>

#include "auto/auto_run.h"
#include "frame/command_line.h"
#include "frame/config_file.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "serial/port_setup.h"
#include "serial/timing.h"
#include "serial/uart.h"
#include "terminal/terminal.h"
#include "terminal/terminal_windows.h"

namespace rx {

namespace {
ProgramName g_name;
bool g_private_label = false;
bool g_shutdown_done = false;
}  // namespace

void split_program_path(const std::string& argv0) {
  g_name.dir = path_dir(argv0);
  std::string base = path_base(argv0);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    g_name.name = base.substr(0, dot);
    g_name.ext = base.substr(dot);
  } else {
    g_name.name = base;
    g_name.ext.clear();
  }
  if (g_name.name.empty()) g_name.name = "rxlink";
}

const ProgramName& program_name() { return g_name; }

bool private_label() { return g_private_label; }
void set_private_label(bool on) { g_private_label = on; }

bool vantir_selects_private_label(const char* value) { return value && strcasecmp(value, "YES") == 0; }

void shutdown_handler() {
  if (g_shutdown_done) return;
  g_shutdown_done = true;
  Screen& scr = screen();
  scr.normvideo();
  scr.clrscr();
  const int port = comm_params().active_port;
  if (port_open(port)) {
    com_flush_rx(port);
    com_flush_tx(port);
    com_close(port);
  }
  // Receiver screen buffers, status pages and the phone list are released
  // by their owners' destructors.
  cursor_restore();
  scr.window(1, 1, Screen::kCols, Screen::kRows);
  scr.clrscr();
  console_cursor(true);
  console_flush();
  console_restore();
  const RunOptions& ro = run_options();
  if (ro.chain && !ro.chain_path.empty()) {
    exec_replace(ro.chain_path, {ro.chain_path, "-e", "RXLINK.EXE"});
    // Starting it failed: the exit simply completes.
  }
}

void fatal_exit(const std::string& message) {
  console_message(message);
  console_stdout(message);
  std::exit(1);
}

int program_main(int argc, char** argv) {
  // 1. Private label.
  set_private_label(vantir_selects_private_label(std::getenv("VANTIR")));
  // 2. Clear the screen.
  console_init();
  screen().clrscr();
  // 3. Command line (prints the banner).
  parse_command_line(argc, argv);
  // 4. Start-up data. The receiver screen buffers start cleared; the status
  //    pages and the status text record are built here as their parts land.
  // 4.5 The summary file is named by summary_file_name() (program name +
  //     ".SUM", in the current directory) when a run opens it.
  // 4.6 Configuration: the port and its line settings come from the file.
  config_read();
  // 4.7 Phone list.
  phone_list_read();
  // 4.8 An empty list gets its default entry.
  phone_list_add_default(phone_list());
  // 5. Record the cursor shape found at start-up.
  cursor_save_hide();
  cursor_restore();
  // 6. Port and rate from the command line.
  CommParams& cp = comm_params();
  const RunOptions& ro = run_options();
  if (ro.port_chosen && ro.port <= 1) cp.active_port = ro.port;
  if (ro.rate != 0) cp.baud[cp.active_port] = ro.rate;
  // 7. Open the active port.
  const int port = cp.active_port;
  if (!com_open(port)) console_message(com_error(port));
  // 8. Line settings.
  port_setup(port, cp.baud[size_t(port)], cp.data_bits[size_t(port)], cp.stop_bits[size_t(port)],
             cp.parity[size_t(port)], 1);
  // 9. From here on every exit gives the port and the screen back.
  std::atexit(shutdown_handler);
  // 10.
  delay_ms(300);
  // 11. The terminal's response and command windows; they live for the run.
  build_response_window();
  window_draw(true, *response_window());
  build_command_window();
  window_draw(true, *command_window());
  // 12. Unattended run or terminal.
  int status = 0;
  if (ro.any_auto()) {
    status = auto_exit_status(auto_run(ro.entry_number, port));
  } else {
    terminal_loop();
  }
  // 13.
  return status;
}

}  // namespace rx
