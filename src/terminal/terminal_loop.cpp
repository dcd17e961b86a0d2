#include <algorithm>
#include <array>
#include <string>

#include "base/strformat.h"
#include "base/timer.h"
#include "modem/modem.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"
#include "screens/receiver_menu.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/comm_params.h"
#include "terminal/help_window.h"
#include "terminal/modem_params.h"
#include "terminal/phone_list_screen.h"
#include "terminal/port_box.h"
#include "terminal/program_load.h"
#include "terminal/terminal.h"
#include "terminal/transfer_options.h"
#include "terminal/translation.h"
#include "terminal/xmodem_download.h"
#include "transfer/transfer_state.h"
#include "ui/attr_menu.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// How long the loop sleeps when nothing but a byte or a key can wake it.
constexpr int64_t kIdleWaitMs = 24LL * 3600 * 1000;
// How often the carrier of a port with modem lines is looked at.
constexpr int64_t kCarrierPollMs = 500;
// During a long burst of received data the keyboard is looked at after
// this many bytes, so a key never waits for the burst to end.
constexpr int kKeyCheckBytes = 4096;

// The texts received bytes show as in HEX (" %02X") and DECIMAL (" %02d")
// mode, made once rather than formatted for every byte.
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> len{};
};

constexpr ByteTexts make_texts(bool hex) {
  ByteTexts t;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    std::array<char, 4>& s = t.text[size_t(b)];
    s[0] = ' ';
    if (hex) {
      s[1] = kDigits[b >> 4];
      s[2] = kDigits[b & 15];
      t.len[size_t(b)] = 3;
    } else if (b < 100) {
      s[1] = char('0' + b / 10);
      s[2] = char('0' + b % 10);
      t.len[size_t(b)] = 3;
    } else {
      s[1] = char('0' + b / 100);
      s[2] = char('0' + b / 10 % 10);
      s[3] = char('0' + b % 10);
      t.len[size_t(b)] = 4;
    }
  }
  return t;
}

constexpr ByteTexts kHexTexts = make_texts(true);
constexpr ByteTexts kDecimalTexts = make_texts(false);

// The port the terminal holds: the active one.
Link& active_link(const CommParams& cp, Ports& ports) { return ports.at(cp.active_port); }

UiWindow* command_window(const Terminal& term) { return term.ui.terminal.command.get(); }
UiWindow* response_window(const Terminal& term) { return term.ui.terminal.response.get(); }

void refresh_status_line(Terminal& term) {
  if (UiWindow* cmd = command_window(term)) window_refresh(*cmd);
}

void select_normal(UiWindow* w) {
  if (w && w->attrs) screen().textattr(uint8_t(w->attrs->normal));
}

void refuse(Terminal& term) {
  ++term.state.bells;
  screen().putch(7);
}

// Something is to be sent: a port that cannot be used says so instead.
bool port_usable(Terminal& term, Link& link) { return check_port_open(term.ui, link, command_window(term)); }

// F10: the baud poll, and what it found.
void find_receiver_rate(Terminal& term, Link& link) {
  // A port that could not be opened may be free by now (another program
  // let it go, the adapter was plugged in).
  port_reopen(link);
  if (!port_usable(term, link)) return;
  const int32_t start = link.line_status.baud;
  BoxNotices notices(term.ui.attrs(kAttrTerminal));
  const bool found = poll_receiver_baud(notices, start, link);
  refresh_status_line(term);
  std::string text;
  if (found) text = strprintf(" Receiver found at %ld baud ", long(link.line_status.baud));
  else if (key_waiting()) text = strprintf(" Baud poll stopped; the port stays at %ld baud ", long(start));
  else if (com_sets_line_rate(link))
    text = strprintf(" No receiver answered at any rate; the port stays at %ld baud ", long(start));
  // (Over raw TCP the one question's answer, or why there was none, has
  // been shown by the poll.)
  const AttrSet& a = terminal_colours(term.ui);
  if (!text.empty()) msg_box(15, std::max(1, (80 - int(text.size()) - 3) / 2 + 1), text, a.error, a.error_delay);
  port_usable(term, link);
}

