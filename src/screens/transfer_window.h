// The transfer status window: the framed box that shows an interactive
// block transfer's progress and, at its end, the outcome.
//
// It is the view of an interactive transfer (transfer/transfer_view.h):
// receive_blocks opens it when a transfer starts, updates it as blocks
// arrive (every fifth block while no errors occur, after every bad frame),
// redraws it once a second while the transfer waits, so the clock, the
// byte count and the percentage move between those updates, and closes it
// at the end; the last update shows the outcome text in a
// message box for the error delay of the window's colours. The controller
// computes what the rows show from the TransferStatus (elapsed time,
// percentage, total blocks) and keeps it in TransferWindowValues, which the
// layout binds its fields to. The screen that starts a transfer owns the
// window for the transfer's length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/screen.h"
#include "transfer/transfer_status.h"
#include "transfer/transfer_view.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/menu.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// The values of the window's rows.
struct TransferWindowValues {
  std::string protocol;    // protocol name
  std::string target;      // target file name
  int32_t file_size = 0;   // expected bytes
  int32_t total_blocks = 0;
  int16_t hours = 0, minutes = 0, seconds = 0;  // elapsed time
  std::string percent;     // "42%", or six blanks while the size is unknown
  int32_t byte_count = 0;
  int32_t block_number = 0;
  int16_t consecutive = 0;
  int16_t total = 0;
  int16_t recovered = 0;
  std::string message;     // the first 22 characters are shown
};

// The layout: columns 15-64, rows 6-20, colour set 10, a double frame, the
// labels at column 3 and the values at column 24, bound to values.
WindowPtr build_transfer_status_window(UiState& ui, TransferWindowValues& values);

// Tests: called after the window was drawn, refreshed (update) or redrawn
// by tick, and while the outcome box is on the screen.
enum class TransferWindowEvent { kDrawn, kRefreshed, kTicked, kOutcomeShown };
using TransferWindowObserver = std::function<void(TransferWindowEvent, const TransferWindowValues&)>;

class TransferWindow final : public TransferView {
 public:
  // parent (optional): the window to give the screen back to on closing.
  explicit TransferWindow(UiState& ui, UiWindow* parent = nullptr)
      : ui_(ui), parent_(parent), notices_(ui.attrs(kAttrTransferStatus)) {}
  ~TransferWindow() override;
  TransferWindow(const TransferWindow&) = delete;
  TransferWindow& operator=(const TransferWindow&) = delete;

  // Saves the screen under the window and draws it.
  void open(TransferStatus& status, int recovered) override;
  // Redraws the values, or, once a result is set, shows the outcome text
  // in a message box for the error delay (the window is not redrawn then).
  void update(TransferStatus& status, int recovered) override;
  // The once-a-second redraw of a running transfer: the values as they are
  // now (a set result is left for update to show).
  void tick(TransferStatus& status, int recovered) override;
  // Puts the screen back as it was before open.
  void close() override;
  // Alt-A: the window's colours.
  void take_key(int key) override;
  Notices& notices() override { return notices_; }

  bool is_open() const override { return window_ != nullptr; }
  const TransferWindowValues& values() const { return v_; }
  UiWindow* window() { return window_.get(); }
  void set_observer(TransferWindowObserver observer) { observer_ = std::move(observer); }

 private:
  void common(TransferStatus& status);
  void copy_counts(TransferStatus& status, int recovered);
  void redraw(TransferStatus& status, int recovered);
  void notify(TransferWindowEvent e) const {
    if (observer_) observer_(e, v_);
  }

  UiState& ui_;
  TransferWindowValues v_;
  WindowPtr window_;
  SavedArea saved_;
  TextInfo before_;
  MenuAttrs attrs_before_;
  UiWindow* parent_ = nullptr;
  BoxNotices notices_;
  TransferWindowObserver observer_;
};

}  // namespace rx
