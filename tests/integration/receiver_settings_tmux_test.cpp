// The session programming (Alt-P) and RTCM (Alt-R) screens of the real
// program in tmux at 80x25 against rxlink-sim: what they show, what they
// send (the simulator's log), the order check, paging, the satellite
// toggles, the once-a-second RTCM status, the port the PC talks through,
// and a receiver without the differential option.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/rxlink_tmux.h"
#include "support/sim_receiver.h"
#include "support/testkit.h"

namespace {

using rxtest::eventually;

// The demo receiver's session programming and RTCM set-up with its status.
// options: screen 8's option characters ("D" the differential option).
std::string model(const std::string& options = "D       L") {
  return R"({"type": 8, "port": "A", "options": ")" + options + R"(",
  "sessions": {"switch": "Y", "ref_day": 67, "offset_s": 236, "list": [
    {"in_use": "Y", "start": "07:00:00", "end": "08:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1},
    {"in_use": "Y", "start": "09:00:00", "end": "10:30:00", "interval_s": 15, "mask": 10, "min_sats": 4, "data_type": 1}]},
  "sv_select": {"auto": 1, "selected": "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYN"},
  "rtcm": {"mode": 0, "port": "B", "code_switch": 1, "station_id": 101, "speed": 50, "max_age": 120, "quality": 100},
  "rtcm_status": {"sync": 1, "message_type": 9, "age": 0, "qa": 98.5, "sequence": 0, "zcount": 100.0,
    "text1": "STATUS TEXT", "sats": [{"prn": 2, "prc": -12, "rrc": 3, "iode": 45}]}})";
}

// rxlink in tmux on the simulator (support/rxlink_tmux.h), and what the
// simulator heard.
class Program : public rxtest::RxlinkOnSim {
 public:
  explicit Program(const std::string& m, const std::vector<std::string>& sim_args = {}) : RxlinkOnSim(m, sim_args) {}
  // The screens the simulator took settings for, in order.
  std::vector<long> settings() {
    std::vector<long> out;
    for (const std::string& l : sim().events("setting")) out.push_back(rxtest::json_number(l, "screen"));
    return out;
  }
  std::string setting_of(long screen) {
    for (const std::string& l : sim().events("setting"))
      if (rxtest::json_number(l, "screen") == screen) return l;
    return "";
  }
  // The times (s) of the simulator's replies to a screen query.
  std::vector<double> queries_of(int screen) {
    std::vector<double> out;
    for (const std::string& l : sim().events("screen"))
      if (rxtest::json_number(l, "screen") == screen) out.push_back(std::stod(l.substr(l.find("\"t\":") + 4)));
    return out;
  }
};

constexpr const char* kSessionTitle = "SESSION PROGRAMMING PARAMETER SETTING:";

TEST(SessionScreenTmux, ShowsEditsSendsAndShowsWhatTheReceiverStored) {
  Program p(model());
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-p");
  ASSERT_TRUE(p.shows(kSessionTitle, 10000)) << p.screen();
  EXPECT_TRUE(p.row_has(4, "Sess. Prog. Switch: ON            Ref.Day: 067")) << p.row(4);
  EXPECT_TRUE(p.row_has(8, "A    Y     7:00:00    8:30:00    1:30:00    15.0   10   4     1")) << p.screen();
  EXPECT_TRUE(p.row_has(9, "B    Y     9:00:00   10:30:00")) << p.row(9);
  EXPECT_TRUE(p.row_has(18, "<PgDn>"));

  // Session A's mask to 15, then F10: every screen goes, in order.
  p.keys("Down");
  for (int i = 0; i < 11; ++i) p.keys("Tab");
  p.text("15");
  p.keys("F10");
  ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
  std::vector<long> want = {7, 70};
  for (long s = 71; s <= 94; ++s) want.push_back(s);
  EXPECT_TRUE(eventually([&] { return p.settings() == want; }, 5000));
  EXPECT_NE(p.setting_of(71).find("\"mask\":15"), std::string::npos) << p.setting_of(71);
  // F10 leaves the receiver menu.
  ASSERT_TRUE(p.shows("-LINE", 10000));
  ASSERT_TRUE(p.gone(kSessionTitle));

  // A second visit reads back what the receiver stored.
  p.keys("M-p");
  ASSERT_TRUE(p.shows(kSessionTitle, 10000));
  EXPECT_TRUE(p.row_has(8, "1:30:00    15.0   15   4")) << p.row(8);
  p.keys("Escape");
  EXPECT_TRUE(p.gone(kSessionTitle));
}

// The tests' model with session B asking for this many satellites.
std::string model_with_session_b_min_sats(int count) {
  std::string m = model();
  const std::string b = R"("mask": 10, "min_sats": 4, "data_type": 1}]})";
  m.replace(m.find(b), b.size(), R"("mask": 10, "min_sats": )" + std::to_string(count) + R"(, "data_type": 1}]})");
  return m;
}

