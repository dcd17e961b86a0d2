/*
 * Edits a modem's parameters and its expected reply texts directly in the live records, with a
 * copy taken on entry that Esc writes back. The editor returns when the cursor wants to leave a
 * field or an exit key is pressed; the field is then checked or trimmed and redrawn, and only
 * after that is the move accepted or the key acted on. Prompt numbers tie the parts together: they
 * select the case of the check and the entry of the reply table. The attribute, help and Esc keys
 * are handled before the check, so they also work on an invalid field.
 */
#include "terminal/modem_params.h"

#include <cctype>
#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/keys.h"
#include "protocol/field_checks.h"
#include "serial/link.h"
#include "terminal/help_window.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/menu.h"

namespace rx {

namespace {

constexpr size_t kNameWidth = 25;
// Bounds both the search through modem_type_name and the stepping with PgUp and PgDn.
constexpr int kModemTypes = 4;

// The index of the modem type whose name the field holds, or -1. The
// field is compared at its full width: padded with blanks to 25 columns.
int modem_type_of_name(std::array<char, 40>& name) {
  // The field is rewritten even when nothing matches: "abc" becomes "ABC" and 22 blanks. A type is
  // found only if modem_type_name gives the same text, padding included.
  std::string text(text_of(name));
  for (char& c : text) c = ascii_upper(c);
  if (text.size() < kNameWidth) text.resize(kNameWidth, ' ');
  set_text(name, text);
  for (int t = 0; t < kModemTypes; ++t)
    if (text == modem_type_name(t)) return t;
  return -1;
}

// Runs Alt-A and Alt-H of a modem window; true if the key was one of them.
bool window_dialog_key(UiState& ui, int key, UiWindow& w, const ShowHelp& help) {
  if (key == key::alt('a')) {
    attr_menu(35, 1, w);
    return true;
  }
  if (key == key::alt('h')) {
    // With an empty help function Alt-H still counts as handled, so it does not go on to the field
    // check.
    if (help) help(&w);
    return true;
  }
  return false;
}

}  // namespace

WindowPtr build_modem_params_window(UiState& ui, ModemParams& mp, int32_t& turnaround_ms) {
  WindowPtr w = dialog_window(1, 80, 1, 24, ui.attrs(kAttrModemParams), {3, 21}, kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 30, "MODEM PARAMETER SETTING");
  page_add_text(p, 5, 5, "MODEM TYPE:");
  page_add_text(p, 7, 5, "USER DEFINED");
  page_add_text(p, 8, 5, "INIT STR.ENTRY:");
  page_add_text(p, 10, 5, "Dialing Prefix:");
  page_add_text(p, 11, 5, "Dialing Suffix:");
  page_add_text(p, 12, 5, "Hang up Command:");
  page_add_text(p, 14, 5, "Max Time for Connect:   __   (Sec)");
  page_add_text(p, 15, 5, "Turnaround Time:        ____ (ms)");
  page_add_text(p, 16, 5, "Pause Between Redials:  __   (Sec)");
  page_add_text(p, 17, 5, "Max Number of Redials:  __");
  page_add_text(p, 18, 5, "DTR Low to Hang:");
  page_add_text(p, 19, 5, "Delay Character:");
  page_add_text(p, 20, 5, "Delay time:             ___  (ms)");
  page_add_text(p, 22, 3, "<PageUp> & <PageDown> - Toggle MODEM TYPE");
  page_add_text(p, 22, 54, "Arrow keys - Step Through");
  page_add_text(p, 23, 3, "<Esc> - Abort Edit");
  page_add_text(p, 23, 25, "<F5>  - Edit Modem Responses");
  page_add_text(p, 23, 57, "<F10> - Accept Changes");
  // The prompts are numbered 1 to 13 in the order of these calls, and modem_params_check switches
  // on the numbers: a prompt inserted here shifts the cases after it.
  page_add_prompt(p, 5, 21, int(kNameWidth), 0, kTypeString, &mp.name);
  page_add_prompt(p, 7, 21, 56, 0, kTypeString, &mp.init1);
  page_add_prompt(p, 8, 21, 56, 0, kTypeString, &mp.init2);
  page_add_prompt(p, 10, 21, 30, 0, kTypeString, &mp.dial_prefix);
  page_add_prompt(p, 11, 21, 30, 0, kTypeString, &mp.dial_suffix);
  page_add_prompt(p, 12, 21, 30, 0, kTypeString, &mp.hang_up);
  page_add_prompt(p, 14, 29, 2, 0, kTypeInt, &mp.dial_wait_s);
  page_add_prompt(p, 15, 29, 4, 0, kTypeLong, &turnaround_ms);
  page_add_prompt(p, 16, 29, 2, 0, kTypeInt, &mp.redial_pause_s);
  page_add_prompt(p, 17, 29, 2, 0, kTypeInt, &mp.dial_attempts);
  page_add_prompt(p, 18, 29, 1, 0, kTypeChar, &mp.hang_up_dtr);
  page_add_prompt(p, 19, 29, 1, 0, kTypeChar, &mp.pause_char);
  page_add_prompt(p, 20, 29, 3, 0, kTypeLong, &mp.pause_ms);
  return w;
}

ModemFieldCheck modem_params_check(ModemParams& mp, int32_t turnaround_ms, int prompt, int key,
                                   const ModemParams& backup) {
  switch (prompt) {
    case 1: {
      const int type = modem_type_of_name(mp.name);
      if (type < 0) {
        // Name and type come back together, as they were on entry. The result is still invalid, so
        // the move or key that led here is dropped.
        mp.name = backup.name;
        mp.modem_type = backup.modem_type;
        return {false, false};
      }
      // The name and the type never disagree.
      int16_t index = int16_t(type);
      const bool step = key == key::kPgUp || key == key::kPgDn;
      // The step starts from the type just matched, so a name typed by hand counts and not the
      // type stored before it.
      if (step) step_choice_index(kModemTypes, key, index);
      set_text(mp.name, modem_type_name(index));
      mp.modem_type = uint8_t(index);
      return {true, step};
    }
    case 2: trim_text(mp.init1); return {};
    case 3: trim_text(mp.init2); return {};
    case 4: trim_text(mp.dial_prefix); return {};
    case 5: trim_text(mp.dial_suffix); return {};
    case 6: trim_text(mp.hang_up); return {};
    // Zero is accepted in each of the number fields; the upper limit of 99 is the most that two
    // columns hold.
    case 7: return {in_range(mp.dial_wait_s, 0, 99) != 0, false};
    case 8: return {in_range(turnaround_ms, 0, kMaxTurnaroundMs) != 0, false};
    case 9: return {in_range(mp.redial_pause_s, 0, 99) != 0, false};
    case 10: return {in_range(mp.dial_attempts, 0, 99) != 0, false};
    case 11:
      // The cast is needed because toupper has undefined behaviour for a negative char value.
      mp.hang_up_dtr = char(std::toupper(uint8_t(mp.hang_up_dtr)));
      return {char_in_set(mp.hang_up_dtr, "YN") != 0, false};
    case 13: return {in_range(mp.pause_ms, 0, 999) != 0, false};
    // Prompt 12, the pause character, ends up here and is taken as typed.
    default: return {};
  }
}

WindowPtr build_modem_responses_window(UiState& ui, ModemResponseTable& table) {
  WindowPtr w = dialog_window(1, 80, 1, 24, ui.attrs(kAttrModemResponses), {3, 22}, kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 23, 5, "<Esc> - Abort Edit");
  page_add_text(p, 23, 51, "<F10> - Accept Changes");
  page_add_text(p, 2, 30, "MODEM RESPONSE STRINGS");
  page_add_text(p, 5, 12, "Command Completion Response:");
  page_add_text(p, 7, 12, "Command Error Response:");
  page_add_text(p, 9, 12, "Connect Failure Responses: 1)");
  page_add_text(p, 10, 39, "2)");
  page_add_text(p, 11, 39, "3)");
  page_add_text(p, 12, 39, "4)");
  page_add_text(p, 14, 12, "Successful Connect Responses:");
  static constexpr const char* kRates[] = {"1)    300 BAUD", "2)   1200 BAUD", "3)   2400 BAUD", "4)   4800 BAUD",
                                           "5)   9600 BAUD", "6)  19200 BAUD", "7)  38400 BAUD"};
  // These labels stand beside prompts 7 to 13 on rows 15 to 21, so table[6] is the reply for 300
  // baud and table[12] the one for 38400.
  for (int i = 0; i < 7; ++i) page_add_text(p, 15 + i, 14, TextRef::c_str(kRates[i]));
  static constexpr int kRows[13] = {5, 7, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21};
  for (size_t i = 0; i < 13; ++i) page_add_prompt(p, kRows[i], 43, 25, 0, kTypeString, &table[i].text);
  return w;
}

void modem_params_window(UiState& ui, ModemSetup& modem, UiWindow* caller, const ShowHelp& help) {
  ModemParams& mp = modem.params;
  // This refers into mp, so writing the copy back on Esc restores the turnaround time as well.
  int32_t& turnaround = mp.turnaround_ms;
  const ModemParams backup = mp;
  WindowPtr w = build_modem_params_window(ui, mp, turnaround);
  const AttrSet& a = *w->attrs;
  {
    DialogFrame frame(caller, *w, "Modem Parameters Window");
    MenuPage& page = *w->page;
    for (bool done = false; !done;) {
      int n = 0, k = 0;
      const bool exit_key = edit_prompts(ui, page, n, k,
                                         {key::alt('a'), key::alt('h'), key::kF10, key::kF5, key::kEsc,
                                          key::kPgUp, key::kPgDn}) != 0;
      if (exit_key && window_dialog_key(ui, k, *w, help)) continue;
      if (exit_key && k == key::kEsc) {
        mp = backup;
        break;
      }
      // A plain move passes key 0, so only PgUp or PgDn steps the type. On the other prompts these
      // two keys just run the check and the cursor stays.
      const ModemFieldCheck c = modem_params_check(mp, turnaround, n, exit_key ? k : 0, backup);
      // Redrawn before the verdict is looked at, because the check may have rewritten the text
      // even of a refused entry.
      if (MenuPrompt* p = page.find_prompt(n)) draw_prompt(*p, menu_attrs().prompt);
      if (!c.valid) {
        msg_box(20, 20, " Illegal Entry. ", a.error, a.error_delay);
        continue;
      }
      if (!exit_key) {
        accept_move(page);
      } else if (k == key::kF5) {
        // The loop goes on when the inner window closes, so the parameters stay open for editing.
        modem_responses_window(ui, modem, w.get(), help);
      } else if (k == key::kF10) {
        // Nothing needs copying: the prompts have already written into the modem's own record.
        done = true;
      }
    }
  }
  window_free(w);
}

void modem_responses_window(UiState& ui, ModemSetup& modem, UiWindow* caller, const ShowHelp& help) {
  ModemResponseTable& table = modem.responses;
  const ModemResponseTable backup = table;
  WindowPtr w = build_modem_responses_window(ui, table);
  {
    DialogFrame frame(caller, *w, "Modem Parameters Window");
    MenuPage& page = *w->page;
    for (;;) {
      int n = 0, k = 0;
      const bool exit_key = edit_prompts(ui, page, n, k, {key::alt('a'), key::alt('h'), key::kF10, key::kEsc}) != 0;
      if (exit_key && window_dialog_key(ui, k, *w, help)) continue;
      if (exit_key && k == key::kEsc) {
        // Undoes the whole table, including replies whose fields were already left by a move.
        table = backup;
        break;
      }
      // The field holds its text padded to the field's width; a blank the
      // modem does not send would keep the response from ever matching,
      // so it goes whether the field is left by a move or by F10.
      if (n >= 1 && n <= 13) {
        // Prompts count from 1 and the table from 0, so prompt 7 is table[6]; the range test keeps
        // any other number away from the table.
        trim_text(table[size_t(n - 1)].text);
        if (MenuPrompt* p = page.find_prompt(n)) draw_prompt(*p, menu_attrs().prompt);
      }
      if (!exit_key) {
        accept_move(page);
      } else {
        break;  // F10
      }
    }
  }
  window_free(w);
}

}  // namespace rx
