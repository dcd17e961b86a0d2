/*
 * Shows the receiver's position, project and system settings as one form, sends the edited values
 * back and, if the rate of the connected port changed, moves the PC to the new rate. ParameterRun
 * owns a private copy of the settings that the page edits in place; the receiver's own record is
 * written only when a send begins. run_form drives the edits through hooks that lead to the field
 * checks, the send and the switch of position mode. The link table and the field rows both rely on
 * the numbering of ParameterField, so a change to one has to be carried into the others.
 */
#include "screens/parameter_screen.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "modem/baud_match.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "platform/keys.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"
#include "protocol/field_checks.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "protocol/settings_encoding.h"
#include "screens/dialling_window.h"
#include "screens/form_run.h"
#include "screens/parameter_checks.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "serial/baud_table.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/form.h"
#include "ui/menu.h"

namespace rx {

namespace {

constexpr const char* kNewRateWait = " WAIT FOR RECEIVER DETECT NEW BAUD RATE  ";
constexpr const char* kCallFailed = " The call can not be completed! ";
constexpr const char* kNoResponse = " The receiver has no response, may call again ";
constexpr const char* kNoResponseDirect = " The receiver has no response at the new baud rate ";

// ---- the page ----

// The latitude and longitude labels: the degree sign at column 18 and the
// marks between the fields of the position mode.
using CoordinateLabel = std::array<char, 26>;  // 25 columns at most, terminated

// Columns are those of the screen; the label starts at column 7, so column 18 is index 11. Mode 0
// fills 25 places, up to the seconds mark at column 31 (index 24), and mode 1 fills 23, up to the
// minutes mark at column 29 (index 22). The zeroed rest of the array ends the text.
constexpr CoordinateLabel coordinate_label(std::string_view name, int mode) {
  CoordinateLabel t{};
  const size_t width = mode == 0 ? 25 : 23;
  for (size_t i = 0; i < width; ++i) t[i] = i < name.size() ? name[i] : ' ';
  auto at = [&t](int col) -> char& { return t[size_t(col - 7)]; };
  at(18) = char(0xF8);  // code page 437 degree sign
  if (mode == 0) {
    at(21) = '\'';
    at(24) = '.';
    at(31) = '"';
  } else {
    at(21) = '.';
    at(29) = '\'';
  }
  return t;
}

// The page refers to its texts: they are constants of the program.
constexpr std::array<CoordinateLabel, 4> kCoordinateLabels{
    coordinate_label("Lat:", 0), coordinate_label("Lat:", 1), coordinate_label("Lon:", 0),
    coordinate_label("Lon:", 1)};

// Latitude takes entries 0 and 1, longitude 2 and 3, so longitude in mode 1 is entry 3. The mode
// must be 0 or 1.
const CoordinateLabel& label(bool latitude, int mode) {
  return kCoordinateLabels[size_t((latitude ? 0 : 2) + mode)];
}

const std::string kModeDms = "In:    Deg.Min.Sec";
const std::string kModeDecimalMinutes = "In:  Deg. Decimal Min.";

// Field links: right, left, up, down. A pair is the target in position
// mode 0 and in mode 1.
struct Link {
  // Inside this namespace the name hides the serial link's type, which is why that one is written
  // rx::Link in this code.
  std::array<int, 2> right, left, up, down;
};
// A field whose neighbours are the same in both position modes.
constexpr Link L(int r, int l, int u, int d) { return {{r, r}, {l, l}, {u, u}, {d, d}}; }
// Row n - 1 belongs to field n, so the rows must stay in the order of ParameterField. The pairs
// step over the second copy of the decimal minutes in mode 1: to the right of the latitude seconds
// comes the fraction in mode 0, but the recording interval in mode 1.
constexpr Link kLinks[42] = {
    L(kFieldLatDegrees, kFieldDataType, kFieldBlockSize, kFieldLonHemisphere),
    L(kFieldLatMinutes, kFieldLatHemisphere, kFieldPortA, kFieldLonDegrees),
    L(kFieldLatSeconds, kFieldLatDegrees, kFieldPortA, kFieldLonMinutes),
    {{kFieldLatFraction, kFieldInterval}, {kFieldLatMinutes, kFieldLatMinutes}, {kFieldPortA, kFieldPortA}, {kFieldLonSeconds, kFieldLonSeconds}},
    {{kFieldInterval, kFieldInterval}, {kFieldLatSeconds, kFieldLatMinutes}, {kFieldPortA, kFieldPortA}, {kFieldLonFraction, kFieldLonSeconds}},
    L(kFieldLonDegrees, kFieldDataType, kFieldLatHemisphere, kFieldAltSign),
    L(kFieldLonMinutes, kFieldLonHemisphere, kFieldLatDegrees, kFieldAltMetres),
    L(kFieldLonSeconds, kFieldLonDegrees, kFieldLatMinutes, kFieldAltMetres),
    {{kFieldLonFraction, kFieldMinSats}, {kFieldLonMinutes, kFieldLonMinutes}, {kFieldLatSeconds, kFieldLatSeconds}, {kFieldAltMetres, kFieldAltMetres}},
    {{kFieldMinSats, kFieldMinSats}, {kFieldLonSeconds, kFieldLonMinutes}, {kFieldLatFraction, kFieldLatSeconds}, {kFieldAltMetres, kFieldAltMetres}},
    L(kFieldAltMetres, kFieldUnhealthy, kFieldLonHemisphere, kFieldSiteName),
    L(kFieldAltDecimals, kFieldAltSign, kFieldLonHemisphere, kFieldSiteName),
    L(kFieldElevationMask, kFieldAltMetres, kFieldLonHemisphere, kFieldSiteName),
    {{kFieldDataType, kFieldDataType}, {kFieldLatFraction, kFieldLatSeconds}, {kFieldClockSteering, kFieldClockSteering}, {kFieldMinSats, kFieldMinSats}},
    L(kFieldLonHemisphere, kFieldInterval, kFieldPortD, kFieldUnhealthy),
    {{kFieldUnhealthy, kFieldUnhealthy}, {kFieldLonFraction, kFieldLonSeconds}, {kFieldInterval, kFieldInterval}, {kFieldElevationMask, kFieldElevationMask}},
    L(kFieldAltSign, kFieldMinSats, kFieldDataType, kFieldMonth),
    L(kFieldSiteName, kFieldAltDecimals, kFieldMinSats, kFieldSession),
    L(kFieldSession, kFieldElevationMask, kFieldAltSign, kFieldAntennaMetres),
    L(kFieldMonth, kFieldSiteName, kFieldElevationMask, kFieldReceiverName),
    L(kFieldDay, kFieldSession, kFieldUnhealthy, kFieldOperator),
    L(kFieldAntennaMetres, kFieldMonth, kFieldUnhealthy, kFieldOperator),
    L(kFieldAntennaDecimals, kFieldDay, kFieldSiteName, kFieldResetReceiver),
    L(kFieldReceiverName, kFieldAntennaMetres, kFieldSiteName, kFieldResetReceiver),
    L(kFieldOperator, kFieldAntennaDecimals, kFieldSession, kFieldAntennaNumber),
    L(kFieldAntennaNumber, kFieldReceiverName, kFieldMonth, kFieldCode),
    L(kFieldCode, kFieldOperator, kFieldReceiverName, kFieldPortA),
    L(kFieldResetReceiver, kFieldAntennaNumber, kFieldOperator, kFieldSaveUser),
    L(kFieldSaveUser, kFieldCode, kFieldAntennaMetres, kFieldRecordData),
    L(kFieldRecordData, kFieldResetReceiver, kFieldCode, kFieldRetrieveUser),
    L(kFieldRetrieveUser, kFieldSaveUser, kFieldResetReceiver, kFieldModeSwitch),
    L(kFieldModeSwitch, kFieldRecordData, kFieldSaveUser, kFieldMemoryReset),
    L(kFieldMemoryReset, kFieldRetrieveUser, kFieldRecordData, kFieldCloseFile),
    L(kFieldCloseFile, kFieldModeSwitch, kFieldRetrieveUser, kFieldPortC),
    L(kFieldPortA, kFieldMemoryReset, kFieldModeSwitch, kFieldInitModem),
    L(kFieldPortB, kFieldCloseFile, kFieldCloseFile, kFieldBlockSize),
    L(kFieldPortC, kFieldCloseFile, kFieldAntennaNumber, kFieldPortB),
    L(kFieldPortD, kFieldInitModem, kFieldPortA, kFieldClockSteering),
    L(kFieldInitModem, kFieldPortA, kFieldMemoryReset, kFieldPortD),
    L(kFieldBlockSize, kFieldPortB, kFieldPortC, kFieldDataType),
    L(kFieldClockSteering, kFieldPortD, kFieldInitModem, kFieldLatHemisphere),
    L(kFieldLatHemisphere, kFieldBlockSize, kFieldPortB, kFieldInterval),
};

// The older types have no fields 39-42, and their fields 36-38 lead
// elsewhere: the links that would name a TYPE-08 field go to the nearest
// field the form has (0: the link as for TYPE-08).
struct OlderLink {
  int field, right, left, up, down;
};
// Port B shows how a row is merged: right and down, which lead to port D and clock steering on
// TYPE-08, both become the latitude hemisphere, while its zeros keep left at init modem and up at
// port A. A TYPE-08 link added to a field of the shorter form needs an entry here too, or the
// cursor would be sent to a field that form lacks.
constexpr OlderLink kOlderLinks[] = {
    {kFieldLatHemisphere, 0, 0, kFieldInitModem, 0},    // up: init modem, not the block size
    {kFieldInterval, 0, 0, kFieldPortB, 0},   // up: port B, not clock steering
    {kFieldDataType, 0, 0, kFieldPortB, 0},   // up: port B, not port D
    {kFieldMemoryReset, 0, 0, 0, kFieldPortA},   // down: port A, not port C
    {kFieldInitModem, 0, 0, 0, kFieldPortA},
    {kFieldPortA, kFieldPortB, 0, kFieldMemoryReset, 0},
    {kFieldPortB, kFieldLatHemisphere, 0, 0, kFieldLatHemisphere},
};

// The links of a field in the position mode, for the receiver type.
FieldLinks links_of(int n, int mode, int type) {
  // The field number starts at 1 and the mode must be 0 or 1, as both are used as indexes without
  // a check.
  const size_t m = size_t(mode);
  const Link& l = kLinks[size_t(n - 1)];
  // Both arrays hold right, left, up, down in that order, so the older type's targets can be laid
  // over the common ones index by index.
  std::array<int, 4> to{l.right[m], l.left[m], l.up[m], l.down[m]};
  if (type != kTypeEight) {
    for (const OlderLink& o : kOlderLinks) {
      if (o.field != n) continue;
      const std::array<int, 4> older{o.right, o.left, o.up, o.down};
      for (size_t i = 0; i < 4; ++i)
        if (older[i]) to[i] = older[i];
    }
  }
  return FieldLinks{to[0], to[1], to[2], to[3]};
}

// The form's checks are check_parameter_field's (parameter_checks.h): the
// coordinates, the altitude and the antenna height are checked as groups
// of fields, so the rows carry no check of their own.
struct NoCheck {};
using ParameterFormField = FormField<ParameterSettings, NoCheck>;
using PS = ParameterSettings;

// The form for the receiver type and the position mode: one row per
// field, in the order of the prompts. In decimal-minute mode the seconds
// and their fraction are the decimal minutes twice, so that both modes have
// the same field numbers.
std::vector<ParameterFormField> parameter_fields(int type, int mode) {
  const bool t8 = type == kTypeEight;
  const bool dms = mode == 0;
  using Value = ValueRef (*)(PS&);
  // TYPE-08 has four ports in two columns, so ports A and B move left to make room for C and D at
  // column 69.
  const int8_t port_col = t8 ? 45 : 56;
  const uint8_t port_label_col = t8 ? 31 : 43;
  // The two lambdas of a mode-dependent row have different types, so each is converted to Value to
  // let the conditional choose between them. In mode 1 the seconds and fraction rows share column
  // 22, width 7 and the same text, so both show one value. The interval has one decimal on TYPE-08
  // and is a whole number of three places on the others.
  std::vector<ParameterFormField> f = {
      {kFieldLatHemisphere, {5, 7, label(true, mode).data()}, 5, 13, 1, 0, [](PS& v) -> ValueRef { return &v.lat_hemisphere; }, {}, {}},
      {kFieldLatDegrees, {}, 5, 16, 2, 0, [](PS& v) -> ValueRef { return &v.lat_deg; }, {}, {}},
      {kFieldLatMinutes, {}, 5, 19, 2, 0, [](PS& v) -> ValueRef { return &v.lat_min; }, {}, {}},
      {kFieldLatSeconds, {}, 5, 22, int8_t(dms ? 2 : 7), 0,
       dms ? Value([](PS& v) -> ValueRef { return &v.lat_sec; }) : Value([](PS& v) -> ValueRef { return &v.lat_decimal_minutes; }), {}, {}},
      {kFieldLatFraction, {}, 5, uint8_t(dms ? 25 : 22), int8_t(dms ? 6 : 7), 0,
       dms ? Value([](PS& v) -> ValueRef { return &v.lat_seconds_fraction; })
           : Value([](PS& v) -> ValueRef { return &v.lat_decimal_minutes; }), {}, {}},
      {kFieldLonHemisphere, {6, 7, label(false, mode).data()}, 6, 13, 1, 0, [](PS& v) -> ValueRef { return &v.lon_hemisphere; }, {}, {}},
      {kFieldLonDegrees, {}, 6, 15, 3, 0, [](PS& v) -> ValueRef { return &v.lon_deg; }, {}, {}},
      {kFieldLonMinutes, {}, 6, 19, 2, 0, [](PS& v) -> ValueRef { return &v.lon_min; }, {}, {}},
      {kFieldLonSeconds, {}, 6, 22, int8_t(dms ? 2 : 7), 0,
       dms ? Value([](PS& v) -> ValueRef { return &v.lon_sec; }) : Value([](PS& v) -> ValueRef { return &v.lon_decimal_minutes; }), {}, {}},
      {kFieldLonFraction, {}, 6, uint8_t(dms ? 25 : 22), int8_t(dms ? 6 : 7), 0,
       dms ? Value([](PS& v) -> ValueRef { return &v.lon_seconds_fraction; })
           : Value([](PS& v) -> ValueRef { return &v.lon_decimal_minutes; }), {}, {}},
      {kFieldAltSign, {7, 7, "Alt:          .    (m)"}, 7, 15, 1, 0, [](PS& v) -> ValueRef { return &v.alt_sign; }, {}, {}},
      {kFieldAltMetres, {}, 7, 16, 5, 0, [](PS& v) -> ValueRef { return &v.alt_metres; }, {}, {}},
      {kFieldAltDecimals, {}, 7, 22, 3, 0, [](PS& v) -> ValueRef { return &v.alt_decimals; }, {}, {}},
      {kFieldInterval, {5, 39, "Rec.Int.:"}, 5, 49, int8_t(t8 ? 5 : 3), int8_t(t8 ? 1 : 0), [](PS& v) -> ValueRef { return &v.interval; }, {}, {}},
      {kFieldDataType, {5, 60, "Data Type:"}, 5, 73, 1, 0, [](PS& v) -> ValueRef { return &v.data_type; }, {}, {}},
      {kFieldMinSats, {6, 39, "Min.svs :"}, 6, 49, 2, 0, [](PS& v) -> ValueRef { return &v.min_sats; }, {}, {}},
      {kFieldUnhealthy, {6, 60, "Unhlthy SVs:"}, 6, 73, 1, 0, [](PS& v) -> ValueRef { return &v.unhealthy; }, {}, {}},
      {kFieldElevationMask, {7, 39, "Elv.Mask:"}, 7, 49, 2, 0, [](PS& v) -> ValueRef { return &v.elevation_mask; }, {}, {}},
      {kFieldSiteName, {10, 7, "Site Name:"}, 10, 18, 4, 0, [](PS& v) -> ValueRef { return &v.site_name; }, {}, {}},
      {kFieldSession, {10, 33, "Sess.No.:"}, 10, 43, 1, 0, [](PS& v) -> ValueRef { return &v.session; }, {}, {}},
      {kFieldMonth, {10, 56, "Month.Day:   ."}, 10, 67, 2, 0, [](PS& v) -> ValueRef { return &v.month; }, {}, {}},
      {kFieldDay, {}, 10, 70, 2, 0, [](PS& v) -> ValueRef { return &v.day; }, {}, {}},
      {kFieldAntennaMetres, {11, 7, "Ant. Hi.:    ."}, 11, 18, 2, 0, [](PS& v) -> ValueRef { return &v.antenna_metres; }, {}, {}},
      {kFieldAntennaDecimals, {}, 11, 21, 3, 0, [](PS& v) -> ValueRef { return &v.antenna_decimals; }, {}, {}},
      {kFieldReceiverName, {11, 33, "Rcv.Name:"}, 11, 43, 3, 0, [](PS& v) -> ValueRef { return &v.receiver_name; }, {}, {}},
      {kFieldOperator, {11, 56, "Operator:"}, 11, 66, 3, 0, [](PS& v) -> ValueRef { return &v.operator_id; }, {}, {}},
      {kFieldAntennaNumber, {12, 33, "Ant. No.:"}, 12, 43, 3, 0, [](PS& v) -> ValueRef { return &v.antenna_number; }, {}, {}},
      {kFieldCode, {12, 56, "Code:"}, 12, 62, 13, 0, [](PS& v) -> ValueRef { return &v.code; }, {}, {}},
      {kFieldResetReceiver, {14, 7, "Reset Receiver:"}, 14, 23, 1, 0, [](PS& v) -> ValueRef { return &v.reset_receiver; }, {}, {}},
      {kFieldSaveUser, {14, 42, "Save User Parameter Values:"}, 14, 70, 1, 0, [](PS& v) -> ValueRef { return &v.save_user; }, {}, {}},
      {kFieldRecordData, {15, 7, "Record Data:"}, 15, 23, 1, 0, [](PS& v) -> ValueRef { return &v.record_data; }, {}, {}},
      {kFieldRetrieveUser, {15, 42, "Retrieve User Set Up      :"}, 15, 70, 1, 0,
       [](PS& v) -> ValueRef { return &v.retrieve_user; }, {}, {}},
      {kFieldModeSwitch, {16, 7, t8 ? "Q Mode Switch:" : "L2 Switch:"}, 16, 23, 11, 0, [](PS& v) -> ValueRef { return &v.mode_switch; }, {}, {}},
      {kFieldMemoryReset, {16, 42, "Reset Memory:"}, 16, 57, 19, 0, [](PS& v) -> ValueRef { return &v.memory_reset; }, {}, {}},
      {kFieldCloseFile, {19, 7, "Close Curr. File:"}, 19, 25, 1, 0, [](PS& v) -> ValueRef { return &v.close_file; }, {}, {}},
      {kFieldInitModem, {20, 7, "Init Modem:"}, 20, 25, 1, 0, [](PS& v) -> ValueRef { return &v.init_modem; }, {}, {}},
      {kFieldPortA, {19, port_label_col, "Port A Baud:"}, 19, uint8_t(port_col), 6, 0, [](PS& v) -> ValueRef { return &v.port_baud[0]; }, {}, {}},
      {kFieldPortB, {20, port_label_col, "Port B Baud:"}, 20, uint8_t(port_col), 6, 0, [](PS& v) -> ValueRef { return &v.port_baud[1]; }, {}, {}},
  };
  // These come last because they are fields 39 to 42; the older types' form is then simply the
  // first 38 rows with their numbers unchanged.
  if (t8) {
    f.push_back({kFieldPortC, {19, 56, "Port C Baud:"}, 19, 69, 6, 0, [](PS& v) -> ValueRef { return &v.port_baud[2]; }, {}, {}});
    f.push_back({kFieldPortD, {20, 56, "Port D Baud:"}, 20, 69, 6, 0, [](PS& v) -> ValueRef { return &v.port_baud[3]; }, {}, {}});
    f.push_back({kFieldBlockSize, {21, 7, "Block Size:"}, 21, 25, 1, 0, [](PS& v) -> ValueRef { return &v.block_size; }, {}, {}});
    f.push_back({kFieldClockSteering, {21, 31, "CLK steering:"}, 21, 45, 1, 0, [](PS& v) -> ValueRef { return &v.clock_steering; }, {}, {}});
  }
  // The links depend on type and mode together, so they are filled in once the rows exist.
  for (ParameterFormField& field : f) field.links = links_of(field.id, mode, type);
  return f;
}

// The form's texts that are no field's label.
constexpr FormText kParameterTexts[] = {
    {3, 5, "FIXED POSITION PARAMETER SETTING:"},
    {9, 5, "PROJECT PACKAGE SETTING:"},
    {13, 5, "SYSTEM COMMAND SETTING:"},
    {18, 5, "SUBSCREEN PARAMETER SETTING:"},
    {23, 2, "Sys.Comd, Subscrn Parms.:Toggle By PGUP/PGDN   Change Fixed Pos.Dsp.Mode: <F1>"},
};

// ---- the run ----

class ParameterRun {
 public:
  // Keeps references only: the objects passed in have to outlive the run.
  ParameterRun(UiState& ui, Receiver& rcv, ModemSetup& modem, PhoneList& phones, rx::Link& link)
      : ui_(ui), rcv_(rcv), modem_(modem), phones_(phones), link_(link) {}

