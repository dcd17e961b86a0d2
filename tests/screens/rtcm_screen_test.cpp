// The RTCM screen: every field rule of check_rtcm_field, the port check on
// a scripted line, and the screen in the process against rxlink-sim (the
// differential option, the layout with the receiver's values, the one
// set-up command F10 sends and what the simulator parses back, the port the
// PC talks through, a refused send, an unreadable screen 45). Keys are
// queued before the screen runs; once they are used up it ends as Esc would.
#include "screens/rtcm_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/rtcm.h"
#include "protocol/screen_peer.h"
#include "protocol/screen_records.h"
#include "screens/receiver_menu.h"
#include "serial/fake_line.h"
#include "support/key_list.h"
#include "support/console_state.h"
#include "support/screen_fixture.h"
#include "support/sim_receiver.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using K = rxtest::KeyList;
using rxtest::operator+;
using rxtest::retyped;
using rxtest::tabs;
using rxtest::typed;

// A valid set-up in OFF mode.
void off_values(RtcmSetupValues& v) {
  // Starts from an empty record, so a case sees nothing of the one before it. Maximum age and
  // quality are not 0, so the base cases, whose edit is empty, can see them go to 0.
  v = RtcmSetupValues{};
  set_text(v.mode, "OFF   ");
  set_text(v.code_switch, "C/A CODE");
  set_text(v.type6, "OFF");
  set_text(v.auto_diff, "OFF");
  v.port = 'B';
  v.station_id = 101;
  v.speed = 50;
  v.max_age = 120;
  v.quality = 100;
  set_text(v.eot, "CRLF");
  set_text(v.second_switch, "OFF");
  set_text(v.fourth_variant, "9-3");
  set_text(v.message, std::string(32, ' '));
}

constexpr int kOff = kRtcmModeOff, kRemote = kRtcmModeRemote, kBase = kRtcmModeBase;

// One call of check_rtcm_field(): edit takes the place of typing into the prompt, the other
// members are arguments and expected results. The defaults describe a value accepted in OFF mode
// without a message, with the cursor moved on, so a case has to be written out only as far as its
// last difference.
struct FieldCase {
  const char* name;
  int prompt;
  int key;  // what ended the editor: Tab (move on), PgUp, PgDn
  std::function<void(RtcmSetupValues&)> edit;
  int mode = kOff;
  // At 2 base mode is refused and PgUp and PgDn change between OFF and REMOTE; 3 allows base as
  // well.
  int limit = 3;
  int type = 8;
  // The return value of the check, which does not follow from moved: stepping the mode with PgDn
  // is accepted but keeps the cursor in the field, while the port steps and moves on.
  bool accept = true;
  bool moved = true;  // the cursor went to its target
  // An empty text is a condition too: the check must then write nothing at all.
  const char* message = "";
  std::function<void(const RtcmSetupValues&)> expect = nullptr;
  // With -1 the case does not look at the mode.
  int mode_after = -1;
};

// Calls the field check, the page builder and the port check directly, without a simulator. The
// reply bytes set in SetUp() are what a refused entry falls back to: port E, or port C on a type 3
// receiver, ends as B.
class RtcmFields : public ::testing::Test {
 protected:
  Receiver rcv_;
  void SetUp() override {
    rxtest::reset_console();
    console_force(ConsoleKind::kHeadless);
    rcv_.screens.rtcm_setup[1] = 'B';  // the port of the last screen 45 reply
    rcv_.screens.rtcm_setup[2] = 1;    // its code switch
  }

 protected:
  rx::UiState ui_;
};

