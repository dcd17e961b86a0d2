// The real binary: banner, start-up on a pseudo-terminal port, and the three
// ways out (Alt-X, SIGTERM, SIGHUP) each giving the terminal and the port
// back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/serial_device.h"
#include "support/testkit.h"

namespace {

using rxtest::Child;
using rxtest::PtyPeer;
using rxtest::TempDir;
using rxtest::Tmux;

// A file that can't be opened gives an empty string, not an error, so a record that was not
// written shows up as a failed comparison in the test that reads it.
std::string slurp(const std::string& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Opening the port is the probe: a port that another process still holds is refused as busy
// (PortHeldByAnotherProgramIsRefused relies on the same refusal), so a device that opens means
// rxlink has let go of it.
bool port_is_free(const std::string& path) {
  std::string err;
  return rx::open_serial_device(path, err) != nullptr;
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
    rxtest::sleep_ms(800);
    EXPECT_TRUE(c.running());
    c.signal(SIGTERM);
    // 128 + 15 = 143, the status a shell gives for a program ended by SIGTERM.
    EXPECT_EQ(c.wait(5000), 128 + SIGTERM);
    EXPECT_EQ(c.out(), "") << vantir;
    // The whole of standard error is compared, so one extra warning at start-up fails the test,
    // and the text must be the same whether VANTIR is empty or set.
    EXPECT_EQ(c.err(), "rxlink version 5.4.00, released BXRLNQ00\n") << vantir;
    EXPECT_TRUE(port_is_free(peer.slave_path()));
  }
}

TEST(Startup, PrivateLabelFramesInAnyCase) {
  PtyPeer peer;
  TempDir home;
  rxtest::seed_home(home.path());
  Tmux t(rxtest::rxlink_bin(), {{"RXLINK_COM2", peer.slave_path()}, {"RXLINK_HOME", home.path()}, {"VANTIR", "yEs"}});
  ASSERT_TRUE(t.wait_for("Remote  Command", 10000)) << t.screen_text();
  const std::string screen = t.screen_text();
  EXPECT_NE(screen.find("☺♠♠♠"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("╔"), std::string::npos) << screen;
  // A terminal sends Alt-X as Escape followed by x, so the two keys stand for it. The prompt must
  // be up before the y goes out, or the y would land in the terminal screen instead.
  t.send_keys("Escape x");
  ASSERT_TRUE(t.wait_for("Terminate Program?", 5000));
  t.send_keys("y");
  EXPECT_TRUE(t.wait_exit(5000));
}

TEST(Startup, PortThatCannotBeOpenedIsNamedAndTheProgramStaysUp) {
  TempDir home;
  Child c({rxtest::rxlink_bin()},
          {{"RXLINK_COM2", "/dev/rxlink-missing"}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  rxtest::sleep_ms(600);
  EXPECT_TRUE(c.running());
  c.signal(SIGTERM);
  c.wait(5000);
  // Standard error is read after the wait, when the program has ended and written all it will. A
  // substring is enough here, because the home is not seeded and other lines may stand beside this
  // one.
  EXPECT_NE(c.err().find("COM2 = /dev/rxlink-missing (RXLINK_COM2): cannot open /dev/rxlink-missing: No such file or "
                         "directory; the port is closed"),
            std::string::npos)
      << c.err();
}

TEST(Startup, PortHeldByAnotherProgramIsRefused) {
  PtyPeer peer;
  TempDir home;
  std::string err;
  // The test itself is the other program: holder stays in scope until the test ends, so the port
  // is taken for the whole life of the child.
  auto holder = rx::open_serial_device(peer.slave_path(), err);
  ASSERT_TRUE(holder);
  Child c({rxtest::rxlink_bin()}, {{"RXLINK_COM2", peer.slave_path()}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  rxtest::sleep_ms(600);
  c.signal(SIGTERM);
  c.wait(5000);
  EXPECT_NE(c.err().find("cannot open " + peer.slave_path() + ": Device or resource busy"), std::string::npos);
}

TEST(Startup, PortAndRateFromTheCommandLineWin) {
  PtyPeer com1;
  TempDir home;
  rxtest::seed_home(home.path());
  // Ports count from 0 on the command line, so -p0 is the line named by RXLINK_COM1. COM2 is left
  // unset: a run that ignored -p0 would not open this line, and the wait below would run out.
  Child c({rxtest::rxlink_bin(), "-p0", "-b9600"},
          {{"RXLINK_COM1", com1.slave_path()}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  // Between fork and exec the child still holds the test's own (close on
  // exec) descriptor of the line: only rxlink's open counts.
  auto rxlink_has_it_open = [&] {
    // The error_code form keeps a failed read of the link from throwing; it just counts as not
    // open yet. The binary's path is made canonical because /proc gives the resolved path of the
    // executable.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(c.pid()) + "/exe", ec);
    return !ec && exe == std::filesystem::canonical(rxtest::rxlink_bin()) &&
           rxtest::process_has_open(c.pid(), com1.slave_path());
  };
  for (int64_t waited = 0; !rxlink_has_it_open() && waited < 5000; waited += 50) rxtest::sleep_ms(50);
  ASSERT_TRUE(rxlink_has_it_open());
  rxtest::sleep_ms(400);  // line settings follow the open
  EXPECT_EQ(com1.baud(), 9600);
  c.signal(SIGTERM);
  c.wait(5000);
}

TEST(Startup, ChainedProgramStartsAtExitWithoutBanner) {
  PtyPeer peer;
  TempDir home;
  rxtest::seed_home(home.path());
  const std::string script = home.file("next.sh"), record = home.file("args.txt");
  {
    // The block closes the stream before rxlink starts, so the script is complete on disk and no
    // longer open for writing when it is run.
    std::ofstream f(script);
    f << "#!/bin/sh\necho \"$0|$1|$2|$#\" > " << record << "\n";
  }
  chmod(script.c_str(), 0755);
  Child c({rxtest::rxlink_bin(), "-e", script},
          {{"RXLINK_COM2", peer.slave_path()}, {"RXLINK_HOME", home.path()}, {"RXLINK_CONSOLE", "headless"}});
  rxtest::sleep_ms(800);
  c.signal(SIGTERM);
  c.wait(5000);
  EXPECT_EQ(c.out().find("Program: rxlink"), std::string::npos);
  // The script records its own path as $0, then "-e" and "RXLINK.EXE" as its two arguments, and
  // their count.
  EXPECT_EQ(slurp(record), script + "|-e|RXLINK.EXE|2\n");
}

// Runs rxlink in tmux; after it ends, the pane records the exit status and
// the terminal modes.
class TmuxSession {
 public:
  // The comma expression seeds the home before tmux starts rxlink in it. The shell line saves
  // rxlink's status in st, because stty would replace it, and the closing subshell hands it on as
  // the status of the pane. A non-empty extra_env goes straight in front of the program's path, so
  // it must end in a blank.
  TmuxSession(const std::string& slave, const std::string& home, const std::string& extra_env = "")
      : stty_file((rxtest::seed_home(home), home + "/stty.txt")),
        tmux(extra_env + std::string(rxtest::rxlink_bin()) + "; st=$?; stty -a > " + stty_file + "; (exit $st)",
             {{"RXLINK_COM2", slave}, {"RXLINK_HOME", home}}) {}
  // Must stay declared before tmux: members are built in order of declaration, and the command
  // line given to tmux uses this path.
  std::string stty_file;
  Tmux tmux;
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
  TempDir home;
  TmuxSession s(peer.slave_path(), home.path());
  pid_t pid = s.tmux.pane_pid();
  ASSERT_GT(pid, 0);
  rxtest::sleep_ms(800);
  // Without this check the port found free at the end would prove nothing, as it might not have
  // been opened at all.
  ASSERT_TRUE(rxtest::process_has_open(pid, peer.slave_path()));
  if (GetParam() == 0) {
    s.tmux.send_keys("Escape x");
    ASSERT_TRUE(s.tmux.wait_for("Terminate Program?", 5000));
    s.tmux.send_keys("y");
  } else {
    kill(pid, GetParam());
  }
  ASSERT_TRUE(s.tmux.wait_exit(5000));
  expect_terminal_restored(slurp(s.stty_file));
  EXPECT_TRUE(port_is_free(peer.slave_path()));
}

INSTANTIATE_TEST_SUITE_P(Exits, WayOut, ::testing::Values(0, SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
  return info.param == 0 ? std::string("AltX") : std::string(sigabbrev_np(info.param));
});

}  // namespace
