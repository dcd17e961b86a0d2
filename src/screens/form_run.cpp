/*
 * Drives a form in passes: one return of the field editor becomes one FormStep, which goes through
 * the check, the after_check hook and then the handling of the key that ended the edit. What
 * differs between screens comes in through the hooks of FormLoop. The window is looked up again at
 * the start of a pass, so a hook may replace it, but only one after which the pass no longer uses
 * the old window, such as send or other.
 */
#include "screens/form_run.h"

#include <string>

#include "platform/keys.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "ui/attr_menu.h"
#include "ui/menu.h"

namespace rx {

// Does nothing when the pending prompt is no longer send_from: a check has then moved the cursor,
// for example to a refused field, and it has to stay there.
void form_restore_cursor(MenuPage& page, const FormStep& step, int send_from) {
  if (send_from && pending_prompt_number(page) == send_from) {
    seek_prompt(page, step.remembered);
    accept_move(page);
  }
}

bool safe_in_command(std::string_view text) {
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 || u > 126 || ch == '$' || ch == '*' || ch == ',') return false;
  }
  // An empty text passes, since no character in it refuses it.
  return true;
}

namespace {

// What the field shows, to tell whether an edit changed it.
std::string shown_text(MenuPage& page) {
  const MenuPrompt* p = page.current_prompt;
  return p ? format_value(p->type, p->value, p->width, p->decimals) : std::string();
}

}  // namespace

int run_form(UiState& ui, FormLoop& f) {
  for (;;) {
    if (f.idle && !f.idle()) {
      ui.receiver_screen = kScreenLeave;
      return kFormLeft;
    }
    if (f.before_edit) f.before_edit();
    UiWindow& w = **f.window;
    MenuPage& page = *w.page;
    const int before_number = page.current_prompt ? page.current_prompt->number : 0;
    // The text as shown is compared, not the value, so an edit that ends with the same text leaves
    // the field unmarked.
    const std::string before = shown_text(page);
    FormStep st;
    st.exit = edit_prompts(ui, page, st.field, st.key, f.keys) != 0;
    if (const MenuPrompt* p = page.find_prompt(st.field)) {
      // When the editor ended on another field than it began on, the earlier text belongs to that
      // other field and proves nothing, so the field counts as changed.
      if (st.field != before_number || format_value(p->type, p->value, p->width, p->decimals) != before)
        f.edited.mark(st.field);
    }
    // Stepping a field through its choices is choosing its value.
    if (st.key == key::kPgUp || st.key == key::kPgDn) f.edited.mark(st.field);
    st.edited = f.edited(st.field);
    st.sending = st.exit && sends_settings(st.key);
    st.target = st.exit && f.exit_targets_field ? st.field : pending_prompt_number(page);
    if (st.sending && f.send_from) {
      // Read before seek_prompt, which replaces the pending prompt; form_restore_cursor needs the
      // old number.
      st.remembered = pending_prompt_number(page);
      seek_prompt(page, f.send_from);
      st.target = f.send_from;
    }
    const FormVerdict v = f.check ? f.check(st) : FormVerdict{};
    if (f.after_check) {
      const int r = f.after_check(st, v);
      if (r != kFormGoOn) return r;
    }
    if (!st.exit) continue;
    // (Without a keyboard every key reads as Esc.)
    if (st.key == key::kEsc) {
      ui.receiver_screen = kScreenLeave;
      return kFormLeft;
    }
    if (st.key == key::alt('a') || st.key == key::alt('h')) {
      if (st.key == key::alt('h')) {
        receiver_help(ui, &w);
      } else if (v.accepted || !f.colours_need_accept) {
        attr_menu(35, 1, w);
        if (f.redisplay) f.redisplay();
      }
      if (f.after_dialog) {
        const int r = f.after_dialog(st, v);
        if (r != kFormGoOn) return r;
      }
      continue;
    }
    if (st.sending) {
      // A send that is refused by the check or not taken by the hook keeps the form open for
      // another edit.
      if (v.may_send && f.send && f.send(st)) return kFormSent;
      continue;
    }
    if (f.other) {
      const int r = f.other(st, v);
      if (r != kFormGoOn) return r;
    }
  }
}

}  // namespace rx
