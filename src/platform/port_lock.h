// Locks that keep two programs off one serial port.
//
// The tty code (serial_device.cpp) guards a device path three ways: an
// advisory flock on the open device, TIOCEXCL, and the UUCP lock file other
// serial programs use, LCK..<name> in the lock directory. The name comes
// from the device's resolved path, so a /dev/serial/by-id/... link finds the
// lock another program took on ttyUSB0. A network endpoint (tcp:HOST:PORT)
// has no device node to lock: an advisory flock on a file named after the
// endpoint alone stands in, in a directory of this user's own
// (/run/lock/rxlink-<uid>, else /tmp/rxlink-<uid>) so that the lock is the
// same whatever the environment says and nobody else can plant its name.
//
// Environment:
//   RXLINK_LOCK_DIR  the one directory of lock files, read and written:
//                    UUCP lock files instead of /var/lock (written, read)
//                    and /run/lock (read), endpoint lock files instead of
//                    the user's own; for tests and unusual systems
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

// "LCK.." and the device's resolved path below /dev/ with every '/' made
// '_' (/dev/pts/3: "LCK..pts_3", /dev/ttyUSB0: "LCK..ttyUSB0"); the base
// name of a device outside /dev.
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
// '_' (host letters in lower case, as host names are compared). Every kind
// of network endpoint on one host and port shares it.
std::string endpoint_lock_name(const std::string& host, const std::string& port);
// This user's directory rxlink-<uid> in the first of parents where it is,
// or can be made (0700), a directory itself (not a link) owned by this
// user and writable by nobody else; "" when there is none.
std::string private_lock_dir(const std::vector<std::string>& parents);
// $RXLINK_LOCK_DIR when set, else private_lock_dir of /run/lock and /tmp
// ("" when neither will do).
std::string endpoint_lock_dir();

// An advisory lock (flock, LOCK_EX|LOCK_NB) on the endpoint's lock file,
// held until released or destroyed: what every network endpoint takes
// before it connects. The holder removes the file while it still holds the
// lock; an opener that locked a file removed meanwhile finds the name gone
// or on another file and tries again. No lock directory: kNone.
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
