// The terminal's passes in the screen model, on a fake line: typed keys in
// line and keystroke mode, recall, received data in the three display
// modes, half duplex, capture, upload, the carrier watch and Alt-X.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <fstream>

#include "modem/modem.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "serial/port_setup.h"
#include "support/tcp_server.h"
#include "support/testkit.h"
#include "terminal/capture.h"
#include "terminal/file_naming.h"
#include "terminal/port_box.h"
#include "terminal/translation.h"
#include "terminal_fixture.h"
#include "ui/ui_state.h"

namespace rx::termtest {
namespace {

using rxtest::slurp_file;
using rxtest::spit_file;

// Queues the keys of a text (and then Enter) for a screen that reads keys.
void push_text(const std::string& text, bool enter = true) {
  for (unsigned char c : text) push_key(c);
  if (enter) push_key(key::kEnter);
}

// ---------------------------------------------------------------- translation

TEST(LineEndTranslation, ChoicesGiveTheirBytes) {
  struct Case {
    int choice;
    std::string bytes;
  };
  const Case cases[] = {{0, "\r"}, {1, "\r\n"}, {2, "\n"}, {3, ""}, {7, ""}, {-1, ""}};
  for (const Case& c : cases) {
    LineEndBytes out{};
    const int n = line_end_bytes(c.choice, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(n)), c.bytes) << "choice " << c.choice;
  }
}

TEST(LineEndTranslation, SentAndReceivedBytesWithTheBuiltInOptions) {
  TermOptions options;
  struct Case {
    int key;
    std::string tx, rx;
  };
  const Case cases[] = {
      {'\r', "\r\n", "\r\n"}, {'\n', "", ""}, {'A', "A", "A"}, {0x00, std::string(1, '\0'), std::string(1, '\0')},
      {key::kLeft, "\x4B", ""},  // an extended key sends its scan code
      {key::kF1, "\x3B", ""},
  };
  for (const Case& c : cases) {
    LineEndBytes out{};
    int n = translate_tx(options, c.key, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(n)), c.tx) << "key " << c.key;
    if (c.key < 256) {
      n = translate_rx(options, uint8_t(c.key), out);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(n)), c.rx) << "byte " << c.key;
    }
  }
  // Each direction follows its own choices.
  options.lf_on_send = kLineEndCr;
  options.cr_received = kLineEndNothing;
  LineEndBytes out{};
  EXPECT_EQ(translate_tx(options, '\n', out), 1);
  EXPECT_EQ(out[0], '\r');
  EXPECT_EQ(translate_rx(options, '\r', out), 0);
  EXPECT_EQ(translate_tx(options, '\r', out), 2);
}

// ---------------------------------------------------------------- typed keys

TEST_F(TerminalTest, LineModeSendsTheLineWithItsTranslatedEnd) {
  type("ABC");
  EXPECT_EQ(line().sent(), "");  // nothing goes out before Enter
  EXPECT_EQ(command_row(1), padded("ABC"));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kEnter);
  EXPECT_EQ(sent(5), "ABC\r\n");
  // The echo of CR LF starts a new line; the line is empty again.
  EXPECT_EQ(screen().cursor_row(), 21);
  EXPECT_EQ(screen().cursor_col(), 2);
  EXPECT_TRUE(term_.state.line.empty());
}

TEST_F(TerminalTest, UpAndDownRecallTheLastTwoLinesForEditing) {
  type("ABC\r");
  type("XY\r");
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kUp);  // the last line sent
  EXPECT_EQ(term_.state.line.text(), "XY");
  EXPECT_EQ(command_row(3), padded("XY"));
  // The one before; the current line was not empty, so a new line first.
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kDown);
  EXPECT_EQ(term_.state.line.text(), "ABC");
  EXPECT_EQ(command_row(4), padded("ABC"));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kBackspace);
  type("D\r");
  EXPECT_EQ(sent(14), "ABC\r\nXY\r\nABD\r\n");
  // The history moved on: Up gives the edited line, Down the one before.
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kUp);
  EXPECT_EQ(term_.state.line.text(), "ABD");
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kDown);
  EXPECT_EQ(term_.state.line.text(), "XY");
}

