#include "platform/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <ctime>

#include "platform/unique_fd.h"

extern char** environ;

namespace rx {

namespace {

// Writes all bytes, as File::write; false with errno set on failure (a
// write that takes nothing is a full device).
bool write_all(int fd, const uint8_t* bytes, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(fd, bytes + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// What a file that is not a regular one is, for messages.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string not_regular(const std::string& what, const std::string& path, mode_t mode) {
  return what + " " + path + ": not a regular file (" + kind_of(mode) + ")";
}

std::string errno_message(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

constexpr size_t kMaxHeldLine = 65536;

mode_t current_umask() {
  // umask cannot be read without setting it; the threads that run beside
  // the main flow (serial I/O) create no files in between.
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// The kernel's protected-symlink rule, applied to every directory: a link
// is followed when it belongs to this user or to the owner of its
// directory, so nobody else can steer a read or a write to a file of their
// choosing. "" when the link at path (link: its lstat) may be followed,
// else why not (errno is then EACCES).
std::string link_refusal(const std::string& path, const struct stat& link) {
  struct stat dir {};
  const std::string dir_path = path_dir(path).empty() ? "." : path_dir(path);
  if (::stat(dir_path.c_str(), &dir) != 0) return std::strerror(errno);
  if (link.st_uid == ::geteuid() || link.st_uid == dir.st_uid) return "";
  errno = EACCES;
  return "a symbolic link owned by user " + std::to_string(link.st_uid) +
         ", who is neither this user nor the owner of its directory, is not followed";
}

}  // namespace

File::~File() { close(); }

File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), error_(std::move(o.error_)) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    error_ = std::move(o.error_);
    o.fd_ = -1;
  }
  return *this;
}

void File::fail(const char* what) { error_ = errno_message(what, path_); }

void File::fail(const char* what, const std::string& why) { error_ = errno_message(what, path_) + " (" + why + ")"; }

bool File::open(const std::string& path, Mode mode) {
  // A file size limit must show as a failed write, not end the program.
  static const bool xfsz_ignored = (std::signal(SIGXFSZ, SIG_IGN), true);
  (void)xfsz_ignored;
  close();
  path_ = path;
  error_.clear();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    // Non-blocking for the open only, as kUpdate.
    case Mode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreateExclusive: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    // Non-blocking for the open only, so a FIFO at the name cannot stall it.
    case Mode::kUpdate: flags |= O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK; break;
  }
  if (mode == Mode::kAppend) {
    // Looked at before the open, so a FIFO or a device at the name is
    // never opened (a terminal's open alone can change its line).
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      error_ = not_regular("cannot open", path, st.st_mode);
      return false;
    }
  }
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ >= 0 && (mode == Mode::kUpdate || mode == Mode::kAppend)) return keep_if_regular();
  if (fd_ >= 0) return true;
  // O_NOFOLLOW answers ELOOP when the name is a symbolic link.
  if (errno == ELOOP && is_symlink(path)) {
    if (mode == Mode::kAppend) return open_append_through_link(path);
    fail("cannot open", "a symbolic link is not followed");
    return false;
  }
  fail("cannot open");
  return false;
}

// A link is followed under the owner rule (link_refusal), and only to a
// regular file: a FIFO would stall every write, a device is no log. The
// link is checked again after the open, so one swapped in between is
// caught.
bool File::open_append_through_link(const std::string& path) {
  auto target_ok = [](mode_t m) { return S_ISREG(m); };
  struct stat link {}, target {};
  if (::lstat(path.c_str(), &link) != 0) {
    fail("cannot open");
    return false;
  }
  if (const std::string why = link_refusal(path, link); !why.empty()) {
    fail("cannot open", why);
    return false;
  }
  // Looked at before the open, so a FIFO or a device is never opened.
  if (::stat(path.c_str(), &target) == 0 && !target_ok(target.st_mode)) {
    error_ = not_regular("cannot open", path, target.st_mode);
    return false;
  }
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd.valid()) {
    fail("cannot open");
    return false;
  }
  struct stat got {}, again {};
  if (::fstat(fd.get(), &got) != 0 || ::lstat(path.c_str(), &again) != 0) {
    fail("cannot open");
    return false;
  }
  if (!target_ok(got.st_mode)) {
    error_ = not_regular("cannot open", path, got.st_mode);
    return false;
  }
  if (again.st_ino != link.st_ino || again.st_dev != link.st_dev || again.st_uid != link.st_uid) {
    errno = EAGAIN;
    fail("cannot open", "the symbolic link was replaced while it was opened");
    return false;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  fd_ = fd.release();
  return true;
}