// Alt-X.
void ask_to_quit(Terminal& term, ModemSetup& modem, Link& link) {
  const AttrSet& a = terminal_colours(term.ui);
  // Nobody can answer without a keyboard: the program then ends, which
  // closes the capture file and gives the port back.
  if (confirm_prompt(11, 24, "  Terminate Program? <Y>/<N> ", true, a.normal, a.box, a.active_prompt, "YN", 'Y') !=
      'Y')
    return;
  term.state.quit_requested = true;
  if (link.modem_link) {
    BoxNotices notices(term.ui.attrs(kAttrTerminal));
    modem_hang_up(modem, notices, link);
  }
}

// Up (the last line sent) and Down (the one before it).
void recall(Terminal& term, const CommandLine& from) {
  Screen& s = screen();
  select_normal(command_window(term));
  CommandLine& line = term.state.line;
  if (!line.empty()) {
    s.putch(kCr);
    s.putch(kLf);
  }
  const std::string_view text = from.text();
  const std::string_view shown = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
  line.assign(shown);
  for (char c : shown) s.putch(uint8_t(c));
}

void send_line(Terminal& term, Link& link, const LineEndBytes& end, int n) {
  CommandLine& line = term.state.line;
  std::string sent(line.text());
  sent.append(reinterpret_cast<const char*>(end.data()), size_t(n));
  com_puts(link, sent);
  term.state.before_last = term.state.last_sent;
  term.state.last_sent.assign(sent);
  line.clear();
  // The reply starts on a line of its own.
  UiWindow* resp = response_window(term);
  UiWindow* cmd = command_window(term);
  if (resp && cmd && resp->cursor_col != 1) {
    window_activate(cmd, resp);
    screen().putch(kCr);
    screen().putch(kLf);
    window_activate(resp, cmd);
  }
}

void typed_key(Terminal& term, int key, Link& link) {
  Screen& s = screen();
  select_normal(command_window(term));
  const bool echo = term.options.local_echo != 0;
  LineEndBytes out{};
  if (term.ui.terminal.keystroke_mode == "ON ") {
    if (!port_usable(term, link)) return;
    const int n = translate_tx(term.options, key, out);
    for (int i = 0; i < n; ++i) {
      com_putc(out[size_t(i)], link);
      if (echo) s.putch(out[size_t(i)]);
    }
    return;
  }
  CommandLine& line = term.state.line;
  if (key == key::kBackspace) {
    if (!line.pop()) return;
    s.putch(8);
    s.putch(' ');
    s.putch(8);
    return;
  }
  const int n = translate_tx(term.options, key, out);
  if (key == key::kEnter) {
    // Nothing can go out: the line stays for when the port works.
    if (!port_usable(term, link)) return;
    // The line end always goes out, even after a full line; it is kept in
    // the history as far as there is room.
    if (echo)
      for (int i = 0; i < n; ++i) s.putch(out[size_t(i)]);
    send_line(term, link, out, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!line.append(out[size_t(i)])) {
      refuse(term);
      return;
    }
    if (echo) s.putch(out[size_t(i)]);
  }
}

void show_byte(uint8_t b, int mode, CaptureFile* cap) {
  Screen& s = screen();
  if (mode == kDisplayHex || mode == kDisplayDecimal) {
    const ByteTexts& t = mode == kDisplayHex ? kHexTexts : kDecimalTexts;
    const std::string_view text(t.text[b].data(), t.len[b]);
    s.cputs(text);
    if (cap) cap->put(text);
    return;
  }
  s.putch((b >= 20 && b != 255) || b == kLf || b == kCr ? b : uint8_t('X'));
  if (cap) cap->put(b);
}

}  // namespace

// ---------------------------------------------------------------- CommandLine

bool CommandLine::append(uint8_t byte) {
  if (len_ == kMax) return false;
  buf_[len_++] = char(byte);
  return true;
}

bool CommandLine::pop() {
  if (len_ == 0) return false;
  --len_;
  return true;
}

void CommandLine::assign(std::string_view text) {
  len_ = std::min(text.size(), kMax);
  std::copy_n(text.data(), len_, buf_.data());
}

// ---------------------------------------------------------------- the pass

void terminal_reset(Terminal& term) { term.state = TerminalState{}; }

