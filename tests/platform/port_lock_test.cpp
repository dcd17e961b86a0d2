#include "platform/port_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/serial_device.h"
#include "platform_test_helpers.h"
#include "support/tcp_server.h"
#include "support/testkit.h"

namespace rx {
namespace {

using rxtest::ScopedEnv;
using rxtest::slurp_file;
using rxtest::TempDir;

// Truncates an existing file. The temporary stream is destroyed at the end of the statement, so
// the text is on file before the next step reads it.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The id is right-aligned in ten columns with a newline, 11 bytes in all: 1234 becomes six spaces,
// "1234" and the line end.
std::string pid_text(pid_t pid) {
  std::string digits = std::to_string(pid);
  return std::string(10 - digits.size(), ' ') + digits + "\n";
}

// The other lock file format: the id as the four bytes of an int in this machine's byte order.
std::string pid_binary(pid_t pid) {
  const int v = int(pid);
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &v, 4);
  return bytes;
}

// A process id that was alive a moment ago and is not any more.
pid_t dead_pid() {
  // The child leaves with _exit so that it runs none of the test program's exit handlers. The
  // waitpid matters as much: until it is reaped, an ended child still holds its id and would look
  // alive to a signal probe.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

// A pseudo-terminal and a scratch lock directory.
class UucpLockTest : public ::testing::Test {
 protected:
  // A pseudo-terminal's slave is /dev/pts/N: its lock is LCK..pts_N.
  std::string lock_file() const { return locks_.file("LCK..pts_" + path_base(pty_.slave_path())); }
  // The lock file is this process's: its id in ten columns, in a regular
  // file (a link there was replaced, not written through).
  void expect_own_lock_file() const {
    EXPECT_EQ(slurp_file(lock_file()), pid_text(getpid()));
    struct stat st {};
    ASSERT_EQ(lstat(lock_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  std::unique_ptr<SerialDevice> open(const std::string& where) { return open_serial_device(where, error_); }
  static std::string path_base(const std::string& p) { return p.substr(p.rfind('/') + 1); }
  TempDir locks_;
  ScopedEnv lock_dir_{"RXLINK_LOCK_DIR", locks_.path()};
  rxtest::PtyPeer pty_;
  std::string error_;
};

TEST_F(UucpLockTest, OpeningTakesALockFileAndClosingRemovesIt) {
  auto dev = open(pty_.slave_path());
  ASSERT_TRUE(dev) << error_;
  expect_own_lock_file();
  dev.reset();
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(UucpLockTest, ADeviceThatWentAwayGivesUpItsLockFile) {
  // An unplugged device's name can come back as another device: the lock
  // goes as soon as the device is found gone, not when the program ends.
  auto dev = open(pty_.slave_path());
  ASSERT_TRUE(dev) << error_;
  expect_own_lock_file();
  dev->mark_gone();
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  auto next = open(pty_.slave_path());
  EXPECT_FALSE(next) << "the device itself is still held";
  dev.reset();
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// The lock file holds this process's own id here, and yet the second open has to fail: an id equal
// to one's own is not enough to call a lock stale while the first device is still open.
TEST_F(UucpLockTest, ASecondOpenerIsBusyAndLeavesTheFirstsLockFile) {
  auto first = open(pty_.slave_path());
  ASSERT_TRUE(first) << error_;
  EXPECT_FALSE(open(pty_.slave_path()));
  EXPECT_EQ(error_, "cannot open " + pty_.slave_path() + ": Device or resource busy");
  expect_own_lock_file();
}

TEST_F(UucpLockTest, WithoutAWritableLockDirectoryThePortOpensWithoutALockFile) {
  // Hides the fixture's value until the end of the test. The fixture's directory must stay empty,
  // which shows that no lock file was written there instead.
  ScopedEnv missing("RXLINK_LOCK_DIR", locks_.file("missing"));
  auto dev = open(pty_.slave_path());
  ASSERT_TRUE(dev) << error_;
  EXPECT_TRUE(std::filesystem::is_empty(locks_.path()));
}

// The function plants one kind of stale lock at the first path; the second is a separate directory
// holding a file that must not change.
struct StaleCase {
  const char* name;
  std::function<void(const std::string& lock_file, const std::string& outside)> plant;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

// UucpLockTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StaleLockTest : public UucpLockTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleLockTest, IsReplaced) {
  TempDir outside;
  // The link case points the lock name at this file. Writing through the link would overwrite the
  // text, which the last check of the test would notice.
  put(outside.file("victim"), "precious\n");
  GetParam().plant(lock_file(), outside.path());
  auto dev = open(pty_.slave_path());
  ASSERT_TRUE(dev) << error_;
  expect_own_lock_file();
  EXPECT_EQ(slurp_file(outside.file("victim")), "precious\n");
}

// The id of this process counts as stale here because no device is open under it. In the too_long
// case the number is 1, a process that does run, but behind 100 blanks it must not be taken for an
// owner. The fifo case also covers hanging, since a plain blocking open of a FIFO for reading
// waits for a writer.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StaleLockTest,
    ::testing::Values(StaleCase{"dead_process", [](auto& f, auto&) { put(f, pid_text(dead_pid())); }},
                      StaleCase{"dead_process_binary", [](auto& f, auto&) { put(f, pid_binary(dead_pid())); }},
                      StaleCase{"left_over_by_this_process", [](auto& f, auto&) { put(f, pid_text(getpid())); }},
                      StaleCase{"no_number", [](auto& f, auto&) { put(f, "locked\n"); }},
                      StaleCase{"empty", [](auto& f, auto&) { put(f, ""); }},
                      StaleCase{"too_long", [](auto& f, auto&) { put(f, std::string(100, ' ') + "1\n"); }},
                      StaleCase{"fifo", [](auto& f, auto&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
                      StaleCase{"link_to_a_file_elsewhere",
                                [](auto& f, auto& outside) {
                                  // A failed ASSERT leaves just this lambda, not the test that
                                  // called it.
                                  ASSERT_EQ(symlink((outside + "/victim").c_str(), f.c_str()), 0);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The content is made by a function so that the parent's id is read when the test runs.
struct LiveCase {
  const char* name;
  std::function<std::string()> content;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveLockTest : public UucpLockTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveLockTest, MeansBusyAndTheDeviceIsLeftAlone) {
  const std::string content = GetParam().content();
  put(lock_file(), content);
  // Taken before the attempt, since opening the port for real could change the speed of the line.
  const int baud_before = pty_.baud();
  EXPECT_FALSE(open(pty_.slave_path()));
  EXPECT_EQ(error_, "cannot open " + pty_.slave_path() + ": Device or resource busy");
  EXPECT_EQ(slurp_file(lock_file()), content);
  // Not opened: the line settings were not touched.
  EXPECT_EQ(pty_.baud(), baud_before);
}

// The test's parent (the test runner or a shell) lives as long as the test.
INSTANTIATE_TEST_SUITE_P(Kinds, LiveLockTest,
                         ::testing::Values(LiveCase{"text", [] { return pid_text(getppid()); }},
                                           LiveCase{"text_unpadded", [] { return std::to_string(getppid()); }},
                                           LiveCase{"binary", [] { return pid_binary(getppid()); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UucpLockTest, AByIdLinkFindsTheLockOfTheRealDevice) {
  TempDir by_id;
  const std::string link = by_id.file("usb-Maker_Receiver_0001-if00-port0");
  ASSERT_EQ(symlink(pty_.slave_path().c_str(), link.c_str()), 0);
  // Another program's lock on the real name keeps rxlink off the link.
  put(lock_file(), pid_text(getppid()));
  EXPECT_FALSE(open(link));
  EXPECT_EQ(error_, "cannot open " + link + ": Device or resource busy");
  // Its own lock goes on the real name too.
  std::filesystem::remove(lock_file());
  auto dev = open(link);
  ASSERT_TRUE(dev) << error_;
  expect_own_lock_file();
  EXPECT_FALSE(std::filesystem::exists(locks_.file("LCK..usb-Maker_Receiver_0001-if00-port0")));
  EXPECT_EQ(uucp_lock_name(link), "LCK..pts_" + path_base(pty_.slave_path()));
}

// The names other serial programs give their lock files: the path below
// /dev/ with '/' as '_', so a lock one of them takes on /dev/pts/3 is seen.
TEST_F(UucpLockTest, LockNamesFollowTheConventionOfOtherSerialPrograms) {
  ASSERT_TRUE(pty_.slave_path().starts_with("/dev/pts/")) << pty_.slave_path();
  struct Case {
    std::string device, name;
  };
  for (const Case& c : {Case{pty_.slave_path(), "LCK..pts_" + path_base(pty_.slave_path())},
                        Case{"/dev/ttyUSB0", "LCK..ttyUSB0"}, Case{"/dev/ttyS0", "LCK..ttyS0"},
                        Case{"/dev/serial/missing/ttyX", "LCK..serial_missing_ttyX"},
                        Case{"/srv/ports/ttyV0", "LCK..ttyV0"}})
    EXPECT_EQ(uucp_lock_name(c.device), c.name) << c.device;
  // Another program's lock under that name keeps rxlink off the device.
  put(locks_.file("LCK..pts_" + path_base(pty_.slave_path())), pid_text(getppid()));
  EXPECT_FALSE(open(pty_.slave_path()));
  EXPECT_EQ(error_, "cannot open " + pty_.slave_path() + ": Device or resource busy");
}

class EndpointLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server_.port(), 0); }
  std::string lock_file_name() const { return "rxlink-tcp-127.0.0.1-" + std::to_string(server_.port()) + ".lock"; }
  rxtest::TcpServer server_;
  std::string endpoint_ = server_.endpoint();
  TempDir locks_;
  ScopedEnv lock_dir_{"RXLINK_LOCK_DIR", locks_.path()};
  std::string error_;
};

TEST_F(EndpointLockTest, ASecondOpenerIsBusyBeforeConnecting) {
  auto first = open_serial_device(endpoint_, error_);
  ASSERT_TRUE(first) << error_;
  EXPECT_TRUE(server_.accept_one(2000));
  EXPECT_TRUE(std::filesystem::exists(locks_.file(lock_file_name())));
  EXPECT_FALSE(open_serial_device(endpoint_, error_));
  EXPECT_EQ(error_, "cannot open " + endpoint_ + ": Device or resource busy");
  EXPECT_FALSE(server_.accept_one(200));
  // Closing the first connection frees the endpoint and removes the file.
  first.reset();
  EXPECT_TRUE(std::filesystem::is_empty(locks_.path()));
  auto again = open_serial_device(endpoint_, error_);
  ASSERT_TRUE(again) << error_;
  EXPECT_TRUE(server_.accept_one(2000));
}

// Without RXLINK_LOCK_DIR the lock lives in this user's own directory,
// whatever runtime directory each opener was started with.
TEST_F(EndpointLockTest, TheRuntimeDirectoryDoesNotMoveTheLock) {
  ScopedEnv no_lock_dir("RXLINK_LOCK_DIR", "");
  TempDir runtime_a, runtime_b;
  const std::string own = endpoint_lock_dir();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(path_base(own), "rxlink-" + std::to_string(geteuid()));
  EXPECT_TRUE(path_dir(own) == "/run/lock" || path_dir(own) == "/tmp") << own;
  std::unique_ptr<SerialDevice> first;
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_a.path());
    first = open_serial_device(endpoint_, error_);
    ASSERT_TRUE(first) << error_;
  }
  EXPECT_TRUE(server_.accept_one(2000));
  EXPECT_TRUE(std::filesystem::exists(own + "/" + lock_file_name()));
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_b.path());
    EXPECT_EQ(endpoint_lock_dir(), own);
    EXPECT_FALSE(open_serial_device(endpoint_, error_));
    EXPECT_EQ(error_, "cannot open " + endpoint_ + ": Device or resource busy");
  }
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(endpoint_lock_dir(), own);
  }
  EXPECT_FALSE(server_.accept_one(200));
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(own + "/" + lock_file_name()));
  EXPECT_TRUE(std::filesystem::is_empty(runtime_a.path()));
  EXPECT_TRUE(std::filesystem::is_empty(runtime_b.path()));
}

// Where the user's own lock directory is made: the first parent in which
// rxlink-<uid> is, or becomes, a directory of this user's that nobody else
// may write. A name another user took there is passed over, so it cannot
// hold the lock of an endpoint it does not use.
struct PrivateDirCase {
  const char* name;
  std::function<void(const std::string& taken)> plant;  // at the first parent's name
  bool needs_root;
};

void PrintTo(const PrivateDirCase& c, std::ostream* os) { *os << c.name; }

class PrivateLockDirTest : public ::testing::TestWithParam<PrivateDirCase> {};

TEST_P(PrivateLockDirTest, IsThisUsersOwn) {
  const PrivateDirCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "planting another user's directory needs root";
  TempDir first, second;
  const std::string name = "rxlink-" + std::to_string(geteuid());
  const bool planted = c.plant != nullptr;
  if (planted) c.plant(first.file(name));
  const std::string dir = private_lock_dir({first.path(), second.path()});
  EXPECT_EQ(dir, (planted ? second : first).file(name));
  struct stat st {};
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Made once, found again.
  EXPECT_EQ(private_lock_dir({first.path(), second.path()}), dir);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrivateLockDirTest,
    ::testing::Values(PrivateDirCase{"made_fresh", nullptr, false},
                      PrivateDirCase{"another_users_directory",
                                     [](const std::string& d) {
                                       ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
                                       ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
                                     },
                                     true},
                      PrivateDirCase{"a_link_to_a_directory",
                                     [](const std::string& d) {
                                       ASSERT_EQ(symlink("/tmp", d.c_str()), 0);
                                     },
                                     false},
                      PrivateDirCase{"a_file", [](const std::string& d) { put(d, "x"); }, false},
                      PrivateDirCase{"writable_by_others",
                                     [](const std::string& d) {
                                       ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
                                       ASSERT_EQ(chmod(d.c_str(), 0777), 0);
                                     },
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateLockDir, NoneWhereNoParentWillDo) {
  TempDir dir;
  EXPECT_EQ(private_lock_dir({dir.file("missing")}), "");
  EXPECT_EQ(private_lock_dir({}), "");
}

// Letters become lower case, and each byte outside the accepted set becomes one underscore: "::1"
// gives "__1", and the two UTF-8 bytes of an accented letter give two. Dots stay, but slashes do
// not, so "../../etc/x" ends up as part of a single file name and cannot lead to another
// directory.
TEST(EndpointLockName, HoldsOnlySafeCharacters) {
  struct Case {
    const char *host, *port, *name;
  };
  for (const Case& c : {Case{"127.0.0.1", "4001", "rxlink-tcp-127.0.0.1-4001.lock"},
                        Case{"::1", "4001", "rxlink-tcp-__1-4001.lock"},
                        Case{"GPS-Server_2.example", "telnet", "rxlink-tcp-gps-server_2.example-telnet.lock"},
                        Case{"../../etc/x", "1", "rxlink-tcp-.._.._etc_x-1.lock"},
                        Case{"a b\n\xc3\xa9", "p/q", "rxlink-tcp-a_b___-p_q.lock"}})
    EXPECT_EQ(endpoint_lock_name(c.host, c.port), c.name) << c.host;
}

}  // namespace
}  // namespace rx
