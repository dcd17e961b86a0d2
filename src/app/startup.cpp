#include "app/startup.h"

#include <cstdlib>
#include <strings.h>

#include "app/command_line.h"
#include "app/config_file.h"
#include "app/help.h"
#include "auto/auto_run.h"
#include "base/timer.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "protocol/receiver.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "terminal/port_box.h"
#include "terminal/terminal.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/terminal_windows.h"
#include "ui/ui_state.h"

namespace rx {

namespace {
bool g_shutdown_done = false;
// -e: the program the exit starts, set once before the exit handler is
// registered ("" for none).
std::string g_chain_path;
// The ports of the run, for the exit handler (set while program_main owns
// them).
Ports* g_shutdown_ports = nullptr;
}  // namespace

void shutdown_handler() {
  if (g_shutdown_done) return;
  g_shutdown_done = true;
  Screen& scr = screen();
  scr.normvideo();
  scr.clrscr();
  if (g_shutdown_ports) {
    for (Link* link : {&g_shutdown_ports->com1, &g_shutdown_ports->com2}) {
      if (!port_open(*link)) continue;
      com_flush_rx(*link);
      com_flush_tx(*link);
      com_close(*link);
    }
  }
  // Receiver screen buffers, status pages and the phone list are released
  // by their owners' destructors.
  scr.window(1, 1, Screen::kCols, Screen::kRows);
  scr.clrscr();
  console_cursor(true);
  console_flush();
  console_restore();
  if (!g_chain_path.empty()) {
    exec_replace(g_chain_path, {g_chain_path, "-e", "RXLINK.EXE"});
    // Starting it failed: the exit simply completes.
  }
}

int program_main(int argc, char** argv) {
  // --help and --version answer before the console or anything else
  // starts.
  if (const int status = answer_info_option(argc, argv); status >= 0) return status;
  // The private label chooses the frame characters of everything drawn,
  // the banner included, so it comes first.
  set_private_label(vantir_selects_private_label(std::getenv("VANTIR")));
  console_init();
  screen().clrscr();
  // The command line (a bad one ends here with the usage pages); prints the
  // banner. Its options hold for the whole run.
  const RunOptions ro = parse_command_line(argc, argv);
  // The state of the interface and of the terminal for the run, handed to
  // the terminal or the unattended run. Of static storage, so that an exit
  // on a termination signal, which leaves from inside a wait, still closes
  // the capture file with what it has buffered.
  static UiState ui;
  static Terminal term(ui);
  // What the transfers of this start keep between them.
  TransferState xfer;
  xfer.summary.path = summary_file_name(ro.program);
  // The settings: the configuration file gives the port and its line
  // settings, then the phone list, which gets its default entry when empty.
  CommParams cp;
  ModemSetup modem;
  config_read(ui, term.options, xfer, ro.program, cp, modem);
  // The program's two ports; the modem parameters' turnaround is theirs.
  Ports ports;
  PhoneList phones;
  ports.com1.turnaround_ms = ports.com2.turnaround_ms = modem.params.turnaround_ms;
  // A direct-line run dials nothing: it has no use for the list (and no
  // message about a list that is not there).
  if (!(ro.any_auto() && ro.entry_number == "0")) {
    BoxNotices notices(ui.attrs(kAttrTerminal));
    phone_list_read(phones, notices);
  }
  phone_list_add_default(phones);
  // Port and rate of the command line win over the configuration's.
  if (ro.port_chosen && ro.port <= 1) cp.active_port = ro.port;
  if (ro.rate != 0) cp.baud[cp.active_port] = ro.rate;
  apply_comm_params(cp, ports);
  Link& link = ports.at(cp.active_port);
  // A port that cannot be opened stays closed. The unattended run names it
  // here; the terminal shows it in a box when it starts.
  if (!com_open(link) && ro.any_auto()) console_message(port_device_text(link) + ": " + com_error(link));
  // A device server that will not take the port's settings is said once;
  // the terminal says it in a box when it starts.
  if (!com_notice(link).empty() && ro.any_auto()) console_message(port_device_text(link) + ": " + com_notice(link));
  const size_t p = size_t(link.index());
  port_setup(link, cp.baud[p], cp.data_bits[p], cp.stop_bits[p], cp.parity[p], 1);
  // From here on every exit gives the port and the screen back.
  if (ro.chain) g_chain_path = ro.chain_path;
  g_shutdown_ports = &ports;
  std::atexit(shutdown_handler);
  // A moment for the line (and a modem on it) to settle after opening.
  delay_ms(300);
  // The terminal's response and command windows live for the run.
  TerminalWindows& tw = ui.terminal;
  build_response_window(tw, ui.attrs(kAttrTerminal));
  window_draw(true, *tw.response);
  build_command_window(tw, ui.attrs(kAttrTerminal), link.line_status);
  window_draw(true, *tw.command);
  // Unattended run or terminal; both save the settings through the
  //     configuration file, which lives here above them.
  const SaveSettings save = [&xfer, &ro, &cp, &modem, &ports](const UiWindow* window) {
    store_comm_params(cp, ports);
    return config_write(ui, term.options, xfer, ro.program, cp, modem, window);
  };
  // The receiver at the other end of the line, as far as it is known: one
  // for the whole run, handed down to the screens and the transfers.
  Receiver rcv;
  int status = 0;
  if (ro.any_auto()) {
    status = auto_exit_status(AutoRun(ui, rcv, xfer, ro, modem, phones, link, save).run());
  } else {
    terminal_loop(term, rcv, xfer, ro, cp, ports, modem, phones, save);
  }
  // The exit handler's work is done here, while the ports still exist.
  shutdown_handler();
  g_shutdown_ports = nullptr;
  return status;
}

}  // namespace rx