void terminal_enter(Terminal& term, Link& link) {
  const int msr = com_msr(link);
  term.state.last_msr = msr;
  term.state.quit_requested = false;
  const bool carrier = update_carrier_text(link, msr);
  refresh_status_line(term);
  // The port of the start-up settings (-p, -b or the configuration) that
  // could not be opened is said at once.
  port_usable(term, link);
  if (!com_notice(link).empty())
    msg_box(12, 10, " " + com_notice(link) + " ", terminal_colours(term.ui).error,
            terminal_colours(term.ui).error_delay);
  if (carrier)
    msg_box(10, 10, " Press F10 To Auto Poll RCV Baud Rate If Direct Connect ", terminal_colours(term.ui).error, 2500);
}

void terminal_key(Terminal& term, Receiver& rcv, TransferState& xfer, const RunOptions& options, CommParams& cp,
                  Ports& ports, ModemSetup& modem, PhoneList& phones, int key) {
  Link& link = active_link(cp, ports);
  UiWindow* cmd = command_window(term);
  const ShowHelp help = [&ui = term.ui, &rcv, &link](UiWindow* caller) { help_window(ui, rcv, link, caller); };
  if (const uint8_t screen_number = selection_key_screen(key)) {
    // The receiver screens open their help from here too.
    term.ui.receiver_help = help;
    term.ui.receiver_screen = screen_number;
    receiver_menu(term.ui, rcv, xfer, options, modem, phones, link, cmd);
  } else if (key == key::alt('o')) {
    transfer_params_window(term.ui, xfer.params, cmd, help);
  } else if (key == key::alt('t')) {
    translation_menu(term.ui, term.options, cmd, help);
  } else if (key == key::alt('l')) {
    capture_toggle(term, cmd, help);
    refresh_status_line(term);
  } else if (key == key::alt('w')) {
    if (term.state.save_settings) term.state.save_settings(cmd);
  } else if (key == key::alt('a')) {
    if (cmd) attr_menu(22, 3, *cmd);
  } else if (key == key::alt('c')) {
    Link& held = comm_params_menu(term.ui, cp, ports, link, cmd, help);
    // The status line shows the port now held, with its own carrier.
    term.state.last_msr = com_msr(held);
    update_carrier_text(held, term.state.last_msr);
    show_line_status(term.ui.terminal, held.line_status);
    refresh_status_line(term);
  } else if (key == key::alt('m')) {
    modem_params_window(term.ui, modem, cmd, help);
    // The turnaround of the modem parameters is both ports'.
    ports.com1.turnaround_ms = ports.com2.turnaround_ms = modem.params.turnaround_ms;
  } else if (key == key::alt('d')) {
    phone_list_screen(term.ui, modem, phones, link, cmd, help);
    refresh_status_line(term);
  } else if (key == key::alt('v')) {
    program_load(term.ui, modem, link);
  } else if (key == key::alt('i')) {
    BoxNotices notices(term.ui.attrs(kAttrTerminal));
    modem_init(modem, notices, link, false);
    delay_ms(200);
  } else if (key == key::alt('z')) {
    BoxNotices notices(term.ui.attrs(kAttrTerminal));
    modem_hang_up(modem, notices, link);
  } else if (key == key::alt('x')) {
    ask_to_quit(term, modem, link);
  } else if (key == key::alt('h')) {
    help_window(term.ui, rcv, link, cmd);
  } else if (key == key::kF2) {
    std::string& mode = term.ui.terminal.keystroke_mode;
    mode = mode == "OFF" ? "ON " : "OFF";
    refresh_status_line(term);
  } else if (key == key::kF3) {
    if (port_usable(term, link)) send_fixed_command(kFixedRid, link);
  } else if (key == key::kF4) {
    if (port_usable(term, link)) com_putc(0x64, link);
  } else if (key == key::kF5) {
    if (port_usable(term, link)) com_putc(0x00, link);
  } else if (key == key::kF6) {
    if (port_usable(term, link)) com_putc(0x18, link);
  } else if (key == key::kF10) {
    find_receiver_rate(term, link);
  } else if (key == key::kPgUp) {
    if (port_usable(term, link)) ascii_upload(term, link, cmd, help);
  } else if (key == key::kPgDn) {
    if (port_usable(term, link)) xmodem_download(term, xfer.params, link, cmd, help);
  } else if (key == key::kUp) {
    recall(term, term.state.last_sent);
  } else if (key == key::kDown) {
    recall(term, term.state.before_last);
  } else if (key >= 256) {
    // An extended key without a command here (Left, Right, Home, End, F1,
    // F7 to F9, an ALT letter of no command ...): nothing of it goes out.
    refuse(term);
  } else {
    typed_key(term, key, link);
  }
}

