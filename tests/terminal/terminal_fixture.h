// Common set-up of the in-process terminal tests: the home screen drawn in
// the screen model, the built-in terminal options, and COM2 on a fake line
// whose far end the test holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/program.h"
#include "base/run_options.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/receiver.h"
#include "serial/fake_line.h"
#include "serial/uart.h"
#include "support/console_state.h"
#include "terminal/capture.h"
#include "terminal/term_options.h"
#include "terminal/terminal.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/menu.h"
#include "ui/terminal_windows.h"
#include "ui/ui_state.h"

namespace rx::termtest {

inline constexpr int kPort = 1;  // COM2, the built-in active port

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kTerminal);
    rxtest::reset_console();
    // Short message pauses keep the tests quick.
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 10;
    line_ = std::make_unique<rxtest::FakeLine>(kPort);
    TerminalWindows& tw = ui_.terminal;
    build_response_window(tw, ui_.attrs(kAttrTerminal));
    window_draw(true, *tw.response);
    build_command_window(tw, ui_.attrs(kAttrTerminal), link().line_status);
    window_draw(true, *tw.command);
  }
  void TearDown() override {
    flush_keys();
    free_terminal_windows(ui_.terminal);
    term_.capture.close();
    line_.reset();
  }

  rxtest::FakeLine& line() { return *line_; }
  // The receiver on the line, as start-up would hand it to the terminal.
  Receiver rcv_;
  // COM2, the port the terminal holds, and both ports.
  Link& link() { return line_->link(); }
  Ports& ports() { return line_->ports(); }
  CommParams& comm() { return line_->comm(); }
  ModemSetup& modem() { return line_->modem(); }
  PhoneList& phones() { return line_->phones(); }

  // The terminal's transfer state and the run options of an interactive
  // start (no command-line options).
  TransferState xfer;
  RunOptions options;

  // Sends bytes to the program and waits until the receive ring holds them.
  void receive(const std::string& bytes) {
    const int before = rx_count(link());
    line().reply(bytes);
    ASSERT_TRUE(wait_until([&] { return rx_count(link()) >= before + int(bytes.size()); }, now_ms() + 3000))
        << rx_count(link());
  }
  // Types keys into the terminal, one pass each.
  void type(const std::vector<int>& keys) {
    for (int k : keys) terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), k);
  }
  void type(const std::string& text) {
    for (unsigned char c : text) terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), c);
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

  // The interface and the terminal under test, built-in settings.
  UiState ui_;
  Terminal term_{ui_};

 private:
  std::unique_ptr<rxtest::FakeLine> line_;
};

}  // namespace rx::termtest