  // Returns 0 when the settings could not be fetched, and 1 once the form has run, whether it
  // ended by Esc or by a send. The window is built before the fetch because the fetch's notices
  // take their colours from it, but it is drawn only when there are values to show.
  int run() {
    w_ = build_parameter_page(ui_, rcv_, copy_);
    BoxNotices notices(*w_->attrs);
    if (!fetch_screen_group(rcv_, notices, link_, kGroupParameters)) {
      window_free(w_);
      ui_.receiver_screen = kScreenLeave;
      return 0;
    }
    // The page's fields point into copy_, so assigning to it in place is enough to fill the form
    // built above.
    copy_ = rcv_.parameters;
    window_draw(true, *w_);
    static const int kKeys[] = {key::alt('a'), key::alt('h'), key::alt('s'), key::alt('p'),
                                key::alt('f'), key::alt('r'), key::alt('e'), key::kF10,
                                key::kPgUp,    key::kPgDn,    key::kF1,      key::kEsc};
    FormLoop loop;
    // Gives send() access to the marks of changed fields that run_form keeps. The loop is a local,
    // so the pointer is good only until run() returns.
    loop_ = &loop;
    // The address of the member is passed, so the loop finds the new window after F1 has rebuilt
    // it.
    loop.window = &w_;
    loop.keys = kKeys;
    // An exit key leaves the cursor in its field, so PgUp can be pressed again to step further.
    // Within a coordinate or height group the target then lies inside the group, and only a
    // sending key gets the group checked.
    loop.exit_targets_field = true;
    loop.colours_need_accept = true;
    loop.check = [this](const FormStep& st) {
      const FieldVerdict v = check_parameter_field(rcv_, *w_, copy_, st.key, st.field, st.target, &loop_->edited);
      // A send depends on refused, not on accepted: a bad recording interval is reported as
      // accepted and refused at once, so the colour menu may open but nothing goes out.
      return FormVerdict{v.accepted, !v.refused};
    };
    loop.send = [this](const FormStep& st) { return send(st.key); };
    // PgUp and PgDn arrive here as well, with nothing left to do: the check has already stepped
    // the field.
    loop.other = [this](const FormStep& st, const FormVerdict&) {
      if (st.key == key::kF1) switch_position_mode();
      return kFormGoOn;
    };
    // After a successful send the window is already freed by send(), so only the Esc way out frees
    // it here.
    if (run_form(ui_, loop) == kFormLeft) window_free(w_);
    return 1;
  }

