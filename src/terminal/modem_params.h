// The modem set-up windows: the modem parameters (Alt-M) and, from there
// with F5, the response strings the dialler recognises.
//
// Both edit the records of a ModemSetup in place (its ModemParams with the
// turnaround time; its response table) and keep a copy of each as it was
// on entry, which Esc puts back; the two copies are separate, so
// responses accepted with F10 stay when the parameters window is then
// left with Esc. Every field is checked as the cursor leaves it, and F5
// and F10 wait for a valid field. The settings reach the configuration
// file with Alt-W, and the modem at its next initialisation or dial.
#pragma once

#include <cstdint>

#include "modem/modem.h"
#include "terminal/help_window.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// Columns 1-80, rows 1-24, attribute set 5: prompts 1..13 on the modem
// name, the two initialisation strings, dial prefix and suffix, hang-up
// string, dial wait, turnaround, redial pause, dial attempts, hang-up by
// DTR, pause character and pause duration.
WindowPtr build_modem_params_window(UiState& ui, ModemParams& mp, int32_t& turnaround_ms);

// The check of prompt 1..13 when the cursor leaves it or an exit key is
// pressed on it (key). The modem name is upper-cased and compared, padded
// to its 25 columns, with the four modem type names: a match also sets
// the modem type, and PgUp/PgDn (key) step to the previous or next type
// (stepped: the cursor stays); a name that is none of them brings back the
// name and type of `backup`. The numbers must lie in their ranges, the DTR
// answer is upper-cased Y or N, the strings lose their trailing blanks.
struct ModemFieldCheck {
  bool valid = true;
  bool stepped = false;
};
ModemFieldCheck modem_params_check(ModemParams& mp, int32_t turnaround_ms, int prompt, int key,
                                   const ModemParams& backup);

// Columns 1-80, rows 1-24, attribute set 6: thirteen prompts on the texts
// of responses 0..12.
WindowPtr build_modem_responses_window(UiState& ui, ModemResponseTable& table);

// Alt-M, and F5 in it, on modem. caller may be null.
void modem_params_window(UiState& ui, ModemSetup& modem, UiWindow* caller, const ShowHelp& help = {});
void modem_responses_window(UiState& ui, ModemSetup& modem, UiWindow* caller, const ShowHelp& help = {});

}  // namespace rx
