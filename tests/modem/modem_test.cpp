// Modem control: the response matchers as a table, the command notation
// and its pauses on a scripted line, the dialling window's layout, and
// initialisation, dialling, redials and hang-up against rxlink-sim's modem.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "screens/dialling_window.h"
#include "serial/fake_line.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/testkit.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {
namespace {

using rxtest::FakeLine;
using rxtest::Simulator;
using rxtest::wall_s;

// ---- matchers ----

struct MatchCase {
  const char* name;
  std::string bytes;
  int expected;  // index of the first response completed, -1 for none
  std::vector<std::pair<int, std::string>> texts = {};  // entries replaced before the bytes
};

// Clears the working positions, then feeds one byte at a time and stops at the first completed
// entry, so bytes after it are not looked at. The position reset makes each call independent of
// the one before on the same table.
int feed(ModemResponseTable& table, const std::string& bytes) {
  modem_reset_responses(table);
  for (char c : bytes) {
    const int r = modem_match_byte(table, uint8_t(c));
    if (r >= 0) return r;
  }
  return -1;
}

// A mismatch sends an entry back to its start without trying the same byte again. With "OOK\r" the
// second 'O' fails against 'K', and the 'K' that follows then fails against 'O', so nothing
// completes; a clean "OK\r" after it does. Rates are told apart the same way: in "CONNECT 19200\r"
// the 1200 entry drops out at the '9'.
TEST(ModemMatch, Table) {
  const std::vector<MatchCase> cases = {
      {"ok", "OK\r", kRespOk},
      {"ok_framed", "\r\nOK\r\n", kRespOk},
      {"doubled_first_letter_is_not_retried", "OOK\r", -1},
      {"doubled_then_clean", "OOK\rOK\r", kRespOk},
      {"no_line_end", "OK", -1},
      {"lower_case", "ok\r", -1},
      {"error", "\r\nERROR\r\n", kRespError},
      {"no_carrier", "NO CARRIER\r", kRespNoCarrier},
      {"no_dialtone", "NO DIALTONE\r", kRespNoDialtone},
      {"busy", "BUSY\r", kRespBusy},
      {"no_answer", "NO ANSWER\r", kRespNoAnswer},
      {"connect", "CONNECT\r", kRespConnect},
      {"connect_1200", "CONNECT 1200\r", 7},
      {"connect_2400", "CONNECT 2400\r", 8},
      {"connect_19200_past_1200", "CONNECT 19200\r", 11},
      {"connect_38400", "CONNECT 38400\r", 12},
      {"last_matched_entry", "CONNECT 57600\r", kRespConnectLast},
      {"unknown_rate", "CONNECT 14400\r", -1},
      {"noise_before", "\x13\x11garbage BUSY\r", kRespBusy},
      {"fifteenth_entry_is_not_matched", "RING\r", -1, {{14, "RING^M"}}},
      {"caret_pairs", "A^B\r", 0, {{0, "A^^B^M"}}},
      {"caret_pair_needs_the_caret", "AB\r", -1, {{0, "A^^B^M"}}},
      {"lower_case_control_letter", "X\r", 0, {{0, "X^m"}}},
      {"empty_text_never_completes", "\r\r", -1, {{0, ""}, {1, ""}}},
      {"earlier_entry_wins", "AT\r", 0, {{0, "AT^M"}, {1, "AT^M"}}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table for each case, as the replaced texts would otherwise carry over into the next
    // one.
    ModemResponseTable table = default_modem_responses();
    for (const auto& [i, text] : c.texts) set_modem_response(table[size_t(i)], text);
    EXPECT_EQ(feed(table, c.bytes), c.expected);
  }
}

TEST(ModemMatch, StatesOfOneEntry) {
  ModemResponse r;
  set_modem_response(r, "OK^M");
  EXPECT_EQ(response_state(r), ResponseState::kIdle);
  EXPECT_EQ(modem_response_feed(r, 'O'), ResponseState::kPartial);
  // Positions count from 2 for the first character, so one matched character moves the entry to 3.
  EXPECT_EQ(r.match_pos, 3);
  EXPECT_EQ(modem_response_feed(r, 'K'), ResponseState::kPartial);
  EXPECT_EQ(modem_response_feed(r, '\r'), ResponseState::kComplete);
  // A completed entry starts over with the next byte.
  EXPECT_EQ(modem_response_feed(r, 'O'), ResponseState::kPartial);
  EXPECT_EQ(modem_response_feed(r, 'X'), ResponseState::kIdle);
  // The mismatch puts the entry back to 2, its start, not merely one character back.
  EXPECT_EQ(r.match_pos, 2);
}

TEST(ModemMatch, ResetRepairsStoredPositions) {
  // The configuration file keeps the working positions as they were; a
  // wait starts from clean ones whatever they hold.
  ModemResponseTable table = default_modem_responses();
  // Neither value fits an entry: 200 lies past the end of the text and 1 before its first
  // character. Matching works only if the reset sets both again.
  for (ModemResponse& r : table) r.match_pos = 200, r.last_pos = 1;
  EXPECT_EQ(feed(table, "BUSY\r"), kRespBusy);
  EXPECT_EQ(table[kRespBusy].last_pos, 7);  // "BUSY^M" is 6 characters
  EXPECT_EQ(table[kRespConnectLast].last_pos, 16);  // "CONNECT 57600^M"
  EXPECT_EQ(table[14].last_pos, 1);  // the 15th entry is not a matcher
}

TEST(ModemMatch, TextAtTheEndOfItsField) {
  // 27 characters, the last a lone '^': the matcher never reads past the
  // field, and the entry cannot complete.
  ModemResponseTable table = default_modem_responses();
  // Entry 0 is filled to the last character of its field. The caret has no letter after it, so the
  // carriage returns that follow must not be taken as its control character.
  set_modem_response(table[0], std::string(26, 'Z') + "^");
  EXPECT_EQ(feed(table, std::string(26, 'Z') + "\r\r\r"), -1);
  // Also 27 characters, but now the caret pair ends exactly with the field, and the entry must
  // still complete: full length alone does not stop a match.
  set_modem_response(table[0], std::string(25, 'Z') + "^M");
  EXPECT_EQ(feed(table, std::string(25, 'Z') + "\r"), 0);
}

// ---- the command notation on a scripted line ----

// Records when each piece the program sends arrives.
struct Arrivals {
  // Guards pieces, which the line's callback fills and time_of() reads.
  std::mutex mu;
  std::vector<std::pair<double, std::string>> pieces;
  void attach(FakeLine& line) {
    line.serve([this](FakeLine&, std::string& pending) {
      std::lock_guard<std::mutex> l(mu);
      pieces.emplace_back(wall_s(), pending);
      // Emptied so that the next piece holds only new bytes; time_of() joins the pieces and would
      // otherwise see the same bytes twice.
      pending.clear();
    });
  }
  // The time the text (in all that arrived) was complete.
  double time_of(const std::string& text) {
    std::lock_guard<std::mutex> l(mu);
    // A text may be split over several pieces, so the search runs on all that has arrived so far.
    // The time returned is that of the piece which completed the first match, not of the one which
    // began it.
    std::string all;
    for (const auto& [t, s] : pieces) {
      all += s;
      if (all.find(text) != std::string::npos) return t;
    }
    // The text never arrived in full.
    return -1;
  }
};

TEST(ModemSend, NotationTable) {
  struct Case {
    std::string text;
    std::string bytes;
    // The expected result: how many characters of the notation were used, not how many bytes went
    // out. "AT@Z" gives 4 for three bytes, because the pause counts as a position, and "AB\0CD"
    // gives 2, because sending ends at the NUL.
    int positions;
  };
  const std::vector<Case> cases = {
      {"A^^B^M", "A^B\r", 6},
      {"^m^j", "\r\n", 4},
      {"AT@Z", "ATZ", 4},
      {"X^", "X^", 2},  // a lone '^' at the end is sent as it is
      {std::string("AB\0CD", 5), "AB", 2},
      {"", "", 0},
  };
  FakeLine line(0, 19200);
  line.modem().params.pause_ms = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one line, so the bytes of the case before have to go first.
    line.clear_sent();
    EXPECT_EQ(modem_send(line.modem(), line.link(), c.text), c.positions);
    if (!c.bytes.empty()) { EXPECT_TRUE(line.wait_sent(c.bytes.size(), 1000)); }
    // wait_sent() is satisfied once enough bytes are there; the short wait lets surplus ones
    // arrive too, so that the comparison notices them.
    rxtest::sleep_ms(20);
    EXPECT_EQ(line.sent(), c.bytes);
  }
}

TEST(ModemSend, HangUpStringKeepsItsPauses) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  Arrivals a;
  a.attach(line);
  line.modem().params.hang_up_dtr = 'N';
  line.modem().params.pause_ms = 120;
  // Set beforehand, so that the check at the end shows the hang-up clearing it.
  line.link().modem_link = true;
  const double t0 = wall_s();
  BoxNotices notices(ui.attrs(kAttrTerminal));
  modem_hang_up(line.modem(), notices, line.link());
  ASSERT_TRUE(line.wait_sent(8, 1000));
  EXPECT_EQ(line.sent(), "+++ATH0\r");
  // Measured from before the call, so a late arrival can only lengthen it: two pauses of 120 ms
  // give the full 0.24 s as the lower bound. The gap up to the hang-up command lies between two
  // arrivals and shrinks if the first is noticed late, hence 20 ms of slack there.
  const double plus = a.time_of("+++") - t0;
  const double ath = a.time_of("ATH0\r") - t0;
  EXPECT_GE(plus, 0.24);        // two pauses before the escape
  EXPECT_GE(ath - plus, 0.22);  // two pauses between escape and command
  EXPECT_FALSE(line.link().modem_link);
}

