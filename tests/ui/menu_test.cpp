// Pages: construction, rings and links, and drawing.
#include <gtest/gtest.h>

#include <string>

#include "ui_fixture.h"

namespace rx::uitest {
namespace {

// The six attributes are set after the base set-up has reset the program state. Of these, the
// tests look for the first, 0x0E, as the normal attribute and the third, 0x1F, as the one for
// prompts and update values.
class MenuTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    set_menu_attrs(0x0E, 0x1E, 0x1F, 0x1B, 0x0F, 0x9C);
  }
};

// An item gets its number from the order of insertion. The references a and b are used after later
// items were added, so the page must not move its items as it grows.
TEST_F(MenuTest, ItemsFormARingInInsertionOrder) {
  auto page = page_new(kSelectionMenu);
  int group = 0;
  MenuItem& a = page_add_item(*page, 1, 1, "A", &group);
  MenuItem& b = page_add_item(*page, 2, 1, "B", &group);
  MenuItem& c = page_add_item(*page, 3, 1, "C");
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(b.number, 2);
  EXPECT_EQ(c.number, 3);
  EXPECT_EQ(a.setting, &group);
  EXPECT_EQ(c.setting, nullptr);
  struct Link {
    const MenuItem* from;
    const MenuItem *right, *left, *up, *down, *next;
  };
  // The columns are right, left, up, down and next. Right and down lead to the following item,
  // left and up to the one before, and both directions wrap around: left of A is C. The next chain
  // does not wrap and ends with null at C.
  const Link links[] = {
      {&a, &b, &c, &c, &b, &b},
      {&b, &c, &a, &a, &c, &c},
      {&c, &a, &b, &b, &a, nullptr},
  };
  for (const Link& l : links) {
    EXPECT_EQ(l.from->right, l.right) << l.from->number;
    EXPECT_EQ(l.from->left, l.left) << l.from->number;
    EXPECT_EQ(l.from->up, l.up) << l.from->number;
    EXPECT_EQ(l.from->down, l.down) << l.from->number;
    EXPECT_EQ(l.from->next, l.next) << l.from->number;
  }
  EXPECT_EQ(page->first_item, &a);
  EXPECT_EQ(page->current_item, &a);
}

TEST_F(MenuTest, PromptsFormARingAndTheFirstIsCurrentAndPending) {
  auto page = page_new(kPromptForm);
  int16_t v[3] = {};
  MenuPrompt& p1 = page_add_prompt(*page, 1, 1, 3, 0, kTypeInt, &v[0]);
  // A single prompt is already a closed ring that points to itself, so moving between fields never
  // meets a null link.
  EXPECT_EQ(p1.next_field, &p1);
  EXPECT_EQ(p1.up, &p1);
  MenuPrompt& p2 = page_add_prompt(*page, 2, 1, 3, 0, kTypeInt, &v[1]);
  MenuPrompt& p3 = page_add_prompt(*page, 3, 1, 3, 0, kTypeInt, &v[2]);
  EXPECT_EQ(p3.number, 3);
  EXPECT_EQ(p1.next_field, &p2);
  EXPECT_EQ(p1.down, &p2);
  // Adding the third prompt closes the ring anew: the first one's backward links now lead to
  // prompt 3 instead of to itself.
  EXPECT_EQ(p1.prev_field, &p3);
  EXPECT_EQ(p1.up, &p3);
  EXPECT_EQ(p3.next_field, &p1);
  EXPECT_EQ(p3.down, &p1);
  EXPECT_EQ(p2.next, &p3);
  EXPECT_EQ(p3.next, nullptr);
  EXPECT_EQ(page->current_prompt, &p1);
  EXPECT_EQ(page->pending_prompt, &p1);
}