TEST(SessionScreenTmux, ShowsTheReceiversSatelliteCountAndUpLeadsToTheLastEndSeconds) {
  // Session B asks for 12 satellites.
  Program p(model_with_session_b_min_sats(12));
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-p");
  ASSERT_TRUE(p.shows(kSessionTitle, 10000)) << p.screen();
  EXPECT_TRUE(p.row_has(8, "1:30:00    15.0   10   4     1")) << p.row(8);
  EXPECT_TRUE(p.row_has(9, "1:30:00    15.0   10  12     1")) << p.row(9);
  // Tab over B's count, untouched: it stays as the receiver has it.
  p.keys("Down");
  p.keys("Down");
  for (int i = 0; i < 13; ++i) p.keys("Tab");
  EXPECT_FALSE(p.shows("Mininum Number of SVs out-of-range.", 1000)) << p.screen();
  EXPECT_TRUE(p.row_has(9, "1:30:00    15.0   10  12     1")) << p.row(9);
  // Typed, the rule judges it: the command carries one digit.
  p.keys("BTab");
  p.text("11");
  EXPECT_TRUE(p.message("Mininum Number of SVs out-of-range.")) << p.screen();
  p.keys("Escape");
  ASSERT_TRUE(p.gone(kSessionTitle));
  p.keys("M-p");
  ASSERT_TRUE(p.shows(kSessionTitle, 10000)) << p.screen();
  EXPECT_EQ(p.settings(), std::vector<long>{});
  // From the switch up to the automatic tracking prompt (which hands over
  // to the satellites; Up comes back), up again to the last row shown (J),
  // by way of the satellites once more: what is typed lands in its end
  // seconds.
  for (int i = 0; i < 4; ++i) p.keys("Up");
  p.text("30");
  EXPECT_TRUE(p.row_has(17, "J    N     0:00:00    0:00:30")) << p.screen();
  p.keys("Escape");
  EXPECT_TRUE(p.gone(kSessionTitle));
}

TEST(SessionScreenTmux, ACountTheCommandCannotCarryIsNotSentAsAnother) {
  // Session B asks for 12 satellites; the command has one digit for them.
  Program p(model_with_session_b_min_sats(12));
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-p");
  ASSERT_TRUE(p.shows(kSessionTitle, 10000)) << p.screen();
  p.keys("F10");
  EXPECT_TRUE(p.message("Mininum Number of SVs out-of-range.")) << p.screen();
  EXPECT_FALSE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 1000)) << p.screen();
  EXPECT_EQ(p.settings(), std::vector<long>{});
  // The cursor waits on B's count: what is typed lands there and goes out.
  p.keys("C-t");
  p.text("5");
  EXPECT_TRUE(p.row_has(9, "1:30:00    15.0   10  5 ")) << p.row(9);
  p.keys("F10");
  ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
  EXPECT_TRUE(eventually([&] { return p.setting_of(72).find("\"min_sats\":5") != std::string::npos; }, 5000))
      << p.setting_of(72);
}

TEST(SessionScreenTmux, OverlapsAreRefusedPagingAndTheSatellites) {
  Program p(model());
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-p");
  ASSERT_TRUE(p.shows(kSessionTitle, 10000)) << p.screen();

  // PgDn shows I to R, a second PgDn Q to X; PgUp goes back nine.
  p.keys("NPage");
  EXPECT_TRUE(p.row_has(8, "       I    N")) << p.row(8);
  EXPECT_TRUE(p.row_has(17, "       R    N")) << p.row(17);
  EXPECT_TRUE(p.row_has(18, "<PgUp>"));
  p.keys("NPage");
  EXPECT_TRUE(p.row_has(8, "       Q    N")) << p.row(8);
  EXPECT_TRUE(p.row_has(15, "       X    N")) << p.row(15);
  p.keys("PPage");
  EXPECT_TRUE(p.row_has(8, "       H    N")) << p.row(8);
  p.keys("PPage");
  EXPECT_TRUE(p.row_has(8, "       A    Y")) << p.row(8);

  // Session B from 08:00, inside A: leaving the table is refused.
  p.keys("Down");
  p.keys("Down");
  p.keys("Tab");
  p.retype("8");
  p.keys("Tab");
  p.keys("Up");
  p.keys("Up");
  EXPECT_TRUE(p.message(" ERROR: sessions overlap.")) << p.screen();
  p.keys("F10");
  EXPECT_TRUE(p.message(" ERROR: sessions overlap.")) << p.screen();
  EXPECT_EQ(p.settings(), std::vector<long>{});
  // The cursor stayed in A's start minutes: B back at 09:00, out of the
  // table, and on (Up from the session switch) to the tracking switch,
  // which hands over to the satellites: PRN 1 and 2 off, then F10.
  p.keys("Down");
  p.keys("BTab");
  p.retype("9");
  p.keys("Tab");
  p.keys("Up");
  p.keys("Up");
  p.keys("Up");
  p.keys("Enter");
  p.keys("Enter");
  p.keys("F10");
  ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
  EXPECT_TRUE(eventually([&] { return p.settings().size() == 26; }, 5000));
  EXPECT_NE(p.setting_of(7).find("\"selected\":\"NNYYYYYYYYYYYYYYYYYYYYYYYYYYYYYN\""), std::string::npos)
      << p.setting_of(7);
  EXPECT_NE(p.setting_of(72).find("\"start\":32400"), std::string::npos) << p.setting_of(72);
}