TEST_F(TerminalTest, BackspaceErasesTheLastByteAndDoesNothingOnAnEmptyLine) {
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kBackspace);
  EXPECT_EQ(screen().cursor_col(), 2);
  EXPECT_EQ(command_row(1), blank_row());
  type("AB");
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kBackspace);
  EXPECT_EQ(command_row(1), blank_row().replace(0, 1, "A"));
  EXPECT_EQ(screen().cursor_col(), 3);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kBackspace);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kBackspace);
  EXPECT_EQ(screen().cursor_col(), 2);
  type("\r");
  EXPECT_EQ(sent(2), "\r\n");  // Backspace itself never goes out
}

TEST_F(TerminalTest, TheLineHolds99BytesAndRefusesMoreWithTheBell) {
  const std::string full(99, 'x');
  type(full);
  EXPECT_EQ(term_.state.bells, 0);
  type("yz");
  EXPECT_EQ(term_.state.bells, 2);
  EXPECT_EQ(term_.state.line.text(), full);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kEnter);
  EXPECT_EQ(sent(101), full + "\r\n");  // the line end always goes out
  // The history keeps what fits; recall shows those 99 bytes.
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kUp);
  EXPECT_EQ(term_.state.line.text(), full);
  type("q");
  EXPECT_EQ(term_.state.bells, 3);
}

TEST_F(TerminalTest, WithoutLocalEchoTypedLinesDoNotShow) {
  term_.options.local_echo = 0;
  type("ABC\r");
  EXPECT_EQ(sent(5), "ABC\r\n");
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(command_row(r), blank_row()) << r;
  // Recall shows the line whatever the echo setting.
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kUp);
  EXPECT_EQ(command_row(1), padded("ABC"));
}

TEST_F(TerminalTest, KeystrokeModeSendsEveryKeyAtOnce) {
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kF2);
  EXPECT_EQ(ui_.terminal.keystroke_mode, "ON ");
  EXPECT_EQ(status_line().substr(3, 24), "ALT+<H>:Help | F2:ON  | ");
  type("a");
  EXPECT_EQ(sent(1), "a");
  type("b");
  EXPECT_EQ(sent(2), "ab");
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kEnter);
  EXPECT_EQ(sent(4), "ab\r\n");
  EXPECT_EQ(command_row(1), padded("ab"));
  // F2 again: line mode, and the status line says so.
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kF2);
  EXPECT_EQ(ui_.terminal.keystroke_mode, "OFF");
  EXPECT_EQ(status_line().substr(3, 24), "ALT+<H>:Help | F2:OFF | ");
}

TEST_F(TerminalTest, KeystrokeModeWithoutEchoShowsNothingTyped) {
  term_.options.local_echo = 0;
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kF2);
  const std::vector<Cell> before = screen().gettext(2, 20, 79, 23);
  type("secret\r");
  EXPECT_EQ(sent(8), "secret\r\n");
  EXPECT_EQ(screen().gettext(2, 20, 79, 23), before);
}

TEST_F(TerminalTest, FunctionKeysSendTheirBytes) {
  struct Case {
    int key;
    std::string bytes;
  };
  const Case cases[] = {{key::kF4, "\x64"}, {key::kF5, std::string(1, '\0')}, {key::kF6, "\x18"}};
  std::string all;
  for (const Case& c : cases) {
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), c.key);
    all += c.bytes;
    EXPECT_EQ(sent(all.size()), all) << c.key;
  }
}

TEST_F(TerminalTest, F3SendsTheReceiverIdentificationQuery) {
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kF3);
  EXPECT_EQ(sent(12), "$PKVTQ,RID\r\n");
}

TEST_F(TerminalTest, AltIInitialisesTheModemAndAltZHangsItUp) {
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('i'));
  const std::string init = modem_init_template(modem().params.modem_type, modem().params.dial_wait_s);
  const std::string want = init.substr(0, init.find("^M")) + "\r";  // ^M is CR; the pauses send nothing
  EXPECT_EQ(sent(want.size()), want);
  link().modem_link = true;
  const size_t before = line().dev().mcr_history().size();
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('z'));
  EXPECT_FALSE(link().modem_link);
  const std::vector<int> mcr = line().dev().mcr_history();
  ASSERT_GE(mcr.size(), before + 2);
  EXPECT_EQ(mcr[before], kMcrDtrOff);
}

