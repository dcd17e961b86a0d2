#include "terminal/xmodem_download.h"

#include "base/timer.h"
#include "platform/files.h"
#include "screens/transfer_window.h"
#include "terminal/file_naming.h"
#include "terminal/terminal.h"
#include "transfer/block_transfer.h"
#include "transfer/transfer_status.h"
#include "ui/box_notices.h"
#include "ui/cursor.h"

namespace rx {

void xmodem_download(Terminal& term, const TransferParams& limits, Link& link, UiWindow* parent, const ShowHelp& help) {
  File file;
  if (!file_naming_screen(term.ui, parent, "XMODEM DOWNLOAD TARGET FILE", term.download_name, "w+b", file, help))
    return;
  TransferStatus status;
  status.target_path = file.path();
  status.target_name = path_base(file.path());
  status.expected_bytes = -1;  // the sender does not say how much comes
  cursor_save_hide(term.ui);
  TransferWindow view(term.ui, parent);
  BoxNotices notices(term.ui.attrs(kAttrTransferStatus));
  receive_xmodem(limits, link, &file, {notices, &view}, status);
  cursor_restore(term.ui);
  const bool empty = file.size() == 0;
  file.close();
  // A transfer that ended before any data came leaves no empty file of
  // its own behind (a file at that name is already gone: it was cut to
  // nothing when the name was taken).
  if (status.result != kResultComplete && empty && !is_symlink(status.target_path) &&
      is_regular_file(status.target_path))
    remove_file(status.target_path);
}

}  // namespace rx