constexpr const char* kRtcmTitle = "RTCM STATUS DISPLAY";

// The age on the status half (row 6, from column 71).
int shown_age(Program& p) {
  const std::string r = p.row(6);
  const size_t at = r.find("Age:");
  return at == std::string::npos ? -1 : std::atoi(r.c_str() + at + 4);
}

TEST(RtcmScreenTmux, TheStatusFollowsTheReceiverOnceASecond) {
  Program p(model());
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-r");
  ASSERT_TRUE(p.shows(kRtcmTitle, 10000)) << p.screen();
  ASSERT_TRUE(p.shows("STATUS TEXT", 5000)) << p.screen();
  EXPECT_TRUE(p.row_has(17, "Output Port:B   RTCM Mode:OFF")) << p.row(17);
  // Six seconds: about six queries, and the age the receiver counts up
  // shows on the screen.
  const int age0 = shown_age(p);
  const size_t q0 = p.queries_of(5).size();
  rxtest::sleep_ms(6000);
  const std::vector<double> q = p.queries_of(5);
  const size_t n = q.size() - q0;
  EXPECT_GE(n, 5u);
  EXPECT_LE(n, 7u);
  for (size_t i = q0 + 1; i < q.size(); ++i) EXPECT_GE(q[i] - q[i - 1], 0.9) << "one query a second";
  EXPECT_TRUE(eventually([&] { return shown_age(p) >= age0 + 4; }, 3000)) << age0 << "\n" << p.screen();
  EXPECT_EQ(p.queries_of(45).size(), 1u);
  p.keys("Escape");
  EXPECT_TRUE(p.gone(kRtcmTitle));
  EXPECT_TRUE(p.shows("-LINE"));
}

TEST(RtcmScreenTmux, F10SendsOneCommandAsTyped) {
  Program p(model());
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-r");
  ASSERT_TRUE(p.shows(kRtcmTitle, 10000)) << p.screen();
  // Port A and remote mode: A is the port the PC talks through.
  p.text("A");
  p.keys("PPage");
  EXPECT_TRUE(p.row_has(17, "RTCM Mode:REMOTE"));
  p.keys("F10");
  EXPECT_TRUE(p.message("Port A already used to communicate with PC")) << p.screen();
  EXPECT_EQ(p.settings(), std::vector<long>{});
  // The cursor is on the port: C, on to the station, 202. Sent, and the
  // screen comes back read afresh.
  p.text("C");
  for (int i = 0; i < 5; ++i) p.keys("Tab");
  p.retype("202");
  p.keys("Tab");
  p.keys("F10");
  ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
  ASSERT_TRUE(eventually([&] { return p.settings().size() == 1; }, 5000));
  const std::string f = p.setting_of(45);
  for (const char* want : {"\"mode\":2", "\"port\":\"C\"", "\"station_id\":202", "\"speed\":50", "\"max_age\":120"})
    EXPECT_NE(f.find(want), std::string::npos) << want << " in " << f;
  EXPECT_TRUE(eventually([&] { return p.queries_of(45).size() == 2; }, 10000));
  EXPECT_TRUE(p.row_has(17, "Output Port:C   RTCM Mode:REMOTE", 10000)) << p.row(17);
  p.keys("Escape");
  EXPECT_TRUE(p.gone(kRtcmTitle));
}

