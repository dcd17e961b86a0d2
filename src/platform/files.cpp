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
#include <ctime>

extern char** environ;

namespace rx {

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

void File::fail(const char* what) { error_ = std::string(what) + " " + path_ + ": " + std::strerror(errno); }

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
    case Mode::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
  }
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) {
    fail("cannot open");
    return false;
  }
  return true;
}

bool File::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": file not open";
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      fail("cannot write");
      return false;
    }
    done += size_t(n);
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

int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool File::lock() { return fd_ >= 0 && flock(fd_, LOCK_EX) == 0; }

bool File::unlock() { return fd_ >= 0 && flock(fd_, LOCK_UN) == 0; }

bool File::sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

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

bool write_file_atomic(const std::string& path, const std::string& data, std::string* error) {
  std::string dir = path_dir(path);
  std::string tmp = path_join(dir.empty() ? "." : dir, "." + path_base(path) + ".tmp" + std::to_string(getpid()));
  File f;
  bool ok = f.open(tmp, File::Mode::kWrite) && f.write(data) && f.sync() && f.close();
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (!ok) {
    if (error) *error = f.error();
    ::unlink(tmp.c_str());
  }
  return ok;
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

std::string program_home() {
  std::string home = env("RXLINK_HOME");
  if (!home.empty()) return home;
  std::string exe_dir = path_dir(executable_path());
  if (!exe_dir.empty() && ::access(exe_dir.c_str(), W_OK) == 0) return exe_dir;
  std::string xdg = env("XDG_CONFIG_HOME");
  if (xdg.empty()) xdg = path_join(env("HOME").empty() ? "." : env("HOME"), ".config");
  std::string dir = path_join(xdg, "rxlink");
  make_directories(dir);
  return dir;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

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

int run_program(const std::string& name, const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> full{name};
  full.insert(full.end(), args.begin(), args.end());
  auto argv = argv_of(full);
  pid_t pid;
  int rc = posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error) *error = "cannot start " + name + ": " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace rx
