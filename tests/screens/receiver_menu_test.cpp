// The receiver menu against rxlink-sim in the process: the type query on
// entry (once, and again after every change of the link), a receiver that
// does not answer, the screens that are not there, and the way from the
// files screen to the fast buffer screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "screens/dialling_window.h"
#include "screens/receiver_menu.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "support/console_state.h"
#include "support/sim_receiver.h"
#include "transfer/transfer_sim.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::SimFile;

class ReceiverMenu : public ::testing::Test {
 protected:
  Receiver rcv_;
  void SetUp() override {
    rxtest::reset_console();
    console_force(ConsoleKind::kHeadless);
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 0;
  }
  void TearDown() override { flush_keys(); }

  void start(const std::string& model = "", std::vector<std::string> args = {}) {
    sim_ = std::make_unique<rxtest::SimReceiver>(model, std::move(args));
    ASSERT_TRUE(sim_->ready()) << sim_->err();
    sim_->connect();
  }
  // Enters the menu for a screen with the keys queued (none: each screen
  // ends as Esc would once it finds no keyboard, and the type query is not
  // cut short by a key waiting); returns the messages it wrote.
  std::string enter(uint8_t screen_number, const std::vector<int>& keys = {}) {
    push_keys(keys);
    ui_.receiver_screen = screen_number;
    testing::internal::CaptureStderr();
    receiver_menu(ui_, rcv_, xfer, options, sim_->modem(), sim_->phones(), sim_->com1(), nullptr);
    return testing::internal::GetCapturedStderr();
  }
  int type_queries() { return sim_->count_in_log("\"text\":\"PKVTQ,RID\""); }

  TransferState xfer;
  RunOptions options;
  std::unique_ptr<rxtest::SimReceiver> sim_;

 protected:
  rx::UiState ui_;
};

TEST_F(ReceiverMenu, ASilentReceiverLeavesTheScreenAsItWasAndIsAskedAgainNextTime) {
  start("", {"--no-answer"});
  console_force(ConsoleKind::kTerminal);
  Screen& s = screen();
  s.window(1, 1, 80, 25);
  s.gotoxy(5, 7);
  s.cputs("the terminal as it was");
  const std::vector<Cell> before = s.gettext(1, 1, 80, 25);
  enter(kScreenStatus);
  EXPECT_EQ(ui_.receiver_screen, kScreenStatus);
  EXPECT_FALSE(sim_->com1().receiver_identified);
  EXPECT_TRUE(s.gettext(1, 1, 80, 25) == before);
  enter(kScreenFiles);
  EXPECT_EQ(type_queries(), 2);
  console_force(ConsoleKind::kHeadless);
}

TEST_F(ReceiverMenu, TheTypeIsAskedOnceUntilTheLinkChanges) {
  start();
  enter(kScreenStatus);
  EXPECT_TRUE(sim_->com1().receiver_identified);
  EXPECT_EQ(rcv_.type, 8);
  enter(kScreenStatus);
  EXPECT_EQ(type_queries(), 1);
  // The port's rate set again (the line settings, a baud poll).
  port_setup(sim_->com1(), 19200, 8, 1, 0, 1);
  EXPECT_FALSE(sim_->com1().receiver_identified);
  enter(kScreenStatus);
  EXPECT_EQ(type_queries(), 2);
}

TEST_F(ReceiverMenu, AnotherReceiverBehindTheModemAfterAHangUpAndARedialIsAskedAgain) {
  rxtest::TempDir models;
  const std::string first = models.file("first.json"), second = models.file("second.json");
  std::ofstream(first) << rxtest::model_json(3, 1, {SimFile{.active = true}});
  std::ofstream(second) << rxtest::model_json(8, 1, {SimFile{.active = true}});
  start(rxtest::model_json(3, 1, {SimFile{.active = true}}),
        {"--modem", "--guard-ms", "60", "--dial-delay-ms", "50", "--call-model", first, "--call-model", second});
  ModemParams& mp = sim_->modem().params;
  mp.hang_up_dtr = 'N';
  mp.pause_ms = 40;
  mp.dial_wait_s = 5;
  mp.redial_pause_s = 1;
  mp.dial_attempts = 2;
  PhoneEntry entry;
  entry.set_name("Base camp");
  entry.set_phone("555-0199");
  entry.baud = 19200;

  testing::internal::CaptureStderr();
  BoxNotices list_notices(ui_.attrs(kAttrPhoneList));
  DiallingWindow view(ui_, nullptr);
  ASSERT_TRUE(modem_dial(sim_->modem(), sim_->com1(), entry, list_notices, view));
  testing::internal::GetCapturedStderr();
  enter(kScreenStatus);
  EXPECT_EQ(rcv_.type, 3);
  testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  modem_hang_up(sim_->modem(), notices, sim_->com1());
  ASSERT_TRUE(modem_dial(sim_->modem(), sim_->com1(), entry, list_notices, view));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sim_->com1().receiver_identified);
  enter(kScreenStatus);
  EXPECT_EQ(rcv_.type, 8);
  EXPECT_EQ(type_queries(), 2);
  EXPECT_EQ(sim_->events("model").size(), 2u);
  testing::internal::CaptureStderr();
  modem_hang_up(sim_->modem(), notices, sim_->com1());
  testing::internal::GetCapturedStderr();
}

TEST_F(ReceiverMenu, AReceiverWithoutAFileTableGoesStraightToTheFastBufferScreen) {
  start(rxtest::model_json(8, 1, {}));  // screen 8 reports -1 files
  enter(kScreenFiles);
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_TRUE(sim_->events("transfer_start").empty());  // no file table read
  EXPECT_EQ(sim_->count_in_log("\"screen\":10"), 1);    // the fast buffer screen's entry
}

TEST_F(ReceiverMenu, AReceiverWithoutExternalMemorySaysSoAndLeaves) {
  start(rxtest::model_json(8, 1, {SimFile{.active = true}}, "\"reported_memory_kb\": 0"));
  EXPECT_EQ(enter(kScreenFiles),
            "OBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM\nOBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM\n"
            "Receiver does not have external memory!!!\n");
  EXPECT_EQ(ui_.receiver_screen, kScreenLeave);
  EXPECT_TRUE(sim_->events("transfer_start").empty());
}

}  // namespace
}  // namespace rx