// Hang-up by DTR on a link without DTR (a TCP serial server): the escape
// and the hang-up string instead, so the call does not stay up.
TEST(ModemHangUp, ALinkWithoutDtrHearsTheHangUpString) {
  rx::UiState ui;
  struct Case {
    bool can_drop;
    std::string sent;
    bool dtr_dropped;
  };
  // Both cases ask for the hang-up by DTR; only what the device can do differs, and that alone
  // must decide between dropping DTR and sending the string.
  for (const Case& c : {Case{true, "", true}, Case{false, "+++ATH0\r", false}}) {
    FakeLine line(0, 19200);
    line.dev().set_can_drop_dtr(c.can_drop);
    line.modem().params.hang_up_dtr = 'Y';
    line.modem().params.pause_ms = 10;
    line.link().modem_link = true;
    BoxNotices notices(ui.attrs(kAttrTerminal));
    modem_hang_up(line.modem(), notices, line.link());
    if (!c.sent.empty()) { EXPECT_TRUE(line.wait_sent(c.sent.size(), 1000)); }
    rxtest::sleep_ms(20);
    EXPECT_EQ(line.sent(), c.sent) << c.can_drop;
    const std::vector<int> mcr = line.dev().mcr_history();
    // 0x0A is the modem control value with the DTR bit off. The whole history is searched, so on a
    // link that cannot drop DTR the value must not turn up at all.
    EXPECT_EQ(std::find(mcr.begin(), mcr.end(), 0x0A) != mcr.end(), c.dtr_dropped) << c.can_drop;
    EXPECT_FALSE(line.link().modem_link);
  }
}

