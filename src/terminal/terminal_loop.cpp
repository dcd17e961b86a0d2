#include <algorithm>
#include <array>
#include <string>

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
#include "terminal/help_window.h"
#include "terminal/terminal.h"
#include "terminal/transfer_options.h"
#include "terminal/translation.h"
#include "terminal/xmodem_download.h"
#include "ui/attr_menu.h"
#include "ui/boxes.h"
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

int active_port() { return comm_params().active_port; }

void refresh_status_line() {
  if (UiWindow* cmd = command_window()) window_refresh(*cmd);
}

void select_normal(UiWindow* w) {
  if (w && w->attrs) screen().textattr(uint8_t(w->attrs->normal));
}

void refuse_byte() {
  ++g_state.bells;
  screen().putch(7);
}

// Alt-X.
void ask_to_quit(int port) {
  UiWindow* cmd = command_window();
  const AttrSet& a = cmd && cmd->attrs ? *cmd->attrs : screen_attrs(kAttrTerminal);
  // Nobody can answer without a keyboard: the program then ends, which
  // closes the capture file and gives the port back.
  if (confirm_prompt(11, 27, "  Terminate Program? ", true, a.normal, a.box, a.active_prompt, "YN", 'Y') != 'Y')
    return;
  g_state.quit_requested = true;
  if (modem_link()) modem_hang_up(port);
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

void send_line(int port, const LineEndBytes& end, int n) {
  CommandLine& line = g_state.line;
  std::string sent(line.text());
  sent.append(reinterpret_cast<const char*>(end.data()), size_t(n));
  com_puts(port, sent);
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

void typed_key(int key, int port) {
  Screen& s = screen();
  select_normal(command_window());
  const bool echo = term_options().local_echo != 0;
  LineEndBytes out{};
  if (keystroke_mode() == "ON ") {
    const int n = translate_tx(key, out);
    for (int i = 0; i < n; ++i) {
      com_putc(out[size_t(i)], port);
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
    // The line end always goes out, even after a full line; it is kept in
    // the history as far as there is room.
    if (echo)
      for (int i = 0; i < n; ++i) s.putch(out[size_t(i)]);
    send_line(port, out, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!line.append(out[size_t(i)])) {
      refuse_byte();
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

void terminal_enter(int port) {
  const int msr = com_msr(port);
  g_state.last_msr = msr;
  g_state.quit_requested = false;
  const bool carrier = update_carrier_text(msr);
  refresh_status_line();
  if (carrier) {
    UiWindow* cmd = command_window();
    const AttrSet& a = cmd && cmd->attrs ? *cmd->attrs : screen_attrs(kAttrTerminal);
    msg_box(10, 10, " Press F10 To Auto Poll RCV Baud Rate If Direct Connect ", a.error, 2500);
  }
}

bool terminal_later_key(int key) {
  // The communication and modem parameter screens, phone dial-up and
  // program load plug in here as they are built.
  static constexpr char kLetters[] = {'c', 'm', 'd', 'v'};
  for (char c : kLetters)
    if (key == key::alt(c)) return true;
  return false;
}

void terminal_key(int key) {
  const int port = active_port();
  UiWindow* cmd = command_window();
  if (terminal_later_key(key)) return;
  if (const uint8_t screen_number = selection_key_screen(key)) {
    // The receiver screens open their help from here too.
    set_receiver_help(help_window);
    receiver_screen() = screen_number;
    receiver_menu(port, cmd);
  } else if (key == key::alt('o')) {
    transfer_params_window(cmd);
  } else if (key == key::alt('t')) {
    translation_menu(cmd);
  } else if (key == key::alt('l')) {
    capture_toggle(cmd);
    refresh_status_line();
  } else if (key == key::alt('w')) {
    if (g_state.save_settings) g_state.save_settings(cmd);
  } else if (key == key::alt('a')) {
    if (cmd) attr_menu(22, 3, *cmd);
  } else if (key == key::alt('i')) {
    modem_init(port, false);
    delay_ms(200);
  } else if (key == key::alt('z')) {
    modem_hang_up(port);
  } else if (key == key::alt('x')) {
    ask_to_quit(port);
  } else if (key == key::alt('h')) {
    help_window(cmd);
  } else if (key == key::kF2) {
    keystroke_mode() = keystroke_mode() == "OFF" ? "ON " : "OFF";
    refresh_status_line();
  } else if (key == key::kF3) {
    send_fixed_command(kFixedRid, port);
  } else if (key == key::kF4) {
    com_putc(0x64, port);
  } else if (key == key::kF5) {
    com_putc(0x00, port);
  } else if (key == key::kF6) {
    com_putc(0x18, port);
  } else if (key == key::kF10) {
    poll_receiver_baud(comm_params().baud[size_t(port)], port);
    refresh_status_line();
  } else if (key == key::kPgUp) {
    ascii_upload(port, cmd);
  } else if (key == key::kPgDn) {
    xmodem_download(port, cmd);
  } else if (key == key::kUp) {
    recall(g_state.last_sent);
  } else if (key == key::kDown) {
    recall(g_state.before_last);
  } else {
    typed_key(key, port);
  }
}

void terminal_show_received(int port) {
  if (!rx_ready(port)) return;
  UiWindow* resp = response_window();
  UiWindow* cmd = command_window();
  if (resp) window_activate(cmd, resp);
  if (resp && resp->attrs) screen().textattr(uint8_t(resp->attrs->prompt));
  rts_low(port);
  const bool half_duplex = line_status().duplex == 0;
  const int mode = term_options().display_mode;
  CaptureFile* cap = capture_file().is_open() ? &capture_file() : nullptr;
  int taken = 0;
  while (rx_ready(port)) {
    const uint8_t b = com_getc(port);
    if (half_duplex) com_putc(b, port);
    LineEndBytes out{};
    const int n = translate_rx(b, out);
    for (int i = 0; i < n; ++i) show_byte(out[size_t(i)], mode, cap);
    if (++taken % kKeyCheckBytes == 0 && key_waiting()) break;
  }
  rts_high(port);
  if (resp) window_activate(resp, cmd);
}

bool terminal_watch_carrier(int port) {
  const int msr = com_msr(port);
  if (msr == g_state.last_msr) return false;
  update_carrier_text(msr);
  g_state.last_msr = msr;
  refresh_status_line();
  return true;
}

// Only a device with modem lines can change its carrier without a byte
// arriving; a TCP peer that closes is seen by the I/O side, which wakes the
// loop, and a pseudo-terminal's carrier never changes.
bool carrier_needs_polling(int port) { return port_open(port) && com_alive(port) && com_has_modem_lines(port); }

void terminal_wait(int port) {
  const bool poll = carrier_needs_polling(port);
  const int64_t deadline = now_ms() + (poll ? kCarrierPollMs : kIdleWaitMs);
  const int last = g_state.last_msr;
  wait_until([&] { return rx_ready(port) || (!poll && com_msr(port) != last); }, deadline, true);
}

void terminal_loop(const SaveSettings& save_settings) {
  terminal_reset();
  g_state.save_settings = save_settings;
  terminal_enter(active_port());
  while (!g_state.quit_requested) {
    bool busy = false;
    if (key_waiting()) {
      terminal_key(read_key());
      busy = true;
      if (g_state.quit_requested) break;
    }
    // A key may have switched the active port.
    const int port = active_port();
    if (rx_ready(port)) {
      terminal_show_received(port);
      busy = true;
    }
    capture_check_failure(command_window());
    terminal_watch_carrier(port);
    if (!busy) terminal_wait(port);
  }
  // The capture file stays open until the program ends; what it holds so
  // far is on disk now.
  capture_file().flush();
  capture_check_failure(command_window());
  free_terminal_windows();
}

}  // namespace rx
