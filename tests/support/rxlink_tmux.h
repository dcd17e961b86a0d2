// The real program in tmux, for the tests that drive it as a user does:
// rxlink at 80x25 with COM2 on the given device and a program home of its
// own that already holds a configuration file and a phone list; and the
// same on rxlink-sim, with a working directory that holds the download
// directory dl/.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/testkit.h"

namespace rxtest {

struct RxlinkOptions {
  std::map<std::string, std::string> env;  // more variables (PATH, RXLINK_COM1, VANTIR, ...)
  std::string phone_lines;                 // PHONENUM.LST lines after the default entry
  std::string home;  // an existing program home, used as it is; "" for a fresh, seeded one
  std::string cwd;   // the working directory; "" for the test's
  std::vector<std::string> args;  // the command line (plain words)
  // How long every message box of the seeded configuration stays up (ms);
  // 0 keeps the built-in time.
  int message_ms = 0;
  std::string term = "xterm-256color";  // TERM of the pane
  // A shell command the pane runs once the program has ended (wait_exit()
  // returns after it), e.g. to record the terminal's modes.
  std::string after;
};

class Rxlink {
 public:
  explicit Rxlink(const std::string& com2, RxlinkOptions opts = {});
  // Out of whatever screen is up, then Alt-X.
  ~Rxlink();
  Rxlink(const Rxlink&) = delete;
  Rxlink& operator=(const Rxlink&) = delete;

  Tmux& tmux() { return *tmux_; }
  // The program home in use, and a file in it.
  const std::string& home_path() const { return home_path_; }
  std::string home_file(const std::string& name) const { return home_path_ + "/" + name; }

  // The terminal is up and has looked at the line.
  bool ready();
  // tmux key names ("M-s", "F10", "Enter", "Escape x").
  void keys(const std::string& k) { tmux_->send_keys(k); }
  // Literal text, as bytes (so the shell that runs tmux sees no $ or blank).
  void text(const std::string& t) { tmux_->send_bytes(t); }
  // Ctrl-T clears the field, then the text is typed.
  void retype(const std::string& t) {
    keys("C-t");
    text(t);
  }
  bool shows(const std::string& t, int timeout_ms = 5000) { return tmux_->wait_for(t, timeout_ms); }
  // Waits until the text has left the screen.
  bool gone(const std::string& t, int timeout_ms = 5000);
  // A message box shows the text and goes again.
  bool message(const std::string& t, int timeout_ms = 5000) { return shows(t, timeout_ms) && gone(t, timeout_ms); }
  std::string screen() { return tmux_->screen_text(); }
  // Row n (1-based) of the pane (UTF-8: frame characters take three bytes).
  std::string row(int n);
  bool row_starts(int n, const std::string& t, int timeout_ms = 5000);
  bool row_has(int n, const std::string& t, int timeout_ms = 5000);
  // Back at the terminal, with the screen of that title gone.
  bool at_terminal(const std::string& screen_title, int timeout_ms = 10000) {
    return gone(screen_title, timeout_ms) && shows("Remote  Command", timeout_ms);
  }
  // Opens a file naming screen with the key and enters the name.
  bool name_file(const std::string& key, const std::string& title, const std::string& path);
  // Alt-L with a file name: capture on.
  bool start_capture(const std::string& path) {
    return name_file("M-l", "Enter Name of LOG File", path) && shows("CAPTURE ON ");
  }
  // Alt-X, Y: the program ends.
  bool quit();

 private:
  TempDir home_;
  std::string home_path_;
  std::unique_ptr<Tmux> tmux_;
};

namespace detail {
// What RxlinkOnSim needs before the program starts.
struct SimSite {
  SimSite(const std::string& model, const std::vector<std::string>& sim_args);
  Simulator sim;
  TempDir work;
};
}  // namespace detail

// rxlink in tmux on rxlink-sim: the simulator on COM2, a seeded program
// home whose message boxes stay up for a short time of the test's (so a
// test neither waits seconds for each box nor misses one), and a working
// directory with the download directory dl/, where rxlink runs with -md dl/
// (the summary and the fast buffer files land there).
class RxlinkOnSim : private detail::SimSite, public Rxlink {
 public:
  // model: JSON ("" for the demo receiver); message_ms: how long a message
  // box stays up; phone_lines: PHONENUM.LST lines after the default entry.
  RxlinkOnSim(const std::string& model, const std::vector<std::string>& sim_args, int message_ms = 300,
              const std::string& phone_lines = "");
  Simulator& sim() { return SimSite::sim; }
  const Simulator& sim() const { return SimSite::sim; }
  std::string work_file(const std::string& name) const { return work.file(name); }
};

}  // namespace rxtest
