// The receiver files screen: the files in the receiver's memory, ten to a
// page, with the name each gets on the PC.
//
// Preparing the screen reads screens 4 and 8 (group 4) and the receiver's
// file table, and builds the file list (transfer/file_list.h); a receiver
// that keeps no file table (screen 8 reports -1 files) has only its fast
// buffer, and the menu runs the fast buffer screen instead.
//
// On the screen the operator tags files (Enter on a tag field; typing there
// changes nothing), may edit the name a file will get, and then
//   F10       downloads the tagged files and leaves the menu,
//   F5        deletes the tagged files (after a question),
//   F6        downloads them, then deletes those that arrived whole,
//   F1        saves the almanac, F8 goes to the fast buffer screen,
//   PgUp/PgDn pages back 9 and forward 8 lines,
// and the selection keys (Alt-S, -P, -F, -R, -E) download the tagged files
// before they switch. An edited name keeps only what a file name built
// from receiver data may hold (A-Z 0-9 _ - and one '.'), upper case, so it
// cannot lead out of the download directory; a name edited to nothing, or
// to the name of another file of the list, gets its previous name back.
#pragma once

#include "modem/phone_list.h"
#include "serial/link.h"
#include "transfer/file_list.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

struct Receiver;
struct RunOptions;
struct TransferState;

// 1: the screen is ready to run in window; 0: the menu should be left
// (after a message); -1: the receiver keeps no file table. Reads rcv's
// screens 4 and 8 and the file table into xfer.table and builds xfer.list;
// options: the download directory (-md) and the naming by opening time
// (-f).
int open_files_screen(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, Link& link,
                      WindowPtr& window);

// The screen's window (columns 1-80, rows 1-24, colour set 15) with the
// page of list positions first .. first + 9, and rcv's free memory.
WindowPtr build_files_page(UiState& ui, Receiver& rcv, int first, FileList& list);

// Runs the screen open_files_screen prepared until the operator leaves it;
// sets receiver_screen. The downloads and deletions of xfer.list go by options
// (the download directory, -s) and into xfer's summary file.
void files_screen(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, PhoneList& phones,
                  Link& link, WindowPtr window);

}  // namespace rx
