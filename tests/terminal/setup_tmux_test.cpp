// The set-up screens of the real program in tmux at 80x25: the phone list
// (Alt-D) with its file and a dial through rxlink-sim's modem, the line
// settings (Alt-C), the modem form (Alt-M) kept by Alt-W, and program
// load (Alt-V) with a stand-in loader on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/rxlink_tmux.h"
#include "support/sim_receiver.h"
#include "support/testkit.h"

namespace {

using rxtest::eventually;
using rxtest::PtyPeer;
using rxtest::Rxlink;
using rxtest::RxlinkOptions;
using rxtest::Simulator;
using rxtest::slurp_file;
using rxtest::TempDir;

// Three lines of PHONENUM.LST.
std::string phone_lines(int number, const std::string& name, const std::string& phone, int baud) {
  return std::to_string(number) + " " + name + "\n     " + phone + "\n     " + std::to_string(baud) + ",N,8,1,F\n";
}

// Counts the log lines of an event that carry the text.
size_t count_events(const Simulator& sim, const std::string& event, const std::string& text = "") {
  size_t n = 0;
  for (const std::string& l : sim.events(event)) n += l.find(text) != std::string::npos;
  return n;
}

// ---------------------------------------------------------------- Alt-D

TEST(SetupTmux, PhoneListAddEditWriteAndDelete) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  const std::string file = rx.home_file("PHONENUM.LST");
  const std::string seeded = slurp_file(file);

  rx.keys("M-d");
  ASSERT_TRUE(rx.shows("OFF: Don't Change Recv Baud")) << rx.screen();
  EXPECT_TRUE(rx.row_starts(3, "║ 1    name                      555-0147                    2400 N 8 1  F"))
      << rx.screen();
  // A new entry starts with empty fields for its name and number: what is
  // typed is the whole name.
  rx.keys("a");
  ASSERT_TRUE(rx.shows("Number:")) << rx.screen();
  EXPECT_EQ(rx.screen().find("New entry"), std::string::npos) << rx.screen();
  rx.text("Ridge");
  rx.keys("Down");
  rx.text("555-0123");
  rx.keys("F10");
  ASSERT_TRUE(rx.row_starts(4, "║ 2    Ridge                     555-0123                   19200 N 8 1  F"))
      << rx.screen();
  // Edit it: Enter on the rate steps it (and the cursor stays there).
  rx.keys("Down");
  rx.keys("e");
  ASSERT_TRUE(rx.shows("Name: Ridge")) << rx.screen();
  rx.keys("Down");
  rx.keys("Down");
  rx.keys("Enter");
  ASSERT_TRUE(rx.shows("BAUD:  38400")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(rx.row_starts(4, "║ 2    Ridge                     555-0123                   38400 N 8 1  F"))
      << rx.screen();
  EXPECT_EQ(slurp_file(file), seeded);  // nothing reaches the file before W
  rx.keys("w");
  const std::string two = phone_lines(1, "name", "555-0147", 2400) + phone_lines(2, "Ridge", "555-0123", 38400);
  ASSERT_TRUE(eventually([&] { return slurp_file(file) == two; }, 5000)) << slurp_file(file);

  // An add left with Esc leaves the list, and so the file, as it was.
  rx.keys("a");
  ASSERT_TRUE(rx.shows("Number:")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone("Number:")) << rx.screen();
  EXPECT_TRUE(rx.row_starts(5, "║      ")) << rx.screen();
  EXPECT_TRUE(rx.row(5).find("19200") == std::string::npos) << rx.screen();
  rx.keys("w");
  ASSERT_TRUE(rx.shows("WRITING PHONE LIST FILE")) << rx.screen();
  ASSERT_TRUE(rx.gone("WRITING PHONE LIST FILE")) << rx.screen();
  EXPECT_EQ(slurp_file(file), two);

  // Del on the first entry: Ridge becomes number 1.
  rx.keys("DC");
  ASSERT_TRUE(rx.row_starts(3, "║ 1    Ridge")) << rx.screen();
  rx.keys("w");
  ASSERT_TRUE(eventually([&] { return slurp_file(file) == phone_lines(1, "Ridge", "555-0123", 38400); }, 5000))
      << slurp_file(file);
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone("Recv Baud")) << rx.screen();
  EXPECT_TRUE(rx.shows("Remote  Command"));
  EXPECT_TRUE(rx.quit());
}

