#include "platform/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace rx {

namespace {

// Lock files are eleven bytes; anything much longer is not one.
constexpr size_t kLockFileMax = 64;

// The process id a lock file holds, or 0 when there is none to read.
pid_t lock_file_pid(const std::string& file) {
  const std::optional<std::string> content = read_regular_file(file, kLockFileMax);
  if (!content) return 0;
  long pid = 0;
  if (content->size() == 4 && content->find_first_not_of(" 0123456789\n") != std::string::npos) {
    // The binary form: a native int.
    int v;
    std::memcpy(&v, content->data(), 4);
    pid = v;
  } else {
    pid = std::strtol(content->c_str(), nullptr, 10);
  }
  return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The usual text form: the process id right-aligned in ten columns and a
// newline ("%10d\n").
std::string lock_file_text(pid_t pid) {
  std::string digits = std::to_string(pid);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits + "\n";
}

bool write_text(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == ssize_t(text.size());
}

std::string safe_name_part(const std::string& text, bool lower) {
  std::string out;
  for (unsigned char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    out.push_back(!safe ? '_' : lower && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c));
  }
  return out;
}

}  // namespace

std::string uucp_lock_name(const std::string& device) {
  std::string real = device;
  if (char* resolved = ::realpath(device.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  // The path below /dev/ with '/' made '_' (/dev/pts/3: LCK..pts_3), as
  // other serial programs name it; a device elsewhere by its base name.
  std::string name = real.starts_with("/dev/") && real.size() > 5 ? real.substr(5) : path_base(real);
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

std::vector<std::string> uucp_lock_dirs() {
  const std::string dir = env("RXLINK_LOCK_DIR");
  if (!dir.empty()) return {dir};
  return {"/var/lock", "/run/lock"};
}

pid_t uucp_lock_owner(const std::string& device) {
  const std::string name = uucp_lock_name(device);
  for (const std::string& dir : uucp_lock_dirs()) {
    const pid_t pid = lock_file_pid(path_join(dir, name));
    if (pid != ::getpid() && alive(pid)) return pid;
  }
  return 0;
}

UucpLock& UucpLock::operator=(UucpLock&& o) noexcept {
  if (this != &o) {
    release();
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

LockResult UucpLock::acquire(const std::string& device) {
  release();
  const std::string name = uucp_lock_name(device);
  const pid_t self = ::getpid();
  for (const std::string& dir : uucp_lock_dirs()) {
    const std::string file = path_join(dir, name);
    // A few rounds: a stale file removed here may be taken by another
    // program before this one creates its own.
    for (int round = 0; round < 3; ++round) {
      UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
      if (fd.valid()) {
        if (!write_text(fd.get(), lock_file_text(self))) {
          // A lock file without the process id would look stale to others.
          ::unlink(file.c_str());
          return LockResult::kNone;
        }
        path_ = file;
        return LockResult::kHeld;
      }
      if (errno != EEXIST) break;  // no lock files here: the next directory
      // One of this process's own is left over (from before an exec) and
      // this process holds the device's flock, so it is as good as stale.
      const pid_t owner = lock_file_pid(file);
      if (owner != self && alive(owner)) return LockResult::kBusy;
      // Removes a link itself, never what it points at.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) break;
    }
  }
  return LockResult::kNone;
}

void UucpLock::release() {
  if (path_.empty()) return;
  if (lock_file_pid(path_) == ::getpid()) ::unlink(path_.c_str());
  path_.clear();
}

std::string endpoint_lock_name(const std::string& host, const std::string& port) {
  return "rxlink-tcp-" + safe_name_part(host, true) + "-" + safe_name_part(port, false) + ".lock";
}

std::string private_lock_dir(const std::vector<std::string>& parents) {
  const uid_t self = ::geteuid();
  const std::string name = "rxlink-" + std::to_string(self);
  for (const std::string& parent : parents) {
    const std::string dir = path_join(parent, name);
    // mkdir never follows a link at the name; the lstat below sees it.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) continue;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == self && (st.st_mode & 022) == 0)
      return dir;
  }
  return "";
}

std::string endpoint_lock_dir() {
  const std::string dir = env("RXLINK_LOCK_DIR");
  if (!dir.empty()) return dir;
  return private_lock_dir({"/run/lock", "/tmp"});
}

EndpointLock& EndpointLock::operator=(EndpointLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::move(o.fd_);
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

LockResult EndpointLock::acquire(const std::string& host, const std::string& port) {
  release();
  const std::string dir = endpoint_lock_dir();
  if (dir.empty()) return LockResult::kNone;
  const std::string file = path_join(dir, endpoint_lock_name(host, port));
  // Read-only is enough for flock. In a shared RXLINK_LOCK_DIR a file
  // another user created (0644) still locks, and where the directory is
  // sticky the kernel may refuse O_CREAT on someone else's file, hence the
  // second open without it.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int round = 0; round < 3; ++round) {
    UniqueFd fd(::open(file.c_str(), kFlags | O_CREAT, 0644));
    if (!fd.valid() && errno == EACCES) fd.reset(::open(file.c_str(), kFlags));
    struct stat held {}, named {};
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return LockResult::kNone;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? LockResult::kBusy : LockResult::kNone;
    // The holder before removed the file it had locked: this lock is on a
    // file nobody else will find; take the name again.
    if (::lstat(file.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) continue;
    fd_ = std::move(fd);
    path_ = file;
    return LockResult::kHeld;
  }
  return LockResult::kNone;
}

void EndpointLock::release() {
  if (!fd_.valid()) return;
  // Removed while still locked, so no other opener can hold it meanwhile.
  ::unlink(path_.c_str());
  fd_.reset();
  path_.clear();
}

}  // namespace rx
