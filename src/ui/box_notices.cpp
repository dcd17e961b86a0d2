/*
 * Maps notices onto the box stack and the confirmation prompt: show puts a box up, waits and
 * removes it in one call, while hold returns with the box still up, so each hold needs a later
 * release.
 */
#include "ui/box_notices.h"

#include "ui/boxes.h"

namespace rx {

int BoxNotices::attr(Tone tone) const { return tone == Tone::kError ? colours_.error : colours_.box; }

int BoxNotices::delay(int ms) const { return ms == kUsualDelay ? colours_.error_delay : ms; }

void BoxNotices::show(Place at, std::string_view text, Tone tone, int ms) {
  msg_box(at.row, at.col, text, attr(tone), delay(ms));
}

void BoxNotices::show_fitted(int row, std::string_view text, int ms) {
  msg_box_fit(row, text, colours_.error, delay(ms));
}

void BoxNotices::hold(Place at, std::string_view text, Tone tone) {
  msg_box_put(false, at.row, at.col, text, attr(tone));
}

// The boxes stack: the newest goes, whatever its place and text.
void BoxNotices::release() { msg_box_put(true, 1, 1, {}, 0); }

// Folding is on, so a typed y is compared as Y and keys must list its letters in upper case.
char BoxNotices::ask(Place at, std::string_view question, std::string_view keys, char safe_answer) {
  return char(confirm_prompt(at.row, at.col, question, true, colours_.normal, colours_.box, colours_.active_prompt,
                             keys, safe_answer));
}

}  // namespace rx