TEST_F(MenuTest, LinkingByNumbers) {
  auto page = page_new(kPromptForm);
  int16_t v[4] = {};
  for (int i = 0; i < 4; ++i) page_add_prompt(*page, i + 1, 1, 3, 0, kTypeInt, &v[i]);
  // The first number picks the prompt; the others are its next, previous, up and down targets, in
  // that order.
  page_link_prompt(*page, 1, 3, 4, 2, 3);
  MenuPrompt* p1 = page->find_prompt(1);
  EXPECT_EQ(p1->next_field->number, 3);
  EXPECT_EQ(p1->prev_field->number, 4);
  EXPECT_EQ(p1->up->number, 2);
  EXPECT_EQ(p1->down->number, 3);
  // A number the page does not have leaves that link alone.
  page_link_prompt(*page, 2, 9, 1, 9, 4);
  MenuPrompt* p2 = page->find_prompt(2);
  // There is no prompt 9, so next stays at 3 and up at 1 from the original ring, while down moves
  // from 3 to 4.
  EXPECT_EQ(p2->next_field->number, 3);
  EXPECT_EQ(p2->prev_field->number, 1);
  EXPECT_EQ(p2->up->number, 1);
  EXPECT_EQ(p2->down->number, 4);
  page_link_prompt(*page, 7, 1, 1, 1, 1);  // no such prompt: nothing happens

  auto menu = page_new(kSelectionMenu);
  for (int i = 0; i < 4; ++i) page_add_item(*menu, 1, i * 5 + 1, "item");
  // For items the order of the targets is right, left, up, down.
  page_link_item(*menu, 2, 4, 1, 3, 3);
  MenuItem* i2 = menu->find_item(2);
  EXPECT_EQ(i2->right->number, 4);
  EXPECT_EQ(i2->left->number, 1);
  EXPECT_EQ(i2->up->number, 3);
  EXPECT_EQ(i2->down->number, 3);
}

TEST_F(MenuTest, SelectionMenuDrawsEveryItemAndMakesTheFirstCurrent) {
  auto page = page_new(kSelectionMenu);
  page_add_text(*page, 1, 1, "Choose:");
  page_add_item(*page, 2, 3, "One");
  MenuItem& two = page_add_item(*page, 3, 3, "Two");
  // Making the second item current beforehand shows that disp_menu sets the choice back to the
  // first.
  page->current_item = &two;
  scr().textattr(0x42);
  // The result is the number of items drawn. Pages take row before column, while text_at and at
  // take column first, so the item added at (2, 3) is read back at (3, 2).
  EXPECT_EQ(disp_menu(*page), 2);
  EXPECT_EQ(page->current_item, page->first_item);
  EXPECT_EQ(text_at(1, 1, 7), "Choose:");
  EXPECT_EQ(text_at(3, 2, 3), "One");
  EXPECT_EQ(text_at(3, 3, 3), "Two");
  EXPECT_EQ(at(3, 3).attr, 0x0E);  // items in the normal attribute: no highlight yet
  // A selection menu parks the cursor in the screen's last cell.
  EXPECT_EQ(scr().cursor_col(), 80);
  EXPECT_EQ(scr().cursor_row(), 25);
  EXPECT_EQ(scr().attr(), 0x0E);
}

TEST_F(MenuTest, FormDrawsPromptsInThePromptAttribute) {
  auto page = page_new(kPromptForm);
  int16_t a = 1, b = 22;
  page_add_prompt(*page, 2, 2, 2, 0, kTypeInt, &a);
  page_add_prompt(*page, 3, 2, 2, 0, kTypeInt, &b);
  EXPECT_EQ(disp_menu(*page), 2);
  // Integers are right-aligned in their field, so 1 in a width of 2 gets a leading blank.
  EXPECT_EQ(text_at(2, 2, 2), " 1");
  EXPECT_EQ(text_at(2, 3, 2), "22");
  EXPECT_EQ(at(3, 3).attr, 0x1F);
}

TEST_F(MenuTest, PageWithoutItemsOrPromptsDrawsTextsAndUpdates) {
  std::string s = "hello";
  auto page = page_new(kPromptForm);
  page_add_text(*page, 1, 1, "T");
  page_add_update(*page, 2, 1, 5, 0, kTypeString, &s);
  // The result counts items or prompts, so a page of texts and update values gives 0 although it
  // has been drawn.
  EXPECT_EQ(disp_menu(*page), 0);
  EXPECT_EQ(text_at(1, 1, 1), "T");
  EXPECT_EQ(text_at(1, 2, 5), "hello");
  EXPECT_EQ(at(1, 2).attr, 0x1F);
}