bool File::keep_if_regular() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    fail("cannot open");
  } else if (!S_ISREG(st.st_mode)) {
    error_ = not_regular("cannot open", path_, st.st_mode);
  } else {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  ::close(fd_);
  fd_ = -1;
  return false;
}

bool File::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": file not open";
    return false;
  }
  if (!write_all(fd_, bytes.data(), bytes.size())) {
    fail("cannot write");
    return false;
  }
  return true;
}

bool File::write(const std::string& text) {
  return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

long File::read(std::span<uint8_t> out) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read");
    return long(n);
  }
}

bool File::seek(int64_t offset) {
  if (fd_ < 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0) {
    fail("cannot seek");
    return false;
  }
  return true;
}

bool File::truncate(int64_t size) {
  if (fd_ < 0 || ::ftruncate(fd_, off_t(size)) != 0) {
    fail("cannot write");
    return false;
  }
  return true;
}

int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return int64_t(st.st_size);
}

void File::adopt(int fd, const std::string& path) {
  close();
  fd_ = fd;
  path_ = path;
  error_.clear();
}

bool File::lock() { return fd_ >= 0 && flock(fd_, LOCK_EX) == 0; }

bool File::unlock() { return fd_ >= 0 && flock(fd_, LOCK_UN) == 0; }

bool File::sync() {
  if (fd_ < 0) return false;
  // A device that keeps nothing (/dev/null) has nothing to flush.
  if (::fsync(fd_) == 0 || errno == EINVAL) return true;
  fail("cannot write");
  return false;
}

bool File::close() {
  if (fd_ < 0) return error_.empty();
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    fail("cannot close");
    return false;
  }
  return error_.empty();
}

std::optional<std::string> read_file(const std::string& path, std::string* error) {
  File f;
  if (!f.open(path, File::Mode::kRead)) {
    if (error) *error = f.error();
    return std::nullopt;
  }
  std::string out;
  uint8_t buf[8192];
  for (;;) {
    long n = f.read(buf);
    if (n < 0) {
      if (error) *error = f.error();
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(reinterpret_cast<char*>(buf), size_t(n));
  }
  return out;
}

namespace {

// Opens a regular file for reading without blocking: anything else at the
// name (a FIFO, a device, a directory, a socket) is refused before it is
// opened, and the descriptor is checked again in case the name changed in
// between. follow: a symbolic link at the name is followed under the owner
// rule appends follow (link_refusal), and checked again after the open;
// otherwise it is refused as well.
UniqueFd open_regular(const std::string& path, bool follow, struct stat& st, std::string& error) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    error = errno_message("cannot read", path);
    return UniqueFd();
  }
  const bool through_link = follow && S_ISLNK(link.st_mode);
  if (through_link) {
    if (const std::string why = link_refusal(path, link); !why.empty()) {
      error = errno_message("cannot read", path) + " (" + why + ")";
      return UniqueFd();
    }
    if (::stat(path.c_str(), &st) != 0) {
      error = errno_message("cannot read", path);
      return UniqueFd();
    }
  } else {
    st = link;
  }
  if (!S_ISREG(st.st_mode)) {
    error = not_regular("cannot read", path, st.st_mode);
    return UniqueFd();
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (through_link ? 0 : O_NOFOLLOW)));
  struct stat again {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || ::lstat(path.c_str(), &again) != 0) {
    error = errno_message("cannot read", path);
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    error = not_regular("cannot read", path, st.st_mode);
    return UniqueFd();
  }
  // The name still holds what was looked at: the same link (of the same
  // owner), or the same file.
  const struct stat& named = through_link ? link : st;
  if (again.st_ino != named.st_ino || again.st_dev != named.st_dev || again.st_uid != named.st_uid) {
    errno = EAGAIN;
    error = errno_message("cannot read", path) + " (the name was replaced while it was opened)";
    return UniqueFd();
  }
  return fd;
}

}  // namespace

