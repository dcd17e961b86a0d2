// Formatting of prompt and update values: every type, width and decimals
// rule.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "ui_fixture.h"

namespace rx::uitest {
namespace {

// Each case below gets a fresh instance. The members hold the awkward values: a zero character,
// the top of the 16-bit range, a double of over 300 digits, and an array filled to its last
// element.
struct Vars {
  char ch = 'A';
  char nul = '\0';
  int16_t i16 = 42;
  int16_t neg16 = -5;
  int16_t big16 = 32767;
  int32_t i32 = 123456;
  int32_t baud = 9600;
  float f = 1.5f;
  double d = 1.5;
  double negd = -2.25;
  double wide = 123.456;
  double huge = 1e300;
  std::string s = "ABC";
  std::string longs = "ABCDEFGH";
  char buf[8] = "XY";
  std::array<char, 4> arr{'F', 'U', 'L', 'L'};  // full, no terminator
};

// A negative width means left-justified with blanks on the right. For numbers a negative decimals
// value asks for zero fill: -1 for a whole number, -3 for three decimals with leading zeros, so
// 1.5 in width 8 gives "0001.500".
struct Case {
  const char* what;
  int type;
  // A function rather than a ValueRef, because the variable it must refer to does not exist until
  // the loop has made its Vars.
  std::function<ValueRef(Vars&)> value;
  int width, decimals;
  std::string expect;
};

class DisplayValTest : public UiTest {};

// Justifying comes first and cutting last, from the right. 123.456 with two decimals is the text
// "123.46", and width 5 leaves "123.4"; likewise 32767 in width 3 keeps "327", with no overflow
// mark. In a zero-filled field the sign takes up one place: -5 in width 4 is "-005". The bare
// codes 7 to 12 must format just as the named types do.
TEST_F(DisplayValTest, FormatsEveryTypeByWidthAndDecimals) {
  const Case cases[] = {
      {"char", kTypeChar, [](Vars& v) { return ValueRef(&v.ch); }, 1, 0, "A"},
      {"char, second code set", 7, [](Vars& v) { return ValueRef(&v.ch); }, 1, 0, "A"},
      {"char, negative width pads right", kTypeChar, [](Vars& v) { return ValueRef(&v.ch); }, -3, 0, "A  "},
      {"char zero shows nothing", kTypeChar, [](Vars& v) { return ValueRef(&v.nul); }, 1, 0, ""},
      {"int right-justified", kTypeInt, [](Vars& v) { return ValueRef(&v.i16); }, 4, 0, "  42"},
      {"int zero-filled", kTypeInt, [](Vars& v) { return ValueRef(&v.i16); }, 4, -1, "0042"},
      {"int zero-filled negative", kTypeInt, [](Vars& v) { return ValueRef(&v.neg16); }, 4, -1, "-005"},
      {"int, second code set", 8, [](Vars& v) { return ValueRef(&v.i16); }, 4, -1, "0042"},
      {"int cut at width", kTypeInt, [](Vars& v) { return ValueRef(&v.big16); }, 3, 0, "327"},
      {"int negative width", kTypeInt, [](Vars& v) { return ValueRef(&v.i16); }, -5, 0, "42   "},
      {"long six digits in width 5 keeps the first five", kTypeLong, [](Vars& v) { return ValueRef(&v.i32); }, 5,
       0, "12345"},
      {"long zero-filled baud", kTypeLong, [](Vars& v) { return ValueRef(&v.baud); }, 6, -1, "009600"},
      {"long negative width, zero fill ignored", 9, [](Vars& v) { return ValueRef(&v.baud); }, -6, -1, "9600  "},
      {"float", kTypeFloat, [](Vars& v) { return ValueRef(&v.f); }, 8, 3, "   1.500"},
      {"float zero-filled", kTypeFloat, [](Vars& v) { return ValueRef(&v.f); }, 8, -3, "0001.500"},
      {"float, second code set", 10, [](Vars& v) { return ValueRef(&v.f); }, 8, -3, "0001.500"},
      {"double zero-filled", kTypeDouble, [](Vars& v) { return ValueRef(&v.d); }, 8, -3, "0001.500"},
      {"double negative", kTypeDouble, [](Vars& v) { return ValueRef(&v.negd); }, 7, 2, "  -2.25"},
      {"double cut at width", kTypeDouble, [](Vars& v) { return ValueRef(&v.wide); }, 5, 2, "123.4"},
      {"double negative width", 11, [](Vars& v) { return ValueRef(&v.d); }, -8, 2, "1.50    "},
      {"double far wider than its field", kTypeDouble, [](Vars& v) { return ValueRef(&v.huge); }, 10, 2,
       "1000000000"},
      {"string padded", kTypeString, [](Vars& v) { return ValueRef(&v.s); }, 6, 0, "ABC   "},
      {"string cut at width", kTypeString, [](Vars& v) { return ValueRef(&v.longs); }, 5, 0, "ABCDE"},
      {"string negative width", kTypeString, [](Vars& v) { return ValueRef(&v.s); }, -4, 0, "ABC "},
      {"string, second code set", 12, [](Vars& v) { return ValueRef(&v.s); }, 6, 0, "ABC   "},
      {"char buffer", kTypeString, [](Vars& v) { return ValueRef(&v.buf); }, 3, 0, "XY "},
      {"unterminated buffer stops at its end", kTypeString, [](Vars& v) { return ValueRef(&v.arr); }, 6, 0,
       "FULL  "},
      {"literal", kTypeString, [](Vars&) { return ValueRef("F10"); }, 3, 0, "F10"},
  };
  for (const Case& c : cases) {
    // Must outlive the format_value call, since the ValueRef made from it refers to its members.
    Vars v;
    EXPECT_EQ(format_value(c.type, c.value(v), c.width, c.decimals), c.expect) << c.what;
  }
}

// Both texts are longer than the buffer, and so are the widths asked for. 1e300 with two decimals
// alone takes 304 characters, so neither the value nor the field width may decide the length.
TEST_F(DisplayValTest, NeverOutgrowsTheDisplayBuffer) {
  double huge = 1e300;
  std::string s(300, 'x');
  EXPECT_EQ(format_value(kTypeDouble, &huge, -100, 2).size(), kDisplayMax);
  EXPECT_EQ(format_value(kTypeString, &s, 120, 0), std::string(kDisplayMax, 'x'));
}

// The cursor counts from the corner of the output area: column 3, row 2 of an area starting at
// 10,5 is screen column 10+3-1 = 12, row 5+2-1 = 6. Column 14 holds only a padding blank, and it
// too must carry the attribute.
TEST_F(DisplayValTest, WritesTheBufferAtTheCursorInTheCurrentAttribute) {
  int16_t v = 7;
  scr().window(10, 5, 30, 8);
  scr().textattr(0x1F);
  scr().gotoxy(3, 2);
  display_val(kTypeInt, &v, -1 * 3, 0);  // left-justified in three columns
  EXPECT_EQ(text_at(12, 6, 3), "7  ");
  EXPECT_EQ(at(12, 6).attr, 0x1F);
  EXPECT_EQ(at(14, 6).attr, 0x1F);
}

// Three characters from column 78 end exactly in column 80 of row 25. Output that moved the cursor
// on after the last cell would scroll the screen, and the marker in the top left corner would be
// gone.
TEST_F(DisplayValTest, AFieldInTheAreasLastCellDoesNotScroll) {
  std::string s = "END";
  scr().set_cell(1, 1, Cell{'T', 0x07});
  scr().gotoxy(78, 25);
  display_val(kTypeString, &s, 3, 0);
  EXPECT_EQ(text_at(78, 25, 3), "END");
  EXPECT_EQ(at(1, 1).ch, 'T');
}

// Fatal messages reach standard error in the headless console.
class DisplayValDeathTest : public DisplayValTest {
 protected:
  // The threadsafe style starts the test program anew for each death check and runs the test again
  // up to that statement, so this set-up happens in the child process as well.
  void SetUp() override {
    DisplayValTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    console_force(ConsoleKind::kHeadless);
  }
};

// 13 is one past the highest code in the table above, and 0 lies below them.
TEST_F(DisplayValDeathTest, UnknownTypeIsFatal) {
  int16_t v = 1;
  EXPECT_EXIT(format_value(13, &v, 3, 0), ::testing::ExitedWithCode(1), "unkown data type");
  EXPECT_EXIT(format_value(0, &v, 3, 0), ::testing::ExitedWithCode(1), "unkown data type");
}

// The mismatch has to end the program while the page is being built, before anything is formatted
// or edited through the wrong type.
TEST_F(DisplayValDeathTest, AVariableOfTheWrongTypeIsStoppedWhenTheNodeIsMade) {
  int16_t v = 1;
  auto page = page_new(kPromptForm);
  EXPECT_EXIT(page_add_prompt(*page, 1, 1, 6, 0, kTypeString, &v), ::testing::ExitedWithCode(1),
              "page_add_prompt");
  // A literal can be displayed, as the table above shows, but a prompt stores what is typed and so
  // needs a variable it can write to.
  EXPECT_EXIT(page_add_prompt(*page, 1, 1, 3, 0, kTypeString, "ro"), ::testing::ExitedWithCode(1), "read-only");
}

}  // namespace
}  // namespace rx::uitest
