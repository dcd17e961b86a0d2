// Key input on pages: one step of item selection on a selection menu and the
// field editor of a form.
//
// Both return to the screen after every move or exit key, so that the
// screen can check the value and accept or refuse the move. The loop every
// form runs:
//
//   for (;;) {
//     int n, k;
//     if (edit_prompts(ui, page, n, k, {key::alt('a'), key::alt('h'), key::kF10, key::kEsc})) {
//       ...Alt-A / Alt-H: run the dialog and continue (the editor resumes in
//       the same field at the same column); F10 / Esc: leave...
//     }
//     if (value_of_prompt_n_is_valid) accept_move(page);
//     else msg_box(...);  // the next call edits the same field again
//   }
//
// A selection menu calls menu_select in a loop with the refresh flag set
// and acts on the reported item number when an exit key (usually Enter)
// comes back.
//
// Keys come from read_key (platform/keyboard.h); their codes are
// platform/keys.h.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "ui/menu.h"

namespace rx {

struct UiState;

// The field editor's state, kept in the UiState for the whole run: insert
// mode (off at start, toggled by Ins, shared by every field), and where the
// last exit key left the operator, so that a form resumes in the same field
// at the same column after a dialog.
struct EditorState {
  bool insert = false;
  std::weak_ptr<const void> page;  // the page's identity (MenuPage::identity)
  const MenuPrompt* last = nullptr;
  int col = 1, row = 1;  // cursor at the last key, relative to the output area
  int index = 0;         // position of the cursor in the text
  std::string text;      // the text being edited (at most kDisplayMax characters)
  int tones = 0;         // refusal tones sounded (50 Hz for 300 ms each)
};

// Exit keys: a key in the list ends the operation and is reported. A 0 in
// the list ends it early.
using ExitKeys = std::span<const int>;

// One step of selection: reports the current item's number and the key;
// returns 1 for an exit key (the item stays current and highlighted),
// otherwise 0 (an arrow moved the highlight, or nothing happened).
int menu_select(MenuPage& page, int& number, bool refresh, int& key, ExitKeys exit_keys);
int menu_select(MenuPage& page, int& number, bool refresh, int& key, std::initializer_list<int> exit_keys);

// Edits the current prompt until a move or an exit key, with the editor
// state of ui. Returns 0 after a move (the field is stored; the target is the
// pending prompt, made current by accept_move), 1 after an exit key (the
// field is stored). Without a keyboard (input closed) a key it cannot use
// ends it like an exit key. A key the field refuses sounds the tone.
int edit_prompts(UiState& ui, MenuPage& page, int& number, int& key, ExitKeys exit_keys);
int edit_prompts(UiState& ui, MenuPage& page, int& number, int& key, std::initializer_list<int> exit_keys);

// Converts the edited text into the prompt's variable and redraws the field
// in the prompt attribute. A text that holds no number leaves a numeric
// variable unchanged. Returns 1.
int store_edit_buffer(MenuPrompt& prompt, const std::string& text);
// Writes the edited text, blank-padded to the field width, in the active
// prompt attribute; then selects the normal attribute.
void draw_edit_buffer(const MenuPrompt& prompt, const std::string& text);

void accept_move(MenuPage& page);
int pending_prompt_number(const MenuPage& page);
// Makes the prompt with that number the pending prompt (none if the page has
// no such prompt).
void seek_prompt(MenuPage& page, int number);

}  // namespace rx