 private:
  // This and colours() reach through w_, so they may be used only while the window exists.
  MenuPage& page() { return *w_->page; }
  const AttrSet& colours() const { return *w_->attrs; }

  // F1. The conversion works on a copy, so a failure leaves the form as
  // it was.
  void switch_position_mode() {
    // Any mode other than 0 counts as decimal minutes and switches back to 0, as
    // build_parameter_page also reads it.
    const uint8_t mode = rcv_.position_mode == 0 ? 1 : 0;
    ParameterSettings converted = copy_;
    const int ok = mode == 1 ? dms_to_decimal_minutes(converted) : decimal_minutes_to_dms(converted);
    if (!ok) {
      // Reached when a digit text does not read, or when rounding carries the degrees past 90 or
      // 180.
      msg_box(8, 28, mode == 1 ? " Incorrect format of current  entry  " : " Incorrect format of current entry ",
              colours().error, colours().error_delay);
      return;
    }
    // Values and mode must both be in place before the page is rebuilt, because the mode decides
    // which members the seconds and fraction fields point to. The field numbers are the same in
    // both modes, so the marks of changed fields stay valid and are kept.
    copy_ = converted;
    rcv_.position_mode = mode;
    window_free(w_);
    w_ = build_parameter_page(ui_, rcv_, copy_);
    window_draw(true, *w_);
  }

