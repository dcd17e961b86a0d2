// The line and modem set-up screens in the screen model, on a fake line:
// what Alt-C programs into the device (data bits and parity included,
// which a pseudo-terminal cannot show), the modem form's checks, its two
// separate backups, and the program loader's parameter bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "platform/keys.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "terminal/comm_params.h"
#include "terminal/modem_params.h"
#include "terminal/program_load.h"
#include "terminal_fixture.h"

namespace rx::termtest {
namespace {

// Column and row count from 1, as on the screen, so col is lowered by one for substr. Text running
// past the end of the row comes back shorter, while a col beyond the row's end makes substr throw.
std::string text_at(int col, int row, int n) { return screen().row_text(row).substr(size_t(col - 1), size_t(n)); }

// One key code per character, taken from the char's value. That holds for the plain ASCII used
// here; a byte above 127 could turn negative where char is signed.
std::vector<int> typed(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }
// Strings key scripts together in the order given, so that a test can mix named sequences, typed
// text and single keys in one braced list.
std::vector<int> join(std::vector<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---------------------------------------------------------------- Alt-C

TEST_F(TerminalTest, CommParamsLayoutShowsTheWorkingCopy) {
  // The choices go into this working copy, not to the port. Items are numbered down the columns: 1
  // and 2 are the ports, 3 to 12 the ten rates, then parity from 13. 38400 is the eighth rate, so
  // 2 + 8 = 10.
  CommWork work;
  work.load(link());
  work.choose(10);  // 38400
  work.choose(15);  // EVEN
  work.choose(16);  // 7
  work.choose(1);   // COM1
  WindowPtr w = build_comm_params_window(ui_, work);
  window_draw(true, *w);
  // The title is composed from the working copy, with the rate filled up to six digits: 38400
  // shows as 038400. Stop bits and duplex were not chosen above, so 1 and FULL come from the link
  // that was loaded.
  EXPECT_EQ(text_at(12, 6, 56), "Communication Parameters: COM1:038400:E,7,1  FULL Duplex");
  EXPECT_EQ(text_at(11, 9, 58), "COMM Port  BAUD Rate  Parity  Data Bits  Stop Bits  Duplex");
  EXPECT_EQ(text_at(13, 11, 55), "COM1         300    NONE        7          1       HALF");
  EXPECT_EQ(text_at(13, 12, 55), "COM2         600    ODD         8          2       FULL");
  EXPECT_EQ(text_at(23, 20, 6), "115200");
  EXPECT_EQ(text_at(12, 22, 56), " <ENTER> - Chosen      <F10> - Accept      <Esc> - Abort");
  EXPECT_EQ(screen().cell(10, 7).ch, 0xC7);
  EXPECT_EQ(screen().cell(70, 21).ch, 0xB6);
  window_free(w);
}

// Each case plays a key script through the whole Alt-C command and then checks both ends: the
// settings the fake device was last given and the text in the status line. The device holds parity
// as a number, and the cases pair 0 with N, 1 with O and 2 with E.
TEST_F(TerminalTest, CommParamsF10ProgramsTheDeviceAndEscLeavesIt) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    FakeSerialDevice::Line line;
    std::string status;
  };
  // From COM1 (the first item): Down to COM2; Right into the rates and down
  // to 38400; Right to EVEN; Right, Up to 7; Right, Down to 2 stop bits.
  const std::vector<int> choose = {key::kDown, key::kEnter, key::kRight, key::kDown, key::kDown, key::kDown,
                                   key::kDown, key::kDown, key::kDown, key::kEnter, key::kRight, key::kEnter,
                                   key::kRight, key::kUp, key::kEnter, key::kRight, key::kDown, key::kEnter};
  // Up from 300 wraps to 115200, Down from 115200 goes on to NONE, then ODD.
  const std::vector<int> wrap = {key::kRight, key::kUp, key::kEnter, key::kDown, key::kDown, key::kEnter};
  // The esc and f10 cases make the same choices and differ in the last key alone, so what
  // separates their results is accepting against leaving. The wrap case chooses no port: COM2
  // stays active although the cursor starts on COM1.
  const Case cases[] = {
      {"esc", join({choose, {key::kEsc}}), {19200, 8, 1, 0}, "COM2:019200:N,8,1"},
      {"f10", join({choose, {key::kF10}}), {38400, 7, 2, 2}, "COM2:038400:E,7,2"},
      {"wrap", join({wrap, {key::kF10}}), {115200, 8, 1, 1}, "COM2:115200:O,8,1"},
  };
  for (const Case& c : cases) {
    // Puts the line back to 19200,N,8,1 before each script, because the port lives on between
    // cases. The wrap case picks just a rate and a parity; without this it would inherit 7 data
    // bits and 2 stop bits from the f10 case instead of the 8 and 1 it expects.
    port_setup(link(), 19200, 8, 1, 0, 1);
    window_refresh(*ui_.terminal.command.get());
    // The whole script is queued beforehand, since terminal_key runs the set-up screen to its end
    // before it returns. A script therefore has to finish with the key that leaves the screen.
    push_keys(c.keys);
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('c'));
    const FakeSerialDevice::Line l = line().dev().line();
    EXPECT_EQ(l.baud, c.line.baud) << c.name;
    EXPECT_EQ(l.data_bits, c.line.data_bits) << c.name;
    EXPECT_EQ(l.stop_bits, c.line.stop_bits) << c.name;
    EXPECT_EQ(l.parity, c.line.parity) << c.name;
    EXPECT_NE(status_line().find(c.status), std::string::npos) << c.name << ": " << status_line();
    EXPECT_EQ(comm().active_port, kPort) << c.name;
  }
}