// Keys the terminal has no command for and no byte of their own send
// nothing, in either mode, and ring the bell; ordinary bytes, control
// characters included, go out as typed.
TEST_F(TerminalTest, ExtendedKeysWithoutACommandSendNothing) {
  const int ignored[] = {key::kLeft, key::kRight, key::kHome, key::kEnd, key::kF1, key::kF7, key::kF8,
                         key::kF9,   key::kIns,   key::kDel,  key::kShiftTab, key::alt('b'), key::alt('q')};
  for (const bool keystroke : {false, true}) {
    ui_.terminal.keystroke_mode = keystroke ? "ON " : "OFF";
    for (int k : ignored) {
      const int bells = term_.state.bells;
      terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), k);
      EXPECT_EQ(term_.state.bells, bells + 1) << k << " keystroke " << keystroke;
      EXPECT_TRUE(term_.state.line.empty()) << k;
    }
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kEnter);
  }
  // Only the two line ends went out: line mode's empty line, then
  // keystroke mode's Enter.
  EXPECT_EQ(sent(4), "\r\n\r\n");
  rxtest::sleep_ms(100);
  EXPECT_EQ(line().sent(), "\r\n\r\n");

  type(std::vector<int>{3, 26, 27});
  EXPECT_EQ(sent(7), "\r\n\r\n\x03\x1a\x1b");
}

// ---------------------------------------------------------------- a closed port

// COM2's device cannot be opened: whatever is to be sent shows the box
// that says so (it waits for a key and takes it) and the screen comes back
// as it was; a typed line stays for when the port works.
TEST_F(TerminalTest, AClosedPortSaysSoInsteadOfSending) {
  setenv("RXLINK_COM2", "/dev/rxlink-test-missing", 1);
  Ports closed([](int, std::string& error) {
    error = "cannot open /dev/rxlink-test-missing: No such file or directory";
    return std::unique_ptr<SerialDevice>();
  });
  ASSERT_FALSE(com_open(closed.at(kPort)));
  EXPECT_EQ(port_device_text(closed.at(kPort)), "COM2 = /dev/rxlink-test-missing (RXLINK_COM2)");
  EXPECT_EQ(port_problem(closed.at(kPort)), "cannot open /dev/rxlink-test-missing: No such file or directory");

  const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
  const int keys[] = {key::kF3, key::kF4, key::kF6, key::kF10, key::kPgUp, key::kPgDn};
  for (int k : keys) {
    push_key('z');
    const int64_t t0 = now_ms();
    terminal_key(term_, rcv_, xfer, options, comm(), closed, modem(), phones(), k);
    EXPECT_FALSE(key_waiting()) << k << ": the box took the key";
    EXPECT_LT(now_ms() - t0, 1000) << k << ": nothing was tried on the closed port";
    EXPECT_EQ(screen().gettext(1, 1, 80, 25), before) << k;
  }
  for (char c : std::string("AB")) terminal_key(term_, rcv_, xfer, options, comm(), closed, modem(), phones(), c);
  push_key('z');
  terminal_key(term_, rcv_, xfer, options, comm(), closed, modem(), phones(), key::kEnter);
  EXPECT_FALSE(key_waiting());
  EXPECT_EQ(term_.state.line.text(), "AB");
  terminal_key(term_, rcv_, xfer, options, comm(), closed, modem(), phones(), key::kF2);
  push_key('z');
  terminal_key(term_, rcv_, xfer, options, comm(), closed, modem(), phones(), 'q');
  EXPECT_FALSE(key_waiting());

  // Headless: one line on standard error, nothing waits.
  console_force(ConsoleKind::kHeadless);
  push_key('z');
  testing::internal::CaptureStderr();
  terminal_key(term_, rcv_, xfer, options, comm(), closed, modem(), phones(), key::kF3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(err,
            "COM2 = /dev/rxlink-test-missing (RXLINK_COM2): cannot open /dev/rxlink-test-missing: No such file or "
            "directory; the port is closed\n");
  console_force(ConsoleKind::kTerminal);
  unsetenv("RXLINK_COM2");
}

TEST_F(TerminalTest, AReplyStartsOnANewLineOfTheResponseWindow) {
  receive("prompt>");
  terminal_show_received(term_, link());
  type("X\r");
  receive("ok");
  terminal_show_received(term_, link());
  EXPECT_EQ(response_row(1), padded("prompt>"));
  EXPECT_EQ(response_row(2), padded("ok"));
}

// ---------------------------------------------------------------- received data

TEST_F(TerminalTest, ReceivedBytesShowByTheDisplayMode) {
  struct Case {
    int mode;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {kDisplayAscii, "\x07", "X"},
      {kDisplayAscii, "A\x13\x14~\xFE\xFF", "AX\x14~\xFE" "X"},  // below 20, and 255, show as X
      {kDisplayAscii, std::string(1, '\0') + "\x1B", "X\x1B"},  // 20 is the threshold, not 32
      {kDisplayHex, "\x07", " 07"},
      {kDisplayHex, "A\xFF", " 41 FF"},
      {kDisplayHex, "\r", " 0D 0A"},  // CR is translated before it is shown
      {kDisplayDecimal, "\x07", " 07"},
      {kDisplayDecimal, std::string("\x00\xC8\xFF", 3), " 00 200 255"},
  };
  for (const Case& c : cases) {
    screen().reset();
    window_draw(true, *ui_.terminal.response.get());
    ui_.terminal.response.get()->cursor_col = ui_.terminal.response.get()->cursor_row = 1;
    window_draw(true, *ui_.terminal.command.get());
    term_.options.display_mode = uint16_t(c.mode);
    receive(c.bytes);
    terminal_show_received(term_, link());
    std::string want = c.shown;
    EXPECT_EQ(response_row(1).substr(0, want.size()), want) << "mode " << c.mode << " bytes " << c.bytes.size();
  }
}

TEST_F(TerminalTest, ReceivedLinesScrollAndRtsDropsWhileTheyAreShown) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  receive(text);
  const size_t before = line().dev().mcr_history().size();
  terminal_show_received(term_, link());
  // Thirteen rows: lines 9..20 and the empty row the last CR LF opened.
  EXPECT_EQ(response_row(1), padded("line 9"));
  EXPECT_EQ(response_row(12), padded("line 20"));
  EXPECT_EQ(response_row(13), blank_row());
  const std::vector<int> mcr = line().dev().mcr_history();
  ASSERT_EQ(mcr.size(), before + 2);
  EXPECT_EQ(mcr[before], kMcrRtsOff);
  EXPECT_EQ(mcr[before + 1], kMcrNormal);
  // The command window is active again, its cursor where it was.
  EXPECT_EQ(screen().area(), (TextRect{2, 20, 79, 23}));
  EXPECT_EQ(screen().cursor_row(), 20);
}

