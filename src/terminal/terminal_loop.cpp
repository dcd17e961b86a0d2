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
#include "terminal/program_load.h"
#include "terminal/terminal.h"
#include "terminal/transfer_options.h"
#include "terminal/translation.h"
#include "terminal/xmodem_download.h"
#include "ui/attr_menu.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/port_box.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

TerminalState g_state;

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

ByteTexts make_texts(bool hex) {
  ByteTexts t;
  static constexpr char kDigits[] = "0123456789ABCDEF";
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

const ByteTexts& hex_texts() {
  static const ByteTexts t = make_texts(true);
  return t;
}

const ByteTexts& decimal_texts() {
  static const ByteTexts t = make_texts(false);
  return t;
}

// The port the terminal holds: the active one.
Link& active_link(const CommParams& cp, Ports& ports) { return ports.at(cp.active_port); }

void refresh_status_line() {
  if (UiWindow* cmd = command_window()) window_refresh(*cmd);
}

void select_normal(UiWindow* w) {
  if (w && w->attrs) screen().textattr(uint8_t(w->attrs->normal));
}

void refuse() {
  ++g_state.bells;
  screen().putch(7);
}

// Something is to be sent: a port that cannot be used says so instead.
bool port_usable(Link& link) { return check_port_open(link, command_window()); }

// F10: the baud poll, and what it found.
void find_receiver_rate(Link& link) {
  // A port that could not be opened may be free by now (another program
  // let it go, the adapter was plugged in).
  port_reopen(link);
  if (!port_usable(link)) return;
  const int32_t start = link.line_status.baud;
  BoxNotices notices(screen_attrs(kAttrTerminal));
  const bool found = poll_receiver_baud(notices, start, link);
  refresh_status_line();
  std::string text;
  if (found) text = strprintf(" Receiver found at %ld baud ", long(link.line_status.baud));
  else if (key_waiting()) text = strprintf(" Baud poll stopped; the port stays at %ld baud ", long(start));
  else if (com_sets_line_rate(link))
    text = strprintf(" No receiver answered at any rate; the port stays at %ld baud ", long(start));
  // (Over raw TCP the one question's answer, or why there was none, has
  // been shown by the poll.)
  const AttrSet& a = terminal_colours();
  if (!text.empty()) msg_box(15, std::max(1, (80 - int(text.size()) - 3) / 2 + 1), text, a.error, a.error_delay);
  port_usable(link);
}

// Alt-X.
void ask_to_quit(ModemSetup& modem, Link& link) {
  const AttrSet& a = terminal_colours();
  // Nobody can answer without a keyboard: the program then ends, which
  // closes the capture file and gives the port back.
  if (confirm_prompt(11, 24, "  Terminate Program? <Y>/<N> ", true, a.normal, a.box, a.active_prompt, "YN", 'Y') !=
      'Y')
    return;
  g_state.quit_requested = true;
  if (link.modem_link) {
    BoxNotices notices(screen_attrs(kAttrTerminal));
    modem_hang_up(modem, notices, link);
  }
}

// Up (the last line sent) and Down (the one before it).
void recall(const CommandLine& from) {
  Screen& s = screen();
  select_normal(command_window());
  CommandLine& line = g_state.line;
  if (!line.empty()) {
    s.putch(kCr);
    s.putch(kLf);
  }
  const std::string_view text = from.text();
  const std::string_view shown = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
  line.assign(shown);
  for (char c : shown) s.putch(uint8_t(c));
}

void send_line(Link& link, const LineEndBytes& end, int n) {
  CommandLine& line = g_state.line;
  std::string sent(line.text());
  sent.append(reinterpret_cast<const char*>(end.data()), size_t(n));
  com_puts(link, sent);
  g_state.before_last = g_state.last_sent;
  g_state.last_sent.assign(sent);
  line.clear();
  // The reply starts on a line of its own.
  UiWindow* resp = response_window();
  UiWindow* cmd = command_window();
  if (resp && cmd && resp->cursor_col != 1) {
    window_activate(cmd, resp);
    screen().putch(kCr);
    screen().putch(kLf);
    window_activate(resp, cmd);
  }
}

void typed_key(int key, Link& link) {
  Screen& s = screen();
  select_normal(command_window());
  const bool echo = term_options().local_echo != 0;
  LineEndBytes out{};
  if (keystroke_mode() == "ON ") {
    if (!port_usable(link)) return;
    const int n = translate_tx(key, out);
    for (int i = 0; i < n; ++i) {
      com_putc(out[size_t(i)], link);
      if (echo) s.putch(out[size_t(i)]);
    }
    return;
  }
  CommandLine& line = g_state.line;
  if (key == key::kBackspace) {
    if (!line.pop()) return;
    s.putch(8);
    s.putch(' ');
    s.putch(8);
    return;
  }
  const int n = translate_tx(key, out);
  if (key == key::kEnter) {
    // Nothing can go out: the line stays for when the port works.
    if (!port_usable(link)) return;
    // The line end always goes out, even after a full line; it is kept in
    // the history as far as there is room.
    if (echo)
      for (int i = 0; i < n; ++i) s.putch(out[size_t(i)]);
    send_line(link, out, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!line.append(out[size_t(i)])) {
      refuse();
      return;
    }
    if (echo) s.putch(out[size_t(i)]);
  }
}

void show_byte(uint8_t b, int mode, CaptureFile* cap) {
  Screen& s = screen();
  if (mode == kDisplayHex || mode == kDisplayDecimal) {
    const ByteTexts& t = mode == kDisplayHex ? hex_texts() : decimal_texts();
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

TerminalState& terminal_state() { return g_state; }

void terminal_reset() { g_state = TerminalState{}; }

void terminal_enter(Link& link) {
  const int msr = com_msr(link);
  g_state.last_msr = msr;
  g_state.quit_requested = false;
  const bool carrier = update_carrier_text(link, msr);
  refresh_status_line();
  // The port of the start-up settings (-p, -b or the configuration) that
  // could not be opened is said at once.
  port_usable(link);
  if (!com_notice(link).empty())
    msg_box(12, 10, " " + com_notice(link) + " ", terminal_colours().error, terminal_colours().error_delay);
  if (carrier) msg_box(10, 10, " Press F10 To Auto Poll RCV Baud Rate If Direct Connect ", terminal_colours().error, 2500);
}

void terminal_key(CommParams& cp, Ports& ports, ModemSetup& modem, PhoneList& phones, int key) {
  Link& link = active_link(cp, ports);
  UiWindow* cmd = command_window();
  const ShowHelp help = [&link](UiWindow* c) { help_window(link, c); };
  if (const uint8_t screen_number = selection_key_screen(key)) {
    // The receiver screens open their help from here too.
    set_receiver_help(help);
    receiver_screen() = screen_number;
    receiver_menu(modem, phones, link, cmd);
  } else if (key == key::alt('o')) {
    transfer_params_window(cmd, help);
  } else if (key == key::alt('t')) {
    translation_menu(cmd, help);
  } else if (key == key::alt('l')) {
    capture_toggle(cmd, help);
    refresh_status_line();
  } else if (key == key::alt('w')) {
    if (g_state.save_settings) g_state.save_settings(cmd);
  } else if (key == key::alt('a')) {
    if (cmd) attr_menu(22, 3, *cmd);
  } else if (key == key::alt('c')) {
    Link& held = comm_params_menu(cp, ports, link, cmd);
    // The status line shows the port now held, with its own carrier.
    g_state.last_msr = com_msr(held);
    update_carrier_text(held, g_state.last_msr);
    show_line_status(held.line_status);
    refresh_status_line();
  } else if (key == key::alt('m')) {
    modem_params_window(modem, cmd, help);
    // The turnaround of the modem parameters is both ports'.
    ports.com1.turnaround_ms = ports.com2.turnaround_ms = modem.params.turnaround_ms;
  } else if (key == key::alt('d')) {
    phone_list_screen(modem, phones, link, cmd, help);
    refresh_status_line();
  } else if (key == key::alt('v')) {
    program_load(modem, link);
  } else if (key == key::alt('i')) {
    BoxNotices notices(screen_attrs(kAttrTerminal));
    modem_init(modem, notices, link, false);
    delay_ms(200);
  } else if (key == key::alt('z')) {
    BoxNotices notices(screen_attrs(kAttrTerminal));
    modem_hang_up(modem, notices, link);
  } else if (key == key::alt('x')) {
    ask_to_quit(modem, link);
  } else if (key == key::alt('h')) {
    help_window(link, cmd);
  } else if (key == key::kF2) {
    keystroke_mode() = keystroke_mode() == "OFF" ? "ON " : "OFF";
    refresh_status_line();
  } else if (key == key::kF3) {
    if (port_usable(link)) send_fixed_command(kFixedRid, link);
  } else if (key == key::kF4) {
    if (port_usable(link)) com_putc(0x64, link);
  } else if (key == key::kF5) {
    if (port_usable(link)) com_putc(0x00, link);
  } else if (key == key::kF6) {
    if (port_usable(link)) com_putc(0x18, link);
  } else if (key == key::kF10) {
    find_receiver_rate(link);
  } else if (key == key::kPgUp) {
    if (port_usable(link)) ascii_upload(link, cmd);
  } else if (key == key::kPgDn) {
    if (port_usable(link)) xmodem_download(link, cmd);
  } else if (key == key::kUp) {
    recall(g_state.last_sent);
  } else if (key == key::kDown) {
    recall(g_state.before_last);
  } else if (key >= 256) {
    // An extended key without a command here (Left, Right, Home, End, F1,
    // F7 to F9, an ALT letter of no command ...): nothing of it goes out.
    refuse();
  } else {
    typed_key(key, link);
  }
}

void terminal_show_received(Link& link) {
  if (!rx_ready(link)) return;
  UiWindow* resp = response_window();
  UiWindow* cmd = command_window();
  if (resp) window_activate(cmd, resp);
  if (resp && resp->attrs) screen().textattr(uint8_t(resp->attrs->prompt));
  rts_low(link);
  const bool half_duplex = link.line_status.duplex == 0;
  const int mode = term_options().display_mode;
  CaptureFile* cap = capture_file().is_open() ? &capture_file() : nullptr;
  int taken = 0;
  while (rx_ready(link)) {
    const uint8_t b = com_getc(link);
    if (half_duplex) com_putc(b, link);
    LineEndBytes out{};
    const int n = translate_rx(b, out);
    for (int i = 0; i < n; ++i) show_byte(out[size_t(i)], mode, cap);
    if (++taken % kKeyCheckBytes == 0 && key_waiting()) break;
  }
  g_state.last_rx_ms = now_ms();
  rts_high(link);
  if (resp) window_activate(resp, cmd);
}

bool terminal_watch_carrier(Link& link) {
  const int msr = com_msr(link);
  if (msr == g_state.last_msr) return false;
  update_carrier_text(link, msr);
  g_state.last_msr = msr;
  refresh_status_line();
  return true;
}

// Only a device with modem lines can change its carrier without a byte
// arriving; a TCP peer that closes is seen by the I/O side, which wakes the
// loop, and a pseudo-terminal's carrier never changes.
bool carrier_needs_polling(Link& link) { return port_open(link) && com_alive(link) && com_has_modem_lines(link); }

bool terminal_flush_quiet_capture() {
  CaptureFile& cap = capture_file();
  if (!cap.pending() || now_ms() < g_state.last_rx_ms + CaptureFile::kQuietFlushMs) return false;
  cap.flush();
  return true;
}

void terminal_wait(Link& link) {
  const bool poll = carrier_needs_polling(link);
  int64_t deadline = now_ms() + (poll ? kCarrierPollMs : kIdleWaitMs);
  // Captured bytes still buffered go to the file once the line is quiet.
  if (capture_file().pending()) deadline = std::min(deadline, g_state.last_rx_ms + CaptureFile::kQuietFlushMs);
  const int last = g_state.last_msr;
  wait_until([&] { return rx_ready(link) || (!poll && com_msr(link) != last); }, deadline, true);
}

void terminal_loop(CommParams& cp, Ports& ports, ModemSetup& modem, PhoneList& phones,
                   const SaveSettings& save_settings) {
  terminal_reset();
  g_state.save_settings = save_settings;
  terminal_enter(active_link(cp, ports));
  while (!g_state.quit_requested) {
    bool busy = false;
    if (key_waiting()) {
      terminal_key(cp, ports, modem, phones, read_key());
      busy = true;
      if (g_state.quit_requested) break;
    }
    // A key may have switched the active port.
    Link& link = active_link(cp, ports);
    if (rx_ready(link)) {
      terminal_show_received(link);
      busy = true;
    }
    terminal_flush_quiet_capture();
    capture_check_failure(command_window());
    terminal_watch_carrier(link);
    if (!busy) terminal_wait(link);
  }
  // The capture file stays open until the program ends; what it holds so
  // far is on disk now.
  capture_file().flush();
  capture_check_failure(command_window());
  free_terminal_windows();
}

}  // namespace rx