// The mode comes before the typed value. In REMOTE the speed, type 6, health, frequencies and
// message are put back, in BASE the auto differential, maximum age and quality. Some of this is
// silent, some gives a message. Limits can also differ within one kind of field: 99 is kept as the
// first frequency but becomes 0 as the eighth.
TEST_F(RtcmFields, EveryFieldRule) {
  using V = RtcmSetupValues;
  // A refusal does not have one outcome. Station 1024 stays in the field, a port goes back to the
  // received one, a wrong end of transmission becomes CRLF and a wrong second switch ON. If PgUp
  // or PgDn ended the editor, a step can follow the refusal: reset x ends as Y. Speed 75 ends as
  // 50 with Tab or PgUp and as 0 with PgDn.
  const FieldCase cases[] = {
      {"base mode refused where only remote is allowed", 2, key::kTab, [](V& v) { set_text(v.mode, "base"); }, kOff, 2,
       8, false, false, "Invalid entry for RTCM mode", [](const V& v) { EXPECT_EQ(text_of(v.mode), "OFF   "); }, kOff},
      {"PgDn on OFF at limit 2", 2, key::kPgDn, [](V& v) {}, kOff, 2, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.mode), "REMOTE"); }, kRemote},
      {"PgUp on REMOTE at limit 2", 2, key::kPgUp, [](V& v) { set_text(v.mode, "REMOTE"); }, kRemote, 2, 8, true, false,
       "", [](const V& v) { EXPECT_EQ(text_of(v.mode), "OFF   "); }, kOff},
      {"base accepted at limit 3, typed short and in lower case", 2, key::kTab, [](V& v) { set_text(v.mode, "base"); },
       kOff, 3, 8, true, true, "", [](const V& v) { EXPECT_EQ(text_of(v.mode), "BASE  "); }, kBase},
      {"PgUp on BASE wraps to OFF", 2, key::kPgUp, [](V& v) { set_text(v.mode, "BASE  "); }, kBase, 3, 8, true, false,
       "", [](const V& v) { EXPECT_EQ(text_of(v.mode), "OFF   "); }, kOff},
      {"remote: the speed is put back silently", 5, key::kTab, [](V& v) { v.speed = 300; }, kRemote, 3, 8, true, true,
       "", [](const V& v) { EXPECT_EQ(v.speed, 50); }},
      {"remote: a frequency goes to 0 and the cursor stays", 16, key::kTab, [](V& v) { v.msg_freq[0] = 5; }, kRemote, 3,
       8, true, false, "", [](const V& v) { EXPECT_EQ(v.msg_freq[0], 0); }},
      {"base: no auto differential", 3, key::kTab, [](V& v) { set_text(v.auto_diff, "on"); }, kBase, 3, 8, true, true,
       "AUTO DIF. can't be set with BASE MODE", [](const V& v) { EXPECT_EQ(text_of(v.auto_diff), "OFF"); }},
      {"auto differential toggles", 3, key::kPgDn, [](V& v) {}, kRemote, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.auto_diff), "ON "); }},
      {"auto differential refused", 3, key::kTab, [](V& v) { set_text(v.auto_diff, "YES"); }, kOff, 3, 8, false, false,
       "Invalid entry for AUTO DIF. switch", [](const V& v) { EXPECT_EQ(text_of(v.auto_diff), "OFF"); }},
      {"station 1024 refused and kept", 7, key::kTab, [](V& v) { v.station_id = 1024; }, kOff, 3, 8, false, false,
       "Invalid Station ID.", [](const V& v) { EXPECT_EQ(v.station_id, 1024); }},
      {"station 1023 accepted", 7, key::kTab, [](V& v) { v.station_id = 1023; }},
      {"the eighth frequency 99 is 0", 23, key::kTab, [](V& v) { v.msg_freq[7] = 99; }, kOff, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(v.msg_freq[7], 0); }},
      {"the other frequencies take 99", 16, key::kTab, [](V& v) { v.msg_freq[0] = 99; }, kOff, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(v.msg_freq[0], 99); }},
      {"frequency 100 refused", 20, key::kTab, [](V& v) { v.msg_freq[4] = 100; }, kOff, 3, 8, false, false,
       "Invalid Frequency."},
      {"fourth message variant refused", 14, key::kTab, [](V& v) { set_text(v.fourth_variant, "xyz"); }, kOff, 3, 8,
       false, false, "Invalid entry for EOT", [](const V& v) { EXPECT_EQ(text_of(v.fourth_variant), "9-3"); }},
      {"fourth message variant toggles", 14, key::kPgUp, [](V& v) {}, kOff, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.fourth_variant), "9-1"); }},
      {"second message switch refused", 13, key::kTab, [](V& v) { set_text(v.second_switch, "xx"); }, kOff, 3, 8, false,
       false, "Invalid entry for EOT", [](const V& v) { EXPECT_EQ(text_of(v.second_switch), "ON "); }},
      {"end of transmission steps forward with PgDn", 15, key::kPgDn, [](V& v) {}, kOff, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.eot), "NONE"); }},
      {"end of transmission wraps", 15, key::kPgUp, [](V& v) { set_text(v.eot, "cr"); }, kOff, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.eot), "CRLF"); }},
      {"end of transmission refused", 15, key::kTab, [](V& v) { set_text(v.eot, "LF"); }, kOff, 3, 8, false, false,
       "Invalid entry for EOT", [](const V& v) { EXPECT_EQ(text_of(v.eot), "CRLF"); }},
      {"message with a comma", 24, key::kTab, [](V& v) { set_text(v.message, "a,b"); }, kOff, 3, 8, false, false,
       "Character [,] and [*] not allowed here."},
      {"message with a control character", 24, key::kTab, [](V& v) { set_text(v.message, "a\x01"); }, kOff, 3, 8, false,
       false, "Invalid Character Entry."},
      {"an empty message is 32 blanks", 24, key::kTab, [](V& v) { set_text(v.message, ""); }, kOff, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(text_of(v.message), std::string(32, ' ')); }},
      {"a base message is upper-cased and padded", 24, key::kTab, [](V& v) { set_text(v.message, "base one"); }, kBase,
       3, 8, true, true, "", [](const V& v) { EXPECT_EQ(text_of(v.message), "BASE ONE" + std::string(24, ' ')); }},
      {"remote: the message cannot change", 24, key::kTab, [](V& v) { set_text(v.message, "HELLO"); }, kRemote, 3, 8,
       false, false, "Can't send msg with REMOTE MODE.",
       [](const V& v) { EXPECT_EQ(text_of(v.message), std::string(32, ' ')); }},
      {"speed refused, then PgUp gives 50", 5, key::kPgUp, [](V& v) { v.speed = 75; }, kOff, 3, 8, false, false,
       "Invalid entry for RTCM speed", [](const V& v) { EXPECT_EQ(v.speed, 50); }},
      {"speed refused, then PgDn gives 0", 5, key::kPgDn, [](V& v) { v.speed = 75; }, kOff, 3, 8, false, false,
       "Invalid entry for RTCM speed", [](const V& v) { EXPECT_EQ(v.speed, 0); }},
      {"speed refused: the saved speed", 5, key::kTab, [](V& v) { v.speed = 75; }, kOff, 3, 8, false, false,
       "Invalid entry for RTCM speed", [](const V& v) { EXPECT_EQ(v.speed, 50); }},
      {"speed PgUp from 300 gives 1500", 5, key::kPgUp, [](V& v) { v.speed = 300; }, kOff, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(v.speed, 1500); }},
      {"port in lower case", 1, key::kTab, [](V& v) { v.port = 'c'; }, kOff, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(v.port, 'C'); }},
      {"port E refused: back to the received port", 1, key::kTab, [](V& v) { v.port = 'E'; }, kOff, 3, 8, false, false,
       "Invalid entry for Comm. port", [](const V& v) { EXPECT_EQ(v.port, 'B'); }},
      {"port C on an older receiver", 1, key::kTab, [](V& v) { v.port = 'C'; }, kOff, 3, 3, false, false,
       "Invalid entry for Comm. port", [](const V& v) { EXPECT_EQ(v.port, 'B'); }},
      {"port PgUp steps and moves on", 1, key::kPgUp, [](V& v) { v.port = 'D'; }, kOff, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(v.port, 'A'); }},
      {"reset refused: reset, then stepped", 11, key::kPgDn, [](V& v) { v.reset = 'x'; }, kOff, 3, 8, false, false,
       "Invalid entry for Reset", [](const V& v) { EXPECT_EQ(v.reset, 'Y'); }},
      {"sequence flag in lower case", 12, key::kTab, [](V& v) { v.seq_flag = 'y'; }, kOff, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(v.seq_flag, 'Y'); }},
      {"sequence flag refused", 12, key::kTab, [](V& v) { v.seq_flag = '1'; }, kOff, 3, 8, false, false,
       "Invalid entry for Sequence number set", [](const V& v) { EXPECT_EQ(v.seq_flag, 'N'); }},
      {"code switch toggles", 4, key::kPgUp, [](V& v) {}, kOff, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.code_switch), "L1P CODE"); }},
      {"code switch refused", 4, key::kTab, [](V& v) { set_text(v.code_switch, "P CODE"); }, kOff, 3, 8, false, false,
       "Invalid entry for Code Switch", [](const V& v) { EXPECT_EQ(text_of(v.code_switch), "C/A CODE"); }},
      {"remote: type 6 is off", 10, key::kTab, [](V& v) { set_text(v.type6, "ON "); }, kRemote, 3, 8, true, true, "",
       [](const V& v) { EXPECT_EQ(text_of(v.type6), "OFF"); }},
      {"type 6 toggles", 10, key::kPgDn, [](V& v) {}, kBase, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(text_of(v.type6), "ON "); }},
      {"base: the maximum age is 0", 6, key::kTab, [](V& v) {}, kBase, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(v.max_age, 0); }},
      {"maximum age 1200 refused", 6, key::kTab, [](V& v) { v.max_age = 1200; }, kOff, 3, 8, false, false,
       "Invalid MAX age entry"},
      {"remote: the health is 0", 8, key::kTab, [](V& v) { v.health = 3; }, kRemote, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(v.health, 0); }},
      {"health 8 refused", 8, key::kTab, [](V& v) { v.health = 8; }, kOff, 3, 8, false, false, "Invalid Station Health"},
      {"base: the quality is 0", 9, key::kTab, [](V& v) {}, kBase, 3, 8, true, false, "",
       [](const V& v) { EXPECT_EQ(v.quality, 0); }},
      {"quality 1000 refused", 9, key::kTab, [](V& v) { v.quality = 1000; }, kOff, 3, 8, false, false,
       "Invalid Communication Quality"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    rcv_.type = int16_t(c.type);
    RtcmSetupValues& v = rcv_.rtcm_setup;
    off_values(v);
    // Applied to a valid set-up and before the pages are built, so a case differs from that set-up
    // in one value at most.
    c.edit(v);
    PagePtr status;
    WindowPtr w = build_rtcm_pages(ui_, v, rcv_.rtcm_status, status);
    ui_.attrs(kAttrRtcm).error_delay = 0;
    MenuPage& p = *w->page;
    // The editor left prompt n for the next one.
    const int target = c.prompt == 24 ? 1 : c.prompt + 1;
    // The page is left as the editor leaves it, on one prompt with the next one pending; the check
    // then makes or drops the move. The target is simply the next number, not the Tab link: behind
    // prompt 10 the form goes on to 16, but the test offers 11. Behind 24 it is 1.
    p.current_prompt = p.find_prompt(c.prompt);
    p.pending_prompt = p.find_prompt(target);
    RtcmCheckState st;
    // A first check would fill this state from the page, where the value is already edited: the
    // speed of 75 would become the saved speed it is to be put back to.
    st.first_check = false;
    st.saved_speed = 50;
    st.saved_message.assign(32, ' ');
    st.valid_ports = c.type == 8 ? "ABCD" : "AB";
    // A copy, because the check takes the mode by reference and changes it when the mode field
    // changes, while the case is const.
    int mode = c.mode;
    testing::internal::CaptureStderr();
    const bool accept = check_rtcm_field(rcv_, *w, c.key, c.prompt, c.limit, mode, st);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(accept, c.accept);
    EXPECT_EQ(p.current_prompt->number == target, c.moved);
    if (*c.message)
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
    if (c.expect) c.expect(v);
    if (c.mode_after >= 0) {
      EXPECT_EQ(mode, c.mode_after);
    }
    // Later refusals go back to the saved speed, so it has to follow each step: after PgUp from
    // 300 both are 1500.
    if (c.prompt == 5 && (c.key == key::kPgUp || c.key == key::kPgDn)) {
      EXPECT_EQ(st.saved_speed, v.speed) << "a stepped speed is the saved one";
    }
    window_free(w);
  }
}