TEST_F(TerminalTest, HalfDuplexEchoesEveryReceivedByte) {
  link().line_status.duplex = 0;
  const std::string bytes = "hello\r\x01\xFF";
  receive(bytes);
  terminal_show_received(term_, link());
  EXPECT_EQ(sent(bytes.size()), bytes);  // the bytes as received, before translation
  EXPECT_EQ(response_row(1).substr(0, 5), "hello");
  link().line_status.duplex = 1;
}

TEST_F(TerminalTest, TranslationChangesActOnTheNextByte) {
  receive("a\r");
  terminal_show_received(term_, link());
  term_.options.cr_received = kLineEndNothing;
  receive("b\rc");
  terminal_show_received(term_, link());
  EXPECT_EQ(response_row(1), padded("a"));   // the first CR went to a new line...
  EXPECT_EQ(response_row(2), padded("bc"));  // ...the second was masked
}

TEST_F(TerminalTest, AFullReceiveRingCountsOverrunsAndShowsWhatItKept) {
  const std::string flood(15000, 'z');
  line().reply(flood);
  // The I/O side holds new bytes back for a grace time, then drops them.
  ASSERT_TRUE(wait_until([&] { return com_overruns(link()) + uint64_t(rx_count(link())) >= flood.size(); },
                         now_ms() + 5000));
  EXPECT_EQ(rx_count(link()), 9999);
  EXPECT_EQ(com_overruns(link()), 5001u);
  terminal_show_received(term_, link());
  EXPECT_FALSE(rx_ready(link()));
  EXPECT_EQ(response_row(13).substr(0, 10), std::string(10, 'z'));
}