  // Every field checked, the copy sent; true when the receiver took it
  // and the screen is done.
  bool send(int key) {
    // A nonzero result is the number of the refused field; its message has been shown and the
    // cursor put on it, so the form just goes on.
    if (check_all_parameter_fields(rcv_, *w_, copy_, &loop_->edited) != 0) return false;
    // The send works from the receiver's record, so the copy has to be stored there first.
    rcv_.parameters = copy_;
    BoxNotices notices(colours());
    const int sent = send_screen_settings(rcv_, notices, link_, kGroupParameters);
    // The form shows what the encoding made of the values (the switches
    // it put back to 'N').
    copy_ = rcv_.parameters;
    if (!sent) {
      // The form stays open after a failed send, and copy_ may have changed just above, so its
      // values are drawn again.
      disp_menu(page());
      return false;
    }
    window_free(w_);
    // Set before the rate is followed: leave_with replaces it with kScreenLeave if the receiver
    // cannot be reached at the new rate, and in the other order that would be lost.
    ui_.receiver_screen = key == key::kF10 ? uint8_t(kScreenLeave) : selection_key_screen(key);
    follow_connected_rate();
    // True even when following the rate failed: the receiver has taken the settings and the window
    // is gone, so the form cannot go on.
    return true;
  }

  // The rate of the port the PC is connected to, after the receiver took
  // a new one.
  void follow_connected_rate() {
    // Compares the rate just sent for the connected port with the one its baud code in the
    // receiver's record stands for. The range test on the code has to come before it is used as an
    // index into baud_table.
    const int type = rcv_.type;
    const int index = port_index(copy_.connected_port, type);
    const int code = port_baud_code(rcv_, copy_.connected_port, type);
    // A port or rate the receiver cannot have: nothing to follow.
    if (index < 0 || code < 0 || code >= int(baud_table.size())) return;
    const int32_t rate = copy_.port_baud[size_t(index)];
    // The connected port keeps its rate; changes to other ports do not affect this connection.
    if (rate == baud_table[size_t(code)].rate) return;
    if (link_.modem_link) follow_over_modem(rate);
    else follow_on_direct_line(rate);
  }

