/*
 * Edits three error limits in a 32-bit working array and copies them back to the caller's
 * parameters only when F10 finds them all in range. The prompts point straight into that array, so
 * it must stay in place for as long as the window exists. Each turn of the loop runs one field
 * edit, then sorts the outcome by the key that ended it.
 */
#include "terminal/transfer_options.h"

#include "platform/keys.h"
#include "protocol/field_checks.h"
#include "terminal/help_window.h"
#include "transfer/transfer_params.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/menu.h"

namespace rx {

WindowPtr build_transfer_params_window(UiState& ui, TransferLimitsWork& work) {
  WindowPtr w = window_new(20, 60, 8, 17, 20, 60, 8, 17);
  w->attrs = &ui.attrs(kAttrTransferParams);
  window_add_divider(*w, 8, 1, 40);
  window_add_double_frame(*w, 1, 1, 10, 40);
  w->page = page_new(kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 12, "Transfer Parameters");
  page_add_text(p, 4, 3, "Protocol Transfers");
  page_add_text(p, 5, 4, "Max Start-up Errors:");
  page_add_text(p, 6, 4, "Max Consecutive Block Errors:");
  page_add_text(p, 7, 4, "Max Total Block Errors:");
  page_add_text(p, 9, 2, "<Esc>-Abort Edit  <F10>-Accept Changes");
  // The index ties array, label and row together: work[0] goes to row 5 beside the start-up label,
  // work[2] to row 7. Four columns hold the largest limit, 9999.
  for (size_t i = 0; i < work.size(); ++i) page_add_prompt(p, 5 + int(i), 35, 4, 0, kTypeLong, &work[i]);
  return w;
}

bool transfer_limit_valid(int32_t value) { return in_range(value, kTransferLimitMin, kTransferLimitMax) != 0; }

void transfer_params_window(UiState& ui, TransferParams& tp, UiWindow* caller, const ShowHelp& help) {
  TransferLimitsWork work = {tp.max_startup_errors, tp.max_consecutive_errors, tp.max_total_errors};
  WindowPtr w = build_transfer_params_window(ui, work);
  const AttrSet& a = *w->attrs;
  {
    // The inner block makes the frame end before window_free below, since the frame refers to the
    // window.
    DialogFrame frame(caller, *w, "Transfer Parameters");
    MenuPage& page = *w->page;
    for (;;) {
      int n = 0, k = 0;
      const bool exit_key = edit_prompts(ui, page, n, k, {key::alt('a'), key::alt('h'), key::kF10, key::kEsc}) != 0;
      // Attributes and help come before the range check, so both open even while the field holds
      // an illegal number.
      if (exit_key && k == key::alt('a')) {
        attr_menu(35, 1, *w);
        continue;
      }
      if (exit_key && k == key::alt('h')) {
        if (help) help(w.get());
        continue;
      }
      // Esc drops the edit whatever the field holds.
      if (exit_key && k == key::kEsc) break;
      // The field number n counts from 1; testing it first keeps an n of 0 from indexing before
      // the array.
      const bool valid = n >= 1 && n <= int(work.size()) && transfer_limit_valid(work[size_t(n - 1)]);
      if (!valid) {
        msg_box(20, 20, " Illegal Entry. ", a.error, a.error_delay);
        continue;
      }
      if (!exit_key) {
        accept_move(page);
        continue;
      }
      if (k == key::kF10) {
        // Every field was checked when the cursor left it; the current one
        // just now.
        bool all = true;
        // One bad value blocks all three stores, so the parameters are never half updated. The
        // casts below lose nothing, as 9999 fits in 16 bits.
        for (int32_t v : work) all = all && transfer_limit_valid(v);
        if (all) {
          tp.max_startup_errors = uint16_t(work[0]);
          tp.max_consecutive_errors = uint16_t(work[1]);
          tp.max_total_errors = uint16_t(work[2]);
          break;
        }
        msg_box(20, 20, " Illegal Entry. ", a.error, a.error_delay);
      }
    }
  }
  window_free(w);
}

}  // namespace rx