// ---------------------------------------------------------------- capture

TEST_F(TerminalTest, CaptureInHexModeWritesWhatTheScreenShows) {
  rxtest::TempDir dir;
  const std::string path = dir.file("log.txt");
  term_.options.display_mode = kDisplayHex;
  push_text(path);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('l'));
  EXPECT_EQ(ui_.terminal.capture_text, "ON");
  EXPECT_EQ(status_line().substr(47, 12), "CAPTURE ON  ");
  receive("A");
  terminal_show_received(term_, link());
  EXPECT_EQ(response_row(1).substr(0, 3), " 41");
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('l'));
  EXPECT_EQ(ui_.terminal.capture_text, "OFF");
  EXPECT_EQ(slurp_file(path), " 41");
}

TEST_F(TerminalTest, CaptureInAsciiModeKeepsTheBytesThemselves) {
  rxtest::TempDir dir;
  const std::string path = dir.file("raw.log");
  push_text(path);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('l'));
  receive(std::string("a\x07\r\nb", 5));
  terminal_show_received(term_, link());
  EXPECT_EQ(response_row(1).substr(0, 2), "aX");
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('l'));
  // CR became CR LF, LF was masked; the bell is kept as a byte.
  EXPECT_EQ(slurp_file(path), std::string("a\x07\r\nb", 5));
}

TEST_F(TerminalTest, CaptureAbortedLeavesCaptureOff) {
  push_key(key::kEsc);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('l'));
  EXPECT_EQ(ui_.terminal.capture_text, "OFF");
  EXPECT_FALSE(term_.capture.is_open());
}

TEST(CaptureFile, WritesInBlocksOfTenThousandBytes) {
  rxtest::TempDir dir;
  const std::string path = dir.file("c.bin");
  CaptureFile cap;
  File f;
  ASSERT_TRUE(f.open(path, File::Mode::kWrite));
  cap.start(std::move(f));
  for (int i = 0; i < 9999; ++i) cap.put(uint8_t(i));
  EXPECT_EQ(slurp_file(path).size(), 0u);
  cap.put(uint8_t(1));
  EXPECT_EQ(slurp_file(path).size(), 10000u);
  cap.put("tail");
  EXPECT_TRUE(cap.close());
  const std::string all = slurp_file(path);
  ASSERT_EQ(all.size(), 10004u);
  EXPECT_EQ(all.substr(10000), "tail");
  EXPECT_EQ(uint8_t(all[300]), uint8_t(300));
}

TEST_F(TerminalTest, ACaptureThatCannotBeWrittenEndsWithItsMessage) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  File f;
  ASSERT_TRUE(f.open("/dev/full", File::Mode::kWrite));
  term_.capture.start(std::move(f));
  ui_.terminal.capture_text = "ON";
  for (int i = 0; i < 2; ++i) {
    receive(std::string(5000, 'k'));
    terminal_show_received(term_, link());
  }
  EXPECT_TRUE(term_.capture.failed());
  capture_check_failure(term_, ui_.terminal.command.get());
  EXPECT_EQ(ui_.terminal.capture_text, "OFF");
  EXPECT_FALSE(term_.capture.is_open());
  EXPECT_FALSE(term_.capture.failed());
}

// ---------------------------------------------------------------- upload

TEST(TextModeReader, CrLfPairsBecomeLf) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"a\r\nb", "a\nb"},    {"\r\r\n", "\r\n"}, {"a\r", "a\r"},
                        {"\n\r\n\r", "\n\n\r"}, {"", ""},           {"\r\nx\r\n", "\nx\n"}};
  rxtest::TempDir dir;
  for (const Case& c : cases) {
    spit_file(dir.file("t"), c.in);
    File f;
    ASSERT_TRUE(f.open(dir.file("t"), File::Mode::kRead));
    TextModeReader r(f);
    std::string got;
    for (int b = r.next(); b >= 0; b = r.next()) got += char(b);
    EXPECT_EQ(got, c.out) << c.in.size();
  }
}