  // Sets the PC's port to the new rate with data bits, stop bits, parity and duplex as they were,
  // then polls the receiver at that rate. If it does not answer, the receiver menu is left.
  void follow_on_direct_line(int32_t rate) {
    const LineStatus ls = link_.line_status;
    delay_ms(40);
    port_setup(link_, rate, ls.data_bits, ls.stop_bits, parity_code(ls.parity), ls.duplex);
    delay_ms(200);
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    if (!poll_receiver_baud(notices, rate, link_)) leave_with(kNoResponseDirect);
  }

  // Ends the call, stores the new rate in the phone entry and dials again, since the connection
  // was made at the old rate. The form's window is already freed here, so the colours come from
  // ui_ instead of colours().
  void follow_over_modem(int32_t rate) {
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    const PhoneEntry* connected = modem_connected_entry(phones_, link_);
    // The connected entry comes back as const, so it is looked up again by its id in the list to
    // get one whose rate can be changed.
    PhoneEntry* entry = connected ? phone_entry_by_id(phones_, connected->id) : nullptr;
    if (!entry) {
      // No entry to store the rate in or to call again: the call cannot
      // go on at the old rate.
      modem_hang_up(modem_, notices, link_);
      leave_with(kCallFailed);
      return;
    }
    // Has to precede the dialling, which is given this entry, and the matching, which is given its
    // rate. The entry belongs to the phone list, so the new rate stays there even if the call then
    // fails.
    entry->baud = rate;
    modem_hang_up(modem_, notices, link_);
    const int attr = ui_.attrs(kAttrTerminal).error;
    msg_box_put(false, 8, 18, kNewRateWait, attr);
    delay_ms(4000);
    msg_box_put(true, 8, 18, kNewRateWait, attr);
    BoxNotices list_notices(ui_.attrs(kAttrPhoneList));
    DiallingWindow view(ui_, nullptr);
    // A call that cannot be made again leaves the menu, as there is no connection left to work on.
    if (!modem_dial(modem_, link_, *entry, list_notices, view)) {
      leave_with(kCallFailed);
      return;
    }
    // A result of 1 asks for one more call, whose outcome is mapped to 0 or -2 and is not matched
    // again.
    int matched = match_receiver_baud(modem_, notices, entry->baud, link_);
    // The receiver was told to move and the call ended: call again.
    if (matched == 1) matched = modem_dial(modem_, link_, *entry, list_notices, view) ? 0 : -2;
    // The test for -2 comes first, because the test below would also catch it and show the wrong
    // message.
    if (matched == -2) leave_with(kCallFailed);
    else if (matched < 0) leave_with(kNoResponse);
  }

