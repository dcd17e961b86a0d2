#include "screens/form_run.h"

#include "platform/keys.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "ui/attr_menu.h"

namespace rx {

void form_restore_cursor(MenuPage& page, const FormStep& step, int send_from) {
  if (send_from && pending_prompt_number(page) == send_from) {
    seek_prompt(page, step.remembered);
    accept_move(page);
  }
}

int run_form(FormLoop& f) {
  for (;;) {
    if (f.idle && !f.idle()) {
      receiver_screen() = kScreenLeave;
      return kFormLeft;
    }
    if (f.before_edit) f.before_edit();
    UiWindow& w = **f.window;
    MenuPage& page = *w.page;
    FormStep st;
    st.exit = edit_prompts(page, st.field, st.key, f.keys) != 0;
    st.sending = st.exit && sends_settings(st.key);
    st.target = st.exit && f.exit_targets_field ? st.field : pending_prompt_number(page);
    if (st.sending && f.send_from) {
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
      receiver_screen() = kScreenLeave;
      return kFormLeft;
    }
    if (st.key == key::alt('a') || st.key == key::alt('h')) {
      if (st.key == key::alt('h')) {
        receiver_help(&w);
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