TEST(RtcmScreenTmux, UntouchedFieldsGoBackAsTheReceiverGaveThem) {
  // A base whose MAX age and quality the base mode's rules would clear,
  // whose eighth frequency (99) the rule would make 0, and whose message is
  // in lower case, which the rule would turn upper. Passed over with Tab
  // and sent, they go back as they are; a message a command cannot carry
  // refuses the send on the message, and what is typed there goes out.
  const struct {
    const char* message;
    const char* refusal;
  } cases[] = {{"base seven", nullptr},
               {"NET,7", "Character [,] and [*] not allowed here."},
               {"NET$7", "Invalid Character Entry."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string m = model();
    const std::string rtcm = R"("rtcm": {"mode": 0, "port": "B", "code_switch": 1, "station_id": 101, "speed": 50, "max_age": 120, "quality": 100},)";
    ASSERT_NE(m.find(rtcm), std::string::npos);
    m.replace(m.find(rtcm), rtcm.size(),
              std::string(R"("rtcm": {"mode": 1, "port": "B", "code_switch": 1, "station_id": 101, "speed": 50, "max_age": 120,)") +
                  R"( "quality": 100, "msg_freq": [1, 0, 0, 0, 0, 0, 0, 99], "message": ")" + c.message + R"("},)");
    Program p(m);
    ASSERT_TRUE(p.ready()) << p.screen();
    p.keys("M-r");
    ASSERT_TRUE(p.shows(kRtcmTitle, 10000)) << p.screen();
    EXPECT_TRUE(p.row_has(17, "RTCM Mode:BASE")) << p.row(17);
    EXPECT_TRUE(p.row_has(18, "MAX Age:   120")) << p.row(18);
    // Every field from the port round to the sequence flag, the message
    // among them.
    for (int i = 0; i < 23; ++i) p.keys("Tab");
    EXPECT_TRUE(p.row_has(18, "MAX Age:   120")) << p.row(18);
    p.keys("F10");
    std::string want_message = c.message;
    if (c.refusal) {
      EXPECT_TRUE(p.message(c.refusal)) << p.screen();
      EXPECT_EQ(p.settings(), std::vector<long>{});
      // The cursor is on the message.
      p.retype("NET 7");
      p.keys("F10");
      want_message = "NET 7";
    }
    ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
    ASSERT_TRUE(eventually([&] { return p.settings().size() == 1; }, 5000));
    const std::string f = p.setting_of(45);
    for (const std::string& want : {std::string("\"mode\":1"), std::string("\"max_age\":120"), std::string("\"quality\":100"),
                                    std::string("\"msg_freq\":[1,0,0,0,0,0,0,99]"), "\"message\":\"" + want_message + " "})
      EXPECT_NE(f.find(want), std::string::npos) << want << " in " << f;
    p.keys("Escape");
    EXPECT_TRUE(p.gone(kRtcmTitle));
  }
}

TEST(RtcmScreenTmux, TheModesRulesStillJudgeWhatItChanges) {
  // From OFF to BASE: the MAX age and quality the receiver had (120, 100)
  // are the base mode's to clear, though the cursor never came to them.
  Program p(model());
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-r");
  ASSERT_TRUE(p.shows(kRtcmTitle, 10000)) << p.screen();
  p.keys("Tab");
  p.keys("NPage");
  EXPECT_TRUE(p.row_has(17, "RTCM Mode:BASE")) << p.row(17);
  p.keys("F10");
  ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
  ASSERT_TRUE(eventually([&] { return p.settings().size() == 1; }, 5000));
  const std::string f = p.setting_of(45);
  for (const char* want : {"\"mode\":1", "\"max_age\":0", "\"quality\":0", "\"station_id\":101"})
    EXPECT_NE(f.find(want), std::string::npos) << want << " in " << f;
  p.keys("Escape");
  EXPECT_TRUE(p.gone(kRtcmTitle));
}

TEST(RtcmScreenTmux, AnUnreadPortCheckSaysSoAndSendsNothing) {
  // The receiver leaves the first port query unanswered.
  Program p(model(), {"--silent-prt", "1"});
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-r");
  ASSERT_TRUE(p.shows(kRtcmTitle, 10000)) << p.screen();
  p.text("C");
  p.keys("PPage");
  EXPECT_TRUE(p.row_has(17, "RTCM Mode:REMOTE"));
  p.keys("F10");
  EXPECT_TRUE(p.message("ERROR: Cannot read the receiver's port settings. Nothing sent.")) << p.screen();
  EXPECT_EQ(p.screen().find("did not accept"), std::string::npos);
  EXPECT_EQ(p.settings(), std::vector<long>{});
  EXPECT_EQ(p.sim().events("command").size(), 0u);
  // The next try reads the port and sends.
  p.keys("F10");
  ASSERT_TRUE(p.shows("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM", 10000)) << p.screen();
  EXPECT_TRUE(eventually([&] { return p.settings() == std::vector<long>{45}; }, 5000));
  p.keys("Escape");
  EXPECT_TRUE(p.gone(kRtcmTitle));
}

TEST(RtcmScreenTmux, AReceiverWithoutTheOptionIsNotEntered) {
  Program p(model("N"));
  ASSERT_TRUE(p.ready()) << p.screen();
  p.keys("M-r");
  EXPECT_TRUE(p.message("Receiver has no differencial option. Access denied")) << p.screen();
  EXPECT_TRUE(p.shows("-LINE"));
  EXPECT_EQ(p.screen().find(kRtcmTitle), std::string::npos);
  EXPECT_EQ(p.queries_of(45).size(), 0u);
}

}  // namespace
