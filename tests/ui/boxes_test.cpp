// Message and confirmation boxes leave the screen exactly as they found it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/keyboard.h"
#include "platform/keys.h"
#include "ui/boxes.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

class BoxTest : public UiTest {
 protected:
  // A patterned screen, an inner output area, a cursor and an attribute
  // that the boxes must give back.
  void SetUp() override {
    UiTest::SetUp();
    fill_pattern();
    scr().window(5, 5, 60, 20);
    scr().gotoxy(3, 4);
    scr().textattr(0x5A);
    before_ = all_cells();
  }
  // The attribute is a parameter because message boxes give back the one they found, 0x5A, while a
  // confirmation leaves its own end attribute.
  void expect_all_back(uint8_t attr) {
    EXPECT_EQ(all_cells(), before_);
    EXPECT_EQ(scr().area(), (TextRect{5, 5, 60, 20}));
    EXPECT_EQ(scr().wherex(), 3);
    EXPECT_EQ(scr().wherey(), 4);
    EXPECT_EQ(scr().attr(), attr);
  }
  std::vector<Cell> before_;
};

TEST_F(BoxTest, MessageBoxIsDrawnOverTheScreen) {
  const std::string text = " Hello ";  // n = 7
  // The row argument is the text row, so the frame covers rows 9 to 11. The inside is n + 1 = 8
  // wide, the text and one blank, which with both sides makes 10 columns, 20 to 29.
  msg_box_put(false, 10, 20, text, 0x4F);
  EXPECT_EQ(text_at(20, 9, 10), "\xC9" + std::string(8, '\xCD') + "\xBB");
  EXPECT_EQ(text_at(20, 10, 10), "\xBA Hello  \xBA");
  EXPECT_EQ(text_at(20, 11, 10), "\xC8" + std::string(8, '\xCD') + "\xBC");
  for (int c = 20; c <= 29; ++c)
    for (int r = 9; r <= 11; ++r) EXPECT_EQ(at(c, r).attr, 0x4F) << c << "," << r;
  // The two saved columns right of the box are not drawn on.
  for (int r = 9; r <= 11; ++r) {
    // Index 29 in a row is column 30, the first one past the right side of the frame.
    EXPECT_EQ(at(30, r), before_[size_t((r - 1) * 80 + 29)]);
    EXPECT_EQ(at(31, r), before_[size_t((r - 1) * 80 + 30)]);
  }
  // Shown, the box already gives back output area, cursor and attribute.
  EXPECT_EQ(scr().area(), (TextRect{5, 5, 60, 20}));
  EXPECT_EQ(scr().wherex(), 3);
  EXPECT_EQ(scr().attr(), 0x5A);
  // Taking the box off repeats the arguments it was shown with.
  msg_box_put(true, 10, 20, text, 0x4F);
  expect_all_back(0x5A);
}

TEST_F(BoxTest, MessageBoxWithDelayRestoresEverything) {
  // Text row 2 puts the upper frame on the screen's first row, and row 24 below puts the lower
  // frame on its last, so both edges are covered.
  msg_box(2, 1, " Obtaining ", 0x9C, 0);
  expect_all_back(0x5A);
  msg_box(25 - 1, 60, "  x", 0x1F, 10);
  expect_all_back(0x5A);
}

// Keys typed before a timed box came are for what follows it: the box
// stays its time and leaves them waiting, in order. (A key pressed while the
// box is up only closes it: the terminal's tmux test shows that.)
TEST_F(BoxTest, KeysTypedBeforeATimedBoxWaitTheirTurn) {
  push_keys({'x', key::kEsc});
  const auto start = std::chrono::steady_clock::now();
  msg_box(12, 10, " notice ", 0x1F, 60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  expect_all_back(0x5A);
  ASSERT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 'x');
  EXPECT_EQ(read_key(), key::kEsc);
}

TEST_F(BoxTest, PrivateLabelBoxFrame) {
  // With the private label set, the frame uses codes 1 to 4 for the corners, 5 for the sides and 6
  // for the horizontal lines.
  set_private_label(true);
  msg_box_put(false, 3, 1, "ab", 0x07);
  EXPECT_EQ(text_at(1, 2, 5), "\x01\x06\x06\x06\x02");
  // The literal is split because a hex escape takes every hex digit that follows; in one piece,
  // the a and b of the text would become part of the code.
  EXPECT_EQ(text_at(1, 3, 5), "\x05" "ab \x05");
  EXPECT_EQ(text_at(1, 4, 5), "\x03\x06\x06\x06\x04");
  msg_box_put(true, 3, 1, "ab", 0x07);
  expect_all_back(0x5A);
}