// st is left as constructed, so the call goes through the first check. The field is the station
// number, prompt 7: speed, message and ports are noted although none of them is the field being
// left.
TEST_F(RtcmFields, TheFirstCheckSetsWhatTheChecksCompareWith) {
  for (int type : {8, 3}) {
    rcv_.type = int16_t(type);
    RtcmSetupValues& v = rcv_.rtcm_setup;
    off_values(v);
    // Not the 50 of off_values(), so the saved 100 must come from the page.
    v.speed = 100;
    PagePtr status;
    WindowPtr w = build_rtcm_pages(ui_, v, rcv_.rtcm_status, status);
    RtcmCheckState st;
    int mode = kOff;
    check_rtcm_field(rcv_, *w, key::kTab, 7, 3, mode, st);
    EXPECT_FALSE(st.first_check);
    EXPECT_EQ(st.saved_speed, 100);
    EXPECT_EQ(st.saved_message, std::string(32, ' '));
    EXPECT_EQ(st.valid_ports, type == 8 ? "ABCD" : "AB");
    window_free(w);
  }
}

// Where Tab, Shift-Tab, Up and Down lead from each of the 24 fields (the
// fields numbered in the order of the form: port, mode, auto differential,
// code switch, speed, maximum age, station, health, quality, type 6, reset,
// sequence numbering, second switch, fourth variant, end of transmission,
// the eight frequencies, the message).
TEST_F(RtcmFields, FieldLinks) {
  // Row n - 1 belongs to field n. Tab runs from 1 to 10, then 16, 17, 13, 18, 19, 14, 20 to 23,
  // 15, 11, 24, 12 and back to 1: the second switch (13) and the fourth variant (14) come right
  // after the second and fourth frequency. Shift-Tab runs the same way back. Up and Down need not
  // undo each other: Up from 9 leads to 4, but Down from 4 leads to 8.
  static constexpr int kLinks[24][4] = {
      {2, 12, 24, 5},  {3, 1, 18, 6},   {4, 2, 20, 7},   {5, 3, 23, 8},   {6, 4, 1, 16},    {7, 5, 2, 18},
      {8, 6, 3, 20},   {9, 7, 4, 22},   {10, 8, 4, 10},  {16, 9, 9, 11},  {24, 15, 10, 12}, {1, 24, 11, 4},
      {18, 17, 6, 1},  {20, 19, 7, 2},  {11, 23, 10, 4}, {17, 10, 5, 24}, {13, 16, 5, 24},  {19, 13, 6, 1},
      {14, 18, 7, 2},  {21, 14, 7, 3},  {22, 20, 8, 3},  {23, 21, 8, 4},  {15, 22, 9, 4},   {12, 11, 16, 1},
  };
  RtcmSetupValues v;
  off_values(v);
  PagePtr status;
  WindowPtr w = build_rtcm_pages(ui_, v, rcv_.rtcm_status, status);
  int n = 0;
  // Walks the list through next and not through next_field, which is one of the links under test,
  // so a wrong Tab link cannot hide a field from the loop.
  for (const MenuPrompt* p = w->page->first_prompt; p; p = p->next) {
    ++n;
    SCOPED_TRACE(n);
    // Stops before a 25th prompt would index past the end of kLinks; the count after the loop
    // catches a prompt too few.
    ASSERT_LE(n, 24);
    EXPECT_EQ(p->number, n);
    const int* l = kLinks[n - 1];
    EXPECT_EQ(p->next_field->number, l[0]);
    EXPECT_EQ(p->prev_field->number, l[1]);
    EXPECT_EQ(p->up->number, l[2]);
    EXPECT_EQ(p->down->number, l[3]);
  }
  EXPECT_EQ(n, 24);
  window_free(w);
}

