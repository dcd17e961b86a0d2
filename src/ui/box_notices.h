// Notices as message and confirmation boxes in the colours of one set.
//
// Errors take the set's error colour, plain messages its box colour, a
// question its box and answer colours and ends with the normal colour
// selected; kUsualDelay is the set's error delay. The set is read when a
// box goes up, so a colour changed with Alt-A shows on the next box.
#pragma once

#include "base/notices.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

class BoxNotices final : public Notices {
 public:
  explicit BoxNotices(const AttrSet& colours) : colours_(colours) {}

  void show(Place at, std::string_view text, Tone tone, int ms) override;
  void show_fitted(int row, std::string_view text, int ms) override;
  void hold(Place at, std::string_view text, Tone tone) override;
  void release() override;
  char ask(Place at, std::string_view question, std::string_view keys, char safe_answer) override;

 private:
  int attr(Tone tone) const;
  int delay(int ms) const;

  const AttrSet& colours_;
};

// The colours of a window (set fallback without a window or a set of its
// own), for the boxes a screen's operations show over it.
inline const AttrSet& window_colours(const UiState& ui, const UiWindow* window, int fallback) {
  return window && window->attrs ? *window->attrs : ui.attrs(fallback);
}

}  // namespace rx
