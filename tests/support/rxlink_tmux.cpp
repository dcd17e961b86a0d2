/*
 * Runs rxlink in a tmux pane and drives it through keys and screen text. The constructor settles
 * the program home, the environment and one shell command line, then starts Tmux with them. The
 * waiting methods poll the pane until a condition holds or their time runs out.
 */
#include "support/rxlink_tmux.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ui/attrs.h"

namespace rxtest {

Rxlink::Rxlink(const std::string& com2, RxlinkOptions opts) {
  home_path_ = opts.home.empty() ? home_.path() : opts.home;
  if (opts.home.empty()) {
    const int message_ms = opts.message_ms;
    seed_home(home_path_, opts.phone_lines, [message_ms](rx::CommParams&, rx::ModemSetup&) {
      if (message_ms <= 0) return;
      for (int n = 1; n <= rx::kAttrSetCount; ++n) rx::screen_attrs(n).error_delay = uint16_t(message_ms);
    });
  }
  std::map<std::string, std::string> env = opts.env;
  // Written after the copy of opts.env, so these two replace entries of the same name.
  env["RXLINK_COM2"] = com2;
  env["RXLINK_HOME"] = home_path_;
  std::string cmd = opts.cwd.empty() ? std::string(rxlink_bin()) : "cd " + opts.cwd + " && " + rxlink_bin();
  for (const std::string& a : opts.args) cmd += " " + a;
  // The subshell hands back rxlink's own status: if it ended with 3, the whole command still ends
  // with 3, whatever opts.after returned.
  if (!opts.after.empty()) cmd += "; st=$?; " + opts.after + "; (exit $st)";
  tmux_ = std::make_unique<Tmux>(cmd, env, 80, 25, opts.term);
}

Rxlink::~Rxlink() {
  if (!tmux_->alive()) return;
  // An Escape goes out after 300 ms without the terminal's heading, three at most, and none if it
  // already shows.
  for (int i = 0; i < 3 && !shows("Remote  Command", 300); ++i) keys("Escape");
  keys("M-x");
  if (shows("Terminate Program?", 2000)) keys("y");
  tmux_->wait_exit(5000);
}

bool Rxlink::ready() { return shows("Remote  Command", 10000) && shows("-LINE", 5000); }

bool Rxlink::gone(const std::string& t, int timeout_ms) {
  return eventually([&] { return screen().find(t) == std::string::npos; }, timeout_ms);
}

std::string Rxlink::row(int n) {
  const std::vector<std::string> rows = tmux_->capture();
  // Rows count from 1; 0 or a row past the capture gives an empty string.
  return n >= 1 && size_t(n) <= rows.size() ? rows[size_t(n - 1)] : "";
}

bool Rxlink::row_starts(int n, const std::string& t, int timeout_ms) {
  // With position 0, rfind can match only at the start of the row.
  return eventually([&] { return row(n).rfind(t, 0) == 0; }, timeout_ms);
}

bool Rxlink::row_has(int n, const std::string& t, int timeout_ms) {
  return eventually([&] { return row(n).find(t) != std::string::npos; }, timeout_ms);
}

bool Rxlink::name_file(const std::string& key, const std::string& title, const std::string& path) {
  keys(key);
  if (!shows(title)) return false;
  text(path);
  keys("Enter");
  return true;
}

bool Rxlink::quit() {
  keys("M-x");
  if (!shows("Terminate Program?")) return false;
  keys("y");
  return tmux_->wait_exit(5000);
}

namespace detail {
SimSite::SimSite(const std::string& model, const std::vector<std::string>& sim_args) : sim(model, sim_args) {
  EXPECT_TRUE(sim.ready()) << sim.err();
  std::filesystem::create_directory(work.file("dl"));
}
}  // namespace detail

namespace {
RxlinkOptions on_sim(const std::string& work, int message_ms, const std::string& phone_lines) {
  RxlinkOptions o;
  o.cwd = work;
  o.args = {"-md", "dl/"};
  o.message_ms = message_ms;
  o.phone_lines = phone_lines;
  return o;
}
}  // namespace

// SimSite is the first base, so its simulator and directory exist before Rxlink starts and are
// destroyed after it.
RxlinkOnSim::RxlinkOnSim(const std::string& model, const std::vector<std::string>& sim_args, int message_ms,
                         const std::string& phone_lines)
    : SimSite(model, sim_args), Rxlink(SimSite::sim.link(), on_sim(work.path(), message_ms, phone_lines)) {}

}  // namespace rxtest
