// The position and parameter form without a receiver: every field's rule
// with its message and reset value, the groups, PgUp/PgDn stepping, where
// the messages stand, the check of everything before a send, the field
// links of both layouts and position modes, and the position mode
// conversions.
#include "screens/parameter_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/timer.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "screens/parameter_screen.h"
#include "support/form_keys.h"
#include "support/parameter_sample.h"
#include "support/console_state.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// The sample comes back by value, so a test can spoil its copy freely. The tests lean on the
// sample's own values: rows that edit nothing start from them, such as the block size of 8 that
// PgUp turns into 1.
ParameterSettings good_settings() { return rxtest::sample_parameter_settings(); }
using rxtest::form_keys::trimmed;

// Keeps one form and the settings behind it for the length of a test. A test picks the receiver
// type, spoils a value in ps_, lets check() play the editor leaving a field, and then reads the
// verdict, err_ and cursor().
class ParameterChecks : public ::testing::Test {
 protected:
  Receiver rcv_;
  void SetUp() override {
    rxtest::reset_console();
    // Without a terminal a refusal is written to stderr, where check() can capture it. The
    // placement test switches to the terminal to get the real box.
    console_force(ConsoleKind::kHeadless);
    // Attribute sets are numbered from 1. With a delay of 0 the many refusals in these tests do
    // not hold up the run.
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 0;
    use_type(8);
  }
  // The clock that a test puts in may capture that test's local variables by reference, so it must
  // not outlive the test.
  void TearDown() override { set_timer_clock({}); }

  // Starts a case afresh: the settings go back to the sample and the page is built again. Call it
  // before spoiling a value, since it overwrites whatever was in ps_.
  void use_type(int type) {
    rcv_.type = int16_t(type);
    ps_ = good_settings();
    // The page is laid out from what rcv_ holds at this moment, so the type and the position mode
    // must be set before. Changing rcv_.position_mode later does not relink the fields of a page
    // already built.
    w_ = build_parameter_page(ui_, rcv_, ps_);
  }
  // The editor has left `edited` towards `target` with `key`.
  FieldVerdict check(int key, int edited, int target) {
    MenuPage& p = *w_->page;
    // While the check runs, the current prompt is still the field being left and the pending one
    // is where the key leads. The check settles which of the two ends up as current, and cursor()
    // reads that afterwards.
    p.current_prompt = p.find_prompt(edited);
    p.pending_prompt = p.find_prompt(target);
    // The capture encloses just this one call, so err_ holds the message of this check and nothing
    // from the building of the page.
    testing::internal::CaptureStderr();
    const FieldVerdict v = check_parameter_field(rcv_, *w_, ps_, key, edited, target);
    err_ = testing::internal::GetCapturedStderr();
    return v;
  }
  // Gives 0 when no prompt is current. The fields are numbered from 1, so 0 cannot be mistaken for
  // one of them.
  int cursor() const { return w_->page->current_prompt ? w_->page->current_prompt->number : 0; }

  ParameterSettings ps_;
  WindowPtr w_;
  // What the last check() wrote to stderr; empty when the value passed without a message.
  std::string err_;

 protected:
  rx::UiState ui_;
};

// One row of the table: edit changes fresh settings, then key moves from field edited to field
// target. The message is written with the blanks it has in the box, and they are trimmed before
// comparing.
struct Case {
  const char* name;
  std::function<void(ParameterSettings&)> edit;
  int key, edited, target;
  const char* message;  // "" when none
  // Not the opposite of refused. An interval of 0.4 brings the message and keeps the cursor, so it
  // is refused, yet accepted is true; an elevation of 90 is refused with accepted false.
  bool accepted;
  // May be nullptr when the row is about the verdict and the message and not about the value left
  // in the field.
  std::function<void(const ParameterSettings&)> expect;
  // Stands last with a default, so that just the rows for other receiver types need to name it.
  int type = 8;
};

using PS = ParameterSettings;
constexpr int kTab = key::kTab;
const int kPgUp = key::kPgUp, kPgDn = key::kPgDn, kF10 = key::kF10;

