// The position and parameter screen in the process against rxlink-sim:
// the layouts of both receiver families with the receiver's values, a
// round trip of edited values through the receiver, F1, refusals of a
// field, of an untouched receiver text and of the receiver itself, and a
// new rate of the connected port on a direct line and through the modem.
// Keys are queued before the screen runs; once they are used up the screen
// ends as Esc would.
#include "screens/dialling_window.h"
#include "protocol/receiver.h"
#include "screens/parameter_screen.h"
#include "ui/box_notices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "screens/parameter_checks.h"
#include "screens/receiver_menu.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/form_keys.h"
#include "support/parameter_sample.h"
#include "support/console_state.h"
#include "support/sim_receiver.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using namespace rxtest::form_keys;

std::string model(int type, const std::string& code = "NETWORK-2024") { return rxtest::parameter_model(type, code); }

// Runs parameter_screen() itself. start() puts a simulator on COM1, run_headless() or
// run_terminal() queues the keys and runs one visit, and settings_heard() or at() then looks at
// what the receiver got or what the screen holds. rcv_ and ui_ last for the whole test, so a test
// that wants the receiver's own values clears parameters and position_mode between two visits.
class ParameterScreen : public ::testing::Test {
 protected:
  Receiver rcv_;
  void SetUp() override {
    rxtest::reset_console();
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 0;
  }
  void TearDown() override {
    flush_keys();
    if (sim_) sim_->disconnect();
  }

  // Simulator up, COM1 on it at 19200 baud, the receiver's type known
  // (behind a modem only once the call is up).
  void start(const std::string& m, std::vector<std::string> args = {}, bool identify = true) {
    // make_unique builds the new simulator before the assignment destroys the old one, so the old
    // one is taken off the line first. On the first call there is none.
    if (sim_) sim_->disconnect();
    sim_ = std::make_unique<rxtest::SimReceiver>(m, std::move(args));
    ASSERT_TRUE(sim_->ready()) << sim_->err();
    sim_->connect();
    com_set_line(sim_->com1(), 19200, 8, 1, 0);
    // The tests on a new port rate read this field: it starts at 19200, so 38400 afterwards shows
    // that the line was moved.
    sim_->com1().line_status.baud = 19200;
    if (!identify) return;
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    rcv_.type = int16_t(query_receiver_type(notices, sim_->com1()));
    ASSERT_GT(rcv_.type, 0);
  }

  // Runs the screen headless with the keys queued; returns the message
  // lines it wrote.
  std::string run_headless(const K& keys, int expect = 1) {
    // Headless mode puts the message lines on stderr, where the capture picks them up. The form is
    // still drawn into screen(), so at() works after such a run too.
    console_force(ConsoleKind::kHeadless);
    push_keys(keys);
    testing::internal::CaptureStderr();
    EXPECT_EQ(parameter_screen(ui_, rcv_, sim_->modem(), sim_->phones(), sim_->com1()), expect);
    return testing::internal::GetCapturedStderr();
  }
  void run_terminal(const K& keys) {
    console_force(ConsoleKind::kTerminal);
    push_keys(keys);
    EXPECT_EQ(parameter_screen(ui_, rcv_, sim_->modem(), sim_->phones(), sim_->com1()), 1);
  }

  // Tabs from field 1 to the field, on the form of the current type and
  // position mode.
  K tabs_to(int field) {
    // Counting on throwaway settings leaves rcv_.parameters alone. The type in rcv_ has to be set
    // before, since the page is built for it.
    ParameterSettings scratch;
    WindowPtr w = build_parameter_page(ui_, rcv_, scratch);
    int n = 0;
    // Counts next_field links, the ones Tab follows, from prompt 1; field 1 itself needs no Tab.
    for (MenuPrompt* p = w->page->find_prompt(1); p && p->number != field; p = p->next_field) ++n;
    return tabs(n);
  }