// After Alt-C makes COM1 active, the status line follows COM1's carrier,
// not the one COM2 had.
TEST_F(TerminalTest, CommParamsSwitchShowsTheNewPortsCarrier) {
  line().dev().set_msr(0x80);  // COM2 has a carrier
  EXPECT_TRUE(terminal_watch_carrier(term_, link()));
  EXPECT_NE(status_line().find(" ON-LINE"), std::string::npos) << status_line();
  // Enter takes the item under the cursor, which starts on COM1. No carrier check is called
  // between this switch and the OFF-LINE check below, so the command itself has to bring the
  // status line up to date.
  push_keys({key::kEnter, key::kF10});  // COM1
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('c'));
  // An ASSERT, because the rest of the test relies on the switch: line().dev() must by then be
  // COM1's device, not COM2's.
  ASSERT_EQ(comm().active_port, 0);
  EXPECT_NE(status_line().find("COM1:"), std::string::npos) << status_line();
  EXPECT_NE(status_line().find("OFF-LINE"), std::string::npos) << status_line();  // COM1 has none
  line().dev().set_msr(0x80);  // the newest device, COM1's, gets one
  EXPECT_TRUE(terminal_watch_carrier(term_, ports().com1));
  EXPECT_NE(status_line().find(" ON-LINE"), std::string::npos) << status_line();
}

TEST_F(TerminalTest, CommParamsReportsAPortThatCannotBeOpened) {
  // On a headless console the error text goes to stderr, where the test can capture it.
  console_force(ConsoleKind::kHeadless);
  // This opener fails for whichever port it is asked for: it returns a null device and leaves the
  // reason in error, which is expected to reach the message word for word.
  Ports unopenable([](int, std::string& error) {
    error = "cannot open /dev/ttyUSB7: No such file or directory";
    return std::unique_ptr<SerialDevice>();
  });
  push_keys({key::kEnter, key::kF10});  // COM1
  testing::internal::CaptureStderr();
  terminal_key(term_, rcv_, xfer, options, comm(), unopenable, modem(), phones(), key::alt('c'));
  const std::string err = testing::internal::GetCapturedStderr();
  // A failed open does not fall back to COM2. COM1 becomes the active port and simply stays
  // closed, and the status line below still names it with its rate.
  EXPECT_EQ(comm().active_port, 0);
  EXPECT_FALSE(port_open(unopenable.com1));
  // The port, its device and variable, and the system's reason.
  EXPECT_NE(err.find("COM1 = /dev/ttyS0 (RXLINK_COM1): cannot open /dev/ttyUSB7: No such file or directory"),
            std::string::npos)
      << err;
  EXPECT_NE(status_line().find("COM1:019200"), std::string::npos) << status_line();
}

// ---------------------------------------------------------------- Alt-M

