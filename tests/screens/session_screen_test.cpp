// The session programming screen in the process against rxlink-sim: the
// order check, the layout with the receiver's values, the field checks
// with their messages, paging, the satellite toggles, and what F10 sends
// (screens 07, 70, 71..94 in order, as the simulator parses them back).
// Keys are queued before the screen runs; once they are used up the
// screen ends as Esc would.
#include "screens/session_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/sessions.h"
#include "screens/receiver_menu.h"
#include "support/key_list.h"
#include "support/console_state.h"
#include "support/screen_fixture.h"
#include "support/sim_receiver.h"
#include "ui/attrs.h"
#include "ui/menu.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using K = rxtest::KeyList;
using rxtest::operator+;
using rxtest::retyped;
using rxtest::tabs;
using rxtest::typed;

SessionEntry session(int sh, int sm, int eh, int em) {
  SessionEntry e;
  e.in_use = 'Y';
  e.start_h = int16_t(sh);
  e.start_m = int16_t(sm);
  e.end_h = int16_t(eh);
  e.end_m = int16_t(em);
  return e;
}

struct OrderCase {
  const char* name;
  std::vector<SessionEntry> rows;  // sessions A, B, ...; the rest empty
  int result;
  std::vector<int> starts;  // start hours of the first rows after the check
};

