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
// Before the form is sent, check_all_parameter_fields puts every field
// through the same rules, so a value that came from the receiver and was
// never edited cannot slip into a command unchecked.
#pragma once

#include "protocol/parameters.h"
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

// window: the form's (its page, colours and bottom row place the
// message); settings: the private copy the page edits; key: the key that
// ended the editor; edited: the field just left; target: the field the
// cursor goes to (the edited field itself after an exit key).
FieldVerdict check_parameter_field(UiWindow& window, ParameterSettings& settings, int key, int edited, int target);

// Every field's rule in field order (each group once). The first field
// refused keeps its message and the cursor; its number is returned, or 0
// when everything passed. A port rate outside the receiver's part of the
// baud table passes while it is still the rate the receiver reported for
// that port with a one-digit code: it goes back as that code.
int check_all_parameter_fields(UiWindow& window, ParameterSettings& settings);

}  // namespace rx
