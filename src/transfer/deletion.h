// Deleting files in the receiver's memory.
//
// One checked command per file ("$PKVTS,FIL,D,<entry index>"); after its
// ACK the receiver sends 'C' when the deletion is done, which may take a
// while, so we wait for it (Esc gives up, as does a minute without it).
// The receiver renumbers its directory after each deletion, so tagged
// files are deleted from the last to the first: the entries not yet
// handled keep their numbers.
#pragma once

#include <cstdint>
#include <string>

#include "base/notices.h"

namespace rx {


inline constexpr int64_t kDeletionWaitMs = 60000;

// What is said when nothing may be deleted because the file being recorded
// is unknown (FileList::active_known).
std::string unknown_active_file_message();

// Deletes file table entry entry_index. 1 when the receiver confirmed
// ('C' after the command), 0 otherwise. The command goes again only after
// a NAK (up to five times); after any other answer, or none, it is not
// repeated (the receiver may have taken it, and the same number would then
// name the next file) and its 'C' is waited for as after an ACK.
int delete_receiver_file(int port, Notices& notices, int entry_index, int64_t wait_ms = kDeletionWaitMs);

// Deletes the tagged files of the file list, last first; the active file
// only with include_active. Deleted files get the deleted tag. 1: all were
// deleted, 0: some were not, -1: none was tagged. When the list does not
// know which file is being recorded (FileList::active_known) nothing is
// deleted and the tags come off, with a message. A stop request
// (events.h) sends no further command; a deletion already asked for is
// waited for, so the tags say what the receiver did.
int delete_tagged_files(int port, Notices& notices, bool include_active);

// The files screen's deletion: asks first, deletes the tagged files (the
// active one included), logs them in the summary file and says when
// nothing was tagged or not all went. 0 when nothing was deleted because
// the operator said no or nothing was tagged, else 1.
int delete_selected_files(int port, Notices& notices);

}  // namespace rx
