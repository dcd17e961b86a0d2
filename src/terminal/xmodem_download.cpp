#include "terminal/xmodem_download.h"

#include "base/timer.h"
#include "screens/transfer_window.h"
#include "terminal/file_naming.h"
#include "transfer/block_transfer.h"
#include "transfer/transfer_status.h"
#include "ui/box_notices.h"
#include "ui/cursor.h"

namespace rx {

void xmodem_download(int port, UiWindow* parent) {
  static FileNameBuffer name{};
  File file;
  if (!file_naming_screen(parent, "XMODEM DOWNLOAD TARGET FILE", name, "w+b", file)) return;
  TransferStatus status;
  status.target_path = file.path();
  status.target_name = path_base(file.path());
  status.expected_bytes = -1;  // the sender does not say how much comes
  cursor_save_hide();
  TransferWindow view(parent);
  BoxNotices notices(screen_attrs(kAttrTransferStatus));
  receive_xmodem(port, &file, {notices, &view}, status);
  cursor_restore();
  file.close();
}

}  // namespace rx
