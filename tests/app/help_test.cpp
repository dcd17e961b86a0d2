// --help and --version: answered before anything starts, on standard
// output, with status 0; every other bad command line keeps the usage
// pages and status 2.
#include <gtest/gtest.h>

#include <sstream>

#include "base/program.h"
#include "app/help.h"
#include "app/usage.h"
#include "platform/files.h"
#include "support/testkit.h"

namespace rx {
namespace {

std::string golden_pages() {
  std::string all;
  for (int p = 1; p <= 3; ++p)
    all += rxtest::slurp_file(std::string(rxtest::source_dir()) + "/tests/golden/usage_page" + std::to_string(p) + ".txt");
  return all;
}

rxtest::Child run(const std::vector<std::string>& args, const std::string& home) {
  std::vector<std::string> argv{rxtest::rxlink_bin()};
  argv.insert(argv.end(), args.begin(), args.end());
  return rxtest::Child(argv, {{"RXLINK_HOME", home}, {"RXLINK_CONSOLE", "headless"},
                              {"RXLINK_COM2", "/dev/rxlink-test-none"}});
}

TEST(UsagePages, UnpagedTheyAreTheGoldenPagesWithoutTheirKeyPrompt) {
  std::string want = golden_pages();
  const std::string prompt = "                    HIT ANY KEY TO CONTINUE!!\n";
  for (size_t at = want.find(prompt); at != std::string::npos; at = want.find(prompt)) want.erase(at, prompt.size());
  EXPECT_EQ(usage_pages_unpaged("rxlink"), want);
  EXPECT_EQ(golden_pages().size() - want.size(), 2 * prompt.size());
}

TEST(LinuxPage, NamesThePortsFilesHeadlessModeAndExitStatuses) {
  const std::string page = linux_page("rxlink");
  EXPECT_EQ(page.rfind("\n\n\n", 0), 0u);  // three empty lines first, as the usage pages
  for (const char* part : {"--help | --version", "-p0, -p1", "-bRATE", "-e path", "-md dir", "$RXLINK_COM1",
                           "/dev/ttyS0", "$RXLINK_COM2", "/dev/ttyS1", "tcp:HOST:PORT", "rfc2217:HOST:PORT", "rxlink.CNF", "PHONENUM.LST",
                           "$RXLINK_HOME", "~/.config/rxlink", "rxlink.SUM", "RXLINK_CONSOLE=headless",
                           "RXLINK_EVENTS", "0 done", "1 fatal error", "2 bad command line", "3 a selected file",
                           "10 + result", "See rxlink(1)"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // It fits the 80 columns of the terminal it is read on.
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 79u) << line;
  // The program's own name where it stands.
  const std::string other = linux_page("rx2");
  EXPECT_NE(other.find("On Linux:  rx2 [option_list]"), std::string::npos);
  EXPECT_NE(other.find("rx2.CNF and PHONENUM.LST"), std::string::npos);
  EXPECT_NE(other.find("rx2.SUM"), std::string::npos);
  EXPECT_EQ(other.find("rxlink.CNF"), std::string::npos);
}

TEST(HelpOption, PrintsEveryPageWithoutWaitingAndExitsWith0) {
  rxtest::TempDir home;
  rxtest::Child c = run({"--help"}, home.path());
  ASSERT_EQ(c.wait(10000), 0);
  // The usage pages as a bad line shows them without a terminal (no key
  // prompt: nothing waits for a key), then the Linux page; no banner,
  // nothing on standard error.
  EXPECT_EQ(c.out(), usage_pages_unpaged("rxlink") + linux_page("rxlink"));
  EXPECT_EQ(c.out().find("HIT ANY KEY"), std::string::npos);
  EXPECT_EQ(c.err(), "");
}

TEST(HelpOption, OnATerminalNoKeyIsAwaited) {
  rxtest::TempDir home;
  const std::string status = home.file("status");
  rxtest::Tmux t(std::string(rxtest::rxlink_bin()) + " --help; echo exit=$? > " + status + "; sleep 30",
                 {{"RXLINK_HOME", home.path()}, {"RXLINK_COM2", "/dev/null-rxlink"}});
  for (int i = 0; i < 100 && rxtest::slurp_file(status).empty(); ++i) rxtest::sleep_ms(50);
  EXPECT_EQ(rxtest::slurp_file(status), "exit=0\n");
  EXPECT_TRUE(t.wait_for("See rxlink(1) for the rest.", 5000)) << t.screen_text();
}

TEST(VersionOption, PrintsNameVersionAndRelease) {
  rxtest::TempDir home;
  rxtest::Child c = run({"--version"}, home.path());
  ASSERT_EQ(c.wait(10000), 0);
  EXPECT_EQ(c.out(), "rxlink 5.4.00 release BXRLNQ00\n");
  EXPECT_EQ(c.out(), version_text("rxlink"));
  EXPECT_EQ(c.err(), "");
  // Nothing was set up: no settings written, no summary.
  EXPECT_FALSE(file_exists(home.file("rxlink.CNF")));
}

// The two words are answered wherever they stand, and only as they are
// spelt; any other spelling is the program's own options, and a bad line
// is a bad line.
TEST(InfoOptions, AnsweredAnywhereOnTheLine) {
  rxtest::TempDir home;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string help = usage_pages_unpaged("rxlink") + linux_page("rxlink");
  const Case cases[] = {
      {{"-c", "0", "--help"}, help},
      {{"-c", "--help"}, help},
      {{"-g", "24", "--version"}, version_text("rxlink")},
      {{"-x", "--version", "--help"}, version_text("rxlink")},  // the first of them
  };
  for (const Case& c : cases) {
    rxtest::Child child = run(c.args, home.path());
    EXPECT_EQ(child.wait(10000), 0) << c.args.back();
    EXPECT_EQ(child.out(), c.out) << c.args.back();
    EXPECT_EQ(child.err(), "") << c.args.back();
  }
}

TEST(InfoOptions, AnyOtherSpellingIsABadCommandLine) {
  rxtest::TempDir home;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--helpx"}, {"--HELP"}, {"--Version"}, {"--version=1"}, {"-c", "0", "--help=1"}}) {
    rxtest::Child c = run(args, home.path());
    EXPECT_EQ(c.wait(10000), kExitUsage) << args.back();
    EXPECT_EQ(c.out(), usage_pages_unpaged("rxlink")) << args.back();
  }
  std::vector<std::string> words = {"rxlink", "-c", "--helpx"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  EXPECT_EQ(answer_info_option(int(argv.size()), argv.data()), -1);
  EXPECT_EQ(answer_info_option(1, argv.data()), -1);
}

}  // namespace
}  // namespace rx