void terminal_show_received(Terminal& term, Link& link) {
  if (!rx_ready(link)) return;
  UiWindow* resp = response_window(term);
  UiWindow* cmd = command_window(term);
  if (resp) window_activate(cmd, resp);
  if (resp && resp->attrs) screen().textattr(uint8_t(resp->attrs->prompt));
  rts_low(link);
  const bool half_duplex = link.line_status.duplex == 0;
  const int mode = term.options.display_mode;
  CaptureFile* cap = term.capture.is_open() ? &term.capture : nullptr;
  int taken = 0;
  while (rx_ready(link)) {
    const uint8_t b = com_getc(link);
    if (half_duplex) com_putc(b, link);
    LineEndBytes out{};
    const int n = translate_rx(term.options, b, out);
    for (int i = 0; i < n; ++i) show_byte(out[size_t(i)], mode, cap);
    if (++taken % kKeyCheckBytes == 0 && key_waiting()) break;
  }
  term.state.last_rx_ms = now_ms();
  rts_high(link);
  if (resp) window_activate(resp, cmd);
}

bool terminal_watch_carrier(Terminal& term, Link& link) {
  const int msr = com_msr(link);
  if (msr == term.state.last_msr) return false;
  update_carrier_text(link, msr);
  term.state.last_msr = msr;
  refresh_status_line(term);
  return true;
}

// Only a device with modem lines can change its carrier without a byte
// arriving; a TCP peer that closes is seen by the I/O side, which wakes the
// loop, and a pseudo-terminal's carrier never changes.
bool carrier_needs_polling(Link& link) { return port_open(link) && com_alive(link) && com_has_modem_lines(link); }

bool terminal_flush_quiet_capture(Terminal& term) {
  CaptureFile& cap = term.capture;
  if (!cap.pending() || now_ms() < term.state.last_rx_ms + CaptureFile::kQuietFlushMs) return false;
  cap.flush();
  return true;
}

void terminal_wait(Terminal& term, Link& link) {
  const bool poll = carrier_needs_polling(link);
  int64_t deadline = now_ms() + (poll ? kCarrierPollMs : kIdleWaitMs);
  // Captured bytes still buffered go to the file once the line is quiet.
  if (term.capture.pending()) deadline = std::min(deadline, term.state.last_rx_ms + CaptureFile::kQuietFlushMs);
  const int last = term.state.last_msr;
  wait_until([&] { return rx_ready(link) || (!poll && com_msr(link) != last); }, deadline, true);
}

void terminal_loop(Terminal& term, Receiver& rcv, TransferState& xfer, const RunOptions& options, CommParams& cp,
                   Ports& ports, ModemSetup& modem, PhoneList& phones, const SaveSettings& save_settings) {
  terminal_reset(term);
  term.state.save_settings = save_settings;
  terminal_enter(term, active_link(cp, ports));
  while (!term.state.quit_requested) {
    bool busy = false;
    if (key_waiting()) {
      terminal_key(term, rcv, xfer, options, cp, ports, modem, phones, read_key());
      busy = true;
      if (term.state.quit_requested) break;
    }
    // A key may have switched the active port.
    Link& link = active_link(cp, ports);
    if (rx_ready(link)) {
      terminal_show_received(term, link);
      busy = true;
    }
    terminal_flush_quiet_capture(term);
    capture_check_failure(term, command_window(term));
    terminal_watch_carrier(term, link);
    if (!busy) terminal_wait(term, link);
  }
  // The capture file stays open until the program ends; what it holds so
  // far is on disk now.
  term.capture.flush();
  capture_check_failure(term, command_window(term));
  free_terminal_windows(term.ui.terminal);
}

}  // namespace rx
