// A fixture for the receiver screens run in the test process against
// rxlink-sim: the program state reset, message pauses off, the simulator
// started with COM1 on it and the receiver identified (rcv_), and the
// screen run with the operator's keys queued, either headless (messages
// come back as the lines written to standard error, questions take their
// safe answer) or on the screen model (questions wait for a queued key).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/receiver.h"
#include "support/key_list.h"
#include "support/console_state.h"
#include "support/sim_receiver.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rxtest {

class ScreenOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_console();
    for (int n = 1; n <= rx::kAttrSetCount; ++n) ui_.attrs(n).error_delay = 0;
  }
  void TearDown() override { rx::flush_keys(); }

  // Simulator up, COM1 on it, receiver identified (type, screens 4 and 8).
  void start(const std::string& model, std::vector<std::string> args = {}) {
    sim_ = std::make_unique<SimReceiver>(model, std::move(args));
    ASSERT_TRUE(sim_->ready()) << sim_->err();
    sim_->connect();
    ASSERT_TRUE(sim_->identify(ui_, rcv_));
  }
  // Runs screen() headless with the keys queued; returns the message lines.
  template <class Run>
  std::string headless(const KeyList& keys, Run screen) {
    rx::console_force(rx::ConsoleKind::kHeadless);
    rx::push_keys(keys);
    testing::internal::CaptureStderr();
    screen();
    return testing::internal::GetCapturedStderr();
  }
  // The same on the screen model.
  template <class Run>
  void on_screen(const KeyList& keys, Run screen) {
    rx::console_force(rx::ConsoleKind::kTerminal);
    rx::push_keys(keys);
    screen();
  }
  static std::string row(int r) { return rx::screen().row_text(r); }
  static std::string at(int col, int r, size_t n) { return row(r).substr(size_t(col - 1), n); }
  // Texts the screen model must show, each at its row and column.
  struct Shown {
    int row, col;
    std::string text;
  };
  static void expect_shown(const std::vector<Shown>& texts) {
    for (const Shown& t : texts) EXPECT_EQ(at(t.col, t.row, t.text.size()), t.text) << "row " << t.row << " col " << t.col;
  }

  std::unique_ptr<SimReceiver> sim_;

 protected:
  rx::UiState ui_;
  // What the program knows of the simulated receiver.
  rx::Receiver rcv_;
};

}  // namespace rxtest
