/*
 * Answers the two information options before anything else starts. answer_info_option looks
 * through the arguments, takes the program's name from argv[0] and prints either the line from
 * version_text or the usage pages of app/usage followed by linux_page. Each answer is built as one
 * string and handed to console_stdout in a single call. The return value steers program_main: zero
 * or more ends the program with that status, a negative value lets start-up go on.
 */
#include "app/help.h"

#include <string>

#include "base/program.h"
#include "app/usage.h"
#include "platform/console.h"

namespace rx {

namespace {

// Starts with three empty lines, as the usage pages do; %s is the program
// name.
constexpr const char* kLinuxPage =
    "\n"
    "\n"
    "\n"
    "On Linux:  %s [option_list] [secondary_args]\n"
    "           %s --help | --version\n"
    "\n"
    "        -p0, -p1    The port of this run: COM1 or COM2.\n"
    "        -bRATE      Its line rate, e.g. -b19200 (both saved with the settings).\n"
    "        -e path     A program started in place of this one at the end.\n"
    "        -md dir     A directory written with '/', e.g. -md /srv/gps/data/;\n"
    "                    without a terminal a missing one is created.\n"
    "\n"
    "        Ports       COM1 is $RXLINK_COM1 (default /dev/ttyS0), COM2 is\n"
    "                    $RXLINK_COM2 (default /dev/ttyS1): a device such as\n"
    "                    /dev/ttyUSB0; a server: tcp:HOST:PORT, rfc2217:HOST:PORT.\n"
    "        Files       %s.CNF and PHONENUM.LST in $RXLINK_HOME (default: the\n"
    "                    program's directory if writable and not below /usr, /bin,\n"
    "                    /sbin, /lib or /opt, else $XDG_CONFIG_HOME/rxlink, that is\n"
    "                    ~/.config/rxlink); %s.SUM and the -h batch file in the\n"
    "                    current directory.\n"
    "        Headless    Without a terminal (cron, systemd) or with\n"
    "                    RXLINK_CONSOLE=headless nothing is drawn, no key is\n"
    "                    awaited, and messages go to standard error.\n"
    "        Events      RXLINK_EVENTS=file appends a JSON line per step of an\n"
    "                    unattended run.\n"
    "        Downloads   Written to NAME.part, renamed to NAME when complete; -d\n"
    "                    deletes only files known to be on the PC whole.\n"
    "        Exit status 0 done (every selected file downloaded), 1 fatal error\n"
    "                    (also a summary or batch file that cannot be written),\n"
    "                    2 bad command line, 3 a selected file did not arrive,\n"
    "                    10 + result: the run stopped early (12 not in the phone\n"
    "                    list, 13 did not connect, ...), 128 + n: stopped by\n"
    "                    signal n.\n"
    "\n"
    "        See rxlink(1) for the rest.\n";

}  // namespace

std::string linux_page(std::string_view program) {
  std::string text = kLinuxPage;
  // The page names the program in four places, so the loop replaces until no "%s" is left. The
  // search resumes behind the name just inserted; starting from the front again would never end
  // for a name that itself contains "%s".
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + program.size()))
    text.replace(at, 2, program);
  return text;
}

std::string version_text(std::string_view program) {
  return std::string(program) + " " + kVersion + " release " + kRelease + "\n";
}

int answer_info_option(int argc, char** argv) {
  // Anywhere on the line, spelt exactly so: whoever adds --help to a
  // command line wants the help, not a complaint about the rest of it.
  std::string_view word;
  // The loop stops as soon as word is set, so "--version --help" prints the version. It starts at
  // 1 to pass over the program's own path.
  for (int i = 1; i < argc && word.empty(); ++i)
    if (std::string_view a = argv[i]; a == "--help" || a == "--version") word = a;
  if (word.empty()) return -1;
  // A match means argc is at least 2, so argv[0] is there to be read.
  const std::string name = split_program_path(argv[0]).name;
  if (word == "--version") {
    console_stdout(version_text(name));
    return 0;
  }
  // All pages at once: nothing waits for a key.
  console_stdout(usage_pages_unpaged(name) + linux_page(name));
  return 0;
}

}  // namespace rx