TEST_F(RtcmFields, PortCheckOnTheLine) {
  rxtest::FakeLine line;
  rxtest::ScreenPeer peer(line);
  const struct {
    const char* reply;  // "" for none
    char output;
    // 1 means that the set-up must not be sent. A reply that names the output port gives it, and
    // so do no reply and a reply of another kind, which share one message. A PRT reply naming
    // another port gives 0.
    int want;
    const char* message;
  } cases[] = {
      {"$PKVTR,PRT,A,6\r\n", 'B', 0, ""},
      {"$PKVTR,PRT,A,6\r\n", 'A', 1, "Port A already used to communicate with PC"},
      {"", 'B', 1, "Cannot read the receiver's port settings. Nothing sent."},
      {"$PKVTR,XYZ,A,6\r\n", 'B', 1, "Cannot read the receiver's port settings. Nothing sent."},
  };
  for (const auto& c : cases) {
    peer.set_line_reply("$PKVTQ,PRT\r\n", c.reply);
    testing::internal::CaptureStderr();
    EXPECT_EQ(port_in_use(c.output, line.link(), 0x4F), c.want) << c.reply << c.output;
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message)
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
  // One query for each of the four cases: a missing or wrong reply is not followed by a second
  // try.
  EXPECT_EQ(peer.count("$PKVTQ,PRT\r\n"), 4);
}

