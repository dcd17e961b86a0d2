// Helpers shared by the tests: temporary directories, a pseudo-terminal
// peer, child processes and tmux sessions.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rx {
struct UiState;
}  // namespace rx

namespace rx {
struct TransferState;
}  // namespace rx

#include "modem/modem.h"
#include "serial/port_setup.h"

namespace rxtest {

// Paths of the binaries under test.
inline const char* rxlink_bin() { return RXLINK_BIN; }
inline const char* sim_bin() { return RXLINK_SIM_BIN; }
inline const char* source_dir() { return RXLINK_SOURCE_DIR; }

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A pseudo-terminal whose slave the program under test opens by path and
// whose master the test reads and writes. The slave is raw and held open by
// the test so the master never sees EIO between the program's opens.
class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  const std::string& slave_path() const { return slave_; }
  int master() const { return master_; }
  // Writes all bytes (blocking).
  void write(const std::string& bytes);
  // Reads what arrives until `want` bytes or the timeout; returns them.
  std::string read(size_t want, int timeout_ms);
  // Reads until the text contains needle or the timeout.
  std::string read_until(const std::string& needle, int timeout_ms);
  // The speed the program set on the line (seen through the slave).
  int baud() const;

 private:
  int master_ = -1;
  int slave_fd_ = -1;
  std::string slave_;
};

// A child process with its own environment, stdout/stderr to files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& cwd = "", const std::string& stdin_path = "/dev/null");
  ~Child();
  pid_t pid() const { return pid_; }
  // Waits for the exit; returns the exit status (128 + signal), or -1 on
  // timeout (the child is then killed).
  int wait(int timeout_ms);
  bool running();
  void signal(int sig);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool done_ = false;
  std::string out_path_, err_path_;
};

// A tmux server of its own with one 80x25 session running a command.
class Tmux {
 public:
  // cmd is run by tmux's shell; env entries are exported for it.
  Tmux(const std::string& cmd, const std::map<std::string, std::string>& env, int cols = 80, int rows = 25,
       const std::string& term = "xterm-256color");
  ~Tmux();
  // tmux send-keys arguments: key names ("Escape x", "Enter"), or with
  // literal=true one text sent as it is (quoted for the shell).
  void send_keys(const std::string& keys, bool literal = false);
  // Sends raw bytes to the pane (hex through send-keys -H).
  void send_bytes(const std::string& bytes);
  // The pane's text, one string per row (UTF-8).
  std::vector<std::string> capture(bool escapes = false);
  std::string screen_text(bool escapes = false);
  // Waits until the pane shows the text; false on timeout.
  bool wait_for(const std::string& text, int timeout_ms);
  // Waits until the pane's process has ended.
  bool wait_exit(int timeout_ms);
  // The command's exit status once it has ended; -1 before.
  int exit_status();
  pid_t pane_pid();
  bool alive();

 private:
  std::string tmux(const std::string& args);
  TempDir dir_;
  std::string sock_;
  std::string exit_file_;
};

// The settings edit of seed_settings: sets the program's settings (the
// transfer limits in the state it is handed, the line and modem settings in
// the records it is handed) as the set-up screens would.
using SettingsEdit = std::function<void(rx::TransferState& xfer, rx::CommParams& cp, rx::ModemSetup& modem)>;

// Writes a program home's configuration file: the built-in settings,
// changed by edit_settings when given, and its colour sets by edit_ui.
// They run in a child process, so nothing they change reaches this one.
void seed_settings(const std::string& dir, const SettingsEdit& edit_settings = {},
                   const std::function<void(rx::UiState& ui)>& edit_ui = {});

// Puts a configuration file (as seed_settings) and a phone list (the
// default entry, plus the given extra lines) into a program home, so a
// first run does not stop for the "no file yet" messages.
void seed_home(const std::string& dir, const std::string& extra_phone_lines = "",
               const SettingsEdit& edit_settings = {},
               const std::function<void(rx::UiState& ui)>& edit_ui = {});

// The whole file ("" when it cannot be read).
std::string slurp_file(const std::string& path);
// Writes the file with exactly these bytes (replacing what it held).
void spit_file(const std::string& path, const std::string& data);

// rxlink-sim on a pseudo-terminal behind a link in a directory of its own
// (or, with "--tcp 0" among the options, on a TCP port: link() is then the
// "tcp:HOST:PORT" device), logging to a file there. ready() once its ready
// file was written (waited for up to 5 s). Stopped (SIGTERM) when it goes.
class Simulator {
 public:
  // model: the receiver model as JSON; "" for the built-in demo receiver.
  explicit Simulator(const std::string& model, const std::vector<std::string>& args = {});
  ~Simulator();
  bool ready() const { return ready_; }
  const std::string& link() const { return link_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string log() const { return slurp_file(dir_.file("log")); }
  // The log lines of one event, in order.
  std::vector<std::string> events(const std::string& event) const;
  // Waits until the log holds at least n lines of the event.
  bool wait_events(const std::string& event, size_t n, int timeout_ms) const;
  std::string err() const;
  // What the model holds, from the simulator itself (--dump-file,
  // --dump-request); "" when it failed.
  std::string dump_file(int entry) const;
  std::string dump_request(const std::string& request) const;
  std::string dump_almanac() const;
  // Ends it and waits (up to 5 s) for it to go.
  void stop();

 private:
  std::string run_tool(const std::vector<std::string>& extra) const;
  TempDir dir_;
  std::string model_path_, link_;
  std::unique_ptr<Child> child_;
  bool ready_ = false;
};

// Runs a shell command; returns its stdout.
std::string sh(const std::string& cmd, int* status = nullptr);
// Whether a process holds a descriptor on the path.
bool process_has_open(pid_t pid, const std::string& path);
// CPU seconds (user + system) a process has used.
double process_cpu_seconds(pid_t pid);
void sleep_ms(int ms);

// Polls until pred() holds or the time is up.
template <class Pred>
bool eventually(Pred pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    sleep_ms(20);
  }
}

}  // namespace rxtest
