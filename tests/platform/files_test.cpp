#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/testkit.h"

namespace rx {
namespace {

using rxtest::slurp_file;
using rxtest::TempDir;

// The number is also written out in the reason expected for append_foreign, so the two have to
// change together.
constexpr uid_t kOtherUser = 65534;  // nobody

// The stream is a temporary that is closed at the end of the statement, so the text is in the file
// when put() returns. An existing file is emptied first.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// lstat looks at the link itself, where stat would follow it and report the target. A missing name
// counts as no link.
bool is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A directory is listed in no fixed order, hence the sort. Names with a leading dot are included,
// so a temporary file left behind shows up.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A scratch directory where the program writes, and a file outside it that
// a planted link points at and that must stay as it is.
class PlantedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { put(victim(), "precious\n"); }
  std::string victim() const { return outside_.file("victim"); }
  std::string name(const std::string& n) const { return scratch_.file(n); }
  // A link at the name to the victim (or to a name beside it that does not
  // exist yet), owned by owner where that is not this user.
  std::string plant(const std::string& n, bool dangling = false, uid_t owner = geteuid()) {
    const std::string target = dangling ? outside_.file("not-yet") : victim();
    EXPECT_EQ(symlink(target.c_str(), name(n).c_str()), 0);
    // lchown changes the owner of the link and not of its target, and a group of -1 leaves the
    // group alone.
    if (owner != geteuid()) { EXPECT_EQ(lchown(name(n).c_str(), owner, gid_t(-1)), 0); }
    return name(n);
  }
  // The append mode follows the link at the name to the victim.
  void expect_append_follows(const std::string& path) {
    File f;
    ASSERT_TRUE(f.open(path, File::Mode::kAppend)) << f.error();
    EXPECT_TRUE(f.write("more\n"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(slurp_file(victim()), "precious\nmore\n");
  }
  void expect_outside_untouched() {
    EXPECT_EQ(slurp_file(victim()), "precious\n");
    // An ordinary creating open through a dangling link would make its target, and this is where
    // that would show.
    EXPECT_FALSE(std::filesystem::exists(outside_.file("not-yet")));
  }
  TempDir scratch_, outside_;
};

struct LinkCase {
  const char* name;
  File::Mode mode;
  bool dangling;
  bool foreign;  // the link belongs to another user (needs root to plant)
  const char* reason;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// PlantedLinkTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedLinkTest : public PlantedLinkTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(RefusedLinkTest, IsNotWrittenThrough) {
  const LinkCase& c = GetParam();
  if (c.foreign && geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  const std::string path = plant("rxlink.SUM", c.dangling, c.foreign ? kOtherUser : geteuid());
  File f;
  EXPECT_FALSE(f.open(path, c.mode));
  EXPECT_FALSE(f.is_open());
  EXPECT_NE(f.error().find("cannot open " + path + ": "), std::string::npos) << f.error();
  EXPECT_NE(f.error().find(c.reason), std::string::npos) << f.error();
  EXPECT_FALSE(f.write("overwritten"));
  expect_outside_untouched();
  EXPECT_TRUE(is_link(path));
}

// Exclusive creation fails on anything at the name, a dangling link included, so its reason is
// "File exists", while the other modes speak of the link. The reasons are looked for inside the
// message and may stop in mid-sentence. The last argument builds test names from the case names,
// which may therefore hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, RefusedLinkTest,
    ::testing::Values(
        LinkCase{"write", File::Mode::kWrite, false, false, "a symbolic link is not followed"},
        LinkCase{"write_dangling", File::Mode::kWrite, true, false, "a symbolic link is not followed"},
        LinkCase{"create_exclusive", File::Mode::kCreateExclusive, false, false, "File exists"},
        LinkCase{"create_exclusive_dangling", File::Mode::kCreateExclusive, true, false, "File exists"},
        LinkCase{"update", File::Mode::kUpdate, false, false, "a symbolic link is not followed"},
        LinkCase{"append_foreign", File::Mode::kAppend, false, true,
                 "Permission denied (a symbolic link owned by user 65534, who is neither this user nor the owner"},
        LinkCase{"append_foreign_dangling", File::Mode::kAppend, true, true, "is not followed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlantedLinkTest, AppendFollowsALinkOfThisUser) { expect_append_follows(plant("rxlink.SUM")); }

TEST_F(PlantedLinkTest, AppendFollowsALinkOfTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the directory and the link to another user needs root";
  // The link's owner is now the directory's owner too, though not this user, which is the second
  // way a link is accepted for appending.
  ASSERT_EQ(chown(scratch_.path().c_str(), kOtherUser, gid_t(-1)), 0);
  expect_append_follows(plant("rxlink.SUM", false, kOtherUser));
}

// The summary and the event log are appended to: whatever is at the name
// or behind a link there must be a regular file, and is looked at without
// opening it, so a FIFO without a reader never stalls the run.
TEST_F(PlantedLinkTest, AppendToAnythingButARegularFileIsRefusedAtOnce) {
  const std::string fifo = outside_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(name("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(std::filesystem::create_directory(name("directory")));
  struct Case {
    std::string path, link_to, kind;
  };
  for (const Case& c : {Case{name("fifo"), "", "a FIFO"}, Case{name("directory"), "", "a directory"},
                        Case{name("link-to-fifo"), fifo, "a FIFO"},
                        Case{name("link-to-directory"), outside_.path(), "a directory"},
                        Case{name("link-to-null"), "/dev/null", "a character device"}}) {
    if (!c.link_to.empty()) { ASSERT_EQ(symlink(c.link_to.c_str(), c.path.c_str()), 0); }
    const auto start = std::chrono::steady_clock::now();
    File f;
    EXPECT_FALSE(f.open(c.path, File::Mode::kAppend)) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
    EXPECT_EQ(f.error(), "cannot open " + c.path + ": not a regular file (" + c.kind + ")");
  }
  // A regular file is still created and appended to.
  File log;
  ASSERT_TRUE(log.open(name("events.jsonl"), File::Mode::kAppend)) << log.error();
  EXPECT_TRUE(log.write("{}\n"));
  EXPECT_TRUE(log.close());
  EXPECT_EQ(slurp_file(name("events.jsonl")), "{}\n");
}

TEST_F(PlantedLinkTest, CreateExclusiveMakesANewFileOnly) {
  const std::string part = name("RP101A24.065.part");
  File f;
  ASSERT_TRUE(f.open(part, File::Mode::kCreateExclusive)) << f.error();
  EXPECT_TRUE(f.write("data"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp_file(part), "data");
  // A second creation finds the file and leaves it as it is.
  File again;
  EXPECT_FALSE(again.open(part, File::Mode::kCreateExclusive));
  EXPECT_EQ(again.error(), "cannot open " + part + ": File exists");
  EXPECT_EQ(slurp_file(part), "data");
}

// The mode a resumed download reopens its NAME.part with: the file's own
// bytes are read, it is cut and written on; anything but a regular file
// is refused at once.
TEST_F(PlantedLinkTest, UpdateReadsCutsAndWritesOnARegularFileOnly) {
  const std::string part = name("RP101A24.065.part");
  put(part, "header+data+torn");
  File f;
  ASSERT_TRUE(f.open(part, File::Mode::kUpdate)) << f.error();
  std::array<uint8_t, 6> head{};
  EXPECT_EQ(f.read(head), 6);
  EXPECT_EQ(std::string(head.begin(), head.end()), "header");
  // The first eleven bytes are "header+data", so the cut drops "+torn".
  EXPECT_TRUE(f.truncate(11));
  EXPECT_EQ(f.size(), 11);
  // The read left the position at 6. Written from there, "+more" would cover bytes 6 to 10 and
  // give "header+more".
  EXPECT_TRUE(f.seek(11));
  EXPECT_TRUE(f.write("+more"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp_file(part), "header+data+more");

  File missing;
  // Update mode works on what is there: a missing file is an error and is not created.
  EXPECT_FALSE(missing.open(name("none.part"), File::Mode::kUpdate));
  EXPECT_FALSE(std::filesystem::exists(name("none.part")));
  const std::string fifo = name("fifo.part");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, kind;
  };
  for (const Case& c : {Case{fifo, "a FIFO"}, Case{outside_.path(), "a directory"}}) {
    const auto start = std::chrono::steady_clock::now();
    File g;
    EXPECT_FALSE(g.open(c.path, File::Mode::kUpdate)) << c.kind;
    EXPECT_FALSE(g.is_open());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.kind;
    if (c.kind == "a FIFO") {
      EXPECT_EQ(g.error(), "cannot open " + c.path + ": not a regular file (a FIFO)");
    }
  }
}

TEST_F(PlantedLinkTest, WriteStillTruncatesARegularFile) {
  // The old text is longer than the new, so without the truncation "new contents" would be left.
  put(name("ALM99.066"), "old contents");
  File f;
  ASSERT_TRUE(f.open(name("ALM99.066"), File::Mode::kWrite)) << f.error();
  EXPECT_TRUE(f.write("new"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp_file(name("ALM99.066")), "new");
}

TEST_F(PlantedLinkTest, AtomicWriteReplacesALinkAtTheTarget) {
  const std::string path = plant("rxlink.CNF");
  std::string error;
  ASSERT_TRUE(write_file_atomic(path, "settings", &error)) << error;
  // The new file takes the place of the link itself, so the link is gone and its target keeps its
  // text.
  EXPECT_FALSE(is_link(path));
  EXPECT_EQ(slurp_file(path), "settings");
  expect_outside_untouched();
  EXPECT_EQ(names_in(scratch_.path()), std::vector<std::string>{"rxlink.CNF"});
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(PlantedLinkTest, AtomicWriteKeepsThePermissionsOfTheFileItReplaces) {
  const std::string path = name("PHONENUM.LST");
  put(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomic(path, "new"));
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0640u);
  // setuid, setgid and sticky are not carried over to a settings file.
  ASSERT_EQ(chmod(path.c_str(), 07754), 0);
  ASSERT_TRUE(write_file_atomic(path, "newer"));
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0754u);
  EXPECT_EQ(slurp_file(path), "newer");
  // A new file gets what the umask allows, not mkstemp's 0600.
  const mode_t old_mask = umask(022);
  ASSERT_TRUE(write_file_atomic(name("new.LST"), "x"));
  umask(old_mask);
  EXPECT_EQ(stat_of(name("new.LST")).st_mode & 07777, 0644u);
}

// Root saving a user's settings leaves them the user's, as writing them in
// place would.
TEST_F(PlantedLinkTest, AtomicWriteByRootKeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string path = name("rxlink.CNF");
  put(path, "old");
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(path.c_str(), 06640), 0);
  std::string error;
  ASSERT_TRUE(write_file_atomic(path, "new", &error)) << error;
  const struct stat st = stat_of(path);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, gid_t(kOtherUser));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(slurp_file(path), "new");
}

// A link at the name is replaced by a file of this user's; it takes the
// target's mode only where the link may be followed and the target is this
// user's own.
TEST_F(PlantedLinkTest, AtomicWriteTakesNoModeFromAnotherUsersLinkTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    const char* name;
    uid_t link_owner, target_owner;
    mode_t expected;
  };
  ASSERT_EQ(chmod(victim().c_str(), 0604), 0);
  const mode_t old_mask = umask(027);
  for (const Case& c : {Case{"own_link_to_own_file", geteuid(), geteuid(), 0604},
                        Case{"own_link_to_another_users_file", geteuid(), kOtherUser, 0640},
                        Case{"another_users_link_to_own_file", kOtherUser, geteuid(), 0640}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(victim().c_str(), c.target_owner, gid_t(-1)), 0);
    const std::string path = plant(c.name, false, c.link_owner);
    std::string error;
    ASSERT_TRUE(write_file_atomic(path, "settings", &error)) << error;
    const struct stat st = stat_of(path);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  umask(old_mask);
  expect_outside_untouched();
}

// The settings are replaced by a file written beside them: a directory
// that takes no new file fails the write even where the file itself may be
// written, and the message says so. Tried as another user, whom the
// directory refuses (root it would not).
TEST_F(PlantedLinkTest, AtomicWriteInADirectoryThatTakesNoFileSaysWhy) {
  const std::string path = name("rxlink.CNF");
  put(path, "old");
  if (geteuid() == 0) {
    // The file is the other user's; the directory (root's) they may only
    // look into.
    ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  } else {
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0555), 0);
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (geteuid() == 0 && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(2);
    std::string error;
    const bool ok = write_file_atomic(path, "new", &error);
    if (::write(pipe_fds[1], error.data(), error.size()) < 0) _exit(3);
    _exit(ok ? 1 : 0);
  }
  close(pipe_fds[1]);
  std::string error;
  char buf[512];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) error.append(buf, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod(scratch_.path().c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(error, "cannot write " + path + ": cannot create a temporary file in " + scratch_.path() +
                       ": Permission denied (rxlink.CNF is replaced by a new file written beside it, so its "
                       "directory must be writable)");
  EXPECT_EQ(slurp_file(path), "old");
  EXPECT_EQ(names_in(scratch_.path()), std::vector<std::string>{"rxlink.CNF"});
}

TEST_F(PlantedLinkTest, AFailedAtomicWriteLeavesNoTemporaryFile) {
  // A directory at the target's name: the rename fails.
  const std::string path = name("rxlink.CNF");
  ASSERT_TRUE(std::filesystem::create_directory(path));
  put(path + "/inside", "x");
  std::string error;
  // A file cannot be renamed over a directory, so this fails after the temporary file was made.
  // The list of names then shows that it was removed again.
  EXPECT_FALSE(write_file_atomic(path, "settings", &error));
  EXPECT_EQ(error, "cannot write " + path + ": Is a directory");
  EXPECT_EQ(names_in(scratch_.path()), std::vector<std::string>{"rxlink.CNF"});
  // No directory to put the temporary file in.
  const std::string nowhere = name("missing/rxlink.CNF");
  EXPECT_FALSE(write_file_atomic(nowhere, "settings", &error));
  // The temporary file goes into the target's own directory, which keeps the rename within one
  // file system. The message names that directory as well as the target.
  EXPECT_EQ(error, "cannot write " + nowhere + ": cannot create a temporary file in " + name("missing") +
                       ": No such file or directory");
}

TEST_F(PlantedLinkTest, RenameReplacesTheTargetAndALinkThere) {
  const std::string part = name("RP101A24.065.part"), final_name = name("RP101A24.065");
  put(part, "complete");
  plant("RP101A24.065");
  std::string error;
  ASSERT_TRUE(rename_file(part, final_name, &error)) << error;
  EXPECT_FALSE(is_link(final_name));
  EXPECT_EQ(slurp_file(final_name), "complete");
  EXPECT_FALSE(std::filesystem::exists(part));
  expect_outside_untouched();
  // Nothing to rename.
  EXPECT_FALSE(rename_file(part, final_name, &error));
  EXPECT_EQ(error, "cannot rename " + part + " to " + final_name + ": No such file or directory");
  EXPECT_EQ(slurp_file(final_name), "complete");
}

TEST_F(PlantedLinkTest, SyncDirectoryNamesAMissingDirectory) {
  EXPECT_TRUE(sync_directory(scratch_.path()));
  std::string error;
  EXPECT_FALSE(sync_directory(name("missing"), &error));
  EXPECT_EQ(error, "cannot sync directory " + name("missing") + ": No such file or directory");
}

// read_regular_file: what is at the name, the cap, and what comes back.
struct ReadCase {
  const char* name;
  std::function<void(const std::string& path, const std::string& dir)> make;
  size_t max_bytes;
  std::optional<std::string> content;
  std::string error;  // after "cannot read PATH: "
  bool needs_root = false;  // plants another user's link
};

// A link at path to a file "real" beside it holding xyz, owned by owner.
void link_to_real(const std::string& path, const std::string& dir, uid_t owner) {
  put(dir + "/real", "xyz");
  ASSERT_EQ(symlink((dir + "/real").c_str(), path.c_str()), 0);
  ASSERT_EQ(lchown(path.c_str(), owner, gid_t(-1)), 0);
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadRegularFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegularFileTest, ReadsOnlyASmallEnoughRegularFileAndNeverBlocks) {
  const ReadCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  TempDir dir;
  const std::string path = dir.file("rxlink.CNF");
  c.make(path, dir.path());
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<std::string> got = read_regular_file(path, c.max_bytes, &error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(got, c.content);
  EXPECT_EQ(error, c.error.empty() ? "" : "cannot read " + path + ": " + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadRegularFileTest,
    ::testing::Values(
        ReadCase{"regular", [](auto& p, auto&) { put(p, "abc"); }, 10, "abc", ""},
        ReadCase{"empty", [](auto& p, auto&) { put(p, ""); }, 10, "", ""},
        ReadCase{"exactly_the_cap", [](auto& p, auto&) { put(p, "0123456789"); }, 10, "0123456789", ""},
        ReadCase{"over_the_cap", [](auto& p, auto&) { put(p, "0123456789A"); }, 10, std::nullopt,
                 "File too large (more than 10 bytes)"},
        ReadCase{"link_to_regular",
                 [](auto& p, auto& d) {
                   put(d + "/real", "xyz");
                   ASSERT_EQ(symlink((d + "/real").c_str(), p.c_str()), 0);
                 },
                 10, "xyz", ""},
        // The owner rule of appends: a link is followed when it is this
        // user's or the directory owner's, so a secret file is not read
        // (and shown in messages) through another user's link.
        ReadCase{"link_of_another_user", [](auto& p, auto& d) { link_to_real(p, d, kOtherUser); }, 10,
                 std::nullopt,
                 "Permission denied (a symbolic link owned by user 65534, who is neither this user nor the owner "
                 "of its directory, is not followed)",
                 true},
        ReadCase{"link_of_the_directory_owner",
                 [](auto& p, auto& d) {
                   ASSERT_EQ(chown(d.c_str(), kOtherUser, gid_t(-1)), 0);
                   link_to_real(p, d, kOtherUser);
                 },
                 10, "xyz", "", true},
        ReadCase{"fifo", [](auto& p, auto&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 10, std::nullopt,
                 "not a regular file (a FIFO)"},
        ReadCase{"directory", [](auto& p, auto&) { ASSERT_TRUE(std::filesystem::create_directory(p)); }, 10,
                 std::nullopt, "not a regular file (a directory)"},
        ReadCase{"link_to_device", [](auto& p, auto&) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, 10,
                 std::nullopt, "not a regular file (a character device)"},
        ReadCase{"socket",
                 [](auto& p, auto&) {
                   sockaddr_un a{};
                   a.sun_family = AF_UNIX;
                   ASSERT_LT(p.size(), sizeof a.sun_path);
                   std::copy(p.begin(), p.end(), a.sun_path);
                   const int s = socket(AF_UNIX, SOCK_STREAM, 0);
                   ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
                   close(s);
                 },
                 10, std::nullopt, "not a regular file (a socket)"},
        ReadCase{"missing", [](auto&, auto&) {}, 10, std::nullopt, "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });


TEST(ReadRegularFileStart, TheHeadAndSizeOfARegularFileAtTheNameOnly) {
  TempDir dir;
  put(dir.file("file"), "0123456789");
  std::optional<FileStart> got = read_regular_file_start(dir.file("file"), 4);
  ASSERT_TRUE(got);
  // The head is cut to the limit of 4, while the size is that of the whole file. A limit beyond
  // the end, as below, is no error.
  EXPECT_EQ(got->bytes, "0123");
  EXPECT_EQ(got->size, 10);
  got = read_regular_file_start(dir.file("file"), 100);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "0123456789");
  // A link is not followed; a FIFO is refused at once.
  ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
  std::string error;
  // Unlike read_regular_file(), this function refuses a link even when it leads to a regular file.
  EXPECT_FALSE(read_regular_file_start(dir.file("link"), 4, &error));
  EXPECT_NE(error.find("not a regular file (a symbolic link)"), std::string::npos) << error;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_regular_file_start(dir.file("fifo"), 4, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(read_regular_file_start(dir.file("none"), 4));
}

TEST(ReadRegularFileLines, EveryLineAcrossThePieces) {
  TempDir dir;
  // Lines that cross the reading pieces, an empty one, and a last line
  // without its line end.
  std::string text;
  std::vector<std::string> want;
  for (int i = 0; i < 20000; ++i) {
    want.push_back(std::string(size_t(i % 97), char('a' + i % 26)) + std::to_string(i));
    text += want.back() + "\n";
  }
  // The "\nlast" added below follows a line end, so it makes one empty line and then a line
  // without its end.
  want.push_back("");
  want.push_back("last");
  text += "\nlast";
  put(dir.file("log"), text);
  std::vector<std::string> got;
  EXPECT_TRUE(read_regular_file_lines(dir.file("log"), [&](std::string_view l) { got.emplace_back(l); }));
  EXPECT_EQ(got, want);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(read_regular_file_lines(dir.file("fifo"), [](std::string_view) {}, &error));
  EXPECT_NE(error.find("a FIFO"), std::string::npos) << error;
}

TEST(FileSync, ADeviceThatKeepsNothingCountsAsFlushed) {
  File f;
  ASSERT_TRUE(f.open("/dev/null", File::Mode::kWrite)) << f.error();
  EXPECT_TRUE(f.write(std::string("x")));
  EXPECT_TRUE(f.sync());
  EXPECT_TRUE(f.close());
}

}  // namespace
}  // namespace rx
