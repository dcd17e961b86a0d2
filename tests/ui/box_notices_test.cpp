// Notices drawn as boxes: the colours of the set they were made with, the
// places the callers give, stacked held messages, and on the headless
// console one line of standard error each.
#include "ui/box_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

class BoxNoticesTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    fill_pattern();
    before_ = all_cells();
    colours_.error = 0x4C;
    colours_.box = 0x1F;
    colours_.normal = 0x0E;
    colours_.active_prompt = 0x3B;
    colours_.error_delay = 0;
  }
  AttrSet colours_;
  std::vector<Cell> before_;
};

TEST_F(BoxNoticesTest, ErrorsAndPlainMessagesTakeTheirColoursOfTheSet) {
  BoxNotices notices(colours_);
  struct Case {
    Tone tone;
    uint8_t attr;
  };
  for (const Case c : {Case{Tone::kError, 0x4C}, Case{Tone::kPlain, 0x1F}}) {
    notices.hold({10, 20}, " Hello ", c.tone);
    EXPECT_EQ(text_at(20, 10, 10), "\xBA Hello  \xBA");
    EXPECT_EQ(at(20, 10).attr, c.attr);
    notices.release();
    EXPECT_EQ(all_cells(), before_);
  }
}

TEST_F(BoxNoticesTest, HeldMessagesStackAndComeOffNewestFirst) {
  BoxNotices notices(colours_);
  {
    HeldNotice outer(notices, {10, 10}, " outer ", Tone::kPlain);
    const std::vector<Cell> with_outer = all_cells();
    {
      HeldNotice inner(notices, {11, 14}, " inner message ", Tone::kError);
      EXPECT_NE(all_cells(), with_outer);
    }
    EXPECT_EQ(all_cells(), with_outer);
    outer.release();  // early, and not again at the end of the scope
    EXPECT_EQ(all_cells(), before_);
    HeldNotice other(notices, {5, 5}, " other ", Tone::kPlain);
  }
  EXPECT_EQ(all_cells(), before_);
}

TEST_F(BoxNoticesTest, AQuestionTakesOnlyItsKeysInUpperCase) {
  BoxNotices notices(colours_);
  push_key('x');
  push_key(key::kF1);
  push_key('s');
  EXPECT_EQ(notices.ask({21, 16}, " <C>ontinue, <S>kip? ", "CS", 'C'), 'S');
  EXPECT_EQ(all_cells(), before_);
  EXPECT_EQ(scr().attr(), 0x0E);  // ends in the set's normal colour
}

TEST_F(BoxNoticesTest, HeadlessEveryNoticeIsALineAndAQuestionTakesTheSafeAnswer) {
  console_force(ConsoleKind::kHeadless);
  colours_.error_delay = 60000;  // never waited for headless
  BoxNotices notices(colours_);
  ::testing::internal::CaptureStderr();
  notices.show({10, 10}, "  Connected at 9600 ", Tone::kError, Notices::kUsualDelay);
  notices.hold({12, 26}, "  Hang up the modem  ", Tone::kError);
  notices.release();
  notices.show_fitted(18, " cannot write /x/y: Permission denied ", Notices::kUsualDelay);
  EXPECT_EQ(notices.ask({11, 27}, " DELETE all selected files <Y>/<N>? ", "YN", 'N'), 'N');
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Connected at 9600\n"
            "Hang up the modem\n"
            "cannot write /x/y: Permission denied\n"
            "DELETE all selected files <Y>/<N>?  N\n");  // the question's own blank, then the answer
}

}  // namespace
}  // namespace rx::uitest
