// What a transfer reports through: the caller's notices and, for an
// interactive transfer, a view of its progress (the terminal's transfer
// status window, screens/transfer_window.h).
//
// The view is opened when the transfer starts, updated as blocks arrive
// (every fifth block while no errors occur, after every bad frame), ticked
// once a second while the transfer waits, and closed at its end; the last
// update shows the outcome. recovered: the bad frames put right so far.
#pragma once

#include "base/notices.h"
#include "transfer/transfer_status.h"

namespace rx {

class TransferView {
 public:
  virtual ~TransferView() = default;
  virtual void open(TransferStatus& status, int recovered) = 0;
  // The values as they are, or, once a result is set, the outcome.
  virtual void update(TransferStatus& status, int recovered) = 0;
  // The once-a-second redraw of a running transfer.
  virtual void tick(TransferStatus& status, int recovered) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // A key the transfer does not answer itself (Alt-A: the view's colours).
  virtual void take_key(int key) = 0;
  // The continue / skip / abort question and the messages of the running
  // transfer, in the view's colours.
  virtual Notices& notices() = 0;
};

// Handed down every transfer operation: notices for its messages and
// questions (the calling screen's colours); view: its progress window, or
// null for a transfer that shows none (memory reads, the file table).
struct TransferReports {
  Notices& notices;
  TransferView* view = nullptr;
};

}  // namespace rx