TEST(RtcmWarning, NamesTheScreenTwoBlanksBehindMenu) {
  // The number is appended as given and not aligned in a fixed width, so a single digit also
  // stands two blanks behind MENU.
  EXPECT_EQ(rtcm_screen_warning("45"), " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  45");
  EXPECT_EQ(rtcm_screen_warning("5"), " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  5");
}

// The simulator's receiver with the differential option; its PC port is A.
std::string model(const std::string& rtcm = "", int type = 8, const std::string& options = "D") {
  // An empty argument means the default set-up, OFF mode on port B. A set-up passed in replaces it
  // as a whole and is not merged with it, so the base tests name the mode, port, speed and message
  // themselves. The status block is the same for every model.
  const std::string r = rtcm.empty() ? R"({"mode": 0, "port": "B", "code_switch": 1, "station_id": 101, "speed": 50,
      "max_age": 120, "quality": 100, "msg_types": [1, 2, 3, 9, 16, 0, 0, 0], "msg_freq": [1, 0, 0, 0, 0, 0, 0, 0]})"
                                     : rtcm;
  return "{\"type\": " + std::to_string(type) + ", \"port\": \"A\", \"options\": \"" + options + "\", \"rtcm\": " + r +
         R"(, "rtcm_status": {"sync": 1, "message_type": 9, "age": 3, "qa": 98.5, "sequence": 2, "zcount": 1200.0,
      "frame_length": 12, "offset": 4, "text1": "STATUS TEXT", "text2": "MORE",
      "sats": [{"prn": 2, "prc": -12, "rrc": 3, "iode": 45, "s": 0, "ud": 1}, {"prn": 5, "prc": 310, "rrc": -2, "iode": 12}]}})";
}