TEST(ModemDial, ANumberWithOtherThanDialCharactersIsNotDialled) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  PhoneList list;
  // The number contains "ATH", a modem command. It has to be refused as a whole, not cut down to
  // its digits and dialled.
  PhoneEntry& e = *phone_entry_new(list, "Site", "555?ATH", 19200, 'N', 8, 1, 'F', list.end());
  ::testing::internal::CaptureStderr();
  BoxNotices list_notices(ui.attrs(kAttrPhoneList));
  DiallingWindow view(ui, nullptr);
  EXPECT_FALSE(modem_dial(line.modem(), line.link(), e, list_notices, view));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("not dial characters"), std::string::npos);
  // Time for bytes sent by mistake to show up before the line is checked for silence.
  rxtest::sleep_ms(50);
  EXPECT_EQ(line.sent(), "");  // not even the modem's initialisation
}

// The first string is padded with blanks and the second ends at the NULs that fill the rest of its
// field; both must go out without anything trailing.
TEST(ModemInit, UserStringsWithTheirPauses) {
  rx::UiState ui;
  FakeLine line(0, 19200);
  Arrivals a;
  a.attach(line);
  ModemParams& mp = line.modem().params;
  mp.modem_type = kModemTypeUser;
  mp.pause_ms = 100;
  std::string first = "AT@@E0^M";
  first.resize(40, ' ');  // trailing blanks are cut before sending
  mp.init1.fill(0);
  std::copy(first.begin(), first.end(), mp.init1.begin());
  const std::string second = "ATX1^M";
  mp.init2.fill(0);
  std::copy(second.begin(), second.end(), mp.init2.begin());
  const double t0 = wall_s();
  BoxNotices notices(ui.attrs(kAttrTerminal));
  // Nothing on this line answers, and with false as the last argument the call still reports
  // success.
  EXPECT_TRUE(modem_init(line.modem(), notices, line.link(), false));
  ASSERT_TRUE(line.wait_sent(10, 1000));
  EXPECT_EQ(line.sent(), "ATE0\rATX1\r");
  // The two '@' make 200 ms; the bound is 10 ms lower because both times are taken on arrival.
  EXPECT_GE(a.time_of("ATE0") - a.time_of("AT"), 0.19);
  EXPECT_GE(a.time_of("ATX1\r") - t0, 0.29);  // two pauses, then 100 ms before the second
}