TEST(ModemParamsCheck, Table) {
  // A row applies edit to a copy of the default parameters, then checks the field numbered prompt
  // as if it were left with key. Valid and stepped are the expected answer; holds, where given,
  // looks at what the check did to the parameters themselves.
  struct Case {
    const char* name;
    int prompt;
    int key;
    std::function<void(ModemParams&, int32_t&)> edit;
    bool valid, stepped;
    std::function<bool(const ModemParams&)> holds;
  };
  // Compares the name as a C string, trailing blanks included, so an expected name has to be
  // written out to its full 25 characters.
  const auto name_is = [](const char* want, int type) {
    return [=](const ModemParams& mp) {
      return std::string(mp.name.data()) == std::string(want) && mp.modem_type == type;
    };
  };
  // The array is cleared first so that nothing of the default name is left behind a shorter one:
  // HAYES copied straight over TELEBIT WORLDBLAZER would read HAYESIT WORLDBLAZER. The length is
  // not checked, so the name must fit the array.
  const auto set_name = [](const char* n) {
    return [=](ModemParams& mp, int32_t&) {
      mp.name.fill(0);
      std::copy_n(n, std::strlen(n), mp.name.begin());
    };
  };
  const auto nothing = [](ModemParams&, int32_t&) {};
  // Names match whatever their case and trailing blanks, but blanks inside count. PgDn from type 0
  // wraps to type 3, the user defined one, and PgUp goes to type 1. The number rows sit on both
  // sides of a limit, such as 99 and 100 for the dial wait, and the -1 row shows that F10 does not
  // get round the check.
  const Case cases[] = {
      {"lower case name", 1, 0, set_name("telebit trailblazer"), true, false,
       name_is("TELEBIT TRAILBLAZER      ", 1)},
      {"name padded to 25", 1, 0, set_name("USER DEFINED             "), true, false,
       name_is("USER DEFINED             ", 3)},
      {"unknown name restored", 1, 0, set_name("HAYES"), false, false, name_is("TELEBIT WORLDBLAZER      ", 0)},
      {"name with a blank inside", 1, 0, set_name("TELEBIT  WORLDBLAZER"), false, false,
       name_is("TELEBIT WORLDBLAZER      ", 0)},
      {"PgDn from the first type", 1, key::kPgDn, nothing, true, true, name_is("USER DEFINED             ", 3)},
      {"PgUp from the first type", 1, key::kPgUp, nothing, true, true, name_is("TELEBIT TRAILBLAZER      ", 1)},
      {"dial wait 99", 7, 0, [](ModemParams& mp, int32_t&) { mp.dial_wait_s = 99; }, true, false, nullptr},
      {"dial wait 100", 7, 0, [](ModemParams& mp, int32_t&) { mp.dial_wait_s = 100; }, false, false, nullptr},
      {"dial wait -1", 7, key::kF10, [](ModemParams& mp, int32_t&) { mp.dial_wait_s = -1; }, false, false, nullptr},
      {"turnaround 9999", 8, 0, [](ModemParams&, int32_t& t) { t = 9999; }, true, false, nullptr},
      {"turnaround 10000", 8, 0, [](ModemParams&, int32_t& t) { t = 10000; }, false, false, nullptr},
      {"redials 100", 10, 0, [](ModemParams& mp, int32_t&) { mp.dial_attempts = 100; }, false, false, nullptr},
      {"pause 1000 ms", 13, 0, [](ModemParams& mp, int32_t&) { mp.pause_ms = 1000; }, false, false, nullptr},
      {"dtr y", 11, 0, [](ModemParams& mp, int32_t&) { mp.hang_up_dtr = 'y'; }, true, false,
       [](const ModemParams& mp) { return mp.hang_up_dtr == 'Y'; }},
      {"dtr x", 11, 0, [](ModemParams& mp, int32_t&) { mp.hang_up_dtr = 'x'; }, false, false, nullptr},
      {"prefix trimmed", 4, key::kF10,
       [](ModemParams& mp, int32_t&) {
         mp.dial_prefix.fill(0);
         std::copy_n("ATDP   ", 7, mp.dial_prefix.begin());
       },
       true, false, [](const ModemParams& mp) { return std::string(mp.dial_prefix.data()) == "ATDP"; }},
  };
  for (const Case& c : cases) {
    ModemParams mp = default_modem_params();
    // Taken before the edit, because the check restores from it: after the unknown name HAYES the
    // parameters must read TELEBIT WORLDBLAZER again.
    const ModemParams backup = mp;
    int32_t turnaround = 1000;
    c.edit(mp, turnaround);
    // The check works on mp in place, upper-casing, padding, trimming or restoring the field. The
    // turnaround is a variable of its own beside the parameters, as in the form.
    const ModemFieldCheck r = modem_params_check(mp, turnaround, c.prompt, c.key, backup);
    EXPECT_EQ(r.valid, c.valid) << c.name;
    EXPECT_EQ(r.stepped, c.stepped) << c.name;
    // Rows with a null holds test the verdict alone; an empty std::function converts to false and
    // must not be called.
    if (c.holds) { EXPECT_TRUE(c.holds(mp)) << c.name; }
  }
}

