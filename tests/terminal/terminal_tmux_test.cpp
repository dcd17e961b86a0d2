// The real program's terminal in tmux at 80x25, against a plain
// pseudo-terminal peer, a TCP peer, the simulated receiver and an
// independent XMODEM-1K sender.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "support/rxlink_tmux.h"
#include "serial/port_setup.h"
#include "support/tcp_server.h"
#include "support/testkit.h"
#include "terminal/term_options.h"
#include "transfer/transfer_params.h"
#include "ui/attrs.h"

namespace {

using rxtest::slurp_file;
using rxtest::spit_file;

using rxtest::eventually;
using rxtest::PtyPeer;
using rxtest::Rxlink;
using rxtest::Simulator;
using rxtest::TempDir;
using rxtest::Tmux;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Nothing more arrives within a short while.
void expect_quiet(PtyPeer& peer) { EXPECT_EQ(peer.read(1, 300), ""); }

// ---------------------------------------------------------------- typing

TEST(TerminalTmux, LinesRecallAndKeystrokeMode) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();

  rx.text("ABC");
  rx.keys("Enter");
  EXPECT_EQ(peer.read(5, 3000), "ABC\r\n");
  expect_quiet(peer);

  // Up brings the line back for editing.
  rx.keys("Up");
  ASSERT_TRUE(rx.row_starts(21, "║ABC")) << rx.screen();
  rx.keys("BSpace");
  rx.text("D");
  rx.keys("Enter");
  EXPECT_EQ(peer.read(5, 3000), "ABD\r\n");

  rx.keys("F3");
  EXPECT_EQ(peer.read(12, 3000), "$PKVTQ,RID\r\n");

  // Keystroke mode with local echo off: each key at once, nothing shown.
  rx.keys("F2");
  ASSERT_TRUE(rx.shows("F2:ON ")) << rx.screen();
  rx.keys("M-t");
  ASSERT_TRUE(rx.shows("ASCII Translation Setup"));
  rx.keys("Enter");
  ASSERT_TRUE(rx.shows("Local Echo:" + std::string(16, ' ') + "N")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("ASCII Translation Setup") == std::string::npos; }, 3000));
  rx.text("q");
  EXPECT_EQ(peer.read(1, 3000), "q");
  rx.text("w");
  EXPECT_EQ(peer.read(1, 3000), "w");
  // That nothing is drawn has no event to wait for: a moment in which an
  // echo would have shown.
  rxtest::sleep_ms(200);
  for (int r = 20; r <= 23; ++r) {
    const std::string s = rx.row(r);
    EXPECT_EQ(s.find('q'), std::string::npos) << s;
    EXPECT_EQ(s.find('w'), std::string::npos) << s;
  }
  EXPECT_TRUE(rx.quit());
}

TEST(TerminalTmux, TranslationMenuChoicesActOnTheNextByteAndEscChangesNothing) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-t");
  ASSERT_TRUE(rx.shows("Translation of CR on Send: CRLF"));
  rx.keys("Down");
  for (const char* want : {"LF  ", "Mask", "CR  ", "CRLF", "LF  "}) {
    rx.keys("Enter");
    EXPECT_TRUE(rx.shows(std::string("Translation of CR on Send: ") + want)) << want << "\n" << rx.screen();
  }
  rx.keys("Escape");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Translation Setup") == std::string::npos; }, 3000));
  rx.text("Z");
  rx.keys("Enter");
  EXPECT_EQ(peer.read(3, 3000), "Z\r\n");  // unchanged: CR LF
  expect_quiet(peer);

  rx.keys("M-t");
  ASSERT_TRUE(rx.shows("ASCII Translation Setup"));
  rx.keys("Down");
  rx.keys("Enter");
  ASSERT_TRUE(rx.shows("Translation of CR on Send: LF  "));
  rx.keys("F10");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Translation Setup") == std::string::npos; }, 3000));
  rx.text("Y");
  rx.keys("Enter");
  EXPECT_EQ(peer.read(2, 3000), "Y\n");
  expect_quiet(peer);
  // Alt-W keeps the options in the configuration file: the CR-on-send word
  // (after the local echo word) now says LF.
  const std::string cnf = rx.home_file("rxlink.CNF");
  ASSERT_EQ(slurp_file(cnf).substr(35, 4), std::string("\x01\x00\x01\x00", 4));
  rx.keys("M-w");
  EXPECT_TRUE(eventually([&] { return slurp_file(cnf).substr(35, 4) == std::string("\x01\x00\x02\x00", 4); }, 5000));
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- received data