// The second argument, the dial wait in seconds, ends up as the value of S7: 60 gives "S7=60".
// Types 1 and 2 share a template and type 3 has none.
TEST(ModemInit, BuiltInTemplatesCarryTheDialWait) {
  EXPECT_EQ(modem_init_template(0, 60), "AT&FS111=20S51=252S58=2S180=3S45=255S7=60&D2&C1V1E0Q0X12^M@@@");
  EXPECT_EQ(modem_init_template(1, 7), "AT~&FS111=20S95=2S52=4S58=2S51=252S66=1S131=1S45=255S7=7V1X11E0Q0^M@@@");
  EXPECT_EQ(modem_init_template(2, 7), modem_init_template(1, 7));
  EXPECT_EQ(modem_init_template(3, 7), "");
  EXPECT_EQ(modem_type_name(2), "TELEBIT CELLBLAZER       ");
  // A type number beyond the built-in ones is named as user defined, with blanks padding the name
  // to the same width as the others.
  EXPECT_EQ(modem_type_name(9), "USER DEFINED             ");
}

// ---- the dialling window ----

TEST(DiallingWindow, Layout) {
  rx::UiState ui;
  // The forced console kind outlasts the test, which is why the last line puts it back to
  // headless.
  console_force(ConsoleKind::kTerminal);
  screen().reset();
  // Markers just left and right of the window, whose border runs in columns 22 and 56: a drawing
  // one column too wide would overwrite them.
  screen().set_cell(21, 12, Cell{'q', 0x07});
  screen().set_cell(57, 12, Cell{'q', 0x07});
  std::array<char, 51> name{}, number{};
  std::copy_n("Base camp", 9, name.begin());
  std::copy_n("555-0199", 8, number.begin());
  int32_t elapsed = 7;
  int16_t attempt = 2;
  // The window reads elapsed and attempt again on each refresh, so both variables must live as
  // long as it does.
  WindowPtr w = build_dialling_window(ui, name, number, elapsed, attempt);
  // Compares addresses: the window has to use the attribute set of this UiState itself, not a copy
  // of it.
  EXPECT_EQ(w->attrs, &ui.attrs(kAttrCalling));
  window_draw(true, *w);
  Screen& s = screen();
  // Columns count from 1 but string positions from 0: column 26 is position 25.
  auto text_at = [&](int col, int row, int n) { return s.row_text(row).substr(size_t(col - 1), size_t(n)); };
  // The corners place the window in columns 22 to 56 and rows 10 to 15, which leaves rows 11 to 14
  // for the four fields.
  EXPECT_EQ(s.cell(22, 10).ch, 0xC9);
  EXPECT_EQ(s.cell(56, 10).ch, 0xBB);
  EXPECT_EQ(s.cell(22, 15).ch, 0xC8);
  EXPECT_EQ(s.cell(56, 15).ch, 0xBC);
  EXPECT_EQ(s.cell(21, 12).ch, 'q');  // nothing outside the window
  EXPECT_EQ(s.cell(57, 12).ch, 'q');
  EXPECT_EQ(text_at(26, 11, 8), "Dialing:");
  EXPECT_EQ(text_at(27, 12, 7), "Number:");
  EXPECT_EQ(text_at(24, 13, 10), "Wait Time:");
  EXPECT_EQ(text_at(26, 14, 8), "Redials:");
  EXPECT_EQ(text_at(35, 11, 20), "Base camp           ");
  EXPECT_EQ(text_at(35, 12, 20), "555-0199            ");
  // Numbers are set to the right in two columns, so 7 appears with a blank before it and 12 fills
  // the field.
  EXPECT_EQ(text_at(35, 13, 2), " 7");
  EXPECT_EQ(text_at(35, 14, 2), " 2");
  // The fields follow their variables.
  elapsed = 12;
  attempt = 3;
  window_refresh(*w);
  EXPECT_EQ(text_at(35, 13, 2), "12");
  EXPECT_EQ(text_at(35, 14, 2), " 3");
  window_free(w);
  console_force(ConsoleKind::kHeadless);
}