std::optional<std::string> read_regular_file(const std::string& path, size_t max_bytes, std::string* error) {
  auto refuse = [&](std::string message) -> std::optional<std::string> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  struct stat st {};
  std::string why;
  UniqueFd fd = open_regular(path, true, st, why);
  if (!fd.valid()) return refuse(why);
  const std::string too_large =
      "cannot read " + path + ": " + std::strerror(EFBIG) + " (more than " + std::to_string(max_bytes) + " bytes)";
  if (uint64_t(st.st_size) > max_bytes) return refuse(too_large);
  // A file that grew since the fstat is still refused as a whole.
  std::string out;
  out.reserve(size_t(st.st_size));
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(errno_message("cannot read", path));
    if (n == 0) return out;
    if (out.size() + size_t(n) > max_bytes) return refuse(too_large);
    out.append(buf, size_t(n));
  }
}

std::optional<FileStart> read_regular_file_start(const std::string& path, size_t max_bytes, std::string* error) {
  struct stat st {};
  std::string why;
  UniqueFd fd = open_regular(path, false, st, why);
  if (!fd.valid()) {
    if (error) *error = why;
    return std::nullopt;
  }
  FileStart out;
  out.size = int64_t(st.st_size);
  out.bytes.resize(max_bytes);
  size_t got = 0;
  while (got < max_bytes) {
    const ssize_t n = ::read(fd.get(), out.bytes.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = errno_message("cannot read", path);
      return std::nullopt;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  out.bytes.resize(got);
  return out;
}

bool read_regular_file_lines(const std::string& path, const std::function<void(std::string_view)>& line,
                             std::string* error, const std::function<bool(const struct stat&)>& accept) {
  struct stat st {};
  std::string why;
  UniqueFd fd = open_regular(path, true, st, why);
  if (!fd.valid()) {
    if (error) *error = why;
    return false;
  }
  if (accept && !accept(st)) return false;
  std::string held;  // the start of a line that goes on in the next piece
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = errno_message("cannot read", path);
      return false;
    }
    if (n == 0) break;
    std::string_view piece(buf, size_t(n));
    for (size_t nl; (nl = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(nl + 1)) {
      if (held.empty()) {
        line(piece.substr(0, nl));
      } else {
        held.append(piece.substr(0, nl));
        line(held);
        held.clear();
      }
    }
    // A line longer than any the program writes is not kept whole.
    if (held.size() + piece.size() <= kMaxHeldLine) held.append(piece);
  }
  if (!held.empty()) line(held);
  return true;
}

namespace {

// What the new file of write_file_atomic takes over from the one it
// replaces: its permission bits without setuid, setgid and sticky, and,
// for root, its owner and group. A link at the name passes on its target's
// bits only under the owner rule and only from a regular file of this
// user's; anything else leaves a new file's mode (0666 less the umask) and
// this user as owner.
struct Replaced {
  mode_t mode = 0;
  std::optional<std::pair<uid_t, gid_t>> owner;
};

Replaced replaced_file(const std::string& path) {
  Replaced r{mode_t(0666 & ~current_umask()), std::nullopt};
  struct stat named {}, target {};
  if (::lstat(path.c_str(), &named) != 0) return r;
  if (S_ISREG(named.st_mode)) {
    r.mode = named.st_mode & 0777;
    if (::geteuid() == 0) r.owner = std::make_pair(named.st_uid, named.st_gid);
  } else if (S_ISLNK(named.st_mode) && link_refusal(path, named).empty() && ::stat(path.c_str(), &target) == 0 &&
             S_ISREG(target.st_mode) && target.st_uid == ::geteuid()) {
    r.mode = target.st_mode & 0777;
  }
  return r;
}

}  // namespace

bool write_file_atomic(const std::string& path, const std::string& data, std::string* error) {
  const std::string dir = path_dir(path).empty() ? "." : path_dir(path);
  std::string name = path_join(dir, "." + path_base(path) + ".XXXXXX");
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) {
    const int e = errno;
    std::string why = "cannot write " + path + ": cannot create a temporary file in " + dir + ": " + std::strerror(e);
    // The file itself may be writable: say why that is not enough.
    if (is_regular_file(path) && ::access(path.c_str(), W_OK) == 0)
      why += " (" + path_base(path) + " is replaced by a new file written beside it, so its directory must be writable)";
    if (error) *error = why;
    return false;
  }
  // mkstemp makes the file private (0600) and this user's; give it what
  // the file it replaces had. The owner goes first: a change of owner may
  // clear mode bits.
  const Replaced old = replaced_file(path);
  bool ok = (!old.owner || ::fchown(fd.get(), old.owner->first, old.owner->second) == 0) &&
            ::fchmod(fd.get(), old.mode) == 0 &&
            write_all(fd.get(), reinterpret_cast<const uint8_t*>(data.data()), data.size()) &&
            ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 && ::rename(name.c_str(), path.c_str()) == 0;
  if (!ok) {
    if (error) *error = errno_message("cannot write", path);
    ::unlink(name.c_str());
    return false;
  }
  sync_directory(dir);
  return true;
}

