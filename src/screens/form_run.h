// The loop every receiver form runs: the field editor, the check of the
// field just left, and the keys all the forms share — Esc leaves the
// receiver menu, Alt-A opens the colour menu, Alt-H the help, a selection
// key or F10 sends the settings. A screen gives its check, its send and
// whatever its own keys do; run_form does the rest.
#pragma once

#include <climits>
#include <string_view>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ui/editor.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// The fields the operator changed, by field number: a field's text that
// differs after an edit from what it was before, or a field stepped
// through its choices. The entry rules judge these; a field nobody
// touched goes back as the receiver gave it.
class EditedFields {
 public:
  bool operator()(int field) const {
    return field > 0 && size_t(field) < by_field_.size() && by_field_[size_t(field)] != 0;
  }
  void mark(int field) {
    if (field <= 0) return;
    if (size_t(field) >= by_field_.size()) by_field_.resize(size_t(field) + 1, 0);
    by_field_[size_t(field)] = 1;
  }
  void clear() { by_field_.clear(); }

 private:
  std::vector<uint8_t> by_field_;
};

// A text the receiver gave that a command can carry as it is: no '$' (it
// would start a sentence), '*' (a checksum), ',' (a field separator), no
// control character and nothing above 126.
bool safe_in_command(std::string_view text);

// One return of the field editor.
struct FormStep {
  int key = 0;         // the key that ended it
  int field = 0;       // the field it edited
  int target = 0;      // where the cursor goes
  bool exit = false;   // an exit key ended it (not a move)
  bool sending = false;  // that key sends the settings
  int remembered = 0;  // with send_from: where the cursor went before the send
  bool edited = false;  // the operator has changed this field (now or before)
};

// What the check of a step decided.
struct FormVerdict {
  bool accepted = true;  // the colour menu may open
  bool may_send = true;  // the settings may go out
};

// What run_form returns besides a screen's own values.
constexpr int kFormLeft = -1;   // Esc, or no keyboard: receiver_screen is kScreenLeave
constexpr int kFormSent = 0;    // the send hook took the settings
constexpr int kFormGoOn = INT_MIN;  // from a hook: the form goes on

struct FormLoop {
  // The screen's window, whose page is the form (a screen that builds the
  // window anew, for another page or mode, is followed).
  const WindowPtr* window = nullptr;
  std::span<const int> keys;   // the editor's exit keys
  // After an exit key the target is the field itself (else the pending
  // field, whatever it is).
  bool exit_targets_field = false;
  // A send key checks as if the cursor went to this field (0: none): the
  // checks that guard the whole form run, and the send puts the cursor
  // back where it went.
  int send_from = 0;
  // Alt-A opens the colour menu only after an accepted value.
  bool colours_need_accept = false;

  std::function<FormVerdict(const FormStep&)> check;
  // After the check of every step, before the keys; kFormGoOn to go on.
  std::function<int(const FormStep&, const FormVerdict&)> after_check;
  // After the colour menu (the parts of the screen it does not redraw).
  std::function<void()> redisplay;
  // After the colour menu or the help; kFormGoOn to go on.
  std::function<int(const FormStep&, const FormVerdict&)> after_dialog;
  // A send key with the value accepted: true when the settings were taken.
  std::function<bool(const FormStep&)> send;
  // Another exit key; kFormGoOn to go on.
  std::function<int(const FormStep&, const FormVerdict&)> other;
  // Before each edit: false ends the form as Esc would (used to wait for a
  // key while the screen refreshes).
  std::function<bool()> idle;
  // Just before each edit (to remember the field's value before it).
  std::function<void()> before_edit;

  // Kept by run_form: the fields the operator changed.
  EditedFields edited;
};

// Runs the form until Esc, a send the hook reports taken, or a hook's
// value.
int run_form(UiState& ui, FormLoop& loop);

// Puts the cursor where it went before a send that checked from send_from
// (the send hook calls it once the send is let through).
void form_restore_cursor(MenuPage& page, const FormStep& step, int send_from);

}  // namespace rx