// ---- against the simulated modem ----

class ModemSim : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    // Done here and again in TearDown(), so that line state does not pass from one test to the
    // next in either direction.
    rxtest::reset_line_state();
    ModemParams& mp = modem.params;
    mp.hang_up_dtr = 'N';  // a pseudo-terminal has no DTR
    // The hang-up string has two pauses before the escape and two after it. At 40 ms each that is
    // 80 ms of silence on both sides, more than the 60 ms guard time start() gives the simulator;
    // with a pause of 30 ms or less the margin would be gone.
    mp.pause_ms = 40;
    link.turnaround_ms = 0;
    mp.dial_wait_s = 5;
    mp.redial_pause_s = 1;
    mp.dial_attempts = 5;
    entry_.set_name("Base camp");
    entry_.set_phone("555-0199");
    entry_.baud = 19200;
  }
  void TearDown() override {
    // The port is closed while the simulator still runs, as sim_ is destroyed only with the
    // fixture.
    com_close(link);
    // Otherwise a later test could find the name of a line whose simulator has ended.
    unsetenv("RXLINK_COM1");
    rxtest::reset_line_state();
  }

  void start(std::vector<std::string> args) {
    // The options common to all tests go after those of the single test.
    args.insert(args.end(), {"--modem", "--guard-ms", "60", "--dial-delay-ms", "50"});
    sim_ = std::make_unique<Simulator>("", args);
    ASSERT_TRUE(sim_->ready()) << sim_->err();
    // Link 0 is COM1. The variable has to name the simulator's line before open_port() looks the
    // port up.
    setenv("RXLINK_COM1", sim_->link().c_str(), 1);
    rxtest::open_port(link, 19200);
    ASSERT_TRUE(port_open(link));
  }

  // Waits (bounded) for the simulator to log n events of a kind.
  bool wait_events(const std::string& event, size_t n, int timeout_ms = 3000) {
    return sim_->wait_events(event, n, timeout_ms);
  }

  // Dials with standard error captured (headless, each message box is a
  // line there, its blanks trimmed).
  bool dial(std::string& err, double& seconds) {
    testing::internal::CaptureStderr();
    const double t0 = wall_s();
    BoxNotices list_notices(ui_.attrs(kAttrPhoneList));
    DiallingWindow view(ui_, nullptr);
    const bool ok = modem_dial(modem, link, entry_, list_notices, view);
    // Taken right after the dial, so the time covers all attempts and the pauses between them.
    seconds = wall_s() - t0;
    err = testing::internal::GetCapturedStderr();
    return ok;
  }

  Link link{0};
  ModemSetup modem;
  PhoneEntry entry_;
  // Created by start(), not in SetUp(), because each test chooses its own options for the
  // simulator.
  std::unique_ptr<Simulator> sim_;

 protected:
  rx::UiState ui_;
};

