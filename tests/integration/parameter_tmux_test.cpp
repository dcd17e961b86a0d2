// The position and parameter screen (Alt-E) of the real program in tmux at
// 80x25 against rxlink-sim: values edited and sent go through the receiver
// and come back on the next visit, the commands 09, 04 and 99 in that
// order; a refused field and a refusing receiver; F1; a new rate of the
// connected port on a direct line (the receiver strict about its rate) and
// through the simulated modem; an older receiver's form and commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rxlink_tmux.h"
#include "support/parameter_sample.h"
#include "support/testkit.h"

namespace {

using rxtest::RxlinkOnSim;

constexpr const char* kTitle = "FIXED POSITION PARAMETER SETTING:";
constexpr const char* kAccepted = "CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM";

// The setting commands the receiver heard, in order, without checksums.
std::vector<std::string> settings_heard(const rxtest::Simulator& sim) {
  std::vector<std::string> out;
  const std::string key = "\"text\":\"";
  for (const std::string& l : sim.events("sentence")) {
    size_t b = l.find(key);
    if (b == std::string::npos) continue;
    b += key.size();
    const std::string text = l.substr(b, l.find('"', b) - b);
    if (text.rfind("PKVTS,SCRN,", 0) == 0) out.push_back(text.substr(0, text.find('*')));
  }
  return out;
}

void tabs(RxlinkOnSim& rx, int n) {
  for (int i = 0; i < n; ++i) rx.keys("Tab");
}

// Alt-E from the terminal: the form with the receiver's values.
bool open_form(RxlinkOnSim& rx) {
  rx.keys("M-e");
  return rx.shows(kTitle, 10000) && rx.shows("Site Name:", 5000) && rx.gone("OBTAINING CURRENT SETTINGS", 10000);
}

// Tabs from field 1 to the port A rate of a TYPE-08 form in seconds mode:
// the fields in Tab order are 1-5, 14, 15, 6-10, 16, 17, 11-13, 18-35,
// then 37.
constexpr int kTabsToPortA = 35;

TEST(ParameterTmux, EditedValuesGoThroughTheReceiverAndComeBack) {
  RxlinkOnSim rx(rxtest::parameter_model(8), {});
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  EXPECT_TRUE(rx.shows("Lat:  N  46°57' 3.895200\"")) << rx.screen();
  EXPECT_TRUE(rx.shows("Code: NETWORK-2024"));
  EXPECT_TRUE(rx.shows("Port A Baud:   19200"));

  rx.text("S");        // hemisphere (a character), the cursor moves on
  rx.retype("33");      // degrees (a short), filled: on to the minutes
  tabs(rx, 3);         // minutes, seconds, fraction: to the interval
  rx.retype("30");      // the interval (a float)
  tabs(rx, 10);        // data type, the longitude, min sats, unhealthy, sign
  rx.retype("12");      // altitude metres (a long)
  tabs(rx, 3);         // decimals, elevation mask: to the site name
  rx.retype("AB");      // a text
  tabs(rx, 14);        // session .. retrieve: to the mode switch
  rx.keys("PPage");    // a list: AUTO SWITCH to Q MODE OFF
  tabs(rx, 4);         // memory reset, close file, port A: to port C
  rx.keys("NPage");    // a rate: 9600 down to 4800
  ASSERT_TRUE(rx.shows("Port C Baud:   4800")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen() << rx.sim().log();
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();

  const std::vector<std::string> heard = settings_heard(rx.sim());
  ASSERT_EQ(heard.size(), 3u) << rx.sim().log();
  EXPECT_EQ(heard[0], "PKVTS,SCRN,09,AB  BR08A120307JKLNETWORK-2024  01543Y");
  EXPECT_EQ(heard[1].substr(0, 16), "PKVTS,SCRN,04,0-");
  EXPECT_NE(heard[1].find("+0124120300"), std::string::npos) << heard[1];  // altitude, interval
  EXPECT_EQ(heard[2], "PKVTS,SCRN,99,+06645");

  // The next visit reads back what the receiver stored.
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  EXPECT_TRUE(rx.shows("Lat:  S  33°57'")) << rx.screen();
  EXPECT_TRUE(rx.shows("Alt:    +   12.412 (m)")) << rx.screen();
  EXPECT_TRUE(rx.shows("Rec.Int.:  30.0"));
  EXPECT_TRUE(rx.shows("Site Name: AB"));
  EXPECT_TRUE(rx.shows("Q Mode Switch:  Q MODE OFF"));
  EXPECT_TRUE(rx.shows("Port C Baud:   4800"));
  rx.keys("Escape");
  EXPECT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  EXPECT_EQ(settings_heard(rx.sim()).size(), 3u) << "Esc sends nothing";
}

TEST(ParameterTmux, ARefusedFieldSendsNothing) {
  RxlinkOnSim rx(rxtest::parameter_model(8), {}, 1500);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  tabs(rx, 18);  // the site name
  rx.retype("A B");
  rx.keys("F10");
  EXPECT_TRUE(rx.message("Invalid Site Name.")) << rx.screen();
  EXPECT_TRUE(rx.shows(kTitle)) << "the form stays";
  rx.keys("Escape");
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  EXPECT_TRUE(settings_heard(rx.sim()).empty()) << rx.sim().log();
  EXPECT_EQ(rx.sim().log().find("SENDING"), std::string::npos);
}

TEST(ParameterTmux, UntouchedTextsGoBackAsTheReceiverGaveThem) {
  // The receiver's code has a blank, which the entry rule for the code
  // refuses when typed; untouched, and passed over with Tab, it goes back
  // as it is. A code a command cannot carry refuses the send on its field.
  const struct {
    const char* code;
    bool sent;
  } cases[] = {{"NETWORK 2024", true}, {"NET,2024", false}, {"NET$2024", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RxlinkOnSim rx(rxtest::parameter_model(8, c.code), {}, 1500);
    ASSERT_TRUE(rx.ready()) << rx.screen();
    ASSERT_TRUE(open_form(rx)) << rx.screen();
    tabs(rx, 28);  // past the code, to reset receiver
    rx.keys("F10");
    if (c.sent) {
      ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen() << rx.sim().log();
      ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
      const std::vector<std::string> heard = settings_heard(rx.sim());
      ASSERT_EQ(heard.size(), 3u) << rx.sim().log();
      EXPECT_EQ(heard[0], "PKVTS,SCRN,09,P307BR08A120307JKLNETWORK 2024  01543Y");
    } else {
      EXPECT_TRUE(rx.message("Invalid Character Entry.")) << rx.screen();
      // The cursor is on the code: what is typed replaces it, and goes out.
      rx.retype("NETWORK-2025");
      rx.keys("F10");
      ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen() << rx.sim().log();
      const std::vector<std::string> heard = settings_heard(rx.sim());
      ASSERT_EQ(heard.size(), 3u) << rx.sim().log();
      EXPECT_NE(heard[0].find("JKLNETWORK-2025"), std::string::npos) << heard[0];
    }
  }
}

TEST(ParameterTmux, AnEditedCodeIsStillCheckedWhenLeft) {
  RxlinkOnSim rx(rxtest::parameter_model(8, "NETWORK 2024"), {}, 1500);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  tabs(rx, 27);  // the code
  rx.retype("A B");
  rx.keys("Tab");
  EXPECT_TRUE(rx.message("Invalid Character Entry.")) << rx.screen();
  rx.keys("F10");
  EXPECT_TRUE(rx.message("Invalid Character Entry.")) << rx.screen();
  rx.keys("Escape");
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  EXPECT_TRUE(settings_heard(rx.sim()).empty()) << rx.sim().log();
}

TEST(ParameterTmux, ACommandTheReceiverRefusesIsShown) {
  RxlinkOnSim rx(rxtest::parameter_model(8), {"--nak-commands", "5"}, 1500);
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  rx.keys("F10");
  EXPECT_TRUE(rx.message("Receiver did not accept settings. May try again", 15000)) << rx.screen();
  EXPECT_TRUE(rx.shows(kTitle)) << "the form stays";
  EXPECT_EQ(rx.screen().find(kAccepted), std::string::npos);
  rx.keys("Escape");
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  // Screen 9 was sent five times and refused; 4 and 99 never went.
  EXPECT_TRUE(settings_heard(rx.sim()).size() == 5u) << rx.sim().log();
  for (const std::string& s : settings_heard(rx.sim())) EXPECT_EQ(s.substr(0, 14), "PKVTS,SCRN,09,");
}

TEST(ParameterTmux, F1SwitchesThePositionDisplayNotThePositionSent) {
  RxlinkOnSim rx(rxtest::parameter_model(8), {});
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  rx.keys("F1");
  ASSERT_TRUE(rx.shows("In:  Deg. Decimal Min.")) << rx.screen();
  EXPECT_TRUE(rx.shows("Lat:  N  46°57.0649200'")) << rx.screen();
  EXPECT_TRUE(rx.shows("Lon:  E   7°26.3179200'"));
  rx.keys("F10");
  ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen();
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  // The mode stays for the next visit; back to seconds there.
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  ASSERT_TRUE(rx.shows("In:  Deg. Decimal Min.")) << rx.screen();
  rx.keys("F1");
  ASSERT_TRUE(rx.shows("In:    Deg.Min.Sec")) << rx.screen();
  EXPECT_TRUE(rx.shows("Lat:  N  46°57' 3.895200\"")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen();
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  const std::vector<std::string> heard = settings_heard(rx.sim());
  ASSERT_EQ(heard.size(), 6u) << rx.sim().log();
  EXPECT_EQ(heard[1], heard[4]);
  EXPECT_EQ(heard[1].substr(0, 39), "PKVTS,SCRN,04,0+81945096827+12982862024") << heard[1];
}

TEST(ParameterTmux, NewRateOfTheConnectedPortOnADirectLine) {
  RxlinkOnSim rx(rxtest::parameter_model(8), {"--strict-baud"});
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(rx.shows("COM2:019200:N,8,1")) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  tabs(rx, kTabsToPortA);
  rx.keys("PPage");
  ASSERT_TRUE(rx.shows("Port A Baud:   38400")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen();
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  EXPECT_TRUE(rx.shows("COM2:038400:N,8,1", 10000)) << rx.screen();
  // The receiver answers at the new rate.
  rx.keys("F3");
  EXPECT_TRUE(rx.shows("$PKVTR,RID,", 5000)) << rx.screen() << rx.sim().log();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  EXPECT_TRUE(rx.shows("Port A Baud:   38400")) << rx.screen();
  rx.keys("Escape");
  const std::vector<std::string> heard = settings_heard(rx.sim());
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[2], "PKVTS,SCRN,99,+27655");
}

TEST(ParameterTmux, NewRateOfTheConnectedPortThroughTheModem) {
  RxlinkOnSim rx(rxtest::parameter_model(8), {"--modem", "--guard-ms", "60", "--dial-delay-ms", "200"}, 300,
                 "2 Base camp\n     555-0199\n     19200,N,8,1,F\n");
  ASSERT_TRUE(rx.ready()) << rx.screen();
  rx.keys("M-d");
  ASSERT_TRUE(rx.shows("Base camp")) << rx.screen();
  rx.keys("Down");
  rx.keys("d");
  ASSERT_TRUE(rx.shows(" Connected at 19200 ", 15000)) << rx.screen();
  ASSERT_TRUE(rx.gone("Recv Baud", 10000)) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  tabs(rx, kTabsToPortA);
  rx.keys("PPage");
  ASSERT_TRUE(rx.shows("Port A Baud:   38400")) << rx.screen();
  rx.keys("F10");
  ASSERT_TRUE(rx.shows("WAIT FOR RECEIVER DETECT NEW BAUD RATE", 15000)) << rx.screen();
  ASSERT_TRUE(rx.shows(" Connected at 38400 ", 30000)) << rx.screen() << rx.sim().log();
  ASSERT_TRUE(rx.at_terminal(kTitle, 20000)) << rx.screen();
  EXPECT_EQ(rx.screen().find("can not be completed"), std::string::npos);
  EXPECT_EQ(rx.sim().events("dial").size(), 2u) << rx.sim().log();
  EXPECT_EQ(rx.sim().events("connect").size(), 2u) << rx.sim().log();
  // Behind the modem screen 99 carries the modem port and link.
  const std::vector<std::string> heard = settings_heard(rx.sim());
  ASSERT_EQ(heard.size(), 3u) << rx.sim().log();
  EXPECT_EQ(heard[2], "PKVTS,SCRN,99,+276550Y");
  // The call is up again and the receiver answers; the entry keeps the
  // new rate.
  rx.keys("F3");
  EXPECT_TRUE(rx.shows("$PKVTR,RID,", 10000)) << rx.screen();
  rx.keys("M-d");
  ASSERT_TRUE(rx.shows("Base camp")) << rx.screen();
  EXPECT_TRUE(rx.shows("38400")) << rx.screen();
  rx.keys("Escape");
}

TEST(ParameterTmux, AnOlderReceiversFormAndCommands) {
  RxlinkOnSim rx(rxtest::parameter_model(3), {});
  ASSERT_TRUE(rx.ready()) << rx.screen();
  ASSERT_TRUE(open_form(rx)) << rx.screen();
  EXPECT_TRUE(rx.shows("Lat:  N  46°57' 3.895   \"")) << rx.screen();
  EXPECT_TRUE(rx.shows("Rec.Int.:  15"));
  EXPECT_TRUE(rx.shows("L2 Switch:      CODELESS"));
  EXPECT_TRUE(rx.shows("Port A Baud:  19200"));
  EXPECT_TRUE(rx.shows("Port B Baud:   9600"));
  EXPECT_EQ(rx.screen().find("Block Size"), std::string::npos);
  EXPECT_EQ(rx.screen().find("Port C"), std::string::npos);
  // Tab from port A goes to port B and then round to the latitude.
  tabs(rx, kTabsToPortA + 1);
  rx.keys("PPage");
  ASSERT_TRUE(rx.shows("Port B Baud:  19200")) << rx.screen();
  tabs(rx, 1);
  rx.text("S");
  rx.keys("F10");
  ASSERT_TRUE(rx.shows(kAccepted, 10000)) << rx.screen();
  ASSERT_TRUE(rx.at_terminal(kTitle)) << rx.screen();
  const std::vector<std::string> heard = settings_heard(rx.sim());
  ASSERT_EQ(heard.size(), 3u) << rx.sim().log();
  // Ten characters of latitude (radians x 10^9), three of interval; the
  // switch goes back as received (1, codeless), two port speeds.
  EXPECT_EQ(heard[1].substr(0, 26), "PKVTS,SCRN,04,0-819450967+") << heard[1];
  EXPECT_EQ(heard[1].substr(heard[1].size() - 12), "0151N410NNNN");
  EXPECT_EQ(heard[2], "PKVTS,SCRN,99,+166");
}

}  // namespace
