// Files, directories, the environment, local time and processes.
//
// Everything the program does with the file system goes through here, so
// that failures carry the system's reason (errno text) into the messages the
// operator sees.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace rx {

// An open file. Errors are remembered (error()), never thrown.
class File {
 public:
  // No mode that creates or truncates writes through a symbolic link
  // planted at the name by someone else.
  enum class Mode {
    kRead,       // existing file, read only
    kWrite,      // create or truncate, write only; a symbolic link at the
                 // name is refused, not followed
    kAppend,     // create if missing, writes go to the end. A symbolic link
                 // at the name is followed only where the kernel's
                 // protected-symlink rule would follow it (the link belongs
                 // to this user or to the owner of its directory: the owner
                 // rule), and only to a regular file; otherwise refused.
                 // Anything but a regular file (a FIFO, a device) is
                 // refused without opening it, so the open never blocks
    kReadWrite,  // existing file, read and write
    kCreateExclusive,  // a new file, write only: fails when anything exists
                       // at the name, a symbolic link included ("File exists")
    kUpdate  // an existing regular file, read and write from its start; a
             // symbolic link at the name is refused, not followed, and
             // anything but a regular file is refused without blocking
  };
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool open(const std::string& path, Mode mode);
  bool is_open() const { return fd_ >= 0; }
  // Writes all bytes; false (and error()) on a short or failed write.
  bool write(std::span<const uint8_t> bytes);
  bool write(const std::string& text);
  // Reads up to n bytes; returns how many (0 at the end), -1 on error.
  long read(std::span<uint8_t> out);
  bool seek(int64_t offset);
  int64_t size() const;
  // Cuts the file (or extends it with zeros) to size bytes; the position
  // stays where it was.
  bool truncate(int64_t size);
  // Takes an advisory exclusive lock on the whole file (blocking), and
  // gives it back.
  bool lock();
  bool unlock();
  // Flushes to the device and closes; false if anything failed.
  bool close();
  // Flushes the data to the device (a device that keeps nothing counts as
  // flushed); false, with error(), when that failed.
  bool sync();
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // The open descriptor (-1 when closed), for the platform's own locks and
  // checks (platform/file_locks.h); and taking over one opened there.
  int descriptor() const { return fd_; }
  void adopt(int fd, const std::string& path);

 private:
  void fail(const char* what);
  void fail(const char* what, const std::string& why);
  bool open_append_through_link(const std::string& path);
  bool keep_if_regular();
  int fd_ = -1;
  std::string path_;
  std::string error_;
};

// The whole file, or nullopt (with error set).
std::optional<std::string> read_file(const std::string& path, std::string* error = nullptr);
// The whole of a regular file of at most max_bytes, or nullopt (with error
// set). Anything else at the name (a FIFO, a device, a directory, a socket)
// is refused at once, without opening it and without blocking; a file
// larger than max_bytes is refused as a whole ("File too large"), never
// read in part. A symbolic link to a regular file is followed under the
// owner rule of File::Mode::kAppend, else refused ("Permission denied").
std::optional<std::string> read_regular_file(const std::string& path, size_t max_bytes,
                                             std::string* error = nullptr);
// The first max_bytes (or fewer) of a regular file, with the file's size.
// A symbolic link at the name is not followed, and anything but a regular
// file is refused at once, as read_regular_file refuses it.
struct FileStart {
  std::string bytes;
  int64_t size = 0;
};
std::optional<FileStart> read_regular_file_start(const std::string& path, size_t max_bytes,
                                                 std::string* error = nullptr);
// Calls line with every line of a regular file (without its line end), read
// piece by piece, so a long log costs no more memory than a piece. The file
// is refused as read_regular_file refuses it; false (with error) then or on
// a read error. accept, when given, judges the open file's status and may
// refuse it too (false, nothing read).
bool read_regular_file_lines(const std::string& path, const std::function<void(std::string_view)>& line,
                             std::string* error = nullptr,
                             const std::function<bool(const struct stat&)>& accept = nullptr);
