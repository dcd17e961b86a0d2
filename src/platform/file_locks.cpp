#include "platform/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace rx {

namespace {

int flock_retrying(int fd, int how) {
  int rc;
  while ((rc = ::flock(fd, how)) != 0 && errno == EINTR) {
  }
  return rc;
}

FileControl control_of(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FileControl::kOther;
  const uid_t me = ::geteuid();
  if (st.st_uid == me) return FileControl::kOwn;
  if (st.st_uid == 0) return FileControl::kRootOwn;
  return FileControl::kOther;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& dir) {
  const std::string path = path_join(dir.empty() ? "." : dir, kDirectoryLockName);
  // Another user's lock file in a shared directory is still the one lock:
  // it is locked through a read-only descriptor (flock needs no write).
  const int base = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(::open(path.c_str(), base | O_RDWR | O_CREAT, 0644));
  if (!fd.valid() && errno == EACCES) fd.reset(::open(path.c_str(), base | O_RDONLY));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    error_ = "cannot lock " + path + ": " + std::strerror(errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = "cannot lock " + path + ": not a regular file";
    return;
  }
  if (flock_retrying(fd.get(), LOCK_EX) != 0) {
    error_ = "cannot lock " + path + ": " + std::strerror(errno);
    return;
  }
  fd_ = fd.release();
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileClaim::hold(const File& f) {
  struct stat want {}, have {};
  if (f.descriptor() < 0 || ::fstat(f.descriptor(), &want) != 0) return false;
  if (fd_ >= 0 && ::fstat(fd_, &have) == 0 && have.st_dev == want.st_dev && have.st_ino == want.st_ino) return true;
  release();
  // A duplicate shares f's open file, so the lock stays when f is closed.
  UniqueFd fd(::fcntl(f.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!fd.valid() || flock_retrying(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  fd_ = fd.release();
  return true;
}

void FileClaim::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool locked_by_another(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The trial lock is on a descriptor of its own and goes with it.
  return flock_retrying(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool try_lock(File& f) { return f.descriptor() >= 0 && flock_retrying(f.descriptor(), LOCK_EX | LOCK_NB) == 0; }

bool create_private_file(File& f, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    f.adopt(fd, path);
    return true;
  }
  // File's own open fails the same way and gives the failure its message.
  if (!f.open(path, File::Mode::kCreateExclusive)) return false;
  // The name came free in between.
  struct stat st {};
  if (::fstat(f.descriptor(), &st) == 0) ::fchmod(f.descriptor(), st.st_mode & 0755);
  return true;
}

FileControl file_control(const File& f) {
  struct stat st {};
  if (f.descriptor() < 0 || ::fstat(f.descriptor(), &st) != 0) return FileControl::kOther;
  return control_of(st);
}

FileControl file_control(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FileControl::kOther;
  return control_of(st);
}

bool read_controlled_file_lines(const std::string& path, const std::function<void(std::string_view)>& line) {
  return read_regular_file_lines(path, line, nullptr,
                                 [](const struct stat& st) { return control_of(st) != FileControl::kOther; });
}

}  // namespace rx