TEST(TerminalTmux, ReceivedBytesInTheThreeModesAndHexCapture) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  peer.write("\x07");
  EXPECT_TRUE(rx.row_starts(4, "║X ")) << rx.screen();

  auto next_display_mode = [&](const std::string& shown) {
    rx.keys("M-t");
    ASSERT_TRUE(rx.shows("Incoming Data Display:"));
    rx.keys("Up");  // from the first row to the last
    rx.keys("Enter");
    ASSERT_TRUE(rx.shows("Incoming Data Display:     " + shown)) << rx.screen();
    rx.keys("F10");
    ASSERT_TRUE(eventually([&] { return rx.screen().find("Translation Setup") == std::string::npos; }, 3000));
  };

  next_display_mode("HEX");
  peer.write("\x07\x1F");
  EXPECT_TRUE(rx.row_starts(4, "║X 07 1F")) << rx.screen();

  const std::string log = rx.home_file("hex.log");
  ASSERT_TRUE(rx.start_capture(log)) << rx.screen();
  peer.write("A");
  EXPECT_TRUE(rx.row_starts(4, "║X 07 1F 41")) << rx.screen();
  rx.keys("M-l");
  ASSERT_TRUE(rx.shows("CAPTURE OFF")) << rx.screen();
  EXPECT_EQ(slurp_file(log), " 41");

  next_display_mode("DECIMAL");
  peer.write("\x07\x1F");
  EXPECT_TRUE(rx.row_starts(4, "║X 07 1F 41 07 31")) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

TEST(TerminalTmux, OneMebibyteAtFullSpeedReachesTheScreenAndTheCaptureUnchanged) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  const std::string log = rx.home_file("big.log");
  ASSERT_TRUE(rx.start_capture(log)) << rx.screen();

  // 16384 lines of 64 bytes: a line number and printable text, CR LF.
  std::string data;
  data.reserve(1 << 20);
  for (int i = 0; i < 16384; ++i) {
    std::string line = "L" + std::to_string(100000 + i) + " ";
    for (int c = 0; line.size() < 62; ++c) line += char('!' + (i + c) % 94);
    data += line + "\r\n";
  }
  ASSERT_EQ(data.size(), size_t(1) << 20);
  const auto t0 = std::chrono::steady_clock::now();
  peer.write(data);
  const double written = seconds_since(t0);
  ASSERT_TRUE(rx.shows("L116383 ", 30000)) << rx.screen();
  const double shown = seconds_since(t0);
  rx.keys("M-l");
  ASSERT_TRUE(rx.shows("CAPTURE OFF")) << rx.screen();
  const std::string got = slurp_file(log);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "the capture differs from what was sent";
  // The screen shows the last lines as sent, in order.
  const std::vector<std::string> rows = rx.tmux().capture();
  ASSERT_GE(rows.size(), 16u);
  const std::string last = data.substr(data.size() - 64, 62);
  const std::string before_last = data.substr(data.size() - 128, 62);
  // Row 16 is the empty line the last CR LF opened.
  EXPECT_EQ(rows[13], "║" + before_last + std::string(16, ' ') + "║");
  EXPECT_EQ(rows[14], "║" + last + std::string(16, ' ') + "║");
  RecordProperty("write_seconds", std::to_string(written));
  RecordProperty("shown_seconds", std::to_string(shown));
  std::printf("1 MiB: written in %.2f s, on screen and captured in %.2f s\n", written, shown);
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- carrier