// A line end of the file, LF or CR LF, goes out as the Enter key does:
// by "CR on send". "LF on send" is for a typed LF only.
TEST_F(TerminalTest, UploadSendsEachLineEndAsTheEnterKey) {
  struct Case {
    const char* what;
    std::string file;
    uint16_t cr_on_send;
    std::string wire;
  };
  const std::string lines = "$PKVTS,ELM,10\r\n$PKVTS,SIT,ABCD\r\n";
  const Case cases[] = {
      {"LF line ends, built in", "$PKVTS,ELM,10\n$PKVTS,SIT,ABCD\n", kLineEndCrLf, lines},
      {"CR LF line ends, built in", "$PKVTS,ELM,10\r\n$PKVTS,SIT,ABCD\r\n", kLineEndCrLf, lines},
      {"both in one file", "$PKVTS,ELM,10\r\n$PKVTS,SIT,ABCD\n", kLineEndCrLf, lines},
      {"a lone CR is a line end too", "A\rB", kLineEndCrLf, "A\r\nB"},
      {"no line end at the end", "A\nB", kLineEndCrLf, "A\r\nB"},
      {"empty lines", "\n\r\n", kLineEndCrLf, "\r\n\r\n"},
      {"CR on send is CR", "A\r\nB\n", kLineEndCr, "A\rB\r"},
      {"CR on send is LF", "A\r\nB\n", kLineEndLf, "A\nB\n"},
      {"CR on send is masked", "A\r\nB\n", kLineEndNothing, "AB"},
  };
  rxtest::TempDir dir;
  const std::string path = dir.file("cmds.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spit_file(path, c.file);
    term_.options.cr_on_send = c.cr_on_send;
    line().clear_sent();
    push_text(path);
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::kPgUp);
    EXPECT_EQ(sent(c.wire.size()), c.wire);
    EXPECT_EQ(line().sent(), c.wire);  // nothing more
  }
}

// ---------------------------------------------------------------- carrier

TEST_F(TerminalTest, ACarrierChangeRedrawsTheStatusLine) {
  terminal_enter(term_, link());
  EXPECT_EQ(status_line().substr(68, 8), "OFF-LINE");
  EXPECT_FALSE(terminal_watch_carrier(term_, link()));
  line().dev().set_msr(kMsrCarrier);
  EXPECT_TRUE(terminal_watch_carrier(term_, link()));
  EXPECT_EQ(status_line().substr(68, 8), " ON-LINE");
  EXPECT_FALSE(terminal_watch_carrier(term_, link()));
  line().dev().set_msr(0);
  EXPECT_TRUE(terminal_watch_carrier(term_, link()));
  EXPECT_EQ(status_line().substr(68, 8), "OFF-LINE");
}

TEST_F(TerminalTest, ADeviceWithModemLinesIsPolledAPseudoTerminalIsNot) {
  // The fake device has modem lines the test scripts.
  EXPECT_TRUE(carrier_needs_polling(link()));
  // The wait then ends by itself, so a carrier change is seen without a key.
  const int64_t t0 = now_ms();
  terminal_wait(term_, link());
  EXPECT_LT(now_ms() - t0, 1500);
  EXPECT_FALSE(carrier_needs_polling(ports().com1));  // a closed port
}

// COM2 on a real device (a pseudo-terminal or a TCP connection) instead of
// the fake line.
class RealPort {
 public:
  explicit RealPort(const std::string& address) {
    rxtest::reset_line_state();
    setenv("RXLINK_COM2", address.c_str(), 1);
    cp_.active_port = 0;
    port_setup(switch_port(cp_, ports_, kPort), 19200, 8, 1, 0, 1);
    term.state.last_msr = com_msr(link());
  }
  ~RealPort() {
    com_close(link());
    unsetenv("RXLINK_COM2");
    rxtest::reset_line_state();
  }

  UiState ui;
  Terminal term{ui};
  Link& link() { return ports_.at(kPort); }

 private:
  CommParams cp_;
  Ports ports_;
};

TEST(TerminalWait, OnAPseudoTerminalItSleepsUntilAByteArrives) {
  rxtest::PtyPeer peer;
  RealPort port(peer.slave_path());
  ASSERT_TRUE(port_open(port.link()));
  EXPECT_FALSE(carrier_needs_polling(port.link()));
  // The peer is quiet for 900 ms, then sends: the wait lasts that long.
  std::thread writer([&] {
    rxtest::sleep_ms(900);
    peer.write("x");
  });
  const int64_t t0 = now_ms();
  terminal_wait(port.term, port.link());
  const int64_t waited = now_ms() - t0;
  writer.join();
  EXPECT_TRUE(rx_ready(port.link()));
  // No half-second carrier look woke it before the byte.
  EXPECT_GE(waited, 850);
  EXPECT_LT(waited, 2000);
}