bool rename_file(const std::string& from, const std::string& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (error) *error = "cannot rename " + from + " to " + to + ": " + std::strerror(errno);
    return false;
  }
  sync_directory(path_dir(to).empty() ? "." : path_dir(to));
  return true;
}

bool sync_directory(const std::string& dir, std::string* error) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) {
    if (error) *error = errno_message("cannot sync directory", dir);
    return false;
  }
  return true;
}

bool is_symlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_write_protected(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool make_directory(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0777) == 0 || is_directory(path)) return true;
  if (error) *error = "cannot create directory " + path + ": " + std::strerror(errno);
  return false;
}

bool make_directories(const std::string& path, std::string* error) {
  if (path.empty() || is_directory(path)) return true;
  std::string parent = path_dir(path);
  if (!parent.empty() && parent != path && !make_directories(parent, error)) return false;
  return make_directory(path, error);
}

std::string current_directory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string path_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string path_dir(const std::string& path) {
  size_t s = path.find_last_of('/');
  if (s == std::string::npos) return "";
  if (s == 0) return "/";
  return path.substr(0, s);
}

std::string path_base(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

std::string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, size_t(n));
}

bool is_system_directory(std::string_view dir) {
  for (std::string_view top : {"/usr", "/bin", "/sbin", "/lib", "/opt"})
    if (dir.starts_with(top) && (dir.size() == top.size() || dir[top.size()] == '/')) return true;
  return false;
}

std::string choose_program_home(const std::string& rxlink_home, const std::string& exe_dir, bool exe_dir_writable,
                                const std::string& xdg_config_home, const std::string& home) {
  if (!rxlink_home.empty()) return rxlink_home;
  // An installed program's directory belongs to the package: settings
  // written there (root may write it) would outlive the package.
  if (!exe_dir.empty() && exe_dir_writable && !is_system_directory(exe_dir)) return exe_dir;
  const std::string xdg = xdg_config_home.empty() ? path_join(home.empty() ? "." : home, ".config") : xdg_config_home;
  return path_join(xdg, "rxlink");
}

std::string program_home() {
  const std::string exe_dir = path_dir(executable_path());
  const bool writable = !exe_dir.empty() && ::access(exe_dir.c_str(), W_OK) == 0;
  const std::string home = env("RXLINK_HOME");
  const std::string dir = choose_program_home(home, exe_dir, writable, env("XDG_CONFIG_HOME"), env("HOME"));
  if (home.empty() && dir != exe_dir) make_directories(dir);
  return dir;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

long process_id() { return long(::getpid()); }

LocalTime local_time_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_yday,
                   tm.tm_wday};
}

namespace {
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}
}  // namespace

void exec_replace(const std::string& path, const std::vector<std::string>& args) {
  auto argv = argv_of(args);
  ::execv(path.c_str(), argv.data());
}

int run_program(const std::string& name, const std::vector<std::string>& args, const EnvVars& env_vars,
                std::string* error) {
  std::vector<std::string> full{name};
  full.insert(full.end(), args.begin(), args.end());
  auto argv = argv_of(full);
  // This program's environment, with the given variables in place of any
  // of the same name.
  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view var = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : env_vars) replaced = replaced || var == n;
    if (!replaced) env_text.emplace_back(entry);
  }
  for (const auto& [n, v] : env_vars) env_text.push_back(n + "=" + v);
  auto envp = argv_of(env_text);

  // As system() does: while the program runs, the terminal's interrupt and
  // quit keys are for it, not for this program. It starts with those and
  // the signals this program ignores (SIGPIPE, SIGXFSZ) at their defaults,
  // and with nothing blocked.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  const int rc = posix_spawnp(&pid, name.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  int status = 0;
  if (rc == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (rc != 0) {
    if (error) *error = "cannot start " + name + ": " + std::strerror(rc);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace rx
