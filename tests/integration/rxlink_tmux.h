// The real program in tmux at 80x25 on rxlink-sim: the simulator on COM2,
// a program home with the built-in settings except that every message box
// stays up for a short time of the test's (so a test neither waits seconds
// for each box nor misses one), and a working directory with the download
// directory dl/, where rxlink runs (the summary and the fast buffer files
// land there).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "ui/attrs.h"

namespace rxtest {

class RxlinkOnSim {
 public:
  // model: JSON ("" for the demo receiver); message_ms: how long a message
  // box stays up.
  RxlinkOnSim(const std::string& model, const std::vector<std::string>& sim_args, int message_ms = 300)
      : sim_(model, sim_args) {
    EXPECT_TRUE(sim_.ready()) << sim_.err();
    seed(message_ms);
    sh("mkdir -p " + work_.file("dl"));
    tmux_ = std::make_unique<Tmux>(
        "cd " + work_.path() + " && " + rxlink_bin() + " -md dl/",
        std::map<std::string, std::string>{{"RXLINK_COM2", sim_.link()}, {"RXLINK_HOME", home_.path()}});
  }
  ~RxlinkOnSim() {
    if (!tmux_->alive()) return;
    // Out of whatever screen is up, then Alt-X.
    for (int i = 0; i < 3 && !shows("Remote  Command", 300); ++i) keys("Escape");
    keys("M-x");
    if (shows("Terminate Program?", 2000)) keys("y");
    tmux_->wait_exit(5000);
  }

  Simulator& sim() { return sim_; }
  Tmux& tmux() { return *tmux_; }
  std::string work_file(const std::string& name) const { return work_.file(name); }

  // The terminal is up and has looked at the line.
  bool ready() { return shows("Remote  Command", 10000) && shows("-LINE", 5000); }
  // tmux key names ("M-s", "F10", "Enter").
  void keys(const std::string& k) { tmux_->send_keys(k); }
  void text(const std::string& t) { tmux_->send_keys(t, true); }
  bool shows(const std::string& t, int timeout_ms = 5000) { return tmux_->wait_for(t, timeout_ms); }
  // Waits until the text has left the screen.
  bool gone(const std::string& t, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(t) == std::string::npos) return true;
      sleep_ms(30);
    }
    return false;
  }
  // A message box shows the text and goes again.
  bool message(const std::string& t, int timeout_ms = 5000) { return shows(t, timeout_ms) && gone(t, timeout_ms); }
  std::string screen() { return tmux_->screen_text(); }
  // Row r (1-based) of the pane (UTF-8: frame characters take three bytes).
  std::string row(int r) {
    const std::vector<std::string> rows = tmux_->capture();
    return r >= 1 && size_t(r) <= rows.size() ? rows[size_t(r - 1)] : "";
  }
  // Back at the terminal, with no receiver screen left on it.
  bool at_terminal(const std::string& screen_title, int timeout_ms = 10000) {
    return gone(screen_title, timeout_ms) && shows("Remote  Command", timeout_ms);
  }

 private:
  // The built-in settings with the message time, and the default phone
  // entry.
  void seed(int message_ms) {
    seed_home(home_.path(), "", [message_ms] {
      for (int n = 1; n <= rx::kAttrSetCount; ++n) rx::screen_attrs(n).error_delay = uint16_t(message_ms);
    });
  }

  Simulator sim_;
  TempDir home_, work_;
  std::unique_ptr<Tmux> tmux_;
};

}  // namespace rxtest