TEST(OrderSessions, OverlapsDaysAndTheSortedOrder) {
  const OrderCase cases[] = {
      {"nothing programmed", {}, 0, {}},
      {"one session", {session(7, 0, 8, 30)}, 1, {7}},
      {"two apart", {session(9, 0, 10, 0), session(7, 0, 8, 30)}, 2, {7, 9}},
      {"overlap", {session(1, 0, 2, 0), session(1, 30, 3, 0)}, -1, {1, 1}},
      {"touching is an overlap", {session(1, 0, 2, 0), session(2, 0, 3, 0)}, -1, {1, 2}},
      {"over 24 hours", {session(1, 0, 13, 0), session(13, 30, 1, 0)}, -2, {1, 13}},
      {"a whole day exactly", {session(0, 0, 12, 0), session(12, 30, 0, 0)}, -2, {0, 12}},
      {"just under a day", {session(0, 0, 12, 0), session(12, 30, 23, 59)}, 2, {0, 12}},
      // A session across midnight covers the rest of the day.
      {"inside a session across midnight", {session(22, 0, 2, 0), session(23, 0, 23, 30)}, -1, {22, 23}},
      {"across midnight, then nothing", {session(1, 0, 2, 0), session(22, 0, 0, 30)}, 2, {1, 22}},
      {"across midnight into the first", {session(1, 0, 3, 0), session(22, 0, 2, 0)}, -2, {1, 22}},
      // Sessions whose start equals their end sort after the real ones,
      // whatever their time, so the two real ones are compared; the
      // unprogrammed 00:00-00:00 ones come last.
      {"empty sessions last", {session(0, 30, 0, 30), session(1, 0, 3, 0), session(2, 0, 4, 0)}, -1, {1, 2, 0}},
      {"empty sessions between", {session(5, 0, 5, 0), session(6, 0, 7, 0), session(1, 0, 2, 0)}, 2, {1, 6, 5}},
  };
  for (const OrderCase& c : cases) {
    std::array<SessionEntry, kSessionCount> s{};
    for (size_t i = 0; i < c.rows.size(); ++i) s[i] = c.rows[i];
    EXPECT_EQ(order_sessions(s), c.result) << c.name;
    for (size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(s[i].start_h, c.starts[i]) << c.name << " row " << i;
  }
}

// The demo receiver's programming (TYPE-08 with the sleep option), or one
// of the same shape with other sessions.
std::string model(const std::string& sessions = "", int type = 8, const std::string& options = "D       L") {
  const std::string s = sessions.empty() ? R"({"switch": "Y", "ref_day": 67, "offset_s": 236, "list": [
      {"in_use": "Y", "start": "07:00:00", "end": "08:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
      {"in_use": "Y", "start": "09:00:00", "end": "10:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
      {"in_use": "Y", "start": "11:00:00", "end": "12:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
      {"in_use": "Y", "current": true, "start": "14:00:00", "end": "15:45:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1}]})"
                                         : sessions;
  return "{\"type\": " + std::to_string(type) + ", \"options\": \"" + options + "\", \"sessions\": " + s +
         ", \"sv_select\": {\"auto\": 1, \"selected\": \"YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYN\"}}";
}

class SessionScreen : public rxtest::ScreenOnSim {
 protected:
  std::string run_headless(const K& keys) {
    return headless(keys, [this] { session_screen(ui_, rcv_, sim_->com1()); });
  }
  void run_terminal(const K& keys) {
    on_screen(keys, [this] { session_screen(ui_, rcv_, sim_->com1()); });
  }
  // The settings the simulator took, screen by screen.
  std::vector<long> settings() {
    std::vector<long> out;
    for (const std::string& l : sim_->events("setting")) out.push_back(rxtest::json_number(l, "screen"));
    return out;
  }
  std::string setting_of(long screen) {
    for (const std::string& l : sim_->events("setting"))
      if (rxtest::json_number(l, "screen") == screen) return l;
    return "";
  }
  SessionValues& v() { return rcv_.sessions; }
};

TEST_F(SessionScreen, ShowsTheReceiversSessions) {
  start(model());
  run_terminal({key::kEsc});
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  expect_shown({
      {2, 6, "SESSION PROGRAMMING PARAMETER SETTING:"},
      {4, 6, "Sess. Prog. Switch: ON      "},
      {4, 40, "Ref.Day: 067"},
      {4, 58, "Offset/Day: 03:56"},
      {6, 6, "Sess. In      Start      End       SPAN      Ep     Elev  Min  Data"},
      {7, 6, "Name  Use   Time(GMT)  Time(GMT)   TIME      Int    Mask  Svs  Type"},
      {8, 8, "A    Y     7:00:00    8:30:00    1:30:00    15.0   10   4     1"},
      {11, 8, "D    Y    14:00:00   15:45:00    1:45:00    15.0   10   4     1  <-"},
      {12, 8, "E    N     0:00:00    0:00:00    0:00:00"},
      {17, 8, "J"},
      {18, 65, "<PgDn>"},
      {20, 6, "TRACKING CONTROL."},
      {21, 8, "Auto Tracking Selection: Y"},
      {22, 8, " 1  2  3"},
      {23, 8, "17 18 19"},
      {22, 60, "(Disp: ON; OFF)"},
  });
  EXPECT_EQ(at(8, 18, 6), "      ") << "no <PgUp> on the first page";
  const Screen& s = screen();
  const AttrSet& a = ui_.attrs(kAttrSession);
  EXPECT_EQ(s.cell(8, 22).attr, a.active_prompt) << "PRN 1 is tracked";
  EXPECT_EQ(s.cell(53, 23).attr, a.box) << "PRN 32 is not";
  EXPECT_EQ(s.cell(67, 22).attr, a.active_prompt);
  EXPECT_EQ(s.cell(71, 22).attr, a.box);
  EXPECT_EQ(settings(), std::vector<long>{});
}

TEST_F(SessionScreen, BothFamiliesShowTheirIntervals) {
  start(model("", 3, " D"));
  run_terminal({key::kEsc});
  EXPECT_EQ(at(49, 8, 6), "   15 ") << "whole seconds, no decimal point";
  EXPECT_EQ(text_of(v().session_switch), "ON      ");
  EXPECT_FALSE(rcv_.session_switch_available);
}

TEST_F(SessionScreen, F10SendsEveryScreenInOrderAndTheNextVisitShowsWhatTheReceiverStored) {
  start(model());
  // Down to session A's in-use field, along to its mask, 15, then F10.
  run_headless(K{key::kDown} + tabs(11) + typed("15") + K{key::kF10});
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave) << "F10 leaves after a good send";
  std::vector<long> want = {7, 70};
  for (long s = 71; s <= 94; ++s) want.push_back(s);
  EXPECT_EQ(settings(), want);
  const std::string a = setting_of(71);
  EXPECT_NE(a.find("\"mask\":15"), std::string::npos) << a;
  EXPECT_NE(a.find("\"start\":25200"), std::string::npos) << a;
  EXPECT_NE(a.find("\"interval_s\":15.0"), std::string::npos) << a;
  EXPECT_NE(setting_of(70).find("\"ref_day\":67"), std::string::npos) << setting_of(70);

  rcv_.sessions = SessionValues{};
  rcv_.session_switch_available = false;
  run_terminal({key::kEsc});
  EXPECT_EQ(at(59, 8, 2), "15");
  EXPECT_EQ(v().sessions[0].mask, 15);
}

TEST_F(SessionScreen, SelectionKeysSendAndNameTheNextScreen) {
  start(model());
  run_headless(K{key::alt('s')});
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus);
  run_headless(K{key::alt('r')});
  EXPECT_EQ(ui_.receiver_screen, kScreenRtcm);
  EXPECT_EQ(settings().size(), 2u * 26u);
}

TEST_F(SessionScreen, OverlappingSessionsAreRefusedAndNothingIsSent) {
  start(model());
  // Session B to start at 08:00, inside A; then up and out of the table.
  const std::string err = run_headless(K{key::kDown, key::kDown, key::kTab} + retyped("8") +
                                       K{key::kTab, key::kUp, key::kUp, key::kF10, key::kEsc});
  EXPECT_NE(err.find("ERROR: sessions overlap."), std::string::npos) << err;
  EXPECT_EQ(settings(), std::vector<long>{});
  EXPECT_EQ(v().sessions[1].start_h, 9) << "the shared record keeps the receiver's values";
}

TEST_F(SessionScreen, FieldChecksAndTheirMessages) {
  struct Case {
    const char* name;
    K keys;
    std::vector<std::string> messages;
    std::function<void(const std::string& err)> expect;
  };
  // What a run left on the screen model is not looked at here: the values
  // come from the copy the screen sent, so every case ends with F10.
  const Case cases[] = {
      {"switch refused", retyped("xx") + K{key::kTab, key::kF10}, {"Invalid entry for IN USE switch"},
       [this](const std::string&) { EXPECT_NE(setting_of(70).find("\"switch\":\"N\""), std::string::npos); }},
      {"Enter steps the switch", K{key::kEnter, key::kEnter, key::kF10}, {},
       [this](const std::string& err) {
         // ON -> SLP MODE -> OFF (sleep is available on this receiver).
         EXPECT_NE(setting_of(70).find("\"switch\":\"N\""), std::string::npos) << err;
       }},
      {"reference day refused", K{key::kTab} + retyped("400") + K{key::kTab, key::kF10}, {"Invalid Day Number."},
       [this](const std::string& err) {
         // Day 0 with the switch on: the warning, nothing sent.
         EXPECT_NE(err.find("Warning!  Ref.Day = 0. Sess switch has no effect."), std::string::npos) << err;
         EXPECT_EQ(setting_of(70), "");
       }},
      {"offset refused, cursor stays", tabs(2) + retyped("75") + retyped("10") + K{key::kF10}, {"Invalid Offset Entry."},
       [this](const std::string&) { EXPECT_NE(setting_of(70).find("\"offset_s\":656"), std::string::npos); }},
      {"in use refused", K{key::kDown} + typed("x") + K{key::kTab, key::kF10}, {"Entry must be Y or N."},
       [this](const std::string&) { EXPECT_NE(setting_of(71).find("\"in_use\":\"N\""), std::string::npos); }},
      // 25 in the start hours: no message while the cursor stays within the
      // start time, then the message and the cursor on the start seconds.
      {"start hour out of range", K{key::kDown, key::kTab} + retyped("25") + K{key::kTab, key::kTab} +
                                      K{key::kShiftTab, key::kShiftTab} + retyped("6") + K{key::kTab, key::kF10},
       {"Time entry out-of-range."},
       [this](const std::string& err) {
         EXPECT_EQ(err.find("Time entry out-of-range.", err.find("Time entry out-of-range.") + 1), std::string::npos)
             << "only one message: " << err;
         EXPECT_NE(setting_of(71).find("\"start\":21600"), std::string::npos) << setting_of(71);
       }},
      // 22:00 to 02:00 is 4 hours; a span of 5 hours ends at 03:00. The
      // session now ends the day: it is sorted into row D.
      {"span sets the end", K{key::kDown, key::kTab} + retyped("22") + K{key::kTab, key::kTab} + retyped("2") + K{key::kTab} +
                                retyped("0") + K{key::kTab, key::kTab} + retyped("5") + K{key::kTab, key::kF10},
       {},
       [this](const std::string&) { EXPECT_NE(setting_of(74).find("\"end\":10800"), std::string::npos) << setting_of(74); }},
      {"epoch interval refused", K{key::kDown} + tabs(10) + retyped("0.25") + K{key::kTab, key::kF10},
       {"Invalid Epoch Interval."},
       [this](const std::string&) { EXPECT_NE(setting_of(71).find("\"interval_s\":20.0"), std::string::npos); }},
      {"epoch interval to a half", K{key::kDown} + tabs(10) + retyped("2.3") + K{key::kTab, key::kF10}, {},
       [this](const std::string&) { EXPECT_NE(setting_of(71).find("\"interval_s\":2.5"), std::string::npos); }},
      {"mask refused", K{key::kDown} + tabs(11) + typed("95") + K{key::kF10}, {"Invalid Mask Angle."},
       [this](const std::string&) { EXPECT_NE(setting_of(71).find("\"mask\":20"), std::string::npos); }},
      {"data type refused", K{key::kDown} + tabs(13) + typed("5") + K{key::kF10}, {"Invalid raw data type."},
       [this](const std::string&) { EXPECT_NE(setting_of(71).find("\"data_type\":0"), std::string::npos); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(model());
    const std::string err = run_headless(c.keys);
    for (const std::string& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << err;
    if (c.messages.empty()) {
      EXPECT_EQ(err.find("Invalid"), std::string::npos) << err;
    }
    c.expect(err);
  }
}

TEST_F(SessionScreen, PgDnAndPgUpPageTheTable) {
  start(model());
  run_terminal(K{key::kPgDn, key::kEsc});
  EXPECT_EQ(at(8, 8, 1), "I");
  EXPECT_EQ(at(8, 17, 1), "R");
  EXPECT_EQ(at(8, 18, 6), "<PgUp>");
  EXPECT_EQ(at(65, 18, 6), "<PgDn>");
  run_terminal(K{key::kPgDn, key::kPgDn, key::kEsc});
  EXPECT_EQ(at(8, 8, 1), "Q");
  EXPECT_EQ(at(8, 15, 1), "X");
  EXPECT_EQ(at(8, 16, 1), " ") << "eight rows";
  EXPECT_EQ(at(65, 18, 6), "      ");
  run_terminal(K{key::kPgDn, key::kPgDn, key::kPgDn, key::kPgUp, key::kEsc});
  EXPECT_EQ(at(8, 8, 1), "H") << "a third PgDn is ignored, PgUp goes back nine";
  // A field its check refuses is not paged away from.
  run_terminal(K{key::kDown} + tabs(10) + retyped("0.25") + K{key::kPgDn, key::kEsc});
  EXPECT_EQ(at(8, 8, 1), "A");
  EXPECT_EQ(settings(), std::vector<long>{});
}

TEST_F(SessionScreen, EditsOnALaterPageAreSent) {
  start(model());
  // Q is the first row of the last page: in use Y, 20:00 to 21:00.
  run_headless(K{key::kPgDn, key::kPgDn, key::kDown} + typed("Y") + retyped("20") + K{key::kTab, key::kTab} + retyped("21") +
               K{key::kF10});
  // Sorted by start, the new session follows the receiver's four: E.
  const std::string q = setting_of(71);
  EXPECT_NE(setting_of(75).find("\"start\":72000"), std::string::npos) << setting_of(75);
  EXPECT_NE(setting_of(75).find("\"in_use\":\"Y\""), std::string::npos) << setting_of(75);
  EXPECT_NE(q.find("\"start\":25200"), std::string::npos) << q;
}

TEST_F(SessionScreen, ASessionTypedBeforeAnotherMovesUp) {
  start(model());
  // Session E (row 5) from 05:00 to 06:00; out of the table with Up.
  run_terminal(K{key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kTab} + retyped("5") +
               K{key::kTab, key::kTab, key::kTab} + retyped("6") +
               K{key::kTab, key::kUp, key::kUp, key::kUp, key::kUp, key::kUp, key::kEsc});
  EXPECT_EQ(at(8, 8, 26), "A    N     5:00:00    6:00") << screen().row_text(8);
  EXPECT_EQ(at(8, 9, 18), "B    Y     7:00:00");
}

TEST_F(SessionScreen, SatelliteTogglesChangeTheSelectionSent) {
  start(model());
  // Up from the switch reaches the tracking switch, which hands over to
  // the satellites; Enter toggles PRN 1 and 2, Right, Enter PRN 4.
  run_headless(K{key::kUp, key::kEnter, key::kEnter, key::kRight, key::kEnter, key::kF10});
  const std::string sv = setting_of(7);
  EXPECT_NE(sv.find("\"selected\":\"NNYNYYYYYYYYYYYYYYYYYYYYYYYYYYYN\""), std::string::npos) << sv;
  EXPECT_EQ(settings().size(), 26u);
}

TEST_F(SessionScreen, UpFromTheSatellitesGoesBackToTheTable) {
  start(model());
  // Up from PRN 1 returns to the form, in the tracking switch (where Up
  // from the session switch led); leaving it hands over again.
  run_headless(K{key::kUp, key::kUp} + typed("n") + K{key::kF10});
  EXPECT_NE(setting_of(7).find("\"auto\":\"N\""), std::string::npos) << setting_of(7);
}

TEST_F(SessionScreen, SleepModeIsAskedForBeforeItIsSent) {
  // The receiver runs with the switch off and has the sleep option.
  const std::string off = R"({"switch": "N", "ref_day": 67, "offset_s": 0, "list": []})";
  start(model(off));
  // OFF -> ON -> SLP MODE, F10, and N: nothing goes out.
  const std::string err = run_headless(K{key::kEnter, key::kEnter, key::kF10, key::kEsc});
  EXPECT_NE(err.find("Do you really want to turn on Sleep option?"), std::string::npos) << err;
  EXPECT_EQ(settings(), std::vector<long>{});
  // From the satellites too, and Y sends it.
  run_terminal(K{key::kEnter, key::kEnter, key::kUp, key::kF10, 'y'});
  EXPECT_NE(setting_of(70).find("\"switch\":\"S\""), std::string::npos) << sim_->log();
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

TEST_F(SessionScreen, TheReferenceDayWarningAlsoGuardsTheSatellitePart) {
  start(model(R"({"switch": "Y", "ref_day": 0, "offset_s": 0, "list": []})"));
  const std::string err = run_headless(K{key::kUp, key::kF10, key::kEsc});
  EXPECT_NE(err.find("Warning!  Ref.Day = 0."), std::string::npos) << err;
  EXPECT_EQ(settings(), std::vector<long>{});
}

TEST_F(SessionScreen, AttributeMenuInTheSatellitePartKeepsTheEdits) {
  start(model());
  // Toggle PRN 1, Alt-A and straight out of it (Esc), then F10.
  run_terminal(K{key::kUp, key::kEnter, key::alt('a'), key::kEsc, key::kF10});
  EXPECT_NE(setting_of(7).find("\"selected\":\"NYYY"), std::string::npos) << setting_of(7);
  int fetches = 0;
  for (const std::string& l : sim_->events("screen")) fetches += rxtest::json_number(l, "screen") == 70;
  EXPECT_EQ(fetches, 1) << "no fresh fetch";
}

TEST_F(SessionScreen, AFailedFetchLeavesTheMenu) {
  start(model(), {"--screen-fault", "silent,70,0"});
  ui_.receiver_screen = kScreenSessions;
  const std::string err = run_headless({});
  EXPECT_NE(err.find("WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    80"), std::string::npos) << err;
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

}  // namespace
}  // namespace rx
