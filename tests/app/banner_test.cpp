/*
 * Checks the start-up banner, the private-label choice and the splitting of a program path. The
 * banner cases pass banner_text the program's fields and a private-label flag, cut the result with
 * lines_of and compare raw code page 437 bytes. The other cases call their function directly, so
 * no test needs a console or another test's result.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "base/program.h"
#include "app/startup.h"
#include "platform/cp437.h"

namespace rx {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

TEST(Banner, FramedCentredLinesWithTheProgramFields) {
  auto lines = lines_of(banner_text("rxlink", "5.4.00", "BXRLNQ00", false));
  ASSERT_EQ(lines.size(), 14u);  // top, eleven framed lines, bottom, one empty line
  EXPECT_EQ(lines[0], "\xC9" + std::string(76, '\xCD') + "\xBB");
  EXPECT_EQ(lines[12], "\xC8" + std::string(76, '\xCD') + "\xBC");
  // lines_of yields nothing after a final newline, so this empty entry exists only because the
  // text ends in two newlines.
  EXPECT_EQ(lines[13], "");
  for (int i = 1; i <= 11; ++i) {
    ASSERT_EQ(lines[size_t(i)].size(), 78u) << i;
    EXPECT_EQ(lines[size_t(i)].front(), '\xBA');
    EXPECT_EQ(lines[size_t(i)].back(), '\xBA');
  }
  // Centred: six blanks before the 62 characters, eight after.
  EXPECT_EQ(lines[2], "\xBA      Program: rxlink       Version: 5.4.00       Released: BXRLNQ00        \xBA");
  // 76 - 2 leaves 74 blanks, split 36 and 38, so "by" also sits one column left of the middle.
  EXPECT_EQ(lines[4], "\xBA" + std::string(36, ' ') + "by" + std::string(38, ' ') + "\xBA");
  EXPECT_EQ(lines[1], "\xBA" + std::string(76, ' ') + "\xBA");
}

TEST(Banner, FieldsAreCutOrPaddedToEightCharacters) {
  auto lines = lines_of(banner_text("averylongname", "1", "R", false));
  EXPECT_NE(lines[2].find("Program: averylon     Version: 1            Released: R       "), std::string::npos);
}

TEST(Banner, PrivateLabelUsesTheAlternativeFrame) {
  auto lines = lines_of(banner_text("rxlink", "5.4.00", "BXRLNQ00", true));
  EXPECT_EQ(lines[0], "\x01" + std::string(76, '\x06') + "\x02");
  EXPECT_EQ(lines[5].front(), '\x05');
  EXPECT_EQ(lines[12], "\x03" + std::string(76, '\x06') + "\x04");
  // Codes 1 and 6 must come out as code page 437 pictures, not as control characters.
  EXPECT_EQ(cp437_to_utf8(lines[0].substr(0, 2)), "☺♠");
}

TEST(PrivateLabel, OnlyYesInAnyCaseSelectsIt) {
  for (const char* v : {"yes", "YES", "Yes", "yEs"}) EXPECT_TRUE(vantir_selects_private_label(v)) << v;
  for (const char* v : {"", "no", "y", "yes ", "1", "true"}) EXPECT_FALSE(vantir_selects_private_label(v)) << v;
  EXPECT_FALSE(vantir_selects_private_label(nullptr));
}

TEST(ProgramName, SplitsPathNameAndExtension) {
  struct Case {
    const char* argv0;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {{"/usr/local/bin/rxlink", "/usr/local/bin", "rxlink", ""},
               {"rxlink", "", "rxlink", ""},
               {"./build/RXLINK.EXE", "./build", "RXLINK", ".EXE"},
               {"/opt/x.y/prog.bin", "/opt/x.y", "prog", ".bin"}};
  // The name starts after the last slash and only then is the dot looked for, so "x.y" stays whole
  // in the directory. The extension keeps its dot.
  for (const auto& c : cases) {
    const ProgramName p = split_program_path(c.argv0);
    EXPECT_EQ(p.dir, c.dir) << c.argv0;
    EXPECT_EQ(p.name, c.name) << c.argv0;
    EXPECT_EQ(p.ext, c.ext) << c.argv0;
  }
}

}  // namespace
}  // namespace rx