TEST_F(TerminalTest, ModemParamsLayout) {
  int32_t turnaround = 1000;
  // The turnaround shown on row 15 comes from the variable passed here, not from the parameters,
  // which is why the test sets it to 1000 itself.
  WindowPtr w = build_modem_params_window(ui_, modem().params, turnaround);
  window_draw(true, *w);
  EXPECT_EQ(text_at(30, 2, 23), "MODEM PARAMETER SETTING");
  EXPECT_EQ(text_at(5, 5, 41), "MODEM TYPE:     TELEBIT WORLDBLAZER      ");
  EXPECT_EQ(text_at(5, 10, 20), "Dialing Prefix: ATDT");
  EXPECT_EQ(text_at(5, 14, 34), "Max Time for Connect:   60   (Sec)");
  EXPECT_EQ(text_at(5, 15, 33), "Turnaround Time:        1000 (ms)");
  EXPECT_EQ(text_at(5, 20, 33), "Delay time:             550  (ms)");
  EXPECT_EQ(text_at(57, 23, 22), "<F10> - Accept Changes");
  window_free(w);
  ModemResponseTable table = default_modem_responses();
  w = build_modem_responses_window(ui_, table);
  window_draw(true, *w);
  EXPECT_EQ(text_at(12, 5, 35), "Command Completion Response:   OK^M");
  EXPECT_EQ(text_at(39, 12, 15), "4)  NO ANSWER^M");
  EXPECT_EQ(text_at(14, 21, 44), "7)  38400 BAUD               CONNECT 38400^M");
  window_free(w);
}

TEST_F(TerminalTest, ModemParamsF10KeepsTheEditsAndEscPutsThemBack) {
  // Down to the dial prefix (prompt 4), a new one with trailing blanks.
  const std::vector<int> prefix = join({{key::kDown, key::kDown, key::kDown, key::kCtrlT}, typed("ATDP  ")});
  push_keys(join({prefix, {key::kF10}}));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  EXPECT_EQ(std::string(modem().params.dial_prefix.data()), "ATDP");

  // Changed, moved on, turnaround changed: Esc brings back everything.
  modem().params = default_modem_params();
  // Four Downs lead from the dial prefix, prompt 4, to the turnaround, prompt 8. Moving off the
  // prefix has already had it checked and stored, so Esc has to undo a field that was left as well
  // as the one still being typed.
  push_keys(join({prefix, {key::kDown, key::kDown, key::kDown, key::kDown, key::kCtrlT}, typed("250"),
                  {key::kEsc}}));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  EXPECT_EQ(std::string(modem().params.dial_prefix.data()), "ATDT");
  EXPECT_EQ(modem().params.turnaround_ms, kDefaultTurnaroundMs);
  // The port's own turnaround must be unchanged too: an abandoned form may not leave its value on
  // the link.
  EXPECT_EQ(link().turnaround_ms, kDefaultTurnaroundMs);

  // PgDn makes the modem user defined and the cursor stays on the name.
  push_keys({key::kPgDn, key::kF10});
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  EXPECT_EQ(modem().params.modem_type, kModemTypeUser);
  EXPECT_EQ(std::string(modem().params.name.data()), "USER DEFINED             ");
}

