// Where the settings live: never in a directory a package installs
// programs into, where they would outlive the package.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"

namespace rx {
namespace {

// The order of choice: rxlink_home wins even when exe_dir is a system directory; next comes
// exe_dir itself, if it is known, writable and outside the system directories; then xdg with
// /rxlink added; then home with /.config/rxlink added. With both of those empty the result is
// relative, ./.config/rxlink.
TEST(ProgramHome, ChosenFromTheEnvironmentAndTheProgramsDirectory) {
  struct Case {
    const char* what;
    std::string rxlink_home, exe_dir;
    // True for most system directories below, as it is for root, so there the path alone must rule
    // the directory out.
    bool writable;
    std::string xdg, home, want;
  };
  // System directories match by whole path components from the root: /usr/local/bin lies below
  // /usr, while /usrdata/bin only shares its first letters and /home/usr/bin has the name further
  // down, so both of these are kept.
  const Case cases[] = {
      {"RXLINK_HOME first", "/srv/gps", "/home/u/build", true, "/x", "/home/u", "/srv/gps"},
      {"RXLINK_HOME even beside /usr/bin", "/srv/gps", "/usr/bin", true, "", "/root", "/srv/gps"},
      {"a build directory", "", "/home/u/rxlink/build", true, "", "/home/u", "/home/u/rxlink/build"},
      {"a build directory that may not be written", "", "/home/u/ro", false, "", "/home/u", "/home/u/.config/rxlink"},
      {"/usr/bin, as root", "", "/usr/bin", true, "", "/root", "/root/.config/rxlink"},
      {"/usr/local/bin is below /usr", "", "/usr/local/bin", true, "", "/root", "/root/.config/rxlink"},
      {"/opt/x", "", "/opt/x", true, "/etc/xdg-root", "/root", "/etc/xdg-root/rxlink"},
      {"/opt itself", "", "/opt", true, "", "/root", "/root/.config/rxlink"},
      {"/bin", "", "/bin", true, "", "/root", "/root/.config/rxlink"},
      {"/sbin", "", "/sbin", true, "", "/root", "/root/.config/rxlink"},
      {"/lib/rxlink", "", "/lib/rxlink", true, "", "/root", "/root/.config/rxlink"},
      {"XDG_CONFIG_HOME over HOME", "", "/usr/bin", false, "/home/u/cfg", "/home/u", "/home/u/cfg/rxlink"},
      {"neither HOME nor XDG_CONFIG_HOME", "", "/usr/bin", false, "", "", "./.config/rxlink"},
      {"a name that only begins like /usr", "", "/usrdata/bin", true, "", "/root", "/usrdata/bin"},
      {"a name that only begins like /opt", "", "/optical/rx", true, "", "/root", "/optical/rx"},
      {"/home/usr is no system directory", "", "/home/usr/bin", true, "", "/home/usr", "/home/usr/bin"},
      {"no program directory known", "", "", true, "", "/home/u", "/home/u/.config/rxlink"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_program_home(c.rxlink_home, c.exe_dir, c.writable, c.xdg, c.home), c.want) << c.what;
  }
}

}  // namespace
}  // namespace rx