// Because the page refers to the caller's string or buffer, that storage has to stay alive for as
// long as the page may be drawn.
TEST_F(MenuTest, TextsAreReferencesShowingTheirContentAtDrawingTime) {
  std::string s = "first";
  char buf[8] = "one";
  auto page = page_new(kSelectionMenu);
  page_add_text(*page, 1, 1, s);
  page_add_text(*page, 2, 1, buf);
  disp_menu(*page);
  EXPECT_EQ(text_at(1, 1, 5), "first");
  s = "later";
  std::snprintf(buf, sizeof buf, "two");
  disp_menu(*page);
  EXPECT_EQ(text_at(1, 1, 5), "later");
  EXPECT_EQ(text_at(1, 2, 3), "two");
}

TEST_F(MenuTest, UpdateValuesAreDrawnNewestFirst) {
  // Two values on the same cells: the one added first is drawn last and shows.
  std::string older = "OLD", newer = "NEW";
  auto page = page_new(kSelectionMenu);
  page_add_update(*page, 1, 1, 3, 0, kTypeString, &older);
  page_add_update(*page, 1, 1, 3, 0, kTypeString, &newer);
  // NEW is written first and OLD then covers it, so where values overlap the order of adding
  // decides which one stays visible.
  refresh_updates(*page);
  EXPECT_EQ(text_at(1, 1, 3), "OLD");
}

TEST_F(MenuTest, RedrawPromptsWalksAscendingNumbersOnly) {
  struct Case {
    std::initializer_list<int> numbers;
    std::string expect;  // which of the five prompts were drawn
  };
  // The prompts are passed once in ascending order while the list is followed along. With {5, 2,
  // 0} prompt 2 is already behind when 5 has been found; with {6, 1} the search for 6 uses up the
  // page and 1 is not reached. The list works with or without a closing 0.
  const Case cases[] = {
      {{2, 5, 0}, "-2--5"},
      {{5, 2, 0}, "----5"},
      {{1, 3, 4}, "1-34-"},
      {{6, 1}, "-----"},
  };
  for (const Case& c : cases) {
    // What the previous case drew must be gone, or its characters would count as drawn in this
    // one.
    screen().reset();
    auto page = page_new(kPromptForm);
    char v[5] = {'1', '2', '3', '4', '5'};
    for (int i = 0; i < 5; ++i) page_add_prompt(*page, 1, i + 1, 1, 0, kTypeChar, &v[i]);
    for (int i = 0; i < 5; ++i) v[i] = char('1' + i);
    redraw_prompts(*page, c.numbers);
    std::string drawn = text_at(1, 1, 5);
    // Blank cells are prompts left undrawn; turning them into dashes gives a mask to compare with
    // the expected string.
    for (char& ch : drawn) ch = ch == ' ' ? '-' : ch;
    EXPECT_EQ(drawn, c.expect);
  }
}

// No page is needed: a single UpdateValue carries position, width, type and a pointer to its data.
// The given attribute holds for the field alone, and the normal one is selected again afterwards.
TEST_F(MenuTest, DrawPromptLeavesTheCursorOnTheFieldAndSelectsNormal) {
  int16_t v = 5;
  UpdateValue u;
  u.row = 4;
  u.col = 10;
  u.width = 3;
  u.type = kTypeInt;
  u.value = &v;
  draw_prompt(u, 0x4E);
  EXPECT_EQ(text_at(10, 4, 3), "  5");
  EXPECT_EQ(at(10, 4).attr, 0x4E);
  EXPECT_EQ(scr().cursor_col(), 10);
  EXPECT_EQ(scr().cursor_row(), 4);
  EXPECT_EQ(scr().attr(), 0x0E);
}

TEST_F(MenuTest, ClearScreenNormalEndsInNormalVideo) {
  scr().textattr(0x30);
  clear_screen_normal();
  // The blanks carry the attribute that was current on entry, so the screen is cleared before
  // normal video is selected.
  EXPECT_EQ(at(40, 12), (Cell{' ', 0x30}));
  EXPECT_EQ(scr().attr(), Screen::kNormalVideo);
}

TEST_F(MenuTest, UnknownPageKindIsFatal) {
  // In this style the test program is started again for the child process instead of continuing
  // from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  console_force(ConsoleKind::kHeadless);
  // page_new takes the unknown kind without complaint; the kind is checked when the page is drawn.
  auto page = page_new(3);
  EXPECT_EXIT(disp_menu(*page), ::testing::ExitedWithCode(1), "unkown menu type");
}

}  // namespace
}  // namespace rx::uitest