TEST(TerminalTmux, TcpCarrierIsOnLineWhileConnectedAndOffLineAfterThePeerCloses) {
  rxtest::TcpServer server;
  Rxlink rx(server.endpoint());
  ASSERT_TRUE(server.accept_one(10000));
  EXPECT_TRUE(rx.shows("Press F10 To Auto Poll RCV Baud Rate If Direct Connect", 10000)) << rx.screen();
  ASSERT_TRUE(rx.shows(" ON-LINE", 10000)) << rx.screen();
  EXPECT_EQ(rx.screen().find("OFF-LINE"), std::string::npos);
  // The line works both ways while connected.
  const char hello[] = "hi\r";
  ASSERT_EQ(::write(server.conn(), hello, 3), 3);
  EXPECT_TRUE(rx.row_starts(4, "║hi ")) << rx.screen();
  server.close_peer();
  // No key: the I/O side sees the close and wakes the terminal.
  EXPECT_TRUE(rx.shows("OFF-LINE", 3000)) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- simulated receiver

TEST(TerminalTmux, F10FindsTheReceiverAt38400) {
  Simulator sim("", {"--baud", "38400", "--strict-baud"});
  ASSERT_TRUE(sim.ready()) << sim.err();
  Rxlink rx(sim.link());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(rx.shows("COM2:019200:N,8,1"));
  rx.keys("F10");
  EXPECT_TRUE(rx.shows("COM2:038400:N,8,1", 15000)) << rx.screen();
  EXPECT_TRUE(rx.shows(" Receiver found at 38400 baud ", 5000)) << rx.screen();
  EXPECT_TRUE(rx.gone(" Receiver found at 38400 baud ", 10000)) << rx.screen();
  // The receiver understands the PC now.
  rx.keys("F3");
  EXPECT_TRUE(rx.shows("$PKVTR,RID,", 5000)) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

// The demo receiver with 1 K blocks (a receiver rxlink has not identified:
// the size comes from the first frame).
std::string one_k_model() {
  std::string model = rxtest::sh(std::string(rxtest::sim_bin()) + " --demo --print-model");
  const std::string key = "\"block_size_code\": 8";
  const size_t at = model.find(key);
  if (at == std::string::npos) return "";
  model.replace(at, key.size(), "\"block_size_code\": 1");
  return model;
}

TEST(TerminalTmux, PgDnReceivesTheSimulatedReceiversBlocksIntoTheNamedFile) {
  TempDir dir;
  const std::string model = one_k_model();
  ASSERT_FALSE(model.empty());
  const std::string request = "BLK,0,2C00";  // 11 blocks of 1 K from word 0
  Simulator sim(model);
  ASSERT_TRUE(sim.ready()) << sim.err();
  const std::string expected = sim.dump_request(request);
  Rxlink rx(sim.link());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.text("$PKVTQ," + request);
  rx.keys("Enter");
  const std::string target = dir.file("received.bin");
  ASSERT_TRUE(rx.name_file("NPage", "XMODEM DOWNLOAD TARGET FILE", target)) << rx.screen();
  EXPECT_TRUE(rx.shows("Target File: received.bin", 10000)) << rx.screen();
  EXPECT_TRUE(rx.shows("1K-BLOCK", 10000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Transfer Complete", 30000)) << rx.screen();
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Transfer Complete") == std::string::npos; }, 10000));
  ASSERT_EQ(expected.size(), 0x2C00u);
  const std::string got = slurp_file(target);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- XMODEM-1K

// Debian's python3-xmodem, sending a file over a pseudo-terminal of its
// own; the slave's path goes to a file once the sender is ready.
constexpr const char* kXmodemSender = R"PY(
import os, pty, select, sys, time, tty
from xmodem import XMODEM
master, slave = pty.openpty()
tty.setraw(master); tty.setraw(slave)
with open(sys.argv[1] + ".tmp", "w") as f: f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
def getc(size, timeout=1):
    data, end = b"", time.time() + timeout
    while len(data) < size:
        left = end - time.time()
        if left <= 0 or not select.select([master], [], [], left)[0]: return None
        data += os.read(master, size - len(data))
    return data
def putc(data, timeout=1):
    os.write(master, data); return len(data)
with open(sys.argv[2], "rb") as stream:
    ok = XMODEM(getc, putc, mode="xmodem1k").send(stream, retry=20, timeout=30, quiet=True)
print("sent", ok, flush=True)
time.sleep(1)
)PY";

TEST(TerminalTmux, PgDnReceivesFromAnIndependentXmodem1kSender) {
  if (rxtest::sh("/usr/bin/python3 -c 'import xmodem' 2>/dev/null && echo y") != "y\n")
    GTEST_SKIP() << "python3-xmodem is not installed";
  TempDir dir;
  spit_file(dir.file("sender.py"), kXmodemSender);
  // 3000 bytes: two full frames and one padded with 0x1A.
  std::string data;
  for (int i = 0; i < 3000; ++i) data += char((i * 7 + i / 256) & 0xFF);
  spit_file(dir.file("send.bin"), data);
  rxtest::Child sender({"/usr/bin/python3", dir.file("sender.py"), dir.file("pts"), dir.file("send.bin")}, {});
  ASSERT_TRUE(eventually([&] { return !slurp_file(dir.file("pts")).empty(); }, 10000)) << sender.err();
  Rxlink rx(slurp_file(dir.file("pts")));
  ASSERT_TRUE(rx.ready()) << rx.screen();
  const std::string target = dir.file("got.bin");
  ASSERT_TRUE(rx.name_file("NPage", "XMODEM DOWNLOAD TARGET FILE", target)) << rx.screen();
  EXPECT_TRUE(rx.shows("Protocol:", 5000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Transfer Complete", 30000)) << rx.screen();
  EXPECT_TRUE(rx.gone("Transfer Complete", 10000)) << rx.screen();
  EXPECT_EQ(sender.wait(10000), 0) << sender.err();
  EXPECT_NE(sender.out().find("sent True"), std::string::npos) << sender.out() << sender.err();
  const std::string got = slurp_file(target);
  const std::string want = data + std::string(3072 - data.size(), '\x1A');
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_TRUE(rx.quit());
}

// PgUp sends a command file line by line, each line end as Enter sends
// it (CR LF, built in), whether the file has LF or CR LF line ends.
TEST(TerminalTmux, UploadSendsTheLinesOfTheFile) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  for (const std::string& file : {std::string("LINE1\nLINE2\n"), std::string("LINE1\r\nLINE2\r\n")}) {
    spit_file(rx.home_file("cmds.txt"), file);
    ASSERT_TRUE(rx.name_file("PPage", "Enter Name of ASCII file to Upload", rx.home_file("cmds.txt"))) << rx.screen();
    EXPECT_EQ(peer.read(14, 3000), "LINE1\r\nLINE2\r\n");
    expect_quiet(peer);
  }
  EXPECT_TRUE(rx.quit());
}

// lrzsz's sx, asked with a NAK, sends in checksum mode: plain sx only
// 128-byte (SOH) frames, sx -k 1 K (STX) frames and 128-byte ones for a
// tail of 896 bytes or less. Each file arrives padded with 0x1A to its last
// frame, as the sender sent it.
struct SxSender {
  const char* name;
  const char* command;
  size_t (*padded)(size_t size);
  const char* (*protocol)(size_t size);  // what the window names, from the first frame on
};

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

constexpr SxSender kSxSenders[] = {
    {"sx", "sx", [](size_t n) { return round_up(n, 128); }, [](size_t) { return "XMODEM"; }},
    {"sx -k", "sx -k", [](size_t n) { return n % 1024 > 896 ? round_up(n, 1024) : round_up(n, 128); },
     [](size_t n) { return n > 896 ? "1K-BLOCK" : "XMODEM"; }},
};

// Sizes with and without a short tail.
constexpr size_t kSxSizes[] = {
    0,              // EOT only
    100,            // one short frame
    128,            // exactly one 128-byte frame
    640,            // a multiple of 128, not of 1024
    1024,           // exactly one 1 K frame
    1024 * 2 + 896, // the longest tail sx -k sends as 128-byte frames
    1024 * 2 + 897, // the shortest tail it sends as a padded 1 K frame
    1024 * 3 + 100,
    1024 * 5 + 900,
};

std::string sx_data(size_t size, size_t seed) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data += char((i * 7 + i / 256 + seed) & 0xFF);
  return data;
}

TEST(TerminalTmux, PgDnReceivesEveryFileOfLrzszSxWithAndWithoutShortFrames) {
  if (rxtest::sh("command -v sx >/dev/null && echo y") != "y\n") GTEST_SKIP() << "lrzsz is not installed";
  for (const SxSender& sender : kSxSenders) {
    SCOPED_TRACE(sender.name);
    TempDir dir;
    // One shell on the sender's side of the line runs sx for each file in
    // turn; the bench's relay joins its pseudo-terminal to rxlink's.
    std::string script;
    for (size_t i = 0; i < std::size(kSxSizes); ++i) {
      const std::string name = "send" + std::to_string(i) + ".bin";
      spit_file(dir.file(name), sx_data(kSxSizes[i], i));
      script += std::string(sender.command) + " " + name + "; echo $? >> status; ";
    }
    rxtest::Child relay({"/usr/bin/python3", std::string(rxtest::source_dir()) + "/bench/relay.py", "--rate", "0",
                         "--a", "cmd:" + dir.path() + ":sh -c '" + script + "'", "--b", "pty:" + dir.file("line"),
                         "--ready-file", dir.file("ready"), "--max-seconds", "120"},
                        {});
    ASSERT_TRUE(eventually([&] { return !slurp_file(dir.file("ready")).empty(); }, 10000)) << relay.err();
    Rxlink rx(dir.file("line"));
    ASSERT_TRUE(rx.ready()) << rx.screen();
    for (size_t i = 0; i < std::size(kSxSizes); ++i) {
      const size_t size = kSxSizes[i];
      SCOPED_TRACE(size);
      const std::string target = dir.file("got" + std::to_string(i) + ".bin");
      ASSERT_TRUE(rx.name_file("NPage", "XMODEM DOWNLOAD TARGET FILE", target)) << rx.screen();
      ASSERT_TRUE(rx.shows("Transfer Complete", 30000)) << rx.screen();
      if (size > 0) {
        EXPECT_TRUE(rx.shows(std::string("Protocol: ") + sender.protocol(size), 100)) << rx.screen();
      }
      ASSERT_TRUE(rx.gone("Transfer Complete", 10000)) << rx.screen();
      const std::string want = sx_data(size, i) + std::string(sender.padded(size) - size, '\x1A');
      const std::string got = slurp_file(target);
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
    // Every sx saw its file taken.
    EXPECT_TRUE(eventually([&] { return slurp_file(dir.file("status")).size() == 2 * std::size(kSxSizes); }, 10000));
    EXPECT_EQ(slurp_file(dir.file("status")), [] {
      std::string s;
      for (size_t i = 0; i < std::size(kSxSizes); ++i) s += "0\n";
      return s;
    }());
    EXPECT_TRUE(rx.quit());
    relay.signal(SIGTERM);
    relay.wait(5000);
  }
}

// ---------------------------------------------------------------- set-up screens

TEST(TerminalTmux, FileNamingMessagesAndTransferLimits) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();

  ASSERT_TRUE(rx.name_file("PPage", "Enter Name of ASCII file to Upload", rx.home_file("missing.txt")));
  EXPECT_TRUE(rx.shows(" Requested input file does not exist. ")) << rx.screen();
  // Esc on the box only takes it off; the next one leaves the screen.
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone(" Requested input file does not exist. ", 2000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Filename:")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Filename:") == std::string::npos; }, 5000));

  spit_file(rx.home_file("old.log"), "keep");
  ASSERT_TRUE(rx.name_file("M-l", "Enter Name of LOG File", rx.home_file("old.log")));
  EXPECT_TRUE(rx.shows("Requested file exists, overwite [Y/N]?")) << rx.screen();
  rx.keys("n");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("overwite") == std::string::npos; }, 3000));
  EXPECT_NE(rx.row(12).find("Filename:" + rx.home_file("old.log")), std::string::npos) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Filename:") == std::string::npos; }, 5000));
  EXPECT_EQ(slurp_file(rx.home_file("old.log")), "keep");

  spit_file(rx.home_file("ro.log"), "ro");
  ::chmod(rx.home_file("ro.log").c_str(), 0444);
  ASSERT_TRUE(rx.name_file("M-l", "Enter Name of LOG File", rx.home_file("ro.log")));
  EXPECT_TRUE(rx.shows(" Requested output file is write protected. ")) << rx.screen();
  // Esc on the box only takes it off; the next one leaves the screen.
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone(" Requested output file is write protected. ", 2000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Filename:")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Filename:") == std::string::npos; }, 5000));

  // An embedded blank: the file is the name up to it.
  ASSERT_TRUE(rx.name_file("M-l", "Enter Name of LOG File", rx.home_file("cap more")));
  ASSERT_TRUE(rx.shows("CAPTURE ON ")) << rx.screen();
  EXPECT_TRUE(rxtest::sh("test -f '" + rx.home_file("cap") + "' && echo y") == "y\n");
  EXPECT_FALSE(rxtest::sh("test -e '" + rx.home_file("cap more") + "' && echo y") == "y\n");
  rx.keys("M-l");
  ASSERT_TRUE(rx.shows("CAPTURE OFF"));

  // The transfer limits refuse 0.
  rx.keys("M-o");
  ASSERT_TRUE(rx.shows("Max Start-up Errors:")) << rx.screen();
  rx.text("0");
  rx.keys("Enter");
  EXPECT_TRUE(rx.shows(" Illegal Entry. ")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone(" Illegal Entry. ", 2000)) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(eventually([&] { return rx.screen().find("Transfer Parameters") == std::string::npos; }, 5000));
  rx.keys("M-o");
  ASSERT_TRUE(rx.shows("Max Start-up Errors:")) << rx.screen();
  EXPECT_NE(rx.row(12).find("Max Start-up Errors:" + std::string(13, ' ') + "15"), std::string::npos) << rx.screen();
  rx.keys("Escape");
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- as a newcomer meets it

