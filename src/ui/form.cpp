#include "ui/form.h"

#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/editor.h"

namespace rx {

int field_message_row(const UiWindow& w, const MenuPrompt* field) {
  if (!field) return (w.outer_top + w.outer_bottom) / 2;
  int row = field->row + 2;
  if (row + 3 > w.outer_bottom) row -= 4;
  return row < w.outer_top ? w.outer_top : row;
}

void apply_field_outcome(UiWindow& w, int id, const FieldOutcome& outcome) {
  MenuPage& page = *w.page;
  MenuPrompt* at = page.find_prompt(id);
  if (outcome.message && w.attrs)
    msg_box(field_message_row(w, at), outcome.col, outcome.message, w.attrs->error, w.attrs->error_delay);
  if (at) redraw_prompts(page, {id});
  if (outcome.accepted && outcome.move_on) accept_move(page);
  if (page.current_prompt) draw_prompt(*page.current_prompt, menu_attrs().active_prompt);
}

}  // namespace rx
