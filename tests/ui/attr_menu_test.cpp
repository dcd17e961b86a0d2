// The display attribute change menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "ui/attr_menu.h"
#include "ui/window.h"
#include "ui/ui_state.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

// Drives the attribute menu with queued keys and checks the attribute set it edits and the screen
// it leaves. SetUp draws a boxed window over a pattern and ties it to the terminal set by pointer,
// so an edit accepted in the menu reaches both the set and the window's next drawing. Each run
// needs its keys queued first and must end with F10, which accepts, or Esc, which discards. The
// table tests reset the sets before each case, because a run's result otherwise stays in the
// shared UI state.
class AttrMenuTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    fill_pattern();
    win = window_new(1, 30, 1, 8, 2, 29, 2, 7);
    win->attrs = &ui_.attrs(kAttrTerminal);
    window_add_box(*win, 1, 1, 8, 30, frame::kDoubleTopLeft, frame::kDoubleTopRight, frame::kDoubleBottomLeft,
                   frame::kDoubleBottomRight, frame::kDoubleVertical, frame::kDoubleHorizontal);
    window_draw(true, *win);
    // Put the cursor at a known place inside the window; later tests check that the menu brings it
    // back here.
    scr().gotoxy(4, 3);
  }
  // Runs the menu at column 35, row 1 with the keys.
  void run(const std::vector<int>& keys) {
    push_keys(keys);
    attr_menu(35, 1, *win);
    // A key left over would mean the menu closed too early, and it would leak into the next run.
    EXPECT_FALSE(key_waiting());
  }
  // Flattens a set so that one comparison also catches a change to a field that should have stayed
  // put.
  static std::vector<int> fields(const AttrSet& a) {
    return {a.normal, a.selection, a.prompt, a.active_prompt, a.box, a.error, a.error_delay};
  }
  WindowPtr win;
};

TEST_F(AttrMenuTest, KeysChangeExactlyTheSelectedAttribute) {
  struct Case {
    const char* what;
    int field;  // 0..5
    int start;
    std::vector<int> keys;  // F10 is added
    int expect;
  };
  // Left and Right step by 1, Up and Down by 8, all within the low seven bits, while bit 7 (blink)
  // stays as it was. So Down on 0x7A gives 0x82, which wraps to 0x02, and Right on 255 gives 128.
  const Case cases[] = {
      {"Right", 0, 0x0E, {key::kRight}, 0x0F},
      {"Right on 127 wraps to 0", 0, 127, {key::kRight}, 0},
      {"Right on 255 with blink wraps to 128", 0, 255, {key::kRight}, 128},
      {"Left on 0 wraps to 127", 0, 0, {key::kLeft}, 127},
      {"Left on a blinking 128 stays blinking", 0, 0x80, {key::kLeft}, 0xFF},
      {"Up", 0, 0x1E, {key::kUp}, 0x16},
      {"Down from the last row gives the first row", 0, 0x7A, {key::kDown}, 0x02},
      {"F1 sets blink", 0, 0x1E, {key::kF1}, 0x9E},
      {"F1 twice", 0, 0x1E, {key::kF1, key::kF1}, 0x1E},
      {"F1 then Right keeps blinking", 0, 0x7F, {key::kF1, key::kRight}, 0x80},
      {"Tab selects the next field", 1, 0x1E, {key::kTab, key::kRight}, 0x1F},
      {"Shift-Tab from the first wraps to the sixth", 5, 0x9C, {key::kShiftTab, key::kRight}, 0x9D},
      {"six Tabs come back to the first", 0, 0x0E, {key::kTab, key::kTab, key::kTab, key::kTab, key::kTab,
                                                    key::kTab, key::kLeft}, 0x0D},
      {"other keys do nothing", 0, 0x0E, {'x', key::kEnter}, 0x0E},
  };
  for (const Case& c : cases) {
    ui_.attrs_reset();
    AttrSet& set = ui_.attrs(kAttrTerminal);
    // Listed in Tab order, so a case's field number is also the number of Tabs from the first
    // field.
    uint16_t* f[6] = {&set.normal, &set.selection, &set.prompt, &set.active_prompt, &set.box, &set.error};
    *f[c.field] = uint16_t(c.start);
    std::vector<int> want = fields(set);
    want[size_t(c.field)] = c.expect;
    std::vector<int> keys = c.keys;
    keys.push_back(key::kF10);
    run(keys);
    EXPECT_EQ(fields(set), want) << c.what;
    EXPECT_EQ(fields(ui_.attrs(kAttrHelp)), fields(master_attrs())) << c.what;  // other sets untouched
  }
}