// Adds the call of rtcm_screen() to the simulator runs of ScreenOnSim. In these tests the screen
// returns 0 after a send the receiver accepted and -1 when it is left without one;
// ui_.receiver_screen then holds the screen to go to.
class RtcmScreen : public rxtest::ScreenOnSim {
 protected:
  std::string run_headless(const K& keys, int expect) {
    return headless(keys, [&] { EXPECT_EQ(rtcm_screen(ui_, rcv_, sim_->com1()), expect); });
  }
  void run_terminal(const K& keys, int expect) {
    on_screen(keys, [&] { EXPECT_EQ(rtcm_screen(ui_, rcv_, sim_->com1()), expect); });
  }
  std::vector<std::string> setups() {
    // A command answered with NAK leaves no setting event, so the list holds what the simulator
    // took, not what the screen tried to send. Settings of screens other than 45 are dropped.
    std::vector<std::string> out;
    for (const std::string& l : sim_->events("setting"))
      if (rxtest::json_number(l, "screen") == 45) out.push_back(l);
    return out;
  }
  int queries_of(int screen) {
    int n = 0;
    for (const std::string& l : sim_->events("screen")) n += rxtest::json_number(l, "screen") == screen;
    return n;
  }
};

TEST_F(RtcmScreen, AReceiverWithoutTheOptionIsNotEntered) {
  // The N stands first in the option text for type 8 and second in the one for type 3, so both
  // forms are tried.
  for (const auto& [type, options] : {std::pair{8, std::string("N")}, std::pair{3, std::string(" N")}}) {
    start(model("", type, options));
    // Set beforehand, so kScreenLeave afterwards shows that the refusal itself changed it. Screen
    // 45 is not queried at all: the option is checked before the set-up is read.
    ui_.receiver_screen = kScreenRtcm;
    const std::string err = run_headless({}, -1);
    EXPECT_NE(err.find("Receiver has no differencial option. Access denied"), std::string::npos) << err;
    EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
    EXPECT_EQ(queries_of(45), 0);
  }
}