// Captured bytes reach the file once the line has been quiet for a second,
// even on a line whose idle wait would otherwise last until the next byte.
TEST(TerminalWait, CapturedBytesAreWrittenAfterAQuietSecond) {
  rxtest::PtyPeer peer;
  RealPort port(peer.slave_path());
  ASSERT_TRUE(port_open(port.link()));
  rxtest::TempDir dir;
  const std::string path = dir.file("follow.log");
  File f;
  ASSERT_TRUE(f.open(path, File::Mode::kWrite));
  port.term.capture.start(std::move(f));
  peer.write("$PKVTR,RID\r\n");
  ASSERT_TRUE(wait_until([&] { return rx_count(port.link()) >= 12; }, now_ms() + 3000));
  terminal_show_received(port.term, port.link());
  EXPECT_FALSE(terminal_flush_quiet_capture(port.term));  // the line has just spoken
  EXPECT_EQ(slurp_file(path), "");
  const int64_t t0 = now_ms();
  terminal_wait(port.term, port.link());
  const int64_t waited = now_ms() - t0;
  EXPECT_TRUE(terminal_flush_quiet_capture(port.term));
  EXPECT_GE(waited, 900);
  EXPECT_LT(waited, 2500);
  EXPECT_EQ(slurp_file(path), "$PKVTR,RID\r\n");
  // Nothing is left to write: the next wait sleeps until a byte again.
  EXPECT_FALSE(port.term.capture.pending());
}

TEST(TerminalWait, ATcpPeerThatClosesWakesItAndTheCarrierDrops) {
  rxtest::TcpServer server;
  RealPort port(server.endpoint());
  ASSERT_TRUE(port_open(port.link()));
  server.accept_one();
  EXPECT_FALSE(carrier_needs_polling(port.link()));
  EXPECT_EQ(port.term.state.last_msr & kMsrCarrier, kMsrCarrier);
  // The peer hangs up after 900 ms: the wait lasts that long.
  std::thread closer([&] {
    rxtest::sleep_ms(900);
    server.close_peer();
  });
  const int64_t t0 = now_ms();
  terminal_wait(port.term, port.link());
  const int64_t waited = now_ms() - t0;
  closer.join();
  EXPECT_GE(waited, 850);
  EXPECT_LT(waited, 2000);
  EXPECT_EQ(com_msr(port.link()) & kMsrCarrier, 0);
  // What is to be sent now is refused with the reason.
  EXPECT_EQ(port_problem(port.link()), server.endpoint() + ": the device went away");
}

// ---------------------------------------------------------------- Alt-X

TEST_F(TerminalTest, AltXAnsweredNKeepsTheTerminal) {
  const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
  push_key('n');
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('x'));
  EXPECT_FALSE(term_.state.quit_requested);
  EXPECT_EQ(screen().gettext(1, 1, 80, 25), before);
}

TEST_F(TerminalTest, AltXAnsweredYWithAModemLinkHangsUp) {
  link().modem_link = true;
  const size_t before = line().dev().mcr_history().size();
  push_key('y');
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('x'));
  EXPECT_TRUE(term_.state.quit_requested);
  EXPECT_FALSE(link().modem_link);
  const std::vector<int> mcr = line().dev().mcr_history();
  ASSERT_GE(mcr.size(), before + 2);
  EXPECT_EQ(mcr[before], kMcrDtrOff);  // DTR dropped, then back
  EXPECT_EQ(mcr[before + 1], kMcrNormal);
}

TEST_F(TerminalTest, AltXAnsweredYWithoutAModemLinkLeavesTheLineAlone) {
  const size_t before = line().dev().mcr_history().size();
  push_key('Y');
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('x'));
  EXPECT_TRUE(term_.state.quit_requested);
  EXPECT_EQ(line().dev().mcr_history().size(), before);
}

}  // namespace
}  // namespace rx::termtest
