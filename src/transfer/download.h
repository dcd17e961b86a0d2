// Downloading receiver files to the PC.
//
// A downloaded file is an image of a receiver memory that holds only that
// file, so the post-processing programs read it like the receiver's own
// memory:
//   0     150   memory descriptor (built from screen 8)
//   150   19    zero bytes, then one byte 1
//   170   80    the file's directory entry in the receiver's byte order,
//               start address 4010
//   250   7920  zero bytes (99 empty entries)
//   8170        the file's data, size x 2 bytes, as received
//
// Target paths are the download directory (-md) followed by the file's
// local name from the file list. A download is written to NAME.part
// (created new, never through a link, without write permission for group
// and others) and renamed over NAME only once it is complete and on the
// disk, so an earlier good copy survives a failed attempt; a failed file's
// data stays in NAME.part (with -s it is removed once the file's last
// attempt failed). Before the downloads, every listed file's name is
// settled against the directory: a name that holds the download of another
// receiver entry (or anything that is not a download of this one), or
// whose NAME.part another live run is writing, is left to it, and the file
// takes the next free session letter.
//
// Runs may share a download directory. Settling a file's name again,
// opening its NAME.part and the final rename happen under the directory's
// lock (platform/file_locks.h: .rxlink.lock inside it), held only for those
// moments; from its first attempt to its end a download holds the lock of
// its NAME.part (FileClaim), by which other runs know it is being written.
// The rename never replaces anything but this entry's own earlier copy.
//
// A download that broke off is resumed, not started again: the next
// attempt, in this run or a later one, keeps the data of NAME.part up to
// its last whole block and asks the receiver only for the rest (a plain
// memory read from the entry's address on). Only data this user wrote and
// the receiver confirms is kept: the part must be a regular file of this
// user's that neither group nor others may write; its header must be the
// one this download writes into a part (part_header: the receiver's name
// and the file's whole directory entry with its own start address, so
// another file of the same name never matches, while the memory figures a
// recording receiver changes are not compared) and its data shorter than
// the file. The request starts one whole block before the end of the kept
// data, and that block must come back as the part has it, else the
// transfer is cancelled and the next attempt writes the file from byte 0.
// A part in any doubt is written from the start. The finished file gets
// the header of this download (file_header). RXLINK_RESUME=0 makes every
// attempt start from an empty file.
//
// download_tagged_files is the files screen's download: it checks every
// target first, then downloads each tagged file with up to 30 attempts,
// logging each in the summary file. Both it and the unattended run
// download through download_listed_file.
//
// Deleting a file on the receiver after a download (-d, the files screen's
// download-then-delete) is safe only when the file is known to be on the
// PC whole: download_evidence says whether it is, keep_unproven_files
// takes the others out of a deletion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modem/phone_list.h"
#include "platform/files.h"
#include "serial/link.h"
#include "transfer/transfer_status.h"
#include "transfer/transfer_view.h"