bool gone(Rxlink& rx, const std::string& text, int timeout_ms = 5000) {
  return eventually([&] { return rx.screen().find(text) == std::string::npos; }, timeout_ms);
}

// A port that cannot be opened is said at start-up with its device, the
// variable that names it and the system's reason, and again when something
// is to be sent on it; a key takes the box away.
TEST(TerminalTmux, APortThatCannotBeOpenedSaysWhichAndWhy) {
  PtyPeer held;
  std::string err;
  const auto holder = rx::open_serial_device(held.slave_path(), err);
  ASSERT_TRUE(holder) << err;
  struct Case {
    std::string device, reason;
  };
  const Case cases[] = {{"/dev/rxlink-missing-tty", "No such file or directory"},
                        {held.slave_path(), "Device or resource busy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    Rxlink rx(c.device);
    ASSERT_TRUE(rx.ready()) << rx.screen();
    ASSERT_TRUE(rx.shows("The port is closed", 5000)) << rx.screen();
    EXPECT_TRUE(rx.shows("COM2 = " + c.device + " (RXLINK_COM2)")) << rx.screen();
    EXPECT_TRUE(rx.shows("cannot open " + c.device + ": " + c.reason)) << rx.screen();
    rx.keys("Space");
    ASSERT_TRUE(gone(rx, "The port is closed")) << rx.screen();
    for (const char* k : {"F3", "Enter"}) {
      rx.keys(k);
      EXPECT_TRUE(rx.shows("The port is closed")) << k << "\n" << rx.screen();
      rx.keys("Space");
      ASSERT_TRUE(gone(rx, "The port is closed")) << k << "\n" << rx.screen();
    }
    EXPECT_TRUE(rx.quit());
  }
}

// Esc and then h, typed by a person a little apart, is Alt-H: the help,
// with the form keys on its second page.
TEST(TerminalTmux, EscThenALetterTypedByAPersonOpensTheHelp) {
  Simulator sim("", {});
  ASSERT_TRUE(sim.ready()) << sim.err();
  Rxlink rx(sim.link());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("Escape");
  // A person's pause between the two keys: real time, which is the point.
  rxtest::sleep_ms(300);
  rx.keys("h");
  ASSERT_TRUE(rx.shows("Remote  Command  Menu", 5000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Esc x within 500 ms = Alt-x")) << rx.screen();
  // PgDn turns to the form editor's keys, PgUp back.
  rx.keys("NPage");
  ASSERT_TRUE(rx.shows("Form  Editing  Keys")) << rx.screen();
  EXPECT_TRUE(rx.shows("Ctrl-T          Clears the field from the cursor to its end")) << rx.screen();
  rx.keys("PPage");
  ASSERT_TRUE(rx.shows("Remote  Command  Menu")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(gone(rx, "Remote  Command  Menu")) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

// Arrows other than Up and Down, Home, End, F1 and F7 to F9 mean nothing
// here: they send nothing, now or with the next line.
TEST(TerminalTmux, KeysWithoutACommandSendNothing) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  for (const char* k : {"Left", "Right", "Home", "End", "F1", "F7", "F8", "F9"}) rx.keys(k);
  expect_quiet(peer);
  rx.text("A");
  rx.keys("Enter");
  EXPECT_EQ(peer.read(3, 3000), "A\r\n");
  expect_quiet(peer);
  EXPECT_TRUE(rx.quit());
}

// tail -f on a capture file follows the receiver: what came is on disk once
// the line has been quiet for a second, without 10000 bytes or the end of
// the capture.
TEST(TerminalTmux, ACaptureFileGrowsWhileTheLineIsQuiet) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  const std::string log = rx.home_file("follow.log");
  ASSERT_TRUE(rx.start_capture(log)) << rx.screen();
  peer.write("first\r\n");
  EXPECT_TRUE(eventually([&] { return slurp_file(log) == "first\r\n"; }, 4000)) << slurp_file(log);
  peer.write("second");
  EXPECT_TRUE(eventually([&] { return slurp_file(log) == "first\r\nsecond"; }, 4000)) << slurp_file(log);
  EXPECT_TRUE(rx.shows("CAPTURE ON ")) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

TEST(TerminalTmux, F10SaysWhenNoReceiverAnswered) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("F10");
  EXPECT_TRUE(rx.shows(" No receiver answered at any rate; the port stays at 19200 baud ", 30000)) << rx.screen();
  EXPECT_TRUE(rx.shows("COM2:019200:N,8,1")) << rx.screen();
  EXPECT_TRUE(rx.gone(" No receiver answered", 10000)) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

// PgDn with no block size known (no receiver identified) against the demo
// receiver's 8 K blocks on a paced line: the size comes from the first
// frame, the file is what the receiver holds, and while a block takes its
// four seconds to arrive the window's clock moves every second.
TEST(TerminalTmux, PgDnTakesTheBlockSizeFromThe8KReceiverAndTheClockMoves) {
  TempDir dir;
  const std::string request = "BLK,0,4000";  // two 8 K blocks from word 0
  Simulator sim("", {"--baud", "19200"});
  ASSERT_TRUE(sim.ready()) << sim.err();
  const std::string expected = sim.dump_request(request);
  Rxlink rx(sim.link());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.text("$PKVTQ," + request);
  rx.keys("Enter");
  const std::string target = dir.file("received.bin");
  ASSERT_TRUE(rx.name_file("NPage", "XMODEM DOWNLOAD TARGET FILE", target)) << rx.screen();
  // 8196 bytes take 4.3 s at 19200 baud: the first block has not arrived
  // while the clock shows one, two and three seconds.
  for (const char* t : {"Transfer Time: 00:00:01", "Transfer Time: 00:00:02", "Transfer Time: 00:00:03"}) {
    EXPECT_TRUE(rx.shows(t, 3000)) << t << "\n" << rx.screen();
    if (std::string(t).ends_with("03")) { EXPECT_TRUE(rx.shows("Block Number: 0 ", 100)) << rx.screen(); }
  }
  EXPECT_TRUE(rx.shows("8K-BLOCK", 10000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Transfer Complete", 30000)) << rx.screen();
  ASSERT_TRUE(gone(rx, "Transfer Complete", 10000));
  ASSERT_EQ(expected.size(), 0x4000u);
  const std::string got = slurp_file(target);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(rx.quit());
}

}  // namespace

// A key pressed while a timed message box is up only takes the box off: on
// the first start (no configuration file yet) a q on the box reaches
// neither the command line nor the receiver. The question before the end
// names its keys.
TEST(TerminalTmux, AKeyOnATimedMessageBoxOnlyClosesIt) {
  Simulator sim("", {});
  ASSERT_TRUE(sim.ready()) << sim.err();
  TempDir home;
  rxtest::RxlinkOptions opts;
  opts.home = home.path();
  Rxlink rx(sim.link(), opts);
  ASSERT_TRUE(rx.shows("Cannot open configuration file.")) << rx.screen();
  rx.text("q");
  // The box stays up 3.5 s by itself: the key takes it off well before.
  EXPECT_TRUE(rx.gone("Cannot open configuration file.", 2500)) << rx.screen();
  ASSERT_TRUE(rx.ready()) << rx.screen();
  // The command line (the rows under "Remote  Command") is empty.
  for (int r = 19; r <= 22; ++r) EXPECT_EQ(rx.row(r).find('q'), std::string::npos) << rx.screen();
  // The next line goes out as typed, with nothing before it.
  rx.text("$PKVTQ,RID");
  rx.keys("Enter");
  ASSERT_TRUE(sim.wait_events("sentence", 1, 5000)) << sim.log();
  const std::vector<std::string> sentences = sim.events("sentence");
  ASSERT_EQ(sentences.size(), 1u) << sim.log();
  EXPECT_NE(sentences[0].find(R"("text":"PKVTQ,RID")"), std::string::npos) << sim.log();
  EXPECT_EQ(sim.log().find(R"(q)" "\\r"), std::string::npos) << sim.log();
  // Alt-X asks with its keys on show; N stays.
  rx.keys("M-x");
  ASSERT_TRUE(rx.shows("Terminate Program? <Y>/<N>")) << rx.screen();
  rx.text("n");
  EXPECT_TRUE(rx.gone("Terminate Program?")) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

// On a terminal too small for the screen the program says so in full, its
// closing bracket included, however narrow the terminal is.
TEST(TerminalTmux, ATooSmallTerminalIsToldSoInFull) {
  PtyPeer peer;
  TempDir home;
  rxtest::seed_home(home.path());
  for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{60, 20}, {30, 10}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    Tmux t(rxtest::rxlink_bin(), {{"RXLINK_HOME", home.path()}, {"RXLINK_COM2", peer.slave_path()}}, cols, rows);
    const std::string want = "rxlink needs a terminal of at least 80x25 (this one is " + std::to_string(cols) + "x" +
                             std::to_string(rows) + ")";
    // The rows that hold text, read as one line.
    auto shown = [&] {
      std::string all;
      for (std::string r : t.capture()) {
        r.erase(r.find_last_not_of(' ') + 1);
        if (!r.empty()) all += (all.empty() ? "" : " ") + r;
      }
      return all;
    };
    EXPECT_TRUE(eventually([&] { return shown() == want; }, 10000)) << t.screen_text();
  }
}

// Esc on program load's question is its E: the question goes, nothing is
// written or sent, and the terminal takes keys again.
TEST(TerminalTmux, EscOnTheProgramLoadQuestionLeavesIt) {
  PtyPeer peer;
  TempDir work;
  rxtest::RxlinkOptions opts;
  opts.cwd = work.path();
  Rxlink rx(peer.slave_path(), opts);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-v");
  ASSERT_TRUE(rx.shows("Start program load.")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone("Start program load.")) << rx.screen();
  EXPECT_FALSE(std::filesystem::exists(work.file("qrvx.dat")));
  expect_quiet(peer);
  rx.text("A");
  rx.keys("Enter");
  EXPECT_EQ(peer.read(3, 3000), "A\r\n");
  EXPECT_TRUE(rx.quit());
}

// A PgDn download given up before any data came leaves no empty file,
// whichever way it is given up.
TEST(TerminalTmux, AnAbortedPgDnLeavesNoEmptyFile) {
  PtyPeer peer;
  TempDir dir;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  for (const auto& [answer, outcome] : std::vector<std::pair<std::string, std::string>>{
           {"a", "Abort All Locally"}, {"s", "Skip current file"}}) {
    SCOPED_TRACE(answer);
    const std::string target = dir.file("nothing.bin");
    ASSERT_TRUE(rx.name_file("NPage", "XMODEM DOWNLOAD TARGET FILE", target)) << rx.screen();
    ASSERT_TRUE(rx.shows("Target File: nothing.bin", 10000)) << rx.screen();
    EXPECT_TRUE(std::filesystem::exists(target));
    rx.keys("Escape");
    ASSERT_TRUE(rx.shows("<A>bort all?")) << rx.screen();
    rx.text(answer);
    EXPECT_TRUE(rx.shows(outcome)) << rx.screen();
    ASSERT_TRUE(rx.at_terminal("Target File:")) << rx.screen();
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(target); }, 3000));
  }
  EXPECT_TRUE(rx.quit());
}
