// The real binary: banner, start-up on a pseudo-terminal port, and the three
// ways out (Alt-X, SIGTERM, SIGHUP) each giving the terminal and the port
// back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/serial_device.h"
#include "support/rxlink_tmux.h"
#include "support/testkit.h"

namespace {

using rxtest::Child;
using rxtest::PtyPeer;
using rxtest::TempDir;
using rxtest::eventually;
using rxtest::slurp_file;

// Opening the port is the probe: a port that another process still holds is refused as busy
// (PortHeldByAnotherProgramIsRefused relies on the same refusal), so a device that opens means
// rxlink has let go of it.
bool port_is_free(const std::string& path) {
  std::string err;
  return rx::open_serial_device(path, err) != nullptr;
}

// Whether rxlink itself holds the line open. Between fork and exec the
// child still holds the test's own (close on exec) descriptor of the line:
// only rxlink's open counts.
bool rxlink_has_open(pid_t pid, const std::string& line) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && exe == std::filesystem::canonical(rxtest::rxlink_bin()) && rxtest::process_has_open(pid, line);
}

// Headless (cron, systemd), standard output stays empty: the banner is one
// line on standard error.
TEST(Startup, HeadlessBannerIsOneLineOnStandardError) {
  PtyPeer peer;
  TempDir home;
  rxtest::seed_home(home.path());
  for (const char* vantir : {"", "yEs"}) {
    Child c({rxtest::rxlink_bin()}, {{"RXLINK_COM2", peer.slave_path()},
                                     {"RXLINK_HOME", home.path()},
                                     {"RXLINK_CONSOLE", "headless"},
                                     {"VANTIR", vantir}});
    // Up: the line is open.
    EXPECT_TRUE(eventually([&] { return rxlink_has_open(c.pid(), peer.slave_path()); }, 5000)) << c.err();
    EXPECT_TRUE(c.running());
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(5000), 128 + SIGTERM);
    EXPECT_EQ(c.out(), "") << vantir;
    EXPECT_EQ(c.err(), "rxlink version 5.4.00, released BXRLNQ00\n") << vantir;
    EXPECT_TRUE(port_is_free(peer.slave_path()));
  }
}

