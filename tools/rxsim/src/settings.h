// Setting commands: parsing the fields of "$PKVTS,..." sentences and
// applying them to the model.
//
// Each parser checks the whole command first and changes the model only
// when every field is valid, so a refused command (answered with NAK)
// leaves the receiver as it was.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gps_time.h"
#include "model.h"

namespace rxsim {

struct SettingResult {
  bool accepted = false;
  std::string reason;            // why it was refused
  nlohmann::json fields = nlohmann::json::object();  // what was set, for the log
  bool port_rate_changed = false;  // the rate of the port the PC talks to changed
  bool memory_cleared = false;
  bool file_closed = false;
  std::string action;            // a side effect worth its own log line
};

// "$PKVTS,SCRN,NN," + fields. `now` is the receiver's time.
SettingResult apply_screen_setting(Model& m, int screen, std::string_view fields, const GpsTime& now);
// "$PKVTS,SPD,x,d".
SettingResult apply_speed(Model& m, std::string_view args);
// The short set-up commands an operator types in the terminal:
// RCI, ELM, SIT, INI, RST, OUT, NME, RTC, FIL,C. `command` is the word after
// "PKVTS,", `args` what follows its comma.
SettingResult apply_direct_command(Model& m, std::string_view command, std::string_view args, const GpsTime& now);

// Closes the active file at `now` and opens a new one behind it.
bool close_active_file(Model& m, const GpsTime& now);

}  // namespace rxsim
