#include "terminal/xmodem_download.h"

#include "base/timer.h"
#include "platform/files.h"
#include "screens/transfer_window.h"
#include "terminal/file_naming.h"
#include "transfer/block_transfer.h"
#include "transfer/transfer_status.h"
#include "ui/box_notices.h"
#include "ui/cursor.h"

namespace rx {

void xmodem_download(Link& link, UiWindow* parent) {
  static FileNameBuffer name{};
  File file;
  const ShowHelp help = [&link](UiWindow* c) { help_window(link, c); };
  if (!file_naming_screen(parent, "XMODEM DOWNLOAD TARGET FILE", name, "w+b", file, help)) return;
  TransferStatus status;
  status.target_path = file.path();
  status.target_name = path_base(file.path());
  status.expected_bytes = -1;  // the sender does not say how much comes
  cursor_save_hide();
  TransferWindow view(parent);
  BoxNotices notices(screen_attrs(kAttrTransferStatus));
  receive_xmodem(link, &file, {notices, &view}, status);
  cursor_restore();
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