TEST(Startup, PrivateLabelFramesInAnyCase) {
  PtyPeer peer;
  rxtest::RxlinkOptions o;
  o.env["VANTIR"] = "yEs";
  rxtest::Rxlink rx(peer.slave_path(), o);
  ASSERT_TRUE(rx.shows("Remote  Command", 10000)) << rx.screen();
  const std::string screen = rx.screen();
  EXPECT_NE(screen.find("☺♠♠♠"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("╔"), std::string::npos) << screen;
  EXPECT_TRUE(rx.quit()) << rx.screen();
}

TEST(Startup, PortThatCannotBeOpenedIsNamedAndTheProgramStaysUp) {
  TempDir home;
  Child c({rxtest::rxlink_bin()},
          {{"RXLINK_COM2", "/dev/rxlink-missing"}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  EXPECT_TRUE(eventually([&] { return c.err().find("the port is closed") != std::string::npos; }, 5000)) << c.err();
  EXPECT_TRUE(c.running());
  c.signal(SIGTERM);
  c.wait(5000);
  EXPECT_NE(c.err().find("COM2 = /dev/rxlink-missing (RXLINK_COM2): cannot open /dev/rxlink-missing: No such file or "
                         "directory; the port is closed"),
            std::string::npos)
      << c.err();
}

TEST(Startup, PortHeldByAnotherProgramIsRefused) {
  PtyPeer peer;
  TempDir home;
  std::string err;
  auto holder = rx::open_serial_device(peer.slave_path(), err);
  ASSERT_TRUE(holder);
  Child c({rxtest::rxlink_bin()}, {{"RXLINK_COM2", peer.slave_path()}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  const std::string refused = "cannot open " + peer.slave_path() + ": Device or resource busy";
  EXPECT_TRUE(eventually([&] { return c.err().find(refused) != std::string::npos; }, 5000)) << c.err();
  c.signal(SIGTERM);
  c.wait(5000);
}

TEST(Startup, PortAndRateFromTheCommandLineWin) {
  PtyPeer com1;
  TempDir home;
  rxtest::seed_home(home.path());
  Child c({rxtest::rxlink_bin(), "-p0", "-b9600"},
          {{"RXLINK_COM1", com1.slave_path()}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  ASSERT_TRUE(eventually([&] { return rxlink_has_open(c.pid(), com1.slave_path()); }, 5000));
  // The line settings follow the open.
  EXPECT_TRUE(eventually([&] { return com1.baud() == 9600; }, 5000)) << com1.baud();
  c.signal(SIGTERM);
  c.wait(5000);
}

TEST(Startup, ChainedProgramStartsAtExitWithoutBanner) {
  PtyPeer peer;
  TempDir home;
  rxtest::seed_home(home.path());
  const std::string script = home.file("next.sh"), record = home.file("args.txt");
  {
    std::ofstream f(script);
    f << "#!/bin/sh\necho \"$0|$1|$2|$#\" > " << record << "\n";
  }
  chmod(script.c_str(), 0755);
  Child c({rxtest::rxlink_bin(), "-e", script},
          {{"RXLINK_COM2", peer.slave_path()}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  // The line is open and set to the configured rate; then start-up gives
  // it 300 ms to settle, a pause in real time on the line that a headless
  // run shows no sign of ending: the test lets it pass before the signal.
  ASSERT_TRUE(eventually([&] { return rxlink_has_open(c.pid(), peer.slave_path()) && peer.baud() == 19200; }, 5000))
      << c.err();
  rxtest::sleep_ms(600);
  c.signal(SIGTERM);
  c.wait(5000);
  EXPECT_EQ(c.out().find("Program: rxlink"), std::string::npos);
  EXPECT_EQ(slurp_file(record), script + "|-e|RXLINK.EXE|2\n");
}

// rxlink in tmux; after it ends, the pane records the terminal modes.
struct SttySession {
  explicit SttySession(const std::string& line) : rx(line, options(stty_dir.file("stty.txt"))) {}
  static rxtest::RxlinkOptions options(const std::string& stty_file) {
    rxtest::RxlinkOptions o;
    o.after = "stty -a > " + stty_file;
    return o;
  }
  std::string stty() const { return slurp_file(stty_dir.file("stty.txt")); }
  TempDir stty_dir;
  rxtest::Rxlink rx;
};

// stty -a writes a mode that is off with a minus in front, so the blank before the name tells
// icanon from -icanon. The blank after echo keeps echoe and echok from matching.
void expect_terminal_restored(const std::string& stty) {
  // Canonical mode and echo are back on: curses let go of the terminal.
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
}

// How the program is ended: Alt-X typed on the terminal and confirmed (0),
// or a signal.
class WayOut : public ::testing::TestWithParam<int> {};

TEST_P(WayOut, RestoresTheTerminalAndReleasesThePort) {
  PtyPeer peer;
  SttySession s(peer.slave_path());
  pid_t pid = s.rx.tmux().pane_pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(s.rx.ready()) << s.rx.screen();
  ASSERT_TRUE(eventually([&] { return rxlink_has_open(pid, peer.slave_path()); }, 5000));
  if (GetParam() == 0) {
    ASSERT_TRUE(s.rx.quit()) << s.rx.screen();
  } else {
    kill(pid, GetParam());
    ASSERT_TRUE(s.rx.tmux().wait_exit(5000));
  }
  expect_terminal_restored(s.stty());
  EXPECT_TRUE(port_is_free(peer.slave_path()));
}

INSTANTIATE_TEST_SUITE_P(Exits, WayOut, ::testing::Values(0, SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
  return info.param == 0 ? std::string("AltX") : std::string(sigabbrev_np(info.param));
});

}  // namespace
