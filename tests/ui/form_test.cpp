// Forms declared as tables: the page a table makes (labels, prompts in
// table order with the type their variables have, links by field name, a
// second table after the first and lower down), a table out of order, and
// what a check's outcome does to the message, the field and the cursor.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/screen.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/ui_state.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

struct Values {
  char flag = 'Y';
  int16_t count = 42;
  std::array<char, 6> name{"ABC"};
};

enum Field : int { kFlag = 1, kCount, kName };

using Check = int;  // what the table carries; a tag here
using Row = FormField<Values, Check>;

constexpr Row kRows[] = {
    {kFlag, {3, 2, "Flag:"}, 3, 8, 1, 0, [](Values& v) -> ValueRef { return &v.flag; }, 7, {kName, kCount, 0, 0}},
    {kCount, {3, 12, "Count:"}, 3, 19, 3, 0, [](Values& v) -> ValueRef { return &v.count; }, 8, {}},
    {kName, {}, 4, 8, 5, 0, [](Values& v) -> ValueRef { return &v.name; }, 9, {}},
};

class Form : public UiTest {};

TEST_F(Form, ATableMakesLabelsPromptsAndNamedLinks) {
  Values v;
  PagePtr page = page_new(kPromptForm);
  EXPECT_EQ(form_add_fields(*page, std::span<const Row>(kRows), v), 0);

  ASSERT_EQ(page->texts.size(), 2u);
  EXPECT_EQ(page->texts[0].text.view(), "Flag:");
  EXPECT_EQ(page->texts[1].row, 3);
  EXPECT_EQ(page->texts[1].col, 12);

  struct Expect {
    int number, row, col, width, type;
  };
  const Expect expected[] = {{kFlag, 3, 8, 1, kTypeChar}, {kCount, 3, 19, 3, kTypeInt}, {kName, 4, 8, 5, kTypeString}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.number);
    const MenuPrompt* p = page->find_prompt(e.number);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->row, e.row);
    EXPECT_EQ(p->col, e.col);
    EXPECT_EQ(p->width, e.width);
    EXPECT_EQ(p->type, e.type) << "the type comes from the variable";
  }
  // The named links of the first field; the others keep the ring.
  const MenuPrompt* flag = page->find_prompt(kFlag);
  EXPECT_EQ(flag->next_field->number, kName);
  EXPECT_EQ(flag->prev_field->number, kCount);
  EXPECT_EQ(flag->up->number, kName) << "0 keeps the ring";
  EXPECT_EQ(page->find_prompt(kCount)->next_field->number, kName);
  EXPECT_EQ(page->find_prompt(kName)->next_field->number, kFlag);

  EXPECT_EQ(form_field(std::span<const Row>(kRows), kCount)->check, 8);
  EXPECT_EQ(form_field(std::span<const Row>(kRows), 4), nullptr);
}

TEST_F(Form, ASecondTableFollowsTheFirstLowerDown) {
  Values a, b;
  PagePtr page = page_new(kPromptForm);
  form_add_fields(*page, std::span<const Row>(kRows), a);
  EXPECT_EQ(form_add_fields(*page, std::span<const Row>(kRows), b, 5), 3);
  const MenuPrompt* flag = page->find_prompt(3 + kFlag);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->row, 8);
  EXPECT_EQ(page->texts.back().row, 8) << "its labels move down too";
  // Its links name its own fields, and the prompts stay in one list.
  EXPECT_EQ(flag->next_field->number, 3 + kName);
  EXPECT_EQ(flag->prev_field->number, 3 + kCount);
  int n = 0;
  for (const MenuPrompt* p = page->first_prompt; p; p = p->next) EXPECT_EQ(p->number, ++n);
  EXPECT_EQ(n, 6);
  // The value is the second set's.
  b.count = 7;
  EXPECT_EQ(page->find_prompt(3 + kCount)->value.get_int(), 7);
}

TEST_F(Form, ATableOutOfOrderIsALayoutError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  console_force(ConsoleKind::kHeadless);
  static constexpr Row kSwapped[] = {kRows[1], kRows[0]};
  Values v;
  PagePtr page = page_new(kPromptForm);
  EXPECT_EXIT(form_add_fields(*page, std::span<const Row>(kSwapped), v), ::testing::ExitedWithCode(1),
              "form table out of order");
}

TEST_F(Form, AnOutcomeShowsItsMessageRedrawsAndMovesOnlyWhenItMay) {
  console_force(ConsoleKind::kHeadless);
  struct Case {
    const char* name;
    FieldOutcome outcome;
    bool moved;
    const char* shown;  // the message as the headless console writes it
  };
  const Case cases[] = {
      {"accepted", {}, true, ""},
      {"refused", refuse_field(" Bad count "), false, "Bad count\n"},
      {"stands, the cursor stays", stay_in_field(" Note "), false, "Note\n"},
      {"stays silently", stay_in_field(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values v;
    WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
    AttrSet colours = ui_.attrs(kAttrRtcm);
    colours.error_delay = 0;
    w->attrs = &colours;
    w->page = page_new(kPromptForm);
    form_add_fields(*w->page, std::span<const Row>(kRows), v);
    MenuPage& p = *w->page;
    p.current_prompt = p.find_prompt(kCount);
    p.pending_prompt = p.find_prompt(kName);
    v.count = 5;
    testing::internal::CaptureStderr();
    apply_field_outcome(*w, kCount, c.outcome);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.current_prompt->number, c.moved ? kName : kCount);
    EXPECT_EQ(err, c.shown);
    EXPECT_EQ(screen().row_text(3).substr(18, 3), "  5") << "the field shows its value";
    window_free(w);
  }
}

}  // namespace
}  // namespace rx::uitest
