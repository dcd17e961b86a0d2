/*
 * Checks the helpers that cycle a field through fixed choices and the one that strips trailing
 * blanks. Each case passes a start value that the helper changes in place.
 */
#include "ui/choice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/keys.h"

namespace rx {
namespace {

// Enter and PgUp step forward and PgDn steps back, wrapping at both ends of the five choices.
TEST(Choices, StepChoiceIndex) {
  struct Case {
    int16_t from;
    int key;
    int16_t to;
  } cases[] = {{4, key::kEnter, 0}, {0, key::kPgDn, 4}, {3, key::kPgDn, 2}, {2, key::kPgUp, 3},
               {3, 'x', 3},         {4, key::kPgUp, 0}};
  for (const auto& c : cases) {
    int16_t i = c.from;
    step_choice_index(5, c.key, i);
    EXPECT_EQ(i, c.to) << c.from << " " << c.key;
  }
}

// A character outside the list gives false but is still replaced by the first choice.
TEST(Choices, NextChoiceChar) {
  struct Case {
    char from;
    bool found;
    char to;
  } cases[] = {{'N', true, 'O'}, {'O', true, 'E'}, {'E', true, 'N'}, {'X', false, 'N'}};
  for (const auto& c : cases) {
    char ch = c.from;
    EXPECT_EQ(next_choice_char(ch, "NOE"), c.found);
    EXPECT_EQ(ch, c.to);
  }
}

TEST(Choices, TrimRight) {
  for (auto [in, out] : {std::pair{"AT   ", "AT"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}}) {
    std::string s = in;
    trim_right(s);
    EXPECT_EQ(s, out);
  }
}

}  // namespace
}  // namespace rx