TEST_F(RtcmScreen, ShowsTheSetupAndTheStatus) {
  start(model());
  run_terminal({key::kEsc}, -1);
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  // Rows 17 to 20 hold the model's values. Each frequency stands under its message type, 1 for
  // type 1 and 0 for the rest. The second and fourth share their place with the second switch and
  // the fourth variant, as 0/OFF and 0/9-3.
  expect_shown({
      {2, 29, "RTCM STATUS DISPLAY"},
      {4, 5, "RTCM Mode:"},
      {15, 26, "RTCM PARAMETER SETTING MENU"},
      {17, 3, "Output Port:B   RTCM Mode:OFF      Auto Diff:OFF   Code Switch: C/A CODE"},
      {18, 3, "Speed:   50     MAX Age:   120     St. ID:  101    Ref.Health:0   Quality:100"},
      {19, 5, "Type:    1    2    3    9   16    0    0/19   0   EOT"},
      {20, 5, "FREQ:    1  0/OFF  0  0/9-3  0    0    0      0   CRLF"},
      {21, 71, "SEQNU:N"},
      {23, 3, "Mode,Port,Type6,Reset,Speed,SEQNU,EOT: PGUP/PGDN  Send:<F10>  Exit:<ESC>"},
  });
  const Screen& s = screen();
  // Row 14 divides the status display from the setting menu; it is compared at both edges and in
  // the middle, then the lines within the two parts.
  EXPECT_EQ(s.cell(1, 14).ch, 0xCC);
  EXPECT_EQ(s.cell(40, 14).ch, 0xCD);
  EXPECT_EQ(s.cell(80, 14).ch, 0xB9);
  for (int r : {3, 16, 22}) EXPECT_EQ(s.cell(40, r).ch, 0xC4) << r;
  EXPECT_EQ(s.cell(1, 1).ch, 0xC9);
  EXPECT_EQ(queries_of(45), 1);
  EXPECT_EQ(setups().size(), 0u);
}

TEST_F(RtcmScreen, F10SendsOneCommandTheReceiverParsesBackAsTyped) {
  // The keys below rely on the Tab links: C fills the port field and moves on to the mode, four
  // Tabs lead from auto differential (3) to the station (7), and two more to the quality (9).
  start(model());
  // Port C, REMOTE (PgUp from OFF), auto differential on, station 202,
  // quality 50, then F10. A remote sends no messages: with the mode
  // changed, the first frequency the receiver had (1) goes as 0, though
  // the cursor never came to it.
  run_headless(typed("C") + K{key::kPgUp, key::kTab} + retyped("ON") + K{key::kTab, key::kTab, key::kTab, key::kTab} + retyped("202") +
                   K{key::kTab, key::kTab} + retyped("50") + K{key::kTab, key::kF10},
               0);
  EXPECT_EQ(ui_.receiver_screen, kScreenRtcm) << "F10 comes back with freshly read settings";
  const std::vector<std::string> sent = setups();
  ASSERT_EQ(sent.size(), 1u) << sim_->log();
  const std::string& f = sent[0];
  // Speed, code switch and message types were not touched and go back as the model gave them. The
  // mode arrives as 2, remote, and with it the message is empty.
  for (const char* want : {"\"mode\":2", "\"port\":\"C\"", "\"auto_diff\":\"Y\"", "\"station_id\":202",
                           "\"quality\":50", "\"speed\":50", "\"code_switch\":1", "\"msg_types\":[1,2,3,9,16,0,0,0]",
                           "\"msg_freq\":[0,0,0,0,0,0,0,0]", "\"message\":\"\""})
    EXPECT_NE(f.find(want), std::string::npos) << want << " in " << f;
  EXPECT_EQ(sim_->count_in_log("PKVTQ,PRT"), 1) << "a remote set-up asks which port the PC is on";
  // Read afresh: what the receiver stored.
  run_terminal({key::kEsc}, -1);
  // Columns 15 and 29 are where the values start behind their labels. The station is right-aligned
  // in four places, hence the blank before 202.
  EXPECT_EQ(at(15, 17, 1), "C") << screen().row_text(17);
  EXPECT_EQ(at(29, 17, 6), "REMOTE");
  EXPECT_EQ(at(46, 18, 4), " 202");
}

