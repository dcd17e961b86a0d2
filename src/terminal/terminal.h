// The terminal on the receiver's line: rxlink's home screen.
//
// Everything the receiver sends is shown in the response window (as text,
// or as hexadecimal or decimal byte values); what the operator types goes
// to the receiver, a line at a time (sent with Enter, with two lines of
// history on Up and Down) or, in keystroke mode (F2), key by key. ALT and
// function keys open the set-up screens, capture the line to a file, upload
// a text file, receive a file by XMODEM, find the receiver's baud rate and
// show the help. The status line at the bottom follows the line settings,
// the modes and the carrier.
//
// The loop blocks while nothing happens: it waits on the port, the keyboard
// and, only for a device whose carrier can change unseen (a serial port with
// modem lines), a half-second deadline to look at the carrier. A TCP port's
// carrier drops when the peer closes, which the I/O side reports by waking
// the loop; a pseudo-terminal has no carrier to watch, so the loop then
// sleeps until a byte or a key arrives. Received data is drained in bulk on
// every wake-up; the screen is brought up to date before each wait.
//
// While a set-up screen or a transfer holds the keyboard, received bytes
// and typed keys wait in their rings; a receive ring that fills up counts
// its overruns in the serial driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "terminal/capture.h"
#include "terminal/file_naming.h"
#include "terminal/term_options.h"
#include "ui/terminal_windows.h"
#include "ui/ui_state.h"

namespace rx {

struct Terminal;

struct Receiver;
struct RunOptions;
struct TransferState;

// Runs until the operator ends the program (Alt-X answered Y). On return
// both terminal windows have been released. Alt-W saves the settings with
// save_settings. rcv: the receiver on the line, handed to the receiver
// screens and the help. The receiver screens' transfers and Alt-O work on
// xfer, the files screen's by options.
void terminal_loop(Terminal& term, Receiver& rcv, TransferState& xfer, const RunOptions& options, CommParams& cp,
                   Ports& ports, ModemSetup& modem, PhoneList& phones, const SaveSettings& save_settings);

// ---------------------------------------------------------------- parts
// The pieces of one pass of the loop, for the loop itself and for tests.

// A command line or history line: up to 99 bytes.
class CommandLine {
 public:
  static constexpr size_t kMax = 99;
  bool append(uint8_t byte);  // false (nothing changes) when full
  bool pop();                 // false when empty
  void clear() { len_ = 0; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == kMax; }
  size_t size() const { return len_; }
  std::string_view text() const { return std::string_view(buf_.data(), len_); }
  // Replaces the content by the first kMax bytes of text.
  void assign(std::string_view text);

 private:
  std::array<char, kMax> buf_{};
  size_t len_ = 0;
};

struct TerminalState {
  SaveSettings save_settings;  // Alt-W
  CommandLine line;
  CommandLine last_sent;     // Up recalls it
  CommandLine before_last;   // Down recalls it
  int last_msr = 0;          // the modem status last shown
  bool quit_requested = false;
  int bells = 0;             // refusals: a full line, a key that sends nothing
  int64_t last_rx_ms = 0;    // when received bytes were last shown
};

// What the terminal keeps for the run of the program. Start-up builds it
// (the configuration file fills the options) and hands it to the loop,
// which hands its parts to the set-up screens.
struct Terminal {
  explicit Terminal(UiState& ui_state) : ui(ui_state) {}
  UiState& ui;                    // the windows and colours it draws in
  TermOptions options;            // the configuration file keeps them
  CaptureFile capture;            // open while capture is on (Alt-L)
  FileNameBuffer file_name{};     // the capture and upload file named last
  FileNameBuffer download_name{}; // the XMODEM target named last (PgDn)
  TerminalState state;            // the loop's, fresh for each run of it
};
// A fresh loop state for one run of the loop.
void terminal_reset(Terminal& term);

// Entry: the carrier as the status line shows it, and the hint for direct
// connections when a carrier is present.
void terminal_enter(Terminal& term, Link& link);
// Acts on one key: a command of the table, or a typed key, on the active
// port of ports, cp.active_port (Alt-C may make the other one active).
void terminal_key(Terminal& term, Receiver& rcv, TransferState& xfer, const RunOptions& options, CommParams& cp,
                  Ports& ports, ModemSetup& modem, PhoneList& phones, int key);
// Shows the bytes the port has received (all of them, unless a key arrives
// during a long burst).
void terminal_show_received(Terminal& term, Link& link);
// Redraws the status line when the modem status changed; true if it did.
bool terminal_watch_carrier(Terminal& term, Link& link);
// True when the port's carrier can change without the I/O side noticing,
// so the loop must look at it every half second.
bool carrier_needs_polling(Link& link);
// Writes the captured bytes still buffered to the capture file once the
// line has been quiet for CaptureFile::kQuietFlushMs, so a tail -f on it
// follows the receiver; true if it wrote.
bool terminal_flush_quiet_capture(Terminal& term);
// Blocks until a byte, a key, a carrier change, (only when polling) the
// next carrier look or (with captured bytes buffered) the end of the
// quiet second that writes them.
void terminal_wait(Terminal& term, Link& link);

}  // namespace rx