// Runs each row as one key press on a fresh form and compares five things: the message, accepted,
// refused, the cursor and, where given, the value left behind.
TEST_F(ParameterChecks, EveryFieldsRule) {
  // A group is checked as a whole when the cursor leaves it: 2 to 3 stays inside the latitude and
  // lets 95 degrees stand, while 5 to 14 refuses it. The hemisphere and the sign are outside their
  // groups, so 4 to 1 and 12 to 11 count as leaving. Rounding to a half takes 2.3 to 2.5, the
  // nearest step. In rows that step a value with PgUp or PgDn, edited and target are the same
  // field.
  const Case cases[] = {
      // Characters with choices.
      {"hemisphere s upper-cased", [](PS& p) { p.lat_hemisphere = 's'; }, kTab, 1, 2, "", true,
       [](const PS& p) { EXPECT_EQ(p.lat_hemisphere, 'S'); }},
      {"hemisphere x refused", [](PS& p) { p.lat_hemisphere = 'x'; }, kTab, 1, 2, " Invalid Latitude direction. ", false,
       [](const PS& p) { EXPECT_EQ(p.lat_hemisphere, 'N'); }},
      {"longitude hemisphere w", [](PS& p) { p.lon_hemisphere = 'w'; }, kTab, 6, 7, "", true,
       [](const PS& p) { EXPECT_EQ(p.lon_hemisphere, 'W'); }},
      {"longitude hemisphere q refused", [](PS& p) { p.lon_hemisphere = 'q'; }, kTab, 6, 7,
       " Invalid Longitude direction. ", false, [](const PS& p) { EXPECT_EQ(p.lon_hemisphere, 'W'); }},
      {"altitude sign blank", [](PS& p) { p.alt_sign = ' '; }, kTab, 11, 12, "", true,
       [](const PS& p) { EXPECT_EQ(p.alt_sign, ' '); }},
      {"altitude sign * refused", [](PS& p) { p.alt_sign = '*'; }, kTab, 11, 12, " Entry should be + or -  ", false,
       [](const PS& p) { EXPECT_EQ(p.alt_sign, '+'); }},
      {"hemisphere stepped", [](PS& p) { p.lat_hemisphere = 'N'; }, kPgDn, 1, 1, "", true,
       [](const PS& p) { EXPECT_EQ(p.lat_hemisphere, 'S'); }},
      // The groups.
      {"inside the latitude: not checked", [](PS& p) { p.lat_deg = 95; }, kTab, 2, 3, "", true,
       [](const PS& p) { EXPECT_EQ(p.lat_deg, 95); }},
      {"leaving the latitude: checked", [](PS& p) { p.lat_deg = 95; }, kTab, 5, 14, " Invalid entry for Latitude. ", false,
       nullptr},
      {"exactly 90", [](PS& p) { p.lat_deg = 90; p.lat_min = 0; p.lat_sec = 0; set_text(p.lat_seconds_fraction, "000000"); },
       kTab, 5, 14, "", true, nullptr},
      {"90 and a millionth of a second", [](PS& p) { p.lat_deg = 90; p.lat_min = 0; p.lat_sec = 0; set_text(p.lat_seconds_fraction, "000001"); },
       kTab, 5, 14, " Invalid entry for Latitude. ", false, nullptr},
      {"a letter in the seconds: refused, but acceptable", [](PS& p) { set_text(p.lat_seconds_fraction, "12a456"); },
       kTab, 5, 14, " Invalid entry for Latitude. ", true, nullptr},
      {"blanks in the seconds become zeros", [](PS& p) { set_text(p.lat_seconds_fraction, "5     "); }, kTab, 4, 1, "",
       true, [](const PS& p) { EXPECT_EQ(text_of(p.lat_seconds_fraction), "500000"); }},
      {"a send key inside a group checks it", [](PS& p) { set_text(p.lat_seconds_fraction, "12a456"); }, kF10, 5, 5,
       " Invalid entry for Latitude. ", true, nullptr},
      {"another key inside a group does not", [](PS& p) { set_text(p.lat_seconds_fraction, "12a456"); }, kPgUp, 5, 5,
       "", true, nullptr},
      {"longitude 180", [](PS& p) { p.lon_deg = 180; p.lon_min = 0; p.lon_sec = 0; set_text(p.lon_seconds_fraction, ""); },
       kTab, 7, 16, "", true, nullptr},
      {"longitude beyond 180", [](PS& p) { p.lon_deg = 180; p.lon_min = 0; p.lon_sec = 1; }, kTab, 10, 16,
       " Invalid entry for Longtitude. ", false, nullptr},
      {"altitude 9999.999", [](PS& p) { p.alt_metres = 9999; set_text(p.alt_decimals, "999"); }, kTab, 13, 18, "", true,
       nullptr},
      {"altitude 10000 m is more than the command carries", [](PS& p) { p.alt_metres = 10000; set_text(p.alt_decimals, "000"); },
       kTab, 12, 11, " Invalid Ellipsoidal Height. ", false, nullptr},
      {"altitude decimals that do not read", [](PS& p) { set_text(p.alt_decimals, "1x3"); }, kTab, 13, 18,
       " Invalid Ellipsoidal Height. ", true, nullptr},
      {"antenna 64 m", [](PS& p) { p.antenna_metres = 64; set_text(p.antenna_decimals, "000"); }, kTab, 24, 25, "", true,
       nullptr},
      {"antenna above 64 m", [](PS& p) { p.antenna_metres = 64; set_text(p.antenna_decimals, "001"); }, kTab, 24, 25,
       " HI Out-of-Bounds. ", false, nullptr},
      // Numbers.
      {"interval rounded to a half", [](PS& p) { p.interval = 2.3f; }, kTab, 14, 15, "", true,
       [](const PS& p) { EXPECT_FLOAT_EQ(p.interval, 2.5f); }},
      {"interval 0.4 refused, but acceptable", [](PS& p) { p.interval = 0.4f; }, kTab, 14, 15,
       " Invalid Data Recording Interval. ", true, nullptr},
      {"older type: interval 0.4 is 0", [](PS& p) { p.interval = 0.4f; }, kTab, 14, 15, "", true,
       [](const PS& p) { EXPECT_FLOAT_EQ(p.interval, 0.0f); }, 3},
      {"data type 4", [](PS& p) { p.data_type = 4; }, kTab, 15, 6, " Invalid raw data type. ", false, nullptr},
      {"min sats 0", [](PS& p) { p.min_sats = 0; }, kTab, 16, 17, " Mininum Number of SVs out-of-range. ", false, nullptr},
      {"elevation 90", [](PS& p) { p.elevation_mask = 90; }, kTab, 18, 19, " Invalid Mask Angle. ", false, nullptr},
      {"elevation 89", [](PS& p) { p.elevation_mask = 89; }, kTab, 18, 19, "", true, nullptr},
      {"unhealthy y", [](PS& p) { p.unhealthy = 'y'; }, kTab, 17, 11, "", true,
       [](const PS& p) { EXPECT_EQ(p.unhealthy, 'Y'); }},
      {"unhealthy z", [](PS& p) { p.unhealthy = 'z'; }, kTab, 17, 11, " Entry Must be Y or N  ", false,
       [](const PS& p) { EXPECT_EQ(p.unhealthy, 'N'); }},
      // Texts: trailing blanks cut, then the rule.
      {"site name trimmed and upper-cased", [](PS& p) { set_text(p.site_name, "ab  "); }, kTab, 19, 20, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.site_name), "AB"); }},
      {"site name with a blank", [](PS& p) { set_text(p.site_name, "A B"); }, kTab, 19, 20, " Invalid Site Name. ", false,
       nullptr},
      {"site name with a comma", [](PS& p) { set_text(p.site_name, "A,B"); }, kTab, 19, 20, " Invalid Site Name. ", false,
       nullptr},
      {"site name with a dollar", [](PS& p) { set_text(p.site_name, "A$B"); }, kTab, 19, 20, " Invalid Site Name. ", false,
       nullptr},
      {"site name with DEL", [](PS& p) { set_text(p.site_name, "A\x7F"); }, kTab, 19, 20, " Invalid Site Name. ", false,
       nullptr},
      {"empty site name", [](PS& p) { set_text(p.site_name, "    "); }, kTab, 19, 20, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.site_name), ""); }},
      {"session b", [](PS& p) { p.session = 'b'; }, kTab, 20, 21, "", true, [](const PS& p) { EXPECT_EQ(p.session, 'B'); }},
      {"session dollar", [](PS& p) { p.session = '$'; }, kTab, 20, 21, " Invalid Session Number. ", false, nullptr},
      {"session comma", [](PS& p) { p.session = ','; }, kTab, 20, 21, " Invalid Session Number. ", false, nullptr},
      {"session blank", [](PS& p) { p.session = ' '; }, kTab, 20, 21, " Invalid Session Number. ", false, nullptr},
      {"session missing", [](PS& p) { p.session = '\0'; }, kTab, 20, 21, " Invalid Session Number. ", false, nullptr},
      {"month blank", [](PS& p) { set_text(p.month, "  "); }, kTab, 21, 22, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.month), ""); }},
      {"month 13", [](PS& p) { set_text(p.month, "13"); }, kTab, 21, 22, " Invalid Character Entry. ", false, nullptr},
      {"day 31", [](PS& p) { set_text(p.day, "31"); }, kTab, 22, 23, "", true, nullptr},
      {"day 32", [](PS& p) { set_text(p.day, "32"); }, kTab, 22, 23, " Invalid Character Entry. ", false, nullptr},
      {"receiver name trimmed", [](PS& p) { set_text(p.receiver_name, "r8 "); }, kTab, 25, 26, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.receiver_name), "R8"); }},
      {"code with a blank inside", [](PS& p) { set_text(p.code, "NETWORK 2024"); }, kTab, 28, 29,
       " Invalid Character Entry. ", false, nullptr},
      {"code with signs", [](PS& p) { set_text(p.code, "a-b/c.d(e)#1?"); }, kTab, 28, 29, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.code), "A-B/C.D(E)#1?"); }},
      {"operator with a star", [](PS& p) { set_text(p.operator_id, "J*L"); }, kTab, 26, 27, " Invalid Character Entry. ",
       false, nullptr},
      // Y or N.
      {"reset receiver y", [](PS& p) { p.reset_receiver = 'y'; }, kTab, 29, 30, "", true,
       [](const PS& p) { EXPECT_EQ(p.reset_receiver, 'Y'); }},
      {"save 1 refused", [](PS& p) { p.save_user = '1'; }, kTab, 30, 31, " Entry must be Y or N. ", false,
       [](const PS& p) { EXPECT_EQ(p.save_user, 'N'); }},
      {"record data stepped", [](PS& p) { p.record_data = 'Y'; }, kPgUp, 31, 31, "", true,
       [](const PS& p) { EXPECT_EQ(p.record_data, 'N'); }},
      {"retrieve x refused", [](PS& p) { p.retrieve_user = 'x'; }, kTab, 32, 33, " Entry must be Y or N. ", false, nullptr},
      {"close file x refused", [](PS& p) { p.close_file = 'x'; }, kTab, 35, 37, " Entry must be Y or N. ", false, nullptr},
      {"clock steering x refused", [](PS& p) { p.clock_steering = 'x'; }, kTab, 42, 1, " Entry must be Y or N. ", false,
       [](const PS& p) { EXPECT_EQ(p.clock_steering, 'N'); }},
      // Lists.
      {"mode switch without a valid value", [](PS& p) { p.mode_switch_valid = 0; set_text(p.mode_switch, "Q MODE ON"); },
       kTab, 33, 34, "", true, [](const PS& p) { EXPECT_EQ(text_of(p.mode_switch), "DISABLED"); }},
      {"mode switch typed in lower case", [](PS& p) { set_text(p.mode_switch, "q mode on"); }, kTab, 33, 34, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.mode_switch), "Q MODE ON  "); }},
      {"mode switch unknown", [](PS& p) { set_text(p.mode_switch, "P CODE"); }, kTab, 33, 34,
       " Invalid entry for Mode switch  ", false, [](const PS& p) { EXPECT_EQ(text_of(p.mode_switch), "AUTO SWITCH"); }},
      {"mode switch PgUp wraps", [](PS& p) {}, kPgUp, 33, 33, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.mode_switch), "Q MODE OFF "); }},
      {"older: code mode PgUp", [](PS& p) { set_text(p.mode_switch, "P CODE     "); }, kPgUp, 33, 33, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.mode_switch), "CODELESS   "); }, 3},
      {"memory reset PgDn from NO", [](PS& p) {}, kPgDn, 34, 34, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.memory_reset), "INTERNAL & EXTERNAL"); }},
      {"memory reset typed short", [](PS& p) { set_text(p.memory_reset, "external"); }, kTab, 34, 35, "", true,
       [](const PS& p) { EXPECT_EQ(text_of(p.memory_reset), "EXTERNAL           "); }},
      {"memory reset unknown", [](PS& p) { set_text(p.memory_reset, "ALL"); }, kTab, 34, 35,
       " Invalid entry for receiver memory reset  ", false,
       [](const PS& p) { EXPECT_EQ(text_of(p.memory_reset), kMemoryResetNames[0]); }},
      {"init modem c", [](PS& p) { p.init_modem = 'c'; }, kTab, 36, 38, "", true,
       [](const PS& p) { EXPECT_EQ(p.init_modem, 'C'); }},
      {"older: init modem c", [](PS& p) { p.init_modem = 'c'; }, kTab, 36, 38, " Entry Must be <N>,or Port Name, as <A>... ",
       false, [](const PS& p) { EXPECT_EQ(p.init_modem, 'N'); }, 3},
      {"init modem stepped", [](PS& p) { p.init_modem = 'N'; }, kPgUp, 36, 36, "", true,
       [](const PS& p) { EXPECT_EQ(p.init_modem, 'A'); }},
      {"port rate not in the table", [](PS& p) { p.port_baud[0] = 12345; }, kTab, 37, 39,
       " Invalid entry for port A baud rate set ", false, [](const PS& p) { EXPECT_EQ(p.port_baud[0], 9600); }},
      {"port D says port A too", [](PS& p) { p.port_baud[3] = 0; }, kTab, 40, 41, " Invalid entry for port A baud rate set ",
       false, [](const PS& p) { EXPECT_EQ(p.port_baud[3], 9600); }},
      {"type 2 has no 57600", [](PS& p) { p.port_baud[1] = 57600; }, kTab, 38, 1, " Invalid entry for port A baud rate set ",
       false, [](const PS& p) { EXPECT_EQ(p.port_baud[1], 9600); }, 2},
      {"type 2: PgUp on 38400 wraps to 300", [](PS& p) { p.port_baud[0] = 38400; }, kPgUp, 37, 37, "", true,
       [](const PS& p) { EXPECT_EQ(p.port_baud[0], 300); }, 2},
      {"PgUp on 115200 wraps to 300", [](PS& p) { p.port_baud[2] = 115200; }, kPgUp, 39, 39, "", true,
       [](const PS& p) { EXPECT_EQ(p.port_baud[2], 300); }},
      {"PgDn on 300 wraps to 115200", [](PS& p) { p.port_baud[2] = 300; }, kPgDn, 39, 39, "", true,
       [](const PS& p) { EXPECT_EQ(p.port_baud[2], 115200); }},
      {"block size 2", [](PS& p) { p.block_size = 2; }, kTab, 41, 42, " Block size out-of-range. ", false,
       [](const PS& p) { EXPECT_EQ(p.block_size, 8); }},
      {"block size PgUp from 8", [](PS& p) {}, kPgUp, 41, 41, "", true, [](const PS& p) { EXPECT_EQ(p.block_size, 1); }},
      {"block size PgDn from 1", [](PS& p) { p.block_size = 1; }, kPgDn, 41, 41, "", true,
       [](const PS& p) { EXPECT_EQ(p.block_size, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before the edit, because it puts the sample back into ps_. It also keeps a value
    // spoiled by one row from reaching the next.
    use_type(c.type);
    c.edit(ps_);
    const FieldVerdict v = check(c.key, c.edited, c.target);
    const std::string want = c.message;
    // The message arrives without its outer blanks and with a line end: " Invalid Mask Angle. " in
    // the table is "Invalid Mask Angle.\n" here.
    if (want.empty()) EXPECT_EQ(err_, "");
    else EXPECT_EQ(err_, trimmed(want) + "\n");
    // Has a column of its own because the message does not tell it: rows with a message expect
    // true in some cases and false in others.
    EXPECT_EQ(v.accepted, c.accepted);
    // A refusal and a message go together in this table, so a silent refusal or a message on a
    // passed value fails here.
    EXPECT_EQ(v.refused, !want.empty());
    // A refusal, or a list stepped with PgUp/PgDn, keeps the cursor.
    EXPECT_EQ(cursor(), want.empty() ? c.target : c.edited);
    // Calling an empty std::function throws, so rows with nullptr are passed over.
    if (c.expect) c.expect(ps_);
  }
}

// A message box is gone again once the check returns, so the screen is searched from inside the
// wait that keeps the box up.
TEST_F(ParameterChecks, MessagesStandTwoRowsBelowOrAboveTheField) {
  struct Case {
    int field;
    std::function<void(PS&)> spoil;
    const char* message;
    // The row is that of the message text; the column is the left edge of its box, counted from 1.
    int row, col;
  };
  const Case cases[] = {
      {1, [](PS& p) { p.lat_hemisphere = 'x'; }, "Invalid Latitude direction.", 7, 26},
      {16, [](PS& p) { p.min_sats = 0; }, "Mininum Number of SVs out-of-range.", 8, 22},
      {19, [](PS& p) { set_text(p.site_name, "A B"); }, "Invalid Site Name.", 12, 30},
      {35, [](PS& p) { p.close_file = 'x'; }, "Entry must be Y or N.", 21, 28},
      {36, [](PS& p) { p.init_modem = 'x'; }, "Entry Must be <N>,or Port Name, as <A>...", 18, 26},
      {41, [](PS& p) { p.block_size = 3; }, "Block size out-of-range.", 19, 28},
  };
  console_force(ConsoleKind::kTerminal);
  // SetUp set this delay to 0. The box needs a wait, because the clock put in below does its
  // looking during that wait.
  ui_.attrs(kAttrFixedPosition).error_delay = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    use_type(8);
    // The form is drawn with good values first, so the box comes up over a complete page as it
    // would in use.
    window_draw(true, *w_);
    c.spoil(ps_);
    // The box is looked at while it is up.
    int row = 0, col = 0;
    // The function given here is called during the wait of the box and scans the screen model. If
    // it were never called, or did not find the text, row and col would stay 0 and both
    // comparisons below would fail.
    set_timer_clock({{}, [&](int64_t) {
                       for (int r = 1; r <= 25; ++r) {
                         const size_t at = screen().row_text(r).find(c.message);
                         if (at != std::string::npos) {
                           row = r;
                           // find counts from 0 and screen columns from 1: a text found at index
                           // 27 stands in column 28.
                           col = int(at) + 1;
                         }
                       }
                     }});
    // Edited and target are the same field, as the move does not matter here. The verdict is
    // ignored too; the call is made for its box.
    check(kTab, c.field, c.field);
    // The clock holds references to row, col and c, which end with this pass of the loop, so it is
    // taken out before they do.
    set_timer_clock({});
    EXPECT_EQ(row, c.row);
    // The text starts two columns into the box (frame and its own blank).
    EXPECT_EQ(col, c.col + 2);
  }
}