TEST_F(ModemSim, InitialisationStringWithItsPauses) {
  start({});
  // An unusual value, so that "S7=42" in the logged command can only come from this setting.
  modem.params.dial_wait_s = 42;
  const double t0 = wall_s();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_TRUE(modem_init(modem, notices, link, true));
  const double dt = wall_s() - t0;
  EXPECT_GE(dt, 3 * 0.040 + 0.5);  // three pauses, then the settling time
  // The simulator logs from its own process, so the event is waited for before its text is read.
  ASSERT_TRUE(wait_events("modem_command", 1));
  // The logged text ends at "X12": neither the carriage return nor the three pauses of the
  // template are part of it.
  const std::string cmd = sim_->events("modem_command")[0];
  EXPECT_NE(cmd.find("\"text\":\"AT&FS111=20S51=252S58=2S180=3S45=255S7=42&D2&C1V1E0Q0X12\""), std::string::npos)
      << cmd;
  EXPECT_NE(cmd.find("\"result\":\"OK\""), std::string::npos);
  EXPECT_FALSE(rx_ready(link));  // the answer was discarded
}

TEST_F(ModemSim, BusyThenNoCarrierThenConnectOnTheThirdAttempt) {
  start({"--dial-script", "BUSY,NO CARRIER,CONNECT 19200"});
  std::string err;
  double seconds = 0;
  ASSERT_TRUE(dial(err, seconds));
  EXPECT_TRUE(link.modem_link);
  EXPECT_GE(seconds, 2.0);  // a redial pause after each of the first two
  EXPECT_LT(seconds, 6.0);
  const auto dials = sim_->events("dial");
  ASSERT_EQ(dials.size(), 3u);
  // The entry holds only "555-0199"; the 'T' in front comes from the dial command.
  EXPECT_NE(dials[0].find("\"number\":\"T555-0199\""), std::string::npos) << dials[0];
  EXPECT_NE(dials[2].find("\"attempt\":3"), std::string::npos) << dials[2];
  const size_t busy = err.find("REMOTE BUSY");
  const size_t carrier = err.find("CARRIER NOT DETECTED");
  const size_t connected = err.find("Connected at 19200\n");
  ASSERT_NE(busy, std::string::npos) << err;
  ASSERT_NE(carrier, std::string::npos) << err;
  ASSERT_NE(connected, std::string::npos) << err;
  EXPECT_LT(busy, carrier);
  EXPECT_LT(carrier, connected);
  // The receiver behind the modem answers.
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_GT(query_receiver_type(notices, link), 0);

  // Hang-up by the string: escape, then ATH0.
  modem_hang_up(modem, notices, link);
  EXPECT_FALSE(link.modem_link);
  ASSERT_TRUE(wait_events("hangup", 1));
  EXPECT_EQ(sim_->events("escape").size(), 1u);
  EXPECT_NE(sim_->events("hangup")[0].find("\"reason\":\"ATH\""), std::string::npos);
}

TEST_F(ModemSim, ConnectShowsThePcRateNotTheModemRate) {
  // The modem reports 2400 for the call, while the port runs at the entry's 19200, and the message
  // must name the latter.
  start({"--dial-script", "CONNECT 2400"});
  std::string err;
  double seconds = 0;
  ASSERT_TRUE(dial(err, seconds));
  EXPECT_NE(err.find("Connected at 19200\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Connected at 2400"), std::string::npos);
}

TEST_F(ModemSim, ErrorStopsTheDialAndDisconnects) {
  start({"--dial-script", "ERROR"});
  std::string err;
  double seconds = 0;
  EXPECT_FALSE(dial(err, seconds));
  EXPECT_FALSE(link.modem_link);
  EXPECT_NE(err.find("ERROR: Modem indicates that last command was in error,"), std::string::npos) << err;
  // Five attempts are allowed, so a single dial shows that ERROR ends the redialling, unlike BUSY
  // or NO CARRIER.
  EXPECT_EQ(sim_->events("dial").size(), 1u);
  // The disconnect's DRP query reaches the modem in command mode.
  ASSERT_TRUE(wait_events("modem_ignored", 1));
  EXPECT_NE(sim_->events("modem_ignored")[0].find("$PKVTQ,DRP"), std::string::npos);
  // All five attempts would take at least 4 s in redial pauses alone.
  EXPECT_LT(seconds, 3.0);
}