// The turnaround of the modem parameters is both ports' once F10 takes it.
TEST_F(TerminalTest, ModemParamsTurnaroundGoesOntoBothPorts) {
  // Seven Downs from prompt 1 reach the turnaround, prompt 8. Ctrl-T empties the field before the
  // typing; otherwise digits of the old value could remain behind 250.
  push_keys(join({std::vector<int>(7, key::kDown), {key::kCtrlT}, typed("250"), {key::kF10}}));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  EXPECT_EQ(modem().params.turnaround_ms, 250);
  EXPECT_EQ(ports().com1.turnaround_ms, 250);
  EXPECT_EQ(ports().com2.turnaround_ms, 250);
}

TEST_F(TerminalTest, ModemParamsRefusesAnOutOfRangeFieldUntilCorrected) {
  console_force(ConsoleKind::kHeadless);
  // Down to the dial wait (prompt 7): -1 fills the field and moves on,
  // which is refused; F10 is refused too; 45 is taken.
  const std::vector<int> to_wait(6, key::kDown);
  // The cursor stays on the refused field, so the second Ctrl-T clears the -1 and 45 lands in the
  // same place. The closing F10 is then accepted and ends the screen.
  push_keys(join({to_wait, {key::kCtrlT}, typed("-1"), {key::kF10, key::kCtrlT}, typed("45"), {key::kF10}}));
  testing::internal::CaptureStderr();
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(modem().params.dial_wait_s, 45);
  size_t refusals = 0;
  // Counts the messages by searching on from one past the last hit; the loop ends when find
  // reports npos.
  for (size_t at = err.find("Illegal Entry."); at != std::string::npos; at = err.find("Illegal Entry.", at + 1))
    ++refusals;
  // One refusal for moving on from the full field and one for F10. The 45 fills the field as well
  // but passes, so a third message would mean a good value was refused.
  EXPECT_EQ(refusals, 2u) << err;
}

// The responses window opens on top of the parameters window and each has its own backup. F10 in
// the inner window settles the responses at once, so the later Esc in the outer one takes back the
// dial prefix but not the new response.
TEST_F(TerminalTest, ResponsesAcceptedWithF10StayWhenTheModemWindowIsAbandoned) {
  // F5, a new first response (padded: the blanks go on F10 too), F10;
  // then Esc in the parameters window.
  push_keys(join({{key::kDown, key::kDown, key::kDown, key::kCtrlT}, typed("ATDX"), {key::kF5, key::kCtrlT},
                  typed("READY^M   "), {key::kF10, key::kEsc}}));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  // The ^M is kept as the two characters typed, a caret and an M; the three blanks after it are
  // trimmed.
  EXPECT_EQ(modem().responses[0].text_view(), "READY^M");
  EXPECT_EQ(std::string(modem().params.dial_prefix.data()), "ATDT");
  // Esc in the responses window puts the table back.
  push_keys(join({{key::kF5, key::kDown, key::kCtrlT}, typed("FAIL^M"), {key::kDown, key::kEsc, key::kF10}}));
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('m'));
  // The Down before Esc had already moved off the edited field, so the old text can come back only
  // from the table's backup. The F10 that follows belongs to the parameters window and must not
  // bring FAIL^M back.
  EXPECT_EQ(modem().responses[1].text_view(), "ERROR^M");
}

// ---------------------------------------------------------------- Alt-V

TEST(LoaderParams, PortRateCodeAndBlockSize) {
  struct Case {
    int port;
    int32_t baud;
    bool k;
    std::string bytes;
  };
  // The first byte is the port index plus one, the second a code for the rate, the third the k
  // flag: port 1, 19200 and true give 2, 6, 1. Rates without a code of their own, here 4800 and
  // 1234, share 0x63. The explicit length 3 keeps a closing zero byte, which would otherwise end
  // the string after two.
  const Case cases[] = {
      {1, 19200, true, std::string("\x02\x06\x01", 3)},  {0, 9600, false, std::string("\x01\x05\x00", 3)},
      {0, 115200, true, std::string("\x01\x09\x01", 3)}, {1, 57600, false, std::string("\x02\x08\x00", 3)},
      {1, 4800, true, std::string("\x02\x63\x01", 3)},   {0, 1234, true, std::string("\x01\x63\x01", 3)},
  };
  for (const Case& c : cases) {
    // The link supplies just the port number; the rate is handed over separately, so the link
    // needs no set-up here.
    Link link(c.port);
    EXPECT_EQ(loader_params(link, c.baud, c.k), c.bytes) << c.baud;
  }
}

}  // namespace
}  // namespace rx::termtest