// The check before a send returns the number of the first field refused, or 0 when the form may go
// out, and leaves the cursor on the refused field. Values can be bad without having been typed,
// since the receiver supplies some of them.
TEST_F(ParameterChecks, EverythingIsCheckedBeforeASend) {
  struct Case {
    const char* name;
    std::function<void(PS&)> spoil;
    int type;
    int refused;  // 0: everything passes
    const char* message;
  };
  // A group is reported under its first field: the unreadable seconds are refused as
  // kFieldLatDegrees, not as the seconds field. With data type 9 and site name "A B" both wrong,
  // the data type is reported, and its message is the only one written.
  const Case cases[] = {
      {"as fetched", [](PS&) {}, 8, 0, ""},
      {"a dollar in the site name from the receiver", [](PS& p) { set_text(p.site_name, "P$07"); }, 8, kFieldSiteName,
       " Invalid Site Name. "},
      {"a blank in the code from the receiver", [](PS& p) { set_text(p.code, "NETWORK 2024"); }, 8, kFieldCode,
       " Invalid Character Entry. "},
      {"no session", [](PS& p) { p.session = '\0'; }, 8, kFieldSession, " Invalid Session Number. "},
      {"a latitude left unreadable", [](PS& p) { set_text(p.lat_seconds_fraction, "1x"); }, 8, kFieldLatDegrees,
       " Invalid entry for Latitude. "},
      {"an interval left out of range", [](PS& p) { p.interval = 1000; }, 8, kFieldInterval,
       " Invalid Data Recording Interval. "},
      {"elevation left out of range", [](PS& p) { p.elevation_mask = 95; }, 8, kFieldElevationMask, " Invalid Mask Angle. "},
      {"the first refusal counts", [](PS& p) { p.data_type = 9; set_text(p.site_name, "A B"); }, 8, kFieldDataType,
       " Invalid raw data type. "},
      // The receiver's own rate beyond the searched table goes back as its
      // code; one it cannot have is refused.
      {"type 2 at 57600 as reported", [](PS& p) { p.port_baud[0] = 57600; }, 2, 0, ""},
      {"type 2 at 115200 reported as 57600", [](PS& p) { p.port_baud[0] = 115200; }, 2, kFieldPortA,
       " Invalid entry for port A baud rate set "},
      {"a rate the table does not have", [](PS& p) { p.port_baud[1] = 0; }, 2, kFieldPortB,
       " Invalid entry for port A baud rate set "},
      {"older types do not look at ports C and D", [](PS& p) { p.port_baud[2] = 0; }, 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_type(c.type);
    // The bytes are the rate codes the receiver reported, which the check compares with the form.
    // So type 2 may send back 57600 on port A, although the same rate typed for port B is refused
    // in the table of field rules. 115200 does not match the reported code and is refused.
    rcv_.screens.position_setup[27] = 8;  // types up to 7: port A at 57600, port B at 9600
    rcv_.screens.position_setup[28] = 5;
    c.spoil(ps_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_all_parameter_fields(rcv_, *w_, ps_), c.refused);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string want = c.message;
    EXPECT_EQ(err, want.empty() ? "" : trimmed(want) + "\n");
    // The cursor is compared just for refusals; where it stands after a full pass is left open.
    if (c.refused) { EXPECT_EQ(cursor(), c.refused); }
  }
}

// The numbers of the fields reached from a field by repeating a move.
std::vector<int> walk(MenuPage& p, int from, MenuPrompt* MenuPrompt::*link, size_t steps) {
  // The start is the first number recorded, so an expected path begins with the field it walks
  // from.
  std::vector<int> out;
  MenuPrompt* at = p.find_prompt(from);
  // The links form rings, so the count of steps ends the walk. A missing link ends it early, and
  // the shorter result then differs from the expected path.
  for (size_t i = 0; i < steps && at; ++i) {
    out.push_back(at->number);
    // link is a pointer to member, so one loop serves all four directions: with &MenuPrompt::down
    // it follows down from each field.
    at = at->*link;
  }
  return out;
}

// Both ends are included: range(1, 5) gives 1, 2, 3, 4, 5. With a above b the result is empty.
std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

// Puts the parts one after the other in the order given and keeps duplicates, which the paths need
// because a full ring names its start twice.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Walks the page from a field by one kind of link and compares the numbers met with the expected
// path.
TEST_F(ParameterChecks, FieldLinks) {
  struct Case {
    const char* name;
    // Mode 0 shows degrees, minutes and seconds; mode 1 shows decimal minutes.
    int type, mode;
    int from;
    MenuPrompt* MenuPrompt::*link;
    std::vector<int> path;  // ends with the start again
  };
  // The stretch from 18 to 35 is the same in both position modes, so the two Tab paths share it.
  const std::vector<int> lower = join({range(18, 35)});
  // In seconds mode Tab visits 42 fields before it is back at 1. In decimal minutes it visits 40,
  // since the seconds fields 5 and 10 are skipped: 4 leads to 14 and 9 to 16.
  const Case cases[] = {
      {"Tab, seconds mode", 8, 0, 1, &MenuPrompt::next_field,
       join({range(1, 5), {14, 15}, range(6, 10), {16, 17}, range(11, 13), lower, {37, 39, 36, 38, 40, 41, 42, 1}})},
      {"Tab, decimal minutes", 8, 1, 1, &MenuPrompt::next_field,
       join({range(1, 4), {14, 15}, range(6, 9), {16, 17}, range(11, 13), lower, {37, 39, 36, 38, 40, 41, 42, 1}})},
      {"Enter", 8, 0, 1, &MenuPrompt::down, {1, 6, 11, 19, 23, 29, 31, 33, 35, 36, 41, 1}},
      {"Up", 8, 0, 1, &MenuPrompt::up, {1, 41, 36, 35, 33, 31, 29, 23, 19, 11, 6, 1}},
      {"Shift-Tab from the interval, decimal minutes", 8, 1, 14, &MenuPrompt::prev_field, {14, 4, 3, 2, 1, 15, 14}},
      {"older: Tab", 3, 0, 35, &MenuPrompt::next_field, {35, 37, 38, 1}},
      {"older: Up", 3, 0, 1, &MenuPrompt::up, {1, 36, 35, 33, 31, 29, 23, 19, 11, 6, 1}},
      {"older: Enter from the memory reset", 3, 0, 34, &MenuPrompt::down, {34, 37, 38, 1}},
      {"older: Up from the ports", 3, 0, 38, &MenuPrompt::up, {38, 37, 34, 32}},
      {"older: Up from the interval", 3, 0, 14, &MenuPrompt::up, {14, 38, 37}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before use_type, because the links are made while the page is built and differ between
    // the modes.
    rcv_.position_mode = uint8_t(c.mode);
    use_type(c.type);
    // The walk is as long as the expected path, so part of a ring can be checked as well, such as
    // 38, 37, 34, 32.
    EXPECT_EQ(walk(*w_->page, c.from, c.link, c.path.size()), c.path);
  }
  // Every link of the older layout stays among its 38 fields.
  rcv_.position_mode = 0;
  use_type(3);
  // Stops the test if the count is off, since the loop below would then look at a different
  // layout.
  ASSERT_EQ(w_->page->prompts.size(), 38u);
  for (const MenuPrompt& p : w_->page->prompts)
    for (MenuPrompt* to : {p.next_field, p.prev_field, p.up, p.down}) ASSERT_TRUE(to) << p.number;
}

// Converts a position from seconds to decimal minutes and back, with the carries that rounding
// causes and the input each direction turns down.
TEST_F(ParameterChecks, PositionModeConversions) {
  struct Case {
    const char* name;
    int16_t deg, min, sec;
    const char* fraction;
    int ok;
    // Compared just when ok is 1; rows that fail carry zeros and an empty text as fillers.
    int16_t want_deg, want_min;
    const char* want_decimal;
  };
  // 12.5 seconds are 12.5 / 60 = 0.2083333 minutes. 59.999999 seconds are 0.99999998 minutes,
  // which seven decimals round up to a whole minute; from minute 59 that carries on into the
  // degrees, 46 to 47. The carry may reach 90 degrees but not 91.
  const Case to_decimal[] = {
      {"22 12.5", 46, 22, 12, "500000", 1, 46, 22, "2083333"},
      {"59.999999 rounds to the next minute", 46, 22, 59, "999999", 1, 46, 23, "0000000"},
      {"and to the next degree", 46, 59, 59, "999999", 1, 47, 0, "0000000"},
      {"up to 90", 89, 59, 59, "999999", 1, 90, 0, "0000000"},
      {"not past 90", 90, 59, 59, "999999", 0, 0, 0, ""},
      {"a letter", 46, 22, 12, "5x", 0, 0, 0, ""},
  };
  for (const Case& c : to_decimal) {
    SCOPED_TRACE(c.name);
    // The conversion writes its result into the settings, so each row needs a new sample.
    ParameterSettings ps = good_settings();
    ps.lat_deg = c.deg;
    ps.lat_min = c.min;
    ps.lat_sec = c.sec;
    set_text(ps.lat_seconds_fraction, c.fraction);
    EXPECT_EQ(dms_to_decimal_minutes(ps), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(ps.lat_deg, c.want_deg);
    EXPECT_EQ(ps.lat_min, c.want_min);
    EXPECT_EQ(text_of(ps.lat_decimal_minutes), c.want_decimal);
    // The longitude is converted by the same call. The sample has no seconds there, so its
    // decimals are zeros in each row.
    EXPECT_EQ(text_of(ps.lon_decimal_minutes), "0000000");
  }
  // And back: 22.2083333 minutes are 22 minutes 12.499998 seconds.
  ParameterSettings ps = good_settings();
  ps.lat_min = 22;
  // 0.2083333 * 60 = 12.499998. Seven decimals cannot hold 12.5 / 60 exactly, so the way there and
  // back loses two millionths of a second.
  set_text(ps.lat_decimal_minutes, "2083333");
  // The comparisons that follow read what this call wrote, so a failure ends the test here.
  ASSERT_EQ(decimal_minutes_to_dms(ps), 1);
  EXPECT_EQ(ps.lat_min, 22);
  EXPECT_EQ(ps.lat_sec, 12);
  EXPECT_EQ(text_of(ps.lat_seconds_fraction), "499998");
  EXPECT_EQ(ps.lon_sec, 0);
  EXPECT_EQ(text_of(ps.lon_seconds_fraction), "000000");
  // A letter in the longitude alone is enough to fail the conversion, although the latitude still
  // reads.
  set_text(ps.lon_decimal_minutes, "31792x0");
  EXPECT_EQ(decimal_minutes_to_dms(ps), 0);
  // 181 degrees are beyond what the field check lets pass, but the conversion does not look at the
  // range of the degrees it is given.
  ps.lon_deg = 181;
  // Zero seconds cause no carry, so the limit on carries does not come into play and the call
  // succeeds.
  set_text(ps.lon_seconds_fraction, "0");
  EXPECT_EQ(dms_to_decimal_minutes(ps), 1) << "only a carry is limited";
}

}  // namespace
}  // namespace rx
