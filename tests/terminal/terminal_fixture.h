// Common set-up of the in-process terminal tests: the home screen drawn in
// the screen model, the built-in terminal options, and COM2 on a fake line
// whose far end the test holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/program.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "serial/fake_line.h"
#include "serial/uart.h"
#include "terminal/capture.h"
#include "terminal/term_options.h"
#include "terminal/terminal.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/menu.h"
#include "ui/terminal_windows.h"
#include "support/program_state.h"

namespace rx::termtest {

inline constexpr int kPort = 1;  // COM2, the built-in active port

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kTerminal);
    rxtest::reset_program_state();
    // Short message pauses keep the tests quick.
    for (int n = 1; n <= kAttrSetCount; ++n) screen_attrs(n).error_delay = 10;
    keystroke_mode() = "OFF";
    capture_text() = "OFF";
    capture_file().close();
    capture_file().start(File());
    terminal_reset();
    line_ = std::make_unique<rxtest::FakeLine>(kPort);
    build_response_window();
    window_draw(true, *response_window());
    build_command_window(link().line_status);
    window_draw(true, *command_window());
  }
  void TearDown() override {
    flush_keys();
    free_terminal_windows();
    capture_file().close();
    capture_file().start(File());
    line_.reset();
    // The next test starts from the built-in options and colours.
    term_options() = TermOptions{};
    attrs_reset();
  }

  rxtest::FakeLine& line() { return *line_; }
  // COM2, the port the terminal holds, and both ports.
  Link& link() { return line_->link(); }
  Ports& ports() { return line_->ports(); }
  CommParams& comm() { return line_->comm(); }
  ModemSetup& modem() { return line_->modem(); }
  PhoneList& phones() { return line_->phones(); }

  // Sends bytes to the program and waits until the receive ring holds them.
  void receive(const std::string& bytes) {
    const int before = rx_count(link());
    line().reply(bytes);
    ASSERT_TRUE(wait_until([&] { return rx_count(link()) >= before + int(bytes.size()); }, now_ms() + 3000))
        << rx_count(link());
  }
  // Types keys into the terminal, one pass each.
  void type(const std::vector<int>& keys) {
    for (int k : keys) terminal_key(comm(), ports(), modem(), phones(), k);
  }
  void type(const std::string& text) {
    for (unsigned char c : text) terminal_key(comm(), ports(), modem(), phones(), c);
  }
  // What the program sent, once at least n bytes have gone out.
  std::string sent(size_t n) {
    line().wait_sent(n, 3000);
    return line().sent();
  }

  // Inner rows of the windows, as text (78 columns).
  static std::string response_row(int n) { return screen().row_text(3 + n).substr(1, 78); }
  static std::string command_row(int n) { return screen().row_text(19 + n).substr(1, 78); }
  static std::string status_line() { return screen().row_text(25); }
  static std::string blank_row() { return std::string(78, ' '); }
  static std::string padded(const std::string& s) { return s + std::string(78 - s.size(), ' '); }

 private:
  std::unique_ptr<rxtest::FakeLine> line_;
};

}  // namespace rx::termtest