TEST_F(ModemSim, AttemptsExhausted) {
  start({"--dial-script", "BUSY"});
  modem.params.dial_attempts = 3;
  // Without a pause the test stays short; the number of attempts is what counts here.
  modem.params.redial_pause_s = 0;
  std::string err;
  double seconds = 0;
  EXPECT_FALSE(dial(err, seconds));
  EXPECT_FALSE(link.modem_link);
  EXPECT_EQ(sim_->events("dial").size(), 3u);
  EXPECT_TRUE(sim_->events("drop").empty());  // the modem is not hung up
  EXPECT_EQ(err.find("Connected"), std::string::npos);
}

TEST_F(ModemSim, NoAttemptsDialsOnceAndWaitsForNothing) {
  start({});
  modem.params.dial_attempts = 0;
  std::string err;
  double seconds = 0;
  EXPECT_FALSE(dial(err, seconds));
  // The dial wait is 5 s, so ending within 2 s shows that no answer was waited for.
  EXPECT_LT(seconds, 2.0);
  // The call returns without waiting for the modem, so the dial may reach the log only afterwards.
  EXPECT_TRUE(wait_events("dial", 1));
  EXPECT_FALSE(link.modem_link);
}

TEST_F(ModemSim, SilentModemTimesOutEachAttempt) {
  // The simulator's own limit of 30 s is far beyond the dial wait of 1 s, so it is the program's
  // timer that ends each attempt.
  start({"--dial-script", "SILENT", "--dial-timeout-ms", "30000"});
  modem.params.dial_wait_s = 1;
  modem.params.dial_attempts = 2;
  modem.params.redial_pause_s = 0;
  std::string err;
  double seconds = 0;
  EXPECT_FALSE(dial(err, seconds));
  // Two attempts with a wait of 1 s each, and no redial pause between them.
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(sim_->events("dial").size(), 2u);
}

TEST_F(ModemSim, ErrorToTheInitialisationIsReportedAndTheDialGoesOn) {
  start({"--modem-errors", "1"});
  // The simulator answers ERROR only to a line without a 'D' (the built-in
  // templates hold "&D2"): a user-defined string.
  ModemParams& mp = modem.params;
  mp.modem_type = kModemTypeUser;
  mp.init1.fill(0);
  mp.init2.fill(0);
  // The dial command contains a 'D' as well, so the single ERROR can fall only on this string.
  const std::string init = "ATE0^M@@@";
  std::copy(init.begin(), init.end(), mp.init1.begin());
  std::string err;
  double seconds = 0;
  EXPECT_TRUE(dial(err, seconds));
  EXPECT_NE(err.find("ERROR Code returned from modem."), std::string::npos) << err;
}

TEST_F(ModemSim, DisconnectTellsTheReceiverThenHangsUp) {
  start({});
  std::string err;
  double seconds = 0;
  ASSERT_TRUE(dial(err, seconds));
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  modem_disconnect(modem, notices, link);
  EXPECT_FALSE(link.modem_link);
  ASSERT_TRUE(wait_events("hangup", 1));
  // Read only after the hang-up is logged, so that both events are in the text.
  const std::string log = sim_->log();
  const size_t drop = log.find("\"event\":\"drop\"");
  const size_t hangup = log.find("\"event\":\"hangup\"");
  ASSERT_NE(drop, std::string::npos);
  // Positions in the log stand for the order in time: the receiver has to be told while the call
  // is up, since nothing reaches it once the modem has hung up.
  EXPECT_LT(drop, hangup);
}

TEST_F(ModemSim, LineSettingsComeFromTheEntry) {
  start({});
  // start() opened the port at 19200; dialling has to replace that with the entry's settings.
  entry_.baud = 9600;
  entry_.parity = 'E';
  entry_.data_bits = 7;
  entry_.stop_bits = 2;
  entry_.duplex = 'H';
  std::string err;
  double seconds = 0;
  ASSERT_TRUE(dial(err, seconds));
  EXPECT_EQ(link.line_status.baud, 9600);
  EXPECT_EQ(link.line_status.parity, 'E');
  EXPECT_EQ(link.line_status.data_bits, 7);
  EXPECT_EQ(link.line_status.stop_bits, 2);
  // The entry's 'H' is kept in the line status as the number 0, not as a letter.
  EXPECT_EQ(link.line_status.duplex, 0);
  EXPECT_NE(err.find("Connected at 9600\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace rx
