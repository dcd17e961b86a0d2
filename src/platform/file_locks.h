// Locks and ownership checks for the files that runs sharing a directory
// write: the download directory's lock, the lock a download holds on its
// NAME.part, and whether a file is this user's own.
//
// All locks are advisory flock(2) locks: they bind the rxlink runs, and end
// with the process that holds them, however it ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace rx {

// The lock file every run that writes into a download directory takes
// while it picks a local name, creates its NAME.part or renames a finished
// download into place: <dir>/.rxlink.lock. It is never removed.
inline constexpr const char* kDirectoryLockName = ".rxlink.lock";

// The exclusive lock of a directory (dir "" is the current directory),
// taken by the constructor (waiting for another run to let go) and given
// back by the destructor. A lock file that cannot be opened (a directory
// that takes no new file, something other than a regular file at the
// name) leaves the object without the lock: held() false, error() says why.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// An exclusive lock on one file, held on a descriptor of its own (so the
// file may be closed and opened again meanwhile) until release() or the
// end of the object.
class FileClaim {
 public:
  FileClaim() = default;
  ~FileClaim() { release(); }
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;
  // Holds the file open in f: kept when the claim already holds that very
  // file, else the old claim goes and f's file is locked without waiting.
  // False when another process holds its lock.
  bool hold(const File& f);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when a regular file is at path (a link is not followed) and another
// open file holds its lock (FileClaim): a download of another live run.
bool locked_by_another(const std::string& path);

// Takes f's exclusive lock without waiting; false when another holds it.
bool try_lock(File& f);

// Creates path new for writing (as File::Mode::kCreateExclusive: never
// through a link, nothing may be at the name) with no write permission for
// group and others, whatever the umask allows.
bool create_private_file(File& f, const std::string& path);

// Who may have written a file. kOwn: a regular file owned by this user and
// writable by nobody else (neither group nor others); kRootOwn: the same,
// but owned by root while this user is not root; kOther: anything else (a
// link, not a regular file, another owner, group or other write permission,
// missing).
enum class FileControl { kOwn, kRootOwn, kOther };
FileControl file_control(const File& f);
// The same for what is at path, a link not followed.
FileControl file_control(const std::string& path);

// Calls line with every line of the regular file at path
// (read_regular_file_lines: a link is followed only by its owner rule) when
// the file is this user's or root's (FileControl not kOther), judged on the
// open file itself; false, calling nothing, otherwise.
bool read_controlled_file_lines(const std::string& path, const std::function<void(std::string_view)>& line);

}  // namespace rx