TEST_F(BoxTest, ABoxShownOverAnotherIsTakenOffFirst) {
  msg_box_put(false, 10, 10, " notice ", 0x1F);
  const std::vector<Cell> with_notice = all_cells();
  // This box covers columns 14 to 31 of rows 10 to 12 and so overlaps the first. The cells saved
  // under it include part of the notice, so the boxes must come off in the reverse order.
  msg_box_put(false, 11, 14, " error message ", 0x9C);
  msg_box_put(true, 11, 14, " error message ", 0x9C);
  EXPECT_EQ(all_cells(), with_notice);
  msg_box_put(true, 10, 10, " notice ", 0x1F);
  expect_all_back(0x5A);
  msg_box_put(true, 10, 10, " notice ", 0x1F);  // nothing left to remove
  expect_all_back(0x5A);
}

TEST_F(BoxTest, ConfirmationTakesOnlyItsKeysAndRestores) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool fold;
    const char* accepted;
    uint8_t expect;
  };
  const Case cases[] = {
      {"folded lower case", {'c'}, true, "CA", 'C'},
      {"arrows, Esc and other letters ignored", {key::kUp, key::kEsc, 'x', key::kEnter, 'a'}, true, "CA", 'A'},
      {"without folding lower case is not an answer", {'c', 'A'}, false, "CA", 'A'},
      {"an extended key whose scan code is a capital is not that letter", {key::kF9, key::kLeft, 'k'}, true,
       "KXE", 'K'},
      {"digits", {'9', '2'}, true, "123", '2'},
  };
  for (const Case& c : cases) {
    SetUp();
    push_keys(c.keys);
    const int tones = ui_.editor.tones;
    EXPECT_EQ(confirm_prompt(11, 27, "  Terminate Program? ", c.fold, 0x0E, 0x0F, 0x1B, c.accepted, 'N'), c.expect)
        << c.what;
    EXPECT_FALSE(key_waiting()) << c.what;  // every key up to the answer was read
    EXPECT_EQ(ui_.editor.tones, tones) << c.what;  // ignored without a sound
    expect_all_back(0x0E);  // the end attribute, not the one found
  }
}

TEST_F(BoxTest, ConfirmationWhoseKeyboardGoesAwayTakesTheSafeAnswer) {
  // Neither key is in the accepted set, so both are dropped, and when the keys run out the last
  // argument is the answer. The end attribute is set on this path as well.
  push_keys({'x', 'q'});
  EXPECT_EQ(confirm_prompt(11, 27, " Overwrite? ", true, 0x0E, 0x0F, 0x1B, "YN", 'N'), 'N');
  expect_all_back(0x0E);
}

TEST_F(BoxTest, HeadlessBoxesGoToStandardErrorAndNeverWait) {
  console_force(ConsoleKind::kHeadless);
  // The queued key would be a valid answer; getting 'N' below shows that the headless console does
  // not read it.
  push_key('Y');
  ::testing::internal::CaptureStderr();
  const auto t0 = std::chrono::steady_clock::now();
  // The two delays add up to ten seconds, so the limit of one second below holds only if neither
  // is waited for.
  msg_box(10, 10, "  Cannot open file  ", 0x9C, 5000);
  msg_box(12, 10, " ERROR: sessions overlap.\a", 0x9C, 5000);
  const uint8_t answer = confirm_prompt(11, 27, "  Terminate Program? ", true, 0x0E, 0x0F, 0x1B, "YN", 'N');
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, 'N');
  EXPECT_TRUE(key_waiting());  // the queued key was not consumed
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  // The text ends in two blanks but the newline follows the last word directly, so trailing blanks
  // are dropped.
  EXPECT_NE(err.find("Cannot open file\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: sessions overlap.\n"), std::string::npos) << "a bell is not written: " << err;
  EXPECT_NE(err.find("Terminate Program?  N"), std::string::npos) << err;
  // Unlike a confirmation on the screen, a headless one leaves even the attribute alone.
  expect_all_back(0x5A);
}

TEST_F(BoxTest, SaveAndRestoreArea) {
  SavedArea a = save_screen_area(3, 4, 12, 6, "Test Window");
  // Columns 3 to 12 and rows 4 to 6, both ends included, are 10 * 3 = 30 cells.
  EXPECT_EQ(a.cells.size(), 30u);
  // The whole screen is opened and cleared in another colour, so that only a real restore can
  // bring the pattern back.
  scr().window(1, 1, 80, 25);
  scr().textattr(0x11);
  scr().clrscr();
  restore_screen_area(a);
  for (int r = 4; r <= 6; ++r)
    for (int c = 3; c <= 12; ++c) EXPECT_EQ(at(c, r), before_[size_t((r - 1) * 80 + c - 1)]);
  // The cell just right of the area keeps the cleared state, so the restore does not spill over.
  EXPECT_EQ(at(13, 4), (Cell{' ', 0x11}));
}

}  // namespace
}  // namespace rx::uitest
