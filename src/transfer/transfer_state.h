// What the transfers of one program start keep between them: the error
// limits of a transfer into a file, the receiver's file table and the file
// list built from it (with the day the names were last dated by), the
// summary file being written and its line counter, and what the last fast
// buffer download found out.
//
// Start-up (app/) builds one and hands it to the terminal and the
// unattended run, which hand it to the screens and the transfer calls; the
// configuration file reads and writes its limits. Tests build their own.
#pragma once

#include <functional>

#include "platform/files.h"
#include "transfer/fast_buffer.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_params.h"

namespace rx {

struct TransferState {
  TransferParams params;
  FileTable table;
  FileList list;
  NameDay name_day;
  SummaryFile summary;
  FastBufferDownload fast_buffer;
  // Tests: where the fast buffer summary's local date comes from (default:
  // the clock).
  std::function<LocalTime()> fast_buffer_time_source;
};

}  // namespace rx