// Writes data to a new temporary file in the same directory (name from
// mkstemp), flushes it to the device and renames it over path, so a reader
// never sees a torn file and a link planted at path is replaced, not
// written through. The file keeps the permission bits of the one it
// replaces, without setuid, setgid and sticky, and, when written by root,
// its owner and group; a link at path passes on its target's bits only
// under the owner rule and only from a regular file of this user's (new
// files: 0666 less the umask). A directory that takes no new file is said
// to be the reason, also when path itself is writable. On any failure the
// temporary file is removed and path is left as it was.
bool write_file_atomic(const std::string& path, const std::string& data, std::string* error = nullptr);
// Renames from over to (NAME.part to NAME), replacing an existing to
// atomically (a link at to is replaced, not followed), then flushes to's
// directory so the new name survives a crash; that flush is best effort and
// does not make the rename fail. The data of from should be synced first
// (File::sync).
bool rename_file(const std::string& from, const std::string& to, std::string* error = nullptr);
// Flushes a directory's entries (new, renamed, removed names) to the device.
bool sync_directory(const std::string& dir, std::string* error = nullptr);

bool file_exists(const std::string& path);
// The name itself (not what a link at it points to) is a symbolic link /
// a regular file.
bool is_symlink(const std::string& path);
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
// True when the file exists and may not be written (read-only attribute or
// permissions).
bool is_write_protected(const std::string& path);
bool remove_file(const std::string& path);
// Creates the directory (one level); true if it exists afterwards.
bool make_directory(const std::string& path, std::string* error = nullptr);
// Creates the directory and its parents.
bool make_directories(const std::string& path, std::string* error = nullptr);
std::string current_directory();
// Joins a directory and a name with one '/'.
std::string path_join(const std::string& dir, const std::string& name);
// Directory part of a path ("" if none), and the name part.
std::string path_dir(const std::string& path);
std::string path_base(const std::string& path);

// Where the configuration file and the phone list live: $RXLINK_HOME, else
// the directory of the running executable if it is writable and not a
// system directory, else $XDG_CONFIG_HOME/rxlink (default
// ~/.config/rxlink), created on demand.
std::string program_home();
// /usr, /bin, /sbin, /lib, /opt or a directory below one of them
// (/usr/local/bin too): where a package installs its programs.
bool is_system_directory(std::string_view dir);
// program_home's choice from $RXLINK_HOME, the executable's directory and
// whether it may be written, $XDG_CONFIG_HOME and $HOME.
std::string choose_program_home(const std::string& rxlink_home, const std::string& exe_dir, bool exe_dir_writable,
                                const std::string& xdg_config_home, const std::string& home);
// The running executable's path.
std::string executable_path();

std::string env(const char* name);
bool env_set(const char* name);

// This machine's name ("" when it has none) and this process's id.
std::string host_name();
long process_id();

struct LocalTime {
  int year = 0, month = 0, day = 0;  // 1-based month and day
  int hour = 0, minute = 0, second = 0;
  int yday = 0;  // 0-based day of the year
  int wday = 0;  // 0 = Sunday
};
LocalTime local_time_now();

// Replaces this program by another (no shell). Returns only on failure.
void exec_replace(const std::string& path, const std::vector<std::string>& args);
// Runs a program found on PATH (no shell) and waits for it. It gets this
// program's environment with env_vars in place of the variables of the
// same names, and its signals at their defaults; while it runs, this
// program ignores SIGINT and SIGQUIT (the terminal's keys are the other
// program's), as system() does. Its exit status (128 + the signal that
// ended it), or -1 (with error naming the program and the reason) when it
// could not be started.
using EnvVars = std::vector<std::pair<std::string, std::string>>;
int run_program(const std::string& name, const std::vector<std::string>& args, const EnvVars& env_vars = {},
                std::string* error = nullptr);

}  // namespace rx