namespace rx {

struct LineNoise;
struct Receiver;
struct RunOptions;
struct TransferState;
class CompleteDownloads;

inline constexpr size_t kFileHeaderSize = 8170;
inline constexpr int kMaxDownloadAttempts = 30;
// The variable that switches resuming off ("0", "no" or "off", any case).
inline constexpr const char* kResumeVariable = "RXLINK_RESUME";
bool resume_enabled();

// Directory text + file name, or the name alone for an empty directory.
std::string build_output_path(const std::string& name, const std::string& dir);
// Where a download to path is written until it is complete: path + ".part".
std::string part_path(const std::string& path);

// 0: nothing is at the name; 1: a file that may be read and written (or a
// symbolic link, which a finished download replaces, never follows);
// 2: something that may not be written (write-protected, a directory, a
// device, ...).
int file_access_state(const std::string& path);

// Makes sure a download can be put at the target: asks before replacing an
// existing file (silent: replaces without asking and shows no message) and
// checks that the directory takes the NAME.part file. Nothing is removed
// here: an existing file is replaced only when the new copy is complete.
// 1 when the target may be written, 0 otherwise.
int prepare_target_file(const std::string& path, bool silent, Notices& notices);

// Creates the file new, exclusively and never through a link, without
// write permission for group and others, after removing whatever an
// earlier attempt (or anyone) left at the name. A file
// that cannot be created ends the program (status 1) after a message
// naming it.
File open_download_file(const std::string& path);

// The 8170-byte header for file table entry entry_index (of xfer.table),
// and its writing: rcv's memory descriptor, then the entry.
std::vector<uint8_t> file_header(const Receiver& rcv, TransferState& xfer, int entry_index);
// The header a download writes into NAME.part: file_header with the
// entry's own start address in place of 4010, so a later resume knows the
// very file. The finished file gets file_header.
std::vector<uint8_t> part_header(const Receiver& rcv, TransferState& xfer, int entry_index);
bool write_file_header(const Receiver& rcv, TransferState& xfer, File& file, int entry_index);

// Ends the writing of a download: flushes the file to the disk and closes
// it; a complete transfer (result 1) is then renamed to final_path when one
// is given. With entry_index (a receiver file's download), the rename
// happens under the directory's lock and only when final_path holds
// nothing or that entry's own copy (local_copy_state). A write, flush,
// close or rename error, or another file at the name, makes the result 4,
// with " ERROR: Cannot write file <path> ". Then the attempt's line on
// standard error (headless). rcv: the receiver whose file it is (a copy
// renamed aside gets its header anew).
void finish_download(const Receiver& rcv, TransferState& xfer, File& file, TransferStatus& status,
                     const std::string& final_path, Notices& notices, int entry_index = -1);

// Requests file table entry entry_index and receives it into the open
// file, with the status window; then finishes it (finish_download). status:
// cleared by the caller, target name set. A file that already holds the
// header and the first status.resumed_from data bytes (whole blocks; the
// file open at their end) gets only the rest: the request starts after
// them, and its first block must repeat status.must_repeat when that is
// set (else the result is 6 with kept_data_differs). A complete file gets
// the header file_header writes. attempt: the earlier attempts at this
// file, noise the connection's noise state (receive_blocks); the error
// limits are xfer.params.
void download_file(const Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports, int entry_index,
                   File& file, TransferStatus& status, int attempt = 0, const std::string& final_path = "",
                   LineNoise* noise = nullptr);

// What is at a download's name, compared with what a download of file
// table entry entry_index would put there. The memory descriptor (the first
// 150 bytes, which describe the receiver's memory at the time) and the
// session letter (which the name carries) are not compared; a symbolic link
// is never followed and counts as kOther.
enum class LocalCopy {
  kMissing,    // nothing at the name
  kOther,      // something else: another entry's download, a foreign file, a link, ...
  kSameEntry,  // this entry's header, but not its whole size
  kComplete,   // this entry's header and its whole size
};
LocalCopy local_copy_state(TransferState& xfer, const std::string& path, int entry_index);

// The data bytes of an unfinished download at part (NAME.part) that a
// download of entry_index may go on with, the file opened at their end; 0
// (file left as it was) when the part must be written from the start:
// nothing at the name, a link, not a regular file, not this user's or
// writable by group or others (FileControl::kOwn), unreadable, a header
// that is not the one this download writes into a part (part_header; the
// memory descriptor's figures are not compared), or data that is not
// shorter than the file. Kept are the whole blocks of block_unit bytes;
// the bytes of a torn tail behind them are cut off. block_unit 0 keeps
// nothing.
int64_t reopen_partial_download(const Receiver& rcv, TransferState& xfer, const std::string& part, int entry_index,
                                int block_unit, File& file);

// Settles the local names of all listed files (xfer.list) against the download
// directory: a file whose name holds anything but its own download (or
// nothing), whose NAME.part another live run holds, or that is the name of
// another listed file, takes the next session letter until one is free (next_session_name); the letter goes into its
// file table entry, so the header carries it. False for a file for which
// no name could be found (it is then not downloaded: its name is cleared).
bool settle_local_names(TransferState& xfer, const std::string& dir);

// The file at list position list_position (xfer.list) downloaded into
// the directory dir with up to kMaxDownloadAttempts attempts into
// NAME.part, which becomes NAME once it is complete. The name is settled
// once more under the directory's lock first (it may take another session
// letter; status.target_path says where the file goes), and a name that
// cannot be had ends the file with 6 at once. Each attempt goes on from
// what NAME.part holds (reopen_partial_download, repeating its last kept
// block) while resuming is on, else starts it new. With remove_failed_part
// (-s), a NAME.part left by a file whose last attempt failed is removed.
// after_attempt gets every attempt's
// status as soon as the attempt ends (the summary line, the unattended
// run's batch line). Returns the last attempt's result: 1 complete; 2
// skipped, 4 too many errors, 5 abort all, each of which ends the attempts
// at once; or 6 when all attempts failed. A complete file is marked in the
// list's downloaded flags. file says which of the caller's series of files
// it is (headless progress lines). noise: the connection's noise state,
// handed to every attempt.
using AttemptDone = std::function<void(const TransferStatus& status)>;
int download_listed_file(const Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports,
                         int list_position, const std::string& dir, bool remove_failed_part,
                         const AttemptDone& after_attempt, FileCount file = {}, LineNoise* noise = nullptr);

// The files screen's download of the tagged files. 1 when the run went
// through (failed files included), 0 when it was abandoned (a target
// refused, too many errors, or abort all). Files downloaded completely
// keep their tag; the others lose it. noise as for download_listed_file.
// options: the download directory (-md), -s, and the summary block's
// label. The summary names the site of the link's call, looked up in
// phones.
int download_tagged_files(const Receiver& rcv, TransferState& xfer, const RunOptions& options, PhoneList& phones,
                          Link& link, TransferReports reports, LineNoise* noise = nullptr);

// A file downloaded before the call turned noisy took its blocks, or the
// first of them, on one copy each, which an 8-bit sum does not prove.
// recheck_single_copy_data reads those first `bytes` data bytes of file
// table entry entry_index again (a plain memory read from the entry's
// address), every block on two identical copies, and compares them with
// the complete download at path (after its header). Data that differs is
// replaced by what was read again: the file is written anew beside NAME
// and renamed over it (write_file_atomic), under the directory's lock and
// only while NAME is still this entry's complete copy. kUnproven: the
// reading failed, the file is no longer this entry's complete copy, or the
// corrected copy could not be written (the file is then as it was).
enum class SingleCopyCheck {
  kConfirmed,  // the file holds what was read again
  kCorrected,  // it did not; it holds it now
  kUnproven,
};
SingleCopyCheck recheck_single_copy_data(const Receiver& rcv, TransferState& xfer, Link& link, Notices& notices,
                                         int entry_index, const std::string& path, int64_t bytes, LineNoise* noise);

// Why a listed file counts as being on the PC whole, if it does.
enum class Evidence {
  kNone,
  kThisRun,    // downloaded completely since the list was built
  kLocalCopy,  // the download directory holds its complete copy (local_copy_state),
               // a file of this user's or root's that group and others may
               // not write
  kSummary,    // nothing is at its name, and the summary file records a
               // COMPLETE download of it: same local name, size, start and
               // end (the copy was moved away since); only a summary of
               // this user's or root's that group and others may not write
               // counts (read_complete_downloads)
};
// The file at list_position of xfer.list.
Evidence download_evidence(TransferState& xfer, int list_position, const std::string& dir,
                           const CompleteDownloads& summary);

// Before a deletion of downloaded files: takes the tag (kTagSelected) off
// every tagged file of xfer.list that is not known to be downloaded completely and
// names those files on standard error. dir: the download directory; the
// summary file (xfer.summary.path) is read once. Returns how many
// were kept.
int keep_unproven_files(TransferState& xfer, const std::string& dir);

}  // namespace rx