TEST(SetupTmux, PhoneListOfThirtyEntriesScrollsByOne) {
  PtyPeer peer;
  RxlinkOptions o;
  for (int n = 2; n <= 30; ++n) o.phone_lines += phone_lines(n, "Site " + std::to_string(n), "555-" + std::to_string(1000 + n), 19200);
  Rxlink rx(peer.slave_path(), o);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-d");
  ASSERT_TRUE(rx.row_starts(20, "║ 18   Site 18")) << rx.screen();
  EXPECT_TRUE(rx.row(21).find("Site 19") == std::string::npos) << rx.screen();
  for (int i = 0; i < 18; ++i) rx.keys("Down");
  ASSERT_TRUE(rx.row_starts(20, "║ 19   Site 19")) << rx.screen();
  EXPECT_TRUE(rx.row_starts(3, "║ 2    Site 2 "));
  rx.keys("Down");  // on entry 19, the last row
  rx.keys("Down");
  ASSERT_TRUE(rx.row_starts(20, "║ 20   Site 20")) << rx.screen();
  EXPECT_TRUE(rx.row_starts(3, "║ 3    Site 3 "));
  for (int i = 0; i < 17; ++i) rx.keys("Up");
  ASSERT_TRUE(rx.row_starts(3, "║ 2    Site 2 ")) << rx.screen();
  rx.keys("Escape");
  EXPECT_TRUE(rx.gone("Recv Baud")) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

TEST(SetupTmux, DialFromTheListThroughTheModem) {
  Simulator sim("", {"--modem", "--dial-delay-ms", "2500"});
  ASSERT_TRUE(sim.ready()) << sim.err();
  RxlinkOptions o;
  o.phone_lines = phone_lines(2, "Base camp", "555-0199", 19200);
  Rxlink rx(sim.link(), o);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-d");
  ASSERT_TRUE(rx.row_starts(4, "║ 2    Base camp")) << rx.screen();
  rx.keys("Down");
  rx.keys("d");
  ASSERT_TRUE(rx.shows("Dialing: Base camp", 10000)) << rx.screen();
  EXPECT_TRUE(rx.shows("Number: 555-0199"));
  // The wait of the attempt counts up while the modem dials.
  EXPECT_TRUE(eventually([&] { return rx.screen().find("Wait Time:  1") != std::string::npos ||
                                      rx.screen().find("Wait Time:  2") != std::string::npos; },
                         10000))
      << rx.screen();
  ASSERT_TRUE(rx.shows(" Connected at 19200 ", 15000)) << rx.screen();
  ASSERT_TRUE(rx.gone("Recv Baud", 10000)) << rx.screen();
  EXPECT_EQ(count_events(sim, "dial", "\"number\":\"T555-0199\""), 1u) << sim.log();
  EXPECT_EQ(count_events(sim, "connect"), 1u) << sim.log();
  // The call is up: the receiver behind the modem answers.
  rx.keys("F3");
  EXPECT_TRUE(rx.shows("$PKVTR,RID,J8", 10000)) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

TEST(SetupTmux, DialWithTheSwitchOnMovesTheReceiverToTheEntrysRate) {
  Simulator sim("", {"--modem", "--port-baud", "9600", "--guard-ms", "60"});
  ASSERT_TRUE(sim.ready()) << sim.err();
  RxlinkOptions o;
  o.phone_lines = phone_lines(2, "Ridge", "555-0123", 19200);
  Rxlink rx(sim.link(), o);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  // Hang up with the escape and the hang-up string: on a pseudo-terminal
  // the simulator sees a DTR drop (speed 0) before the bytes sent just
  // ahead of it, and the speed command would be lost.
  rx.keys("M-m");
  ASSERT_TRUE(rx.shows("DTR Low to Hang:        Y")) << rx.screen();
  for (int i = 0; i < 10; ++i) rx.keys("Down");
  rx.text("n");
  ASSERT_TRUE(rx.shows("DTR Low to Hang:        N")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(rx.gone("MODEM PARAMETER SETTING")) << rx.screen();
  rx.keys("M-d");
  ASSERT_TRUE(rx.row_starts(4, "║ 2    Ridge")) << rx.screen();
  rx.keys("F1");
  ASSERT_TRUE(rx.shows("ON: Change Recv Baud")) << rx.screen();
  rx.keys("Down");
  rx.keys("d");
  ASSERT_TRUE(rx.shows("Wait for receiver to detect new baud rate", 30000)) << rx.screen();
  ASSERT_TRUE(rx.gone("Recv Baud", 60000)) << rx.screen() << sim.log();
  // Told 19200 (code 6), called again, and then found at the rate.
  EXPECT_EQ(count_events(sim, "setting", "\"command\":\"SPD\""), 1u) << sim.log();
  EXPECT_EQ(count_events(sim, "dial"), 2u) << sim.log();
  const auto rates = sim.events("port_rate");
  ASSERT_FALSE(rates.empty()) << sim.log();
  EXPECT_NE(rates.back().find("\"rate\":19200"), std::string::npos) << rates.back();
  EXPECT_TRUE(rx.screen().find("Attempt failed") == std::string::npos) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- Alt-C

TEST(SetupTmux, LineSettingsAppliedWithF10AndDroppedWithEsc) {
  Simulator sim("", {});
  ASSERT_TRUE(sim.ready()) << sim.err();
  RxlinkOptions o;
  o.args = {"-b9600"};
  Rxlink rx(sim.link(), o);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(rx.shows("COM2:009600:N,8,1")) << rx.screen();
  // COM2, 19200 (down the rates from 600), EVEN, 7 data bits.
  rx.keys("M-c");
  ASSERT_TRUE(rx.shows("Communication Parameters: COM2:009600:N,8,1")) << rx.screen();
  for (const char* k : {"Down", "Enter", "Right", "Down", "Down", "Down", "Down", "Down", "Enter", "Right", "Enter",
                        "Right", "Up", "Enter"})
    rx.keys(k);
  ASSERT_TRUE(rx.shows("Communication Parameters: COM2:019200:E,7,1")) << rx.screen();
  EXPECT_TRUE(rx.row(25).find("COM2:009600:N,8,1") != std::string::npos);  // nothing applied yet
  rx.keys("F10");
  ASSERT_TRUE(rx.gone("Communication Parameters")) << rx.screen();
  ASSERT_TRUE(rx.shows("COM2:019200:E,7,1")) << rx.screen();
  // The speed reaches the device (a pseudo-terminal keeps 8 bits and no
  // parity whatever it is told; the fake device's test shows those).
  const auto last_settings = [&] {
    const auto s = sim.events("line_settings");
    return s.empty() ? std::string() : s.back();
  };
  ASSERT_TRUE(eventually([&] { return last_settings().find("\"speed\":19200") != std::string::npos; }, 5000))
      << sim.log();

  // Two stop bits, F10: the device has them.
  rx.keys("M-c");
  ASSERT_TRUE(rx.shows("Communication Parameters: COM2:019200:E,7,1")) << rx.screen();
  for (const char* k : {"Right", "Right", "Right", "Right", "Down", "Enter", "F10"}) rx.keys(k);
  ASSERT_TRUE(rx.shows("COM2:019200:E,7,2")) << rx.screen();
  ASSERT_TRUE(eventually([&] { return last_settings().find("\"stop_bits\":2") != std::string::npos; }, 5000))
      << sim.log();

  // Chosen, then Esc: nothing changes.
  const size_t before = sim.events("line_settings").size();
  rx.keys("M-c");
  ASSERT_TRUE(rx.shows("Communication Parameters: COM2:019200:E,7,2")) << rx.screen();
  for (const char* k : {"Right", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"}) rx.keys(k);
  ASSERT_TRUE(rx.shows("Communication Parameters: COM2:038400:E,7,2")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(rx.gone("Communication Parameters")) << rx.screen();
  EXPECT_TRUE(rx.shows("COM2:019200:E,7,2")) << rx.screen();
  rx.keys("F3");  // the receiver still hears the line as it was
  EXPECT_TRUE(rx.shows("$PKVTR,RID,J8", 5000)) << rx.screen();
  EXPECT_EQ(sim.events("line_settings").size(), before) << sim.log();
  EXPECT_TRUE(rx.quit());
}

// ---------------------------------------------------------------- Alt-M

TEST(SetupTmux, ModemFormRefusesAWrongDialWaitAndAltWKeepsTheStrings) {
  PtyPeer peer;
  Rxlink rx(peer.slave_path());
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-m");
  ASSERT_TRUE(rx.shows("MODEM PARAMETER SETTING")) << rx.screen();
  for (int i = 0; i < 6; ++i) rx.keys("Down");
  rx.keys("C-t");
  rx.text("-1");
  ASSERT_TRUE(rx.shows(" Illegal Entry. ")) << rx.screen();
  ASSERT_TRUE(rx.gone(" Illegal Entry. ")) << rx.screen();
  rx.keys("C-t");
  rx.text("30");
  for (int i = 0; i < 4; ++i) rx.keys("Up");  // to the dial prefix
  rx.keys("C-t");
  rx.text("ATDP");
  rx.keys("F10");
  ASSERT_TRUE(rx.gone("MODEM PARAMETER SETTING")) << rx.screen();
  const std::string cnf = rx.home_file("rxlink.CNF");
  const std::string before = slurp_file(cnf);
  rx.keys("M-w");
  ASSERT_TRUE(eventually([&] { return slurp_file(cnf) != before; }, 5000));
  ASSERT_TRUE(rx.quit());

  // The next start reads them back.
  RxlinkOptions o;
  o.home = rx.home_path();
  Rxlink again(peer.slave_path(), o);
  ASSERT_TRUE(again.ready()) << again.screen();
  again.keys("M-m");
  ASSERT_TRUE(again.shows("Dialing Prefix: ATDP ")) << again.screen();
  EXPECT_TRUE(again.shows("Max Time for Connect:   30   (Sec)")) << again.screen();
  again.keys("Escape");
  ASSERT_TRUE(again.gone("MODEM PARAMETER SETTING")) << again.screen();
  EXPECT_TRUE(again.quit());
}

// ---------------------------------------------------------------- Alt-V

// A stand-in for the loader: it records what it was given and what it
// found, opens and locks the port's device, asks the receiver who it is,
// and waits for the test's go.
constexpr const char* kFakeLoader = R"SH(#!/bin/sh
od -An -tu1 -v qrvx.dat | tr -s ' ' > seen-params
printf '%s\n%s\n' "$RXLINK_COM1" "$RXLINK_COM2" > seen-env
grep flags /proc/self/fdinfo/0 > seen-stdin
stty -a > seen-stty 2>&1
exec 3<>"$RXLINK_COM2" || exit 1
flock -n 3 && echo locked > seen-lock
printf '$PKVTQ,RID\r\n' >&3
timeout 5 dd bs=1 count=30 <&3 > seen-reply 2>/dev/null
echo "LOADER RUNNING"
i=0
while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done
exit 7
)SH";

TEST(SetupTmux, ProgramLoadHandsTheLineAndTheScreenToTheLoader) {
  Simulator sim("", {});
  ASSERT_TRUE(sim.ready()) << sim.err();
  TempDir work, bin, locks;
  const std::string loader = bin.file("qrvx");
  std::ofstream(loader) << kFakeLoader;
  ::chmod(loader.c_str(), 0755);
  RxlinkOptions o;
  o.cwd = work.path();
  o.env = {{"PATH", bin.path() + ":/usr/bin:/bin"}, {"RXLINK_LOCK_DIR", locks.path()}};
  Rxlink rx(sim.link(), o);
  ASSERT_TRUE(rx.ready()) << rx.screen();

  // E: nothing happens.
  const size_t closes = sim.events("client_close").size();
  rx.keys("M-v");
  ASSERT_TRUE(rx.shows("Start program load. Use MODEM protocol 1K[K] or 128[X] byte or ESC[E] ?")) << rx.screen();
  rx.keys("e");
  ASSERT_TRUE(rx.gone("Start program load")) << rx.screen();
  // That no loader starts has no event to wait for: a moment in which it
  // would have.
  rxtest::sleep_ms(300);
  EXPECT_FALSE(rxtest::sh("ls " + work.path()).find("qrvx.dat") != std::string::npos);
  EXPECT_EQ(slurp_file(work.file("seen-params")), "");
  EXPECT_EQ(sim.events("client_close").size(), closes);
  EXPECT_TRUE(sim.events("hangup").empty()) << sim.log();

  // K: the loader runs on the normal screen with the line.
  rx.keys("M-v");
  ASSERT_TRUE(rx.shows("Start program load.")) << rx.screen();
  rx.keys("k");
  ASSERT_TRUE(rx.shows("LOADER RUNNING", 15000)) << rx.screen();
  EXPECT_TRUE(rx.screen().find("Remote  Command") == std::string::npos) << rx.screen();
  EXPECT_EQ(slurp_file(work.file("seen-params")), " 2 6 1\n");
  EXPECT_EQ(slurp_file(work.file("seen-env")), "/dev/ttyS0\n" + sim.link() + "\n");
  EXPECT_EQ(slurp_file(work.file("seen-lock")), "locked\n");
  EXPECT_EQ(slurp_file(work.file("seen-reply")).rfind("$PKVTR,RID,J8", 0), 0u) << slurp_file(work.file("seen-reply"));
  // Its input is the terminal as programs expect it: blocking, cooked.
  const std::string flags = slurp_file(work.file("seen-stdin"));
  ASSERT_EQ(flags.rfind("flags:", 0), 0u) << flags;
  EXPECT_EQ(std::strtoul(flags.c_str() + 6, nullptr, 8) & 04000, 0u) << flags;  // O_NONBLOCK
  const std::string stty = slurp_file(work.file("seen-stty"));
  EXPECT_TRUE(stty.find(" icanon") != std::string::npos && stty.find("-icanon") == std::string::npos) << stty;
  std::ofstream(work.file("go")) << "";

  // Afterwards: the terminal drawn anew, the file gone, the receiver there.
  ASSERT_TRUE(rx.shows("Remote  Command", 15000)) << rx.screen();
  ASSERT_TRUE(rx.gone("LOADER RUNNING")) << rx.screen();
  ASSERT_TRUE(rx.gone("Hang up the modem")) << rx.screen();
  EXPECT_TRUE(rx.shows("COM2:019200:N,8,1"));
  EXPECT_TRUE(eventually([&] { return rxtest::sh("ls " + work.path()).find("qrvx.dat") == std::string::npos; }, 3000));
  rx.keys("F3");
  EXPECT_TRUE(rx.shows("$PKVTR,RID,J8", 5000)) << rx.screen();
  EXPECT_TRUE(rx.quit());
}

TEST(SetupTmux, ProgramLoadReportsALoaderThatCannotStart) {
  PtyPeer peer;
  TempDir work;
  RxlinkOptions o;
  o.cwd = work.path();
  o.env = {{"PATH", "/usr/bin:/bin"}};
  Rxlink rx(peer.slave_path(), o);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-v");
  ASSERT_TRUE(rx.shows("Start program load.")) << rx.screen();
  rx.keys("x");
  ASSERT_TRUE(rx.shows("cannot start qrvx: No such file or directory", 10000)) << rx.screen();
  ASSERT_TRUE(rx.gone("cannot start qrvx")) << rx.screen();
  EXPECT_TRUE(rx.shows("Remote  Command"));
  EXPECT_TRUE(eventually([&] { return rxtest::sh("ls " + work.path()).find("qrvx.dat") == std::string::npos; }, 3000));
  EXPECT_TRUE(rx.quit());
}

}  // namespace