TEST_F(AttrMenuTest, ErrorDelayEntry) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // F10 is added
    int expect;
  };
  // Entry ends at Enter or at the fifth digit. In the 12345 case the F10 added later therefore
  // reaches the menu, whereas an F10 typed during entry is ignored.
  const Case cases[] = {
      {"digits and Enter", {'E', '5', '0', '0', key::kEnter}, 500},
      {"lower case e", {'e', '7', key::kEnter}, 7},
      {"Enter alone keeps the delay", {'E', key::kEnter}, 2000},
      {"the fifth digit ends the entry", {'E', '1', '2', '3', '4', '5'}, 12345},
      {"Backspace removes the last digit", {'E', '1', '2', key::kBackspace, '3', key::kEnter}, 13},
      {"Backspace on an empty entry", {'E', key::kBackspace, '4', key::kEnter}, 4},
      {"other keys are ignored", {'E', 'x', key::kF10, '8', key::kEnter}, 8},
      {"beyond 16 bits is held at 32767", {'E', '9', '9', '9', '9', '9'}, 32767},
  };
  for (const Case& c : cases) {
    ui_.attrs_reset();
    std::vector<int> keys = c.keys;
    keys.push_back(key::kF10);
    run(keys);
    EXPECT_EQ(ui_.attrs(kAttrTerminal).error_delay, c.expect) << c.what;
    // Digits typed for the delay must not act on the selected colour.
    EXPECT_EQ(ui_.attrs(kAttrTerminal).normal, 0x0E) << c.what;
  }
}

TEST_F(AttrMenuTest, EscLeavesTheSetAndTheWindowAsTheyWere) {
  const std::vector<Cell> before = all_cells();
  // Esc drops everything, even the delay of 9 already confirmed with Enter.
  run({key::kRight, key::kTab, key::kF1, 'E', '9', key::kEnter, key::kEsc});
  EXPECT_EQ(fields(ui_.attrs(kAttrTerminal)), fields(master_attrs()));
  EXPECT_EQ(all_cells(), before);  // menu gone, window redrawn in its old colours
  EXPECT_EQ(scr().area(), (TextRect{2, 2, 29, 7}));
  EXPECT_EQ(scr().wherex(), 4);
  EXPECT_EQ(scr().wherey(), 3);
}

TEST_F(AttrMenuTest, AcceptedColoursRedrawTheWindowAndRestoreTheRest) {
  const std::vector<Cell> before = all_cells();
  run({key::kRight, key::kF10});  // normal 0x0E -> 0x0F
  const std::vector<Cell> after = all_cells();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      // Cells are stored row by row from index 0, so column 30, row 8 is 7 * 80 + 29 = 589.
      const size_t i = size_t((r - 1) * 80 + c - 1);
      if (c <= 30 && r <= 8) {
        ASSERT_EQ(after[i].ch, before[i].ch) << c << "," << r;
        ASSERT_EQ(after[i].attr, 0x0F) << c << "," << r;
      } else {
        // Includes the cells the menu covered from column 35 on.
        ASSERT_EQ(after[i], before[i]) << c << "," << r;
      }
    }
  EXPECT_EQ(scr().wherex(), 4);
  EXPECT_EQ(scr().wherey(), 3);
}

TEST_F(AttrMenuTest, ASharedSetChangesEveryWindowThatUsesIt) {
  WindowPtr other = window_new(1, 30, 10, 15, 2, 29, 11, 14);
  other->attrs = &ui_.attrs(kAttrTerminal);
  run({key::kDown, key::kF10});
  // The menu is handed only the first window, so the second must be drawn again to show the new
  // colour, 0x0E + 8 = 0x16.
  window_draw(true, *other);
  EXPECT_EQ(at(5, 12).attr, 0x16);
  EXPECT_EQ(ui_.attrs(kAttrHelp).normal, 0x0E);
}

TEST_F(AttrMenuTest, WithoutAKeyboardTheMenuLeaves) {
  attr_menu(35, 1, *win);  // read_key answers Esc
  EXPECT_EQ(fields(ui_.attrs(kAttrTerminal)), fields(master_attrs()));
  // The unfinished 5 must not be stored as the delay.
  push_keys({'E', '5'});  // the entry ends when the keys run out
  attr_menu(35, 1, *win);
  EXPECT_EQ(fields(ui_.attrs(kAttrTerminal)), fields(master_attrs()));
}

}  // namespace
}  // namespace rx::uitest
