// Key input on pages: one step of item selection on a selection menu and the
// field editor of a form.
//
// Both return to the screen after every move or exit key, so that the
// screen can check the value and accept or refuse the move. The loop every
// form runs:
//
//   for (;;) {
//     int n, k;
//     if (edit_prompts(page, n, k, {key::alt('a'), key::alt('h'), key::kF10, key::kEsc})) {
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
#include <span>

#include "ui/menu.h"

namespace rx {

// Exit keys: a key in the list ends the operation and is reported. A 0 in
// the list ends it early.
using ExitKeys = std::span<const int>;

// One step of selection: reports the current item's number and the key;
// returns 1 for an exit key (the item stays current and highlighted),
// otherwise 0 (an arrow moved the highlight, or nothing happened).
int menu_select(MenuPage& page, int& number, bool refresh, int& key, ExitKeys exit_keys);
int menu_select(MenuPage& page, int& number, bool refresh, int& key, std::initializer_list<int> exit_keys);

// Edits the current prompt until a move or an exit key. Returns 0 after a
// move (the field is stored; the target is the pending prompt, made current
// by accept_move), 1 after an exit key (the field is stored). Without a
// keyboard (input closed) a key it cannot use ends it like an exit key.
int edit_prompts(MenuPage& page, int& number, int& key, ExitKeys exit_keys);
int edit_prompts(MenuPage& page, int& number, int& key, std::initializer_list<int> exit_keys);

// Converts the edited text (the display buffer) into the prompt's variable
// and redraws the field in the prompt attribute. A text that holds no number
// leaves a numeric variable unchanged. Returns 1.
int store_edit_buffer(MenuPrompt& prompt);
// Writes the edited text, blank-padded to the field width, in the active
// prompt attribute; then selects the normal attribute.
void draw_edit_buffer(const MenuPrompt& prompt);

void accept_move(MenuPage& page);
int pending_prompt_number(const MenuPage& page);
// Makes the prompt with that number the pending prompt (none if the page has
// no such prompt).
void seek_prompt(MenuPage& page, int number);

// The editor's insert mode (off at start, toggled by Ins, shared by every
// field).
bool insert_mode();
void set_insert_mode(bool on);
// Forgets the last edited prompt if it belongs to the page (a page being
// released calls it, so a later page can never resume in a stale field).
void editor_forget_page(const MenuPage* page);

// The refusal tone: 50 Hz for 300 ms. tone_count counts the tones sounded.
void sound_tone();
int tone_count();

}  // namespace rx