TEST_F(RtcmScreen, SelectionKeysGoWhereTheyName) {
  start(model());
  run_headless(K{key::alt('s')}, 0);
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus);
  run_headless(K{key::alt('e')}, 0);
  EXPECT_EQ(ui_.receiver_screen, kScreenParameters);
  // A selection key sends the set-up before it leaves, so the two runs give one setting each.
  EXPECT_EQ(setups().size(), 2u);
  EXPECT_EQ(sim_->count_in_log("PKVTQ,PRT"), 0) << "OFF mode does not ask for the port";
}

TEST_F(RtcmScreen, TheOutputPortThePcTalksThroughIsRefused) {
  // Port A passes the field check, since a type 8 receiver allows A to D. It is refused only at
  // F10, when the reply to the port query names A as the PC's own port.
  start(model());
  // Port A and REMOTE mode: A is the port the PC is on.
  // (A key typed ahead would end the wait for the port reply early.)
  const std::string err = run_headless(typed("A") + K{key::kPgUp, key::kF10}, -1);
  EXPECT_NE(err.find("Port A already used to communicate with PC"), std::string::npos) << err;
  EXPECT_EQ(setups().size(), 0u);
  // The refused send keeps the form; with no key left it then ends as after Esc.
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

TEST_F(RtcmScreen, ARefusedSendKeepsTheScreen) {
  start(model(), {"--nak-commands", "5"});
  // The five NAK answers are enough to make the one send fail. The form stays, and the Esc behind
  // F10 leaves it.
  const std::string err = run_headless(K{key::kF10, key::kEsc}, -1);
  EXPECT_NE(err.find("ERROR: Receiver did not accept requested changes. Try again!"), std::string::npos) << err;
  EXPECT_EQ(err.find("ACCEPTED"), std::string::npos) << err;
  EXPECT_EQ(setups().size(), 0u);
}

TEST_F(RtcmScreen, AnAcceptedSendSaysSo) {
  start(model());
  const std::string err = run_headless(K{key::kF10}, 0);
  EXPECT_NE(err.find("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"), std::string::npos) << err;
  EXPECT_NE(err.find("SENDING CURRENT SETTINGS TO REMOTE SYSTEM"), std::string::npos) << err;
}

TEST_F(RtcmScreen, ABaseMessageTheSentenceCannotCarryIsNotSentBack) {
  // The message comes from the receiver and the cursor never reaches its field, so the send has to
  // check it as well. A comma separates the parts of a sentence and would cut the message in two.
  start(model(R"({"mode": 1, "port": "B", "code_switch": 1, "station_id": 7, "speed": 100, "message": "BASE,ONE"})"));
  const std::string err = run_headless(K{key::kF10}, -1);
  EXPECT_NE(err.find("Character [,] and [*] not allowed here."), std::string::npos) << err;
  EXPECT_EQ(setups().size(), 0u);
}

TEST_F(RtcmScreen, ABaseStationSendsItsMessage) {
  start(model(R"({"mode": 1, "port": "B", "code_switch": 1, "station_id": 7, "speed": 100, "message": "BASE ONE"})"));
  run_headless(K{key::kF10}, 0);
  const std::vector<std::string> sent = setups();
  ASSERT_EQ(sent.size(), 1u);
  // The eight characters are filled up with 24 blanks to the full 32, unlike the empty message of
  // a remote set-up.
  EXPECT_NE(sent[0].find("\"message\":\"BASE ONE                        \""), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("\"mode\":1"), std::string::npos) << sent[0];
}

TEST_F(RtcmScreen, AnUnreadableSetupLeavesTheMenu) {
  start(model(), {"--screen-fault", "silent,45,0"});
  const std::string err = run_headless({}, -1);
  EXPECT_NE(err.find("WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU  45"), std::string::npos) << err;
  // The log holds six queries of screen 45 when the screen gives up, and the warning speaks of
  // five bad messages in a row.
  EXPECT_EQ(queries_of(45), 6);
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
}

}  // namespace
}  // namespace rx
