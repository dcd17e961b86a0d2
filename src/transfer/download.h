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
// local name from the file list. download_tagged_files is the files
// screen's download: it checks every target first, then downloads each
// tagged file with up to 30 attempts, logging each in the summary file.
// Both it and the unattended run download through download_listed_file.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"
#include "transfer/transfer_status.h"

namespace rx {

struct UiWindow;

inline constexpr size_t kFileHeaderSize = 8170;
inline constexpr int kMaxDownloadAttempts = 30;

// Directory text + file name, or the name alone for an empty directory.
std::string build_output_path(const std::string& name, const std::string& dir);

// 0: the file does not exist; 1: it exists and may be read and written;
// 2: it exists but may not be read and written.
int file_access_state(const std::string& path);

// Makes sure the target can be written and leaves it empty: asks before
// overwriting an existing file (silent: overwrites without asking and shows
// no message). 1 when the empty file is there, 0 otherwise.
int prepare_target_file(const std::string& path, bool silent, UiWindow* parent);

// Opens the target for appending. A file that cannot be opened ends the
// program (status 1) after a message naming it.
File open_download_file(const std::string& path);

// Writes the 8170-byte header for file table entry entry_index.
bool write_file_header(File& file, int entry_index);

// Requests file table entry entry_index and receives it into the open
// file, with the status window; then closes the file. A header, write,
// flush or close error makes the result 4 (" ERROR: Cannot write file ").
// status: cleared by the caller, target name set. attempt: the earlier
// attempts at this file (receive_blocks).
void download_file(int port, UiWindow* parent, int entry_index, File& file, TransferStatus& status,
                   int attempt = 0);

// The file at list position list_position (file_list()) downloaded to path
// with up to kMaxDownloadAttempts attempts, each from an empty file, the
// loop owning the file from its opening to its closing. after_attempt gets
// every attempt's status as soon as the attempt ends (the summary line, the
// unattended run's batch line). Returns the last attempt's result: 1
// complete; 2 skipped, 4 too many errors, 5 abort all, each of which ends
// the attempts at once; or 6 when all attempts failed. file says which of
// the caller's series of files it is (headless progress lines).
using AttemptDone = std::function<void(const TransferStatus& status)>;
int download_listed_file(int port, UiWindow* parent, int list_position, const std::string& path,
                         const AttemptDone& after_attempt, FileCount file = {});

// The files screen's download of the tagged files. 1 when the run went
// through (failed files included), 0 when it was abandoned (a target
// refused, too many errors, or abort all). Files downloaded completely
// keep their tag; the others lose it.
int download_tagged_files(int port, UiWindow* parent);

}  // namespace rx
