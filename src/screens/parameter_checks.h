// The field checks of the position and parameter screen.
//
// Every time the field editor returns on the form, check_parameter_field
// applies the rule of the field just left: upper-cases or corrects it,
// puts a refused value back to its default where the rule has one, shows
// the field's message two rows below it (above it near the bottom), steps
// a field through its choices on PgUp and PgDn, and lets the cursor move
// on only when nothing was refused. The latitude, longitude, altitude and
// antenna height are checked as groups of fields, once the cursor leaves
// the group or a send key is pressed inside it.
//
// The rules judge what the operator typed: given the fields the operator
// changed, a field (or group) nobody touched is left as the receiver gave
// it when the cursor leaves it. Before the form is sent,
// check_all_parameter_fields puts every changed field through the same
// rules; a text nobody touched goes back as it is, as long as a command can
// carry it (safe_in_command), else it is refused with its field's message.
#pragma once

#include "protocol/parameters.h"
#include "screens/form_run.h"
#include "ui/window.h"

namespace rx {

// The form's fields in creation order. Types 1..7 have the first 38.
enum ParameterField : int {
  kFieldLatHemisphere = 1,
  kFieldLatDegrees,
  kFieldLatMinutes,
  kFieldLatSeconds,   // decimal minutes in position mode 1
  kFieldLatFraction,  // the decimal minutes again in mode 1
  kFieldLonHemisphere,
  kFieldLonDegrees,
  kFieldLonMinutes,
  kFieldLonSeconds,
  kFieldLonFraction,
  kFieldAltSign,
  kFieldAltMetres,
  kFieldAltDecimals,
  kFieldInterval,
  kFieldDataType,
  kFieldMinSats,
  kFieldUnhealthy,
  kFieldElevationMask,
  kFieldSiteName,
  kFieldSession,
  kFieldMonth,
  kFieldDay,
  kFieldAntennaMetres,
  kFieldAntennaDecimals,
  kFieldReceiverName,
  kFieldOperator,
  kFieldAntennaNumber,
  kFieldCode,
  kFieldResetReceiver,
  kFieldSaveUser,
  kFieldRecordData,
  kFieldRetrieveUser,
  kFieldModeSwitch,
  kFieldMemoryReset,
  kFieldCloseFile,
  kFieldInitModem,
  kFieldPortA,
  kFieldPortB,
  kFieldPortC,  // TYPE-08 only, as the fields after it
  kFieldPortD,
  kFieldBlockSize,
  kFieldClockSteering,
};
// 42 for TYPE-08, 38 for the other types.
int parameter_field_count(int receiver_type);

struct FieldVerdict {
  // The entry is acceptable (the attribute menu may open).
  bool accepted = true;
  // The field's message was shown and the cursor stays: nothing may be
  // sent.
  bool refused = false;
};

// rcv: the receiver (its type and position mode); window: the form's (its
// page, colours and bottom row place the message); settings: the private
// copy the page edits; key: the key that
// ended the editor; edited: the field just left; target: the field the
// cursor goes to (the edited field itself after an exit key); changed: the
// fields the operator changed (null: every field counts as changed).
FieldVerdict check_parameter_field(const Receiver& rcv, UiWindow& window, ParameterSettings& settings, int key,
                                   int edited, int target, const EditedFields* changed = nullptr);

// Every field's rule in field order (each group once). The first field
// refused keeps its message and the cursor; its number is returned, or 0
// when everything passed. A port rate outside the receiver's part of the
// baud table passes while it is still the rate the receiver reported for
// that port with a one-digit code (in rcv's last screen 4): it goes back as
// that code. rcv, changed: as for check_parameter_field.
int check_all_parameter_fields(const Receiver& rcv, UiWindow& window, ParameterSettings& settings,
                               const EditedFields* changed = nullptr);

}  // namespace rx