  // The setting commands the receiver heard, without their checksums.
  std::vector<std::string> settings_heard() const {
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the sentence. The cut is made at the '*'
    // before the checksum; without one, find gives npos and the whole sentence is kept.
    for (const std::string& s : sim_->sentences())
      if (s.rfind("PKVTS,SCRN,", 0) == 0) out.push_back(s.substr(0, s.find('*')));
    return out;
  }
  // Columns count from 1 and the string from 0: at(7, 14, 17) takes 17 characters of row 14 from
  // index 6.
  static std::string at(int col, int row, size_t n) { return screen().row_text(row).substr(size_t(col - 1), n); }

  std::unique_ptr<rxtest::SimReceiver> sim_;

 protected:
  rx::UiState ui_;
};

// The row comes first here, while at() takes the column first, so the loop below swaps them.
struct Shown {
  int row, col;
  std::string text;
};

// Both families share the texts in common. Type 8 shows seconds with six decimals (3.895200) and
// has four ports, block size and clock steering. Type 3 fills three decimals up with blanks to the
// same width, has ports A and B only and leaves row 21 blank.
TEST_F(ParameterScreen, LayoutWithTheReceiversValues) {
  struct Case {
    int type;
    std::vector<Shown> shown;
  };
  const std::vector<Shown> common = {
      {3, 5, "FIXED POSITION PARAMETER SETTING:"},
      {4, 8, "In:    Deg.Min.Sec"},
      {5, 39, "Rec.Int.:"},
      {6, 39, "Min.svs :  4"},
      {7, 39, "Elv.Mask: 10"},
      {5, 60, "Data Type:   1"},
      {6, 60, "Unhlthy SVs: N"},
      {9, 5, "PROJECT PACKAGE SETTING:"},
      {10, 7, "Site Name: P307"},
      {11, 7, "Ant. Hi.:   1.543"},
      {10, 33, "Sess.No.: B"},
      {11, 33, "Rcv.Name: R08"},
      {12, 33, "Ant. No.: A12"},
      {10, 56, "Month.Day: 03.07"},
      {11, 56, "Operator: JKL"},
      {12, 56, "Code: NETWORK-2024 "},
      {13, 5, "SYSTEM COMMAND SETTING:"},
      {14, 7, "Reset Receiver: N"},
      {15, 7, "Record Data:    Y"},
      {14, 42, "Save User Parameter Values: N"},
      {15, 42, "Retrieve User Set Up      : N"},
      {16, 42, "Reset Memory:  NO                 "},
      {18, 5, "SUBSCREEN PARAMETER SETTING:"},
      {19, 7, "Close Curr. File: N"},
      {20, 7, "Init Modem:       N"},
      {23, 2, "Sys.Comd, Subscrn Parms.:Toggle By PGUP/PGDN   Change Fixed Pos.Dsp.Mode: <F1>"},
  };
  // The literals are split behind \xF8 because a hex escape takes every hex digit that follows:
  // joined to the minutes 57 it would be read as \xF857.
  const Case cases[] = {
      {8,
       {{5, 7, "Lat:  N  46\xF8" "57' 3.895200\""},
        {6, 7, "Lon:  E   7\xF8" "26'19.075200\""},
        {7, 7, "Alt:    +  560.412 (m)"},
        {5, 49, " 15.0"},
        {16, 7, "Q Mode Switch:  AUTO SWITCH"},
        {19, 31, "Port A Baud:   19200"},
        {20, 31, "Port B Baud:   19200"},
        {19, 56, "Port C Baud:   9600"},
        {20, 56, "Port D Baud:   9600"},
        {21, 7, "Block Size:       8 KB  CLK steering: Y"}}},
      {3,
       {{5, 7, "Lat:  N  46\xF8" "57' 3.895   \""},
        {6, 7, "Lon:  E   7\xF8" "26'19.075   \""},
        {7, 7, "Alt:    +  560.41  (m)"},
        {5, 49, " 15"},
        {16, 7, "L2 Switch:      CODELESS   "},
        {19, 43, "Port A Baud:  19200"},
        {20, 43, "Port B Baud:   9600"},
        {21, 7, std::string(73, ' ')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    start(model(c.type));
    run_terminal({key::kEsc});
    for (const auto* list : {&common, &c.shown})
      for (const Shown& s : *list) EXPECT_EQ(at(s.col, s.row, s.text.size()), s.text) << "row " << s.row << " col " << s.col;
    const Screen& s = screen();
    // Row 22 is compared at the left edge, in the middle and at the right edge, then the frame at
    // two opposite corners.
    EXPECT_EQ(s.cell(1, 22).ch, 0xC7);
    EXPECT_EQ(s.cell(40, 22).ch, 0xC4);
    EXPECT_EQ(s.cell(80, 22).ch, 0xB6);
    EXPECT_EQ(s.cell(1, 1).ch, 0xC9);
    EXPECT_EQ(s.cell(80, 24).ch, 0xBC);
    EXPECT_EQ(s.cell(40, 3).attr, ui_.attrs(kAttrFixedPosition).normal);
    EXPECT_TRUE(settings_heard().empty());
    EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  }
}

TEST_F(ParameterScreen, EditedValuesGoThroughTheReceiver) {
  start(model(8));
  // Every kind of field, in the order Tab and the filled fields lead.
  const K keys = text("S") + type("33") + type("30") + type("15") + type("5") + K{key::kTab} +  // latitude
                 type("30") + K{key::kTab} + type("2") +                                          // interval, data type
                 text("W") + type("120") + type("05") + type("00") + type("000000") +             // longitude
                 type("6") + K{key::kTab} + text("Y") +                                           // min sats, unhealthy
                 text("-") + type("12") + K{key::kTab} + type("345") +                            // altitude
                 type("15") +                                                                     // elevation mask
                 type("ab") + K{key::kTab} + text("c") + type("12") + type("31") +                // site .. day
                 type("2") + K{key::kTab} + type("5") + K{key::kTab} +                            // antenna height
                 type("X1") + K{key::kTab} + type("OPR") + type("A9") + K{key::kTab} +            // names
                 type("TEST/1") + K{key::kTab} +                                                  // code
                 K{key::kTab, key::kTab} + text("N") + K{key::kTab} +                             // record data
                 K{key::kPgDn, key::kTab, key::kTab, key::kTab, key::kTab} +                      // Q mode on
                 K{key::kPgUp, key::kTab, key::kTab, key::kTab, key::kPgDn, key::kTab} +          // ports C, D
                 K{key::kPgUp, key::kTab} + text("N") + K{key::alt('s')};                         // block, clock
  // An altitude of 12 is shorter than its field and needs a Tab, while the decimals 345 fill
  // theirs and move the cursor on. One Tab too many or too few would put the later entries into
  // the wrong fields.
  const std::string err = run_headless(keys);
  EXPECT_NE(err.find("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"), std::string::npos) << err;
  EXPECT_EQ(err.find("Invalid"), std::string::npos) << err;
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus);
  // Short texts are padded, so AB goes as four characters. Antenna height and altitude go in
  // millimetres (2.5 m as 02500, -12.345 m as -012345), latitude and longitude in units of 10^-11
  // radians, the interval in tenths of a second (30 as 0300). In the last command 1 is Q mode on,
  // then one digit follows for each port from A to D: 6 for 19200, 4 for 4800.
  const std::vector<std::string> want = {
      "PKVTS,SCRN,09,AB  CX1 A9 1231OPRTEST/1        02500N",
      "PKVTS,SCRN,04,0-58476044554-209584954344-01234503002Y615NNNN1N",
      "PKVTS,SCRN,99,+16664",
  };
  EXPECT_EQ(settings_heard(), want) << sim_->log();

  // A second visit shows what the receiver stored.
  rcv_.parameters = ParameterSettings{};
  // With the old values cleared as well, what the checks below find must have been read from the
  // receiver. Mode 0 shows the position in seconds.
  rcv_.position_mode = 0;
  run_terminal({key::kEsc});
  const ParameterSettings& ps = rcv_.parameters;
  EXPECT_EQ(ps.lat_hemisphere, 'S');
  EXPECT_EQ(ps.lat_deg, 33);
  EXPECT_EQ(ps.lat_min, 30);
  // 15.5 seconds come back as the 10^-11 radians of the command give them.
  EXPECT_EQ(ps.lat_sec, 15);
  // One unit of 10^-11 radians is about 0.000002 second of arc, and that much of the 15.5 seconds
  // is lost in the command.
  EXPECT_EQ(text_of(ps.lat_seconds_fraction), "499998");
  EXPECT_EQ(ps.lon_hemisphere, 'W');
  EXPECT_EQ(ps.lon_deg, 120);
  EXPECT_EQ(ps.lon_min, 5);
  EXPECT_EQ(ps.alt_sign, '-');
  EXPECT_EQ(ps.alt_metres, 12);
  EXPECT_EQ(text_of(ps.alt_decimals), "345");
  EXPECT_FLOAT_EQ(ps.interval, 30.0f);
  EXPECT_EQ(ps.data_type, 2);
  EXPECT_EQ(ps.min_sats, 6);
  EXPECT_EQ(ps.unhealthy, 'Y');
  EXPECT_EQ(ps.elevation_mask, 15);
  EXPECT_EQ(text_of(ps.site_name), "AB  ");
  EXPECT_EQ(ps.session, 'C');
  EXPECT_EQ(text_of(ps.month), "12");
  EXPECT_EQ(text_of(ps.day), "31");
  EXPECT_EQ(ps.antenna_metres, 2);
  // Decimals typed short are filled up on the right: the 5 means 2.5 m and comes back as 500.
  EXPECT_EQ(text_of(ps.antenna_decimals), "500");
  EXPECT_EQ(text_of(ps.receiver_name), "X1 ");
  EXPECT_EQ(text_of(ps.operator_id), "OPR");
  EXPECT_EQ(text_of(ps.code), "TEST/1       ");
  EXPECT_EQ(ps.record_data, 'N');
  EXPECT_EQ(text_of(ps.mode_switch), "Q MODE ON  ");
  EXPECT_EQ(ps.port_baud, (std::array<int32_t, 4>{19200, 19200, 19200, 4800}));
  EXPECT_EQ(ps.block_size, 1);
  EXPECT_EQ(ps.clock_steering, 'N');
  EXPECT_EQ(at(7, 5, 25), "Lat:  S  33\xF8" "30'15.499998\"");
  EXPECT_EQ(at(56, 12, 19), "Code: TEST/1       ");
}

TEST_F(ParameterScreen, F1SwitchesTheDisplayNotThePositionSent) {
  start(model(8));
  run_headless({key::kF10});
  run_terminal({key::kF1, key::kF10});
  // Each send is three commands, so entries 0 to 2 come from the first visit and 3 to 5 from the
  // one that pressed F1. Entries 1 and 4 are the position commands; they carry radians and must
  // not depend on the display.
  const auto heard = settings_heard();
  ASSERT_EQ(heard.size(), 6u) << sim_->log();
  EXPECT_EQ(heard[4], heard[1]);
  EXPECT_EQ(rcv_.position_mode, 1);
  // The next visit keeps decimal minutes.
  run_terminal({key::kEsc});
  EXPECT_EQ(at(8, 4, 22), "In:  Deg. Decimal Min.");
  // 3.8952 seconds divided by 60 are 0.06492 of a minute, which gives 57.06492 here; 19.0752
  // seconds give the 0.31792 of the longitude.
  EXPECT_EQ(at(7, 5, 23), "Lat:  N  46\xF8" "57.0649200'");
  EXPECT_EQ(at(7, 6, 23), "Lon:  E   7\xF8" "26.3179200'");

  // A fraction that does not read cannot be converted: the form and the
  // mode stay.
  rcv_.position_mode = 0;
  // Four Tabs lead from the hemisphere past degrees, minutes and seconds to the fraction.
  const std::string err = run_headless(tabs(4) + type("1x") + K{key::kF1, key::kEsc});
  EXPECT_NE(err.find("Incorrect format of current  entry"), std::string::npos) << err;
  EXPECT_EQ(rcv_.position_mode, 0);
  EXPECT_EQ(settings_heard().size(), 6u);
}

TEST_F(ParameterScreen, RefusalsSendNothing) {
  rcv_.type = 8;  // the form the keys are counted on
  struct Case {
    const char* name;
    std::string model;
    K keys;  // from field 1 of a TYPE-08 form in seconds mode
    const char* message;
    int sent;  // setting commands heard
  };
  // tabs_to() runs while this table is filled, before start() has asked for a type, so the type is
  // set by hand above. The last case presses nothing but F10: a text from the receiver that nobody
  // touched is checked like a typed one, as its comma would split the command.
  const Case cases[] = {
      {"a refused site name", model(8), tabs_to(kFieldSiteName) + type("A B") + K{key::kF10}, " Invalid Site Name. ", 0},
      {"an interval out of range", model(8), tabs_to(kFieldInterval) + type("0.4") + K{key::alt('p')},
       " Invalid Data Recording Interval. ", 0},
      {"a latitude that does not read, sent from inside its group", model(8), tabs(4) + type("1x") + K{key::kF10},
       " Invalid entry for Latitude. ", 0},
      {"the receiver's own code with a separator", model(8, "NET,2024"), K{key::kF10}, " Invalid Character Entry. ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.model);
    const std::string err = run_headless(c.keys + K{key::kEsc});
    EXPECT_NE(err.find(trimmed(c.message)), std::string::npos) << err;
    // Without a SENDING line the refusal came before the first command, not between two of them.
    EXPECT_EQ(err.find("SENDING"), std::string::npos) << err;
    EXPECT_EQ(int(settings_heard().size()), c.sent);
    EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  }
}

TEST_F(ParameterScreen, ARefusedSendKeepsTheFormWithWhatWasEncoded) {
  // One F10 uses up all five NAK answers, as the count below shows. No setting event is logged, so
  // the simulator stored nothing.
  start(model(8), {"--nak-commands", "5"});
  // Reset receiver and an internal memory reset: the encoding drops the
  // reset, and the form shows it.
  const std::string err = run_headless(tabs_to(kFieldResetReceiver) + text("Y") + tabs(4) + K{key::kPgUp} +
                                       K{key::kF10, key::kEsc});
  EXPECT_NE(err.find("Receiver did not accept settings. May try again"), std::string::npos) << err;
  EXPECT_EQ(err.find("ACCEPTED"), std::string::npos) << err;
  // Four Tabs lead from Reset Receiver to Reset Memory, where PgUp picks INTERNAL. The typed Y
  // stays N after the failed send: the encoding changes the form's own values and is not undone.
  EXPECT_EQ(at(7, 14, 17), "Reset Receiver: N");
  EXPECT_EQ(at(42, 16, 34), "Reset Memory:  INTERNAL           ");
  EXPECT_EQ(sim_->count_in_log("\"event\":\"setting\""), 0);
  EXPECT_EQ(sim_->count_in_log("\"answer\":\"NAK\""), 5);
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

TEST_F(ParameterScreen, OlderReceiverSendsItsOwnFormats) {
  start(model(3));
  const std::string err = run_headless(tabs_to(kFieldModeSwitch) + K{key::kPgUp, key::kF10});
  EXPECT_NE(err.find("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"), std::string::npos) << err;
  const auto heard = settings_heard();
  // The type 3 position command ends in the interval in whole seconds, 015, then data type 1, N, 4
  // satellites, mask 10 and four flags. Its last command has one digit for the mode switch and one
  // each for ports A and B: 6 for 19200, 5 for 9600.
  ASSERT_EQ(heard.size(), 3u) << sim_->log();
  EXPECT_EQ(heard[0], "PKVTS,SCRN,09,P307BR08A120307JKLNETWORK-2024  01543Y");
  EXPECT_EQ(heard[1].substr(0, 15), "PKVTS,SCRN,04,0");
  EXPECT_EQ(heard[1].substr(heard[1].size() - 12), "0151N410NNNN");
  // Received as 1 (codeless), stepped to 2 (auto switch).
  EXPECT_EQ(heard[2], "PKVTS,SCRN,99,+265");
  rcv_.parameters = ParameterSettings{};
  rcv_.position_mode = 0;
  run_terminal({key::kEsc});
  EXPECT_EQ(text_of(rcv_.parameters.mode_switch), "AUTO SWITCH");
  EXPECT_EQ(rcv_.parameters.port_baud[1], 9600);
}

TEST_F(ParameterScreen, NewRateOfTheConnectedPortOnADirectLine) {
  // PgUp steps port A, the connected one, from 19200 to 38400. The PC has to follow with its own
  // rate, and the log must show replies after that and no baud_mismatch.
  start(model(8), {"--strict-baud"});
  const size_t prt_before = sim_->events("reply").size();
  const std::string err = run_headless(tabs_to(kFieldPortA) + K{key::kPgUp, key::alt('s')});
  EXPECT_NE(err.find("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"), std::string::npos) << err;
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus) << err;
  EXPECT_EQ(sim_->com1().line_status.baud, 38400);
  EXPECT_GT(sim_->events("reply").size(), prt_before) << sim_->log();
  EXPECT_EQ(sim_->count_in_log("\"event\":\"baud_mismatch\""), 0) << sim_->log();
  // The receiver answers at the new rate.
  rcv_.parameters = ParameterSettings{};
  rcv_.position_mode = 0;
  run_terminal({key::kEsc});
  EXPECT_EQ(rcv_.parameters.port_baud[0], 38400);

  // Another port's rate does not move the line.
  run_headless(tabs_to(kFieldPortB) + K{key::kPgUp, key::kF10});
  // Port B goes up a step here, but the PC does not talk through it.
  EXPECT_EQ(sim_->com1().line_status.baud, 38400);
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

TEST_F(ParameterScreen, NewRateOfTheConnectedPortThroughTheModem) {
  start(model(8), {"--modem", "--guard-ms", "60", "--dial-delay-ms", "50"}, false);
  sim_->com1().turnaround_ms = 0;
  PhoneList& list = sim_->phones();
  list.clear();
  // entry is the element in the list, so the test can read the rate the screen writes to it. It
  // must not be used after the list.clear() at the end.
  PhoneEntry& entry = *phone_entry_new(list, "Base camp", "555-0199", 19200, 'N', 8, 1, 'F', list.end());
  console_force(ConsoleKind::kHeadless);
  BoxNotices list_notices(ui_.attrs(kAttrPhoneList));
  DiallingWindow view(ui_, nullptr);
  ASSERT_TRUE(modem_dial(sim_->modem(), sim_->com1(), entry, list_notices, view));
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  rcv_.type = int16_t(query_receiver_type(notices, sim_->com1()));
  ASSERT_GT(rcv_.type, 0);
  const std::string err = run_headless(tabs_to(kFieldPortA) + K{key::kPgUp, key::alt('s')});
  EXPECT_NE(err.find("WAIT FOR RECEIVER DETECT NEW BAUD RATE"), std::string::npos) << err;
  EXPECT_EQ(err.find("can not be completed"), std::string::npos) << err;
  EXPECT_EQ(err.find("no response"), std::string::npos) << err;
  EXPECT_EQ(entry.baud, 38400);
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus);
  EXPECT_TRUE(sim_->com1().modem_link);
  EXPECT_EQ(sim_->com1().line_status.baud, 38400);
  // The first dial is the test's own call; the second is made by the screen, which calls again at
  // the new rate.
  EXPECT_EQ(sim_->events("dial").size(), 2u) << sim_->log();
  // The modem's screen 99 carried the modem characters.
  const auto heard = settings_heard();
  ASSERT_EQ(heard.size(), 3u);
  // Behind mode switch 2 come the rates of ports A to D: 7 for 38400, 6 for 19200, 5 and 5 for
  // 9600. The split literal sets off the modem characters.
  EXPECT_EQ(heard[2], "PKVTS,SCRN,99,+27655" "0Y");
  list.clear();
}

}  // namespace
}  // namespace rx
