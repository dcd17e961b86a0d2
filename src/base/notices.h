// How the code below the screens tells the operator what it is doing.
//
// The receiver protocol, the modem and the transfers report through a
// Notices they are handed: a message for a moment, a message that stays up
// while the work goes on, a question with its accepted keys. They do not
// know how it is shown. The screens hand them message boxes in the colours
// of the screen that asked (ui/box_notices.h); on the headless console the
// same boxes are lines on standard error, pauses are skipped and every
// question takes the caller's safe answer.
//
// The place of a box (its row, and the left column of its frame) is part of
// what the caller says, since the screens' layouts are fixed cell for cell.
#pragma once

#include <string_view>

namespace rx {

// What a message is, for the look it gets: an error (or any message in the
// colours of errors), or a plain box such as "Reading ..." in progress.
enum class Tone { kError, kPlain };

// Row and left column of a box.
struct Place {
  int row = 1;
  int col = 1;
};

class Notices {
 public:
  // The usual time a message stays up: the error delay of the colour set
  // the operator chose.
  static constexpr int kUsualDelay = -1;

  virtual ~Notices() = default;

  // A one-line message shown for ms milliseconds (kUsualDelay: the usual
  // time).
  virtual void show(Place at, std::string_view text, Tone tone, int ms) = 0;
  // A message of any length, such as a path with the system's reason,
  // centred on the row; a text too long for the screen loses its start.
  virtual void show_fitted(int row, std::string_view text, int ms) = 0;
  // A message that stays up while the work goes on, until release(). Held
  // messages stack: release() takes off the newest.
  virtual void hold(Place at, std::string_view text, Tone tone) = 0;
  virtual void release() = 0;
  // A question: returns one of keys (letters upper case). safe_answer is
  // the answer when nobody can answer (no keyboard, the unattended run).
  virtual char ask(Place at, std::string_view question, std::string_view keys, char safe_answer) = 0;
};

// A held message for the length of a scope.
class HeldNotice {
 public:
  HeldNotice(Notices& notices, Place at, std::string_view text, Tone tone) : notices_(notices) {
    notices_.hold(at, text, tone);
  }
  ~HeldNotice() {
    if (held_) notices_.release();
  }
  // Takes the message off before the scope ends.
  void release() {
    if (held_) notices_.release();
    held_ = false;
  }
  HeldNotice(const HeldNotice&) = delete;
  HeldNotice& operator=(const HeldNotice&) = delete;

 private:
  Notices& notices_;
  bool held_ = true;
};

}  // namespace rx
