// Deleting files in the receiver's memory.
//
// One checked command per file ("$PKVTS,FIL,D,<entry index>"); after its
// ACK the receiver sends 'C' when the deletion is done, which may take a
// while, so we wait for it (Esc gives up, as does a minute without it).
// The receiver renumbers its directory after each deletion, so tagged
// files are deleted from the last to the first: the entries not yet
// handled keep their numbers.
//
// A number names whatever file is at that place now. So a command is never
// repeated on the strength of a number alone: after any answer but an ACK
// and its 'C' (a NAK may be an ACK the line spoilt, and the file is then
// gone and the next one in its place), the file table is read again and
// the file is looked for by what it is (FileIdentity); gone, it counts as
// deleted; still there, the command goes again to its place now. Once the
// deletions are done, the table is read once more: a file the receiver
// confirmed but still lists is not deleted, and said so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

struct LineNoise;
struct Receiver;
struct RunOptions;
struct TransferState;
class RcvFileEntry;

// What a file in the receiver's table is, whatever its place: its start
// address, size, opening and closing time. The file being recorded grows
// and has no closing time yet, so it is known by its start and opening.
struct FileIdentity {
  uint32_t start = 0;
  uint32_t size_words = 0;
  uint16_t open_week = 0;
  uint32_t open_seconds = 0;
  uint16_t close_week = 0;
  uint32_t close_seconds = 0;
  bool recording = false;
};
FileIdentity file_identity(const RcvFileEntry& entry, bool recording);
bool same_file(const FileIdentity& a, const FileIdentity& b);
// The place of the file in a table of identities (index = entry number),
// -1 when it is not there.
int find_file(const std::vector<FileIdentity>& table, const FileIdentity& file);

inline constexpr int64_t kDeletionWaitMs = 60000;

// What is said when nothing may be deleted because the file being recorded
// is unknown (FileList::active_known).
std::string unknown_active_file_message();

// How one deletion command went.
enum class DeletionReply {
  kDone,       // the receiver's 'C' came
  kRefused,    // NAK (with or without a 'C' behind it)
  kUnknown,    // no 'C' within the wait (after an ACK, another answer or none)
  kAbandoned,  // the operator gave up the wait (Esc)
};
// Sends the deletion of file table entry entry_index once and waits for
// its 'C': up to wait_ms after an ACK or an unclear answer (the receiver
// may have taken the command). After a NAK it waits a moment for the line
// to settle and reports kRefused, 'C' or not: only the table can tell
// whether the receiver took it. Never repeats the command.
DeletionReply send_deletion(Link& link, Notices& notices, int entry_index, int64_t wait_ms = kDeletionWaitMs);
// send_deletion: 1 when the receiver confirmed, 0 otherwise.
int delete_receiver_file(Link& link, Notices& notices, int entry_index, int64_t wait_ms = kDeletionWaitMs);

// Reads screen 8 (into rcv.screens) and the file table (xfer.table) again
// and gives the identities of its entries. False when either read failed.
bool reread_file_identities(Receiver& rcv, TransferState& xfer, Notices& notices, Link& link,
                            std::vector<FileIdentity>& table, LineNoise* noise);

// Deletes the file `file` whose place in the receiver's table `table`
// shows (updated as the receiver changes it): by its place, then, after
// anything but a clean ACK and 'C', by looking it up in the table read
// again, up to five commands. kDeleted also when it is no longer there;
// kUnknown when, after an unclear answer, a stop request came before the
// table could tell or the table could not be read again.
enum class DeletionOutcome { kDeleted, kNotDeleted, kUnknown };
DeletionOutcome delete_file_by_identity(Receiver& rcv, TransferState& xfer, Link& link, Notices& notices,
                                        const FileIdentity& file, std::vector<FileIdentity>& table, LineNoise* noise,
                                        int64_t wait_ms = kDeletionWaitMs);

// Deletes the tagged files of the file list (xfer.list), last first; the active file
// only with include_active. Deleted files get the deleted tag. 1: all were
// deleted, 0: some were not, -1: none was tagged. When the list does not
// know which file is being recorded (FileList::active_known) nothing is
// deleted and the tags come off, with a message. A stop request
// (events.h) sends no further command; a deletion already asked for is
// waited for, so the tags say what the receiver did. After the deletions
// the table is read again: a file it still lists keeps its selected tag,
// is marked kept_by_receiver and named on standard error; a table that
// cannot be read again sets deletions_unchecked. A file whose deletion a
// stop request left unknown keeps its tag and is marked deletion_unknown. The file table
// and screen 8 records are left as they were before (the list's view).
// noise: the connection's noise state for the table reads.
int delete_tagged_files(Receiver& rcv, TransferState& xfer, Link& link, Notices& notices, bool include_active,
                        LineNoise* noise = nullptr);

// The files screen's deletion: asks first, deletes the tagged files (the
// active one included), logs them in the summary file and says when
// nothing was tagged or not all went. 0 when nothing was deleted because
// the operator said no or nothing was tagged, else 1. options: the run's,
// for the summary block.
int delete_selected_files(Receiver& rcv, TransferState& xfer, const RunOptions& options, Link& link, Notices& notices,
                          LineNoise* noise = nullptr);

}  // namespace rx
