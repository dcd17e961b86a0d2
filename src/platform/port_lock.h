// Locks that keep two programs off one serial port.
//
// The tty code (serial_device.cpp) guards a device path three ways: an
// advisory flock on the open device, TIOCEXCL, and the UUCP lock file other
// serial programs use, LCK..<name> in the lock directory. The name comes
// from the device's resolved path, so a /dev/serial/by-id/... link finds the
// lock another program took on ttyUSB0. A tcp:HOST:PORT endpoint has no
// device node to lock: an advisory flock on a file named after it stands in.
//
// Environment:
//   RXLINK_LOCK_DIR  the one directory of UUCP lock files, read and written,
//                    instead of /var/lock (written, read) and /run/lock
//                    (read); for tests and unusual systems
//   XDG_RUNTIME_DIR  where endpoint lock files go; else /run/lock, else /tmp
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace rx {

enum class LockResult {
  kHeld,  // the lock is ours
  kBusy,  // another live process has it
  kNone   // no lock can be taken here (directory not writable, ...): go on
};

// "LCK.." and the base name of the device's resolved path.
std::string uucp_lock_name(const std::string& device);
// The directories whose lock files count, the one to create in first.
std::vector<std::string> uucp_lock_dirs();
// The live process other than this one that holds a UUCP lock on the
// device, or 0. Lock files hold the process id as text, or as a native
// 4-byte integer (old binary form).
pid_t uucp_lock_owner(const std::string& device);

// This process's UUCP lock file on a device: created exclusively (never
// through a link) with the process id in ten columns; a lock file whose
// process is dead, or that holds no readable process id, is replaced.
// Removed when released or destroyed, if it still names this process.
class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { release(); }
  UucpLock(UucpLock&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  UucpLock& operator=(UucpLock&& o) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  LockResult acquire(const std::string& device);
  void release();
  // The lock file's path while held, else "".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// "rxlink-tcp-<host>-<port>.lock", every byte but A-Z a-z 0-9 . _ - made
// '_' (host letters in lower case, as host names are compared).
std::string endpoint_lock_name(const std::string& host, const std::string& port);
// $XDG_RUNTIME_DIR if it is a writable directory, else /run/lock if
// writable, else /tmp.
std::string endpoint_lock_dir();

// An advisory lock (flock, LOCK_EX|LOCK_NB) on the endpoint's lock file,
// held until released or destroyed. The holder removes the file while it
// still holds the lock; an opener that locked a file removed meanwhile
// finds the name gone or on another file and tries again.
class EndpointLock {
 public:
  EndpointLock() = default;
  ~EndpointLock() { release(); }
  EndpointLock(EndpointLock&& o) noexcept : fd_(std::move(o.fd_)), path_(std::move(o.path_)) { o.path_.clear(); }
  EndpointLock& operator=(EndpointLock&& o) noexcept;
  EndpointLock(const EndpointLock&) = delete;
  EndpointLock& operator=(const EndpointLock&) = delete;

  LockResult acquire(const std::string& host, const std::string& port);
  void release();
  // The lock file's path while held, else "".
  const std::string& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
};

}  // namespace rx
