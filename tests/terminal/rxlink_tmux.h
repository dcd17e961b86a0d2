// rxlink in tmux at 80x25, for the tests that drive the real program's
// terminal and its set-up screens.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_setup.h"
#include "support/testkit.h"
#include "terminal/term_options.h"
#include "transfer/transfer_params.h"
#include "ui/attrs.h"

namespace rxtest {

struct RxlinkOptions {
  std::map<std::string, std::string> env;  // more variables (PATH, RXLINK_COM1, ...)
  std::string phone_lines;                 // PHONENUM.LST lines after the default entry
  std::string home;  // an existing program home, used as it is; "" for a fresh, seeded one
  std::string cwd;   // the working directory; "" for the test's
  std::vector<std::string> args;  // the command line (plain words)
};

// rxlink in tmux with COM2 on the given device and a program home of its
// own that already holds a configuration file and a phone list.
class Rxlink {
 public:
  explicit Rxlink(const std::string& com2, RxlinkOptions opts = {}) {
    home_path_ = opts.home.empty() ? home_.path() : opts.home;
    if (opts.home.empty()) {
      // The seeded configuration is this process's live settings: built in.
      rx::attrs_reset();
      rx::term_options() = rx::TermOptions{};
      rx::transfer_params() = rx::TransferParams{};
      rx::comm_params() = rx::CommParams{};
      seed_home(home_path_, opts.phone_lines);
    }
    std::map<std::string, std::string> env = opts.env;
    env["RXLINK_COM2"] = com2;
    env["RXLINK_HOME"] = home_path_;
    std::string cmd = opts.cwd.empty() ? std::string(rxlink_bin()) : "cd " + opts.cwd + " && " + rxlink_bin();
    for (const std::string& a : opts.args) cmd += " " + a;
    tmux_ = std::make_unique<Tmux>(cmd, env);
  }
  ~Rxlink() {
    if (tmux_->alive()) {
      tmux_->send_keys("M-x");
      if (tmux_->wait_for("Terminate Program?", 2000)) tmux_->send_keys("y");
      tmux_->wait_exit(3000);
    }
  }
  Tmux& tmux() { return *tmux_; }
  // The seeded home (not used when the options named one).
  const TempDir& home() const { return home_; }
  // A file of the program home in use.
  std::string home_file(const std::string& name) const { return home_path_ + "/" + name; }
  const std::string& home_path() const { return home_path_; }

  bool ready() { return tmux_->wait_for("Remote  Command", 10000) && tmux_->wait_for("-LINE", 5000); }
  void keys(const std::string& k) { tmux_->send_keys(k); }
  // Literal text, as bytes (so the shell that runs tmux sees no $ or blank).
  void text(const std::string& t) { tmux_->send_bytes(t); }
  bool shows(const std::string& t, int timeout_ms = 5000) { return tmux_->wait_for(t, timeout_ms); }
  // Waits until the text has left the screen.
  bool gone(const std::string& t, int timeout_ms = 5000) {
    return eventually([&] { return screen().find(t) == std::string::npos; }, timeout_ms);
  }
  std::string screen() { return tmux_->screen_text(); }
  // Row n (1-based) of the pane.
  std::string row(int n) {
    const std::vector<std::string> rows = tmux_->capture();
    return n >= 1 && size_t(n) <= rows.size() ? rows[size_t(n - 1)] : "";
  }
  bool row_starts(int n, const std::string& t, int timeout_ms = 5000) {
    return eventually([&] { return row(n).rfind(t, 0) == 0; }, timeout_ms);
  }
  // Opens a file naming screen with the key and enters the name.
  bool name_file(const std::string& key, const std::string& title, const std::string& path) {
    keys(key);
    if (!shows(title)) return false;
    text(path);
    keys("Enter");
    return true;
  }
  // Alt-L with a file name: capture on.
  bool start_capture(const std::string& path) {
    return name_file("M-l", "Enter Name of LOG File", path) && shows("CAPTURE ON ");
  }
  bool quit() {
    keys("M-x");
    if (!shows("Terminate Program?")) return false;
    keys("y");
    return tmux_->wait_exit(5000);
  }

 private:
  TempDir home_;
  std::string home_path_;
  std::unique_ptr<Tmux> tmux_;
};

}  // namespace rxtest