  // Takes its colours from ui_ because its callers run after the form's window is freed.
  void leave_with(const char* message) {
    const AttrSet& a = ui_.attrs(kAttrTerminal);
    msg_box(8, 18, message, a.error, a.error_delay);
    ui_.receiver_screen = kScreenLeave;
  }

  UiState& ui_;
  Receiver& rcv_;
  ModemSetup& modem_;
  PhoneList& phones_;
  rx::Link& link_;
  FormLoop* loop_ = nullptr;  // the running form (what the operator changed)
  // Declared before w_, so it is destroyed after it and the page's fields do not outlive the
  // values they point to.
  ParameterSettings copy_{};
  WindowPtr w_;
};

// One coordinate from degrees, minutes and seconds to decimal minutes.
bool to_decimal_minutes(int16_t& deg, int16_t& min, int16_t& sec, Text<7>& fraction, Text<8>& decimal_minutes,
                        int max_degrees) {
  double f = 0;
  if (!parse_fraction_digits(fraction, 0.0f, 0.999999, f)) return false;
  // The part of a minute in units of 0.0000001, rounded: 30 seconds with fraction 500000 is 30.5 /
  // 60 = 0.50833333, which gives 5083333.
  long d = long((sec + f) / 60 * 10000000 + 0.5);
  // Rounding can reach a whole minute: 59.999999 seconds gives 10000000, one digit too many for
  // the field, so the digits become 0 and the minutes go up by one. From minute 59 the carry goes
  // on into the degrees.
  if (d >= 10000000) {
    d = 0;
    if (++min >= 60) {
      min = 0;
      // The minutes and degrees have already been changed when this fails, so the caller must not
      // keep the values.
      if (++deg > max_degrees) return false;
    }
  }
  // The leading zeros carry the value: 3 seconds are 0.05 minutes, written 0500000; without
  // padding the digits would read as 0.5.
  set_text(decimal_minutes, strprintf("%07ld", d));
  return true;
}

// One coordinate from decimal minutes to seconds and their fraction.
bool to_seconds(int16_t& deg, int16_t& min, int16_t& sec, Text<7>& fraction, Text<8>& decimal_minutes,
                int max_degrees) {
  double dm = 0;
  if (!parse_fraction_digits(decimal_minutes, 0.0f, 0.9999999, dm)) return false;
  // The reverse step is not exact to the last digit: 5083333 gives 30.499998 seconds, so 30.5
  // seconds comes back from a round trip as 30 and 499998.
  const double s = dm * 60;
  int whole = int(s);
  long d = long((s - whole) * 1000000 + 0.5);
  // A product a hair under a whole second, such as 2.9999999999, leaves whole at 2 and rounds the
  // rest up to 1000000; the carry makes it 3 seconds and 000000.
  if (d >= 1000000) {
    d = 0;
    if (++whole >= 60) {
      whole = 0;
      if (++min >= 60) {
        min = 0;
        if (++deg > max_degrees) return false;
      }
    }
  }
  sec = int16_t(whole);
  // Six digits with leading zeros, for the same reason as in to_decimal_minutes.
  set_text(fraction, strprintf("%06ld", d));
  return true;
}

// The latitude, then the longitude; the first failure ends it.
template <class Convert>
int convert_position(ParameterSettings& ps, Convert convert) {
  // When the longitude fails, the latitude has already been converted, so on 0 the settings can
  // hold a mixture of both forms. Callers that need the old values convert a copy, as
  // switch_position_mode does.
  return convert(ps.lat_deg, ps.lat_min, ps.lat_sec, ps.lat_seconds_fraction, ps.lat_decimal_minutes, 90) &&
                 convert(ps.lon_deg, ps.lon_min, ps.lon_sec, ps.lon_seconds_fraction, ps.lon_decimal_minutes, 180)
             ? 1
             : 0;
}

}  // namespace

// Returns 1 when both coordinates were converted, else 0 with ps possibly half changed; the same
// holds for decimal_minutes_to_dms.
int dms_to_decimal_minutes(ParameterSettings& ps) { return convert_position(ps, to_decimal_minutes); }

int decimal_minutes_to_dms(ParameterSettings& ps) { return convert_position(ps, to_seconds); }

// The fields point into v, so v must live as long as the window and may be refilled in place, but
// not moved. The receiver's type and position mode are read only here; after a change of either
// the page has to be built again.
WindowPtr build_parameter_page(UiState& ui, const Receiver& rcv, ParameterSettings& v) {
  const int type = rcv.type;
  const bool t8 = type == kTypeEight;
  // Any nonzero mode becomes 1, since the value indexes the two-entry link pairs and the labels.
  const int mode = rcv.position_mode == 0 ? 0 : 1;
  WindowPtr w = dialog_window(1, 80, 1, 24, ui.attrs(kAttrFixedPosition), {22}, kPromptForm);
  MenuPage& p = *w->page;

  form_add_texts(p, kParameterTexts);
  if (t8) page_add_text(p, 21, 27, "KB");
  if (mode == 0) page_add_update(p, 4, 8, 18, 0, &kModeDms);
  else page_add_update(p, 4, 8, 22, 0, &kModeDecimalMinutes);
  // This list is gone when the function returns; the label texts in it are literals or entries of
  // kCoordinateLabels, so the page can go on referring to them.
  const std::vector<ParameterFormField> fields = parameter_fields(type, mode);
  form_add_fields(p, std::span<const ParameterFormField>(fields), v);
  return w;
}

// The run object, and with it the edited copy, lasts only for this call: values not sent by then
// are dropped.
int parameter_screen(UiState& ui, Receiver& rcv, ModemSetup& modem, PhoneList& phones, rx::Link& link) {
  return ParameterRun(ui, rcv, modem, phones, link).run();
}

}  // namespace rx
