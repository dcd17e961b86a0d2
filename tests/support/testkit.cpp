/*
 * Runs programs under test and watches them from outside: as plain child processes, inside a
 * private tmux server, or across a pseudo-terminal. The simulator wrapper builds on the child
 * class and a temporary directory: it starts the process, waits for its ready file, then answers
 * questions by rereading the log or by running the binary again to dump data. Most waiting is done
 * by polling against a monotonic deadline, so clock changes do not disturb it. Objects own their
 * processes, descriptors and files and release them on destruction, so output must be read before
 * that.
 */
#include "support/testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/config_file.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "modem/phone_list.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "terminal/term_options.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rxtest {

void seed_settings(const std::string& dir, const SettingsEdit& edit_settings,
                   const std::function<void(rx::UiState& ui)>& edit_ui) {
  // A child process of this one puts the built-in settings in place of
  // whatever the tests changed, applies the edit and writes the file: this
  // process's own settings stay as they are.
  const std::string path = dir + "/rxlink.CNF";
  const pid_t pid = fork();
  if (pid == 0) {
    rx::TransferState xfer;
    rx::CommParams cp;
    rx::ModemSetup modem;
    rx::UiState ui;
    const rx::TermOptions term;
    if (edit_settings) edit_settings(xfer, cp, modem);
    if (edit_ui) edit_ui(ui);
    bool ok = false;
    {
      std::ofstream f(path, std::ios::binary);
      f << rx::config_encode(ui, term, xfer, cp, modem);
      // Flushing here brings a failed write into ok, which becomes the exit status the parent
      // checks.
      ok = bool(f.flush());
    }
    // _exit skips exit handlers and static destructors, which belong to the test process this
    // child was copied from.
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  // The pid > 0 test comes first because fork returns -1 on failure, and waitpid(-1) would reap
  // some other child.
  const bool written = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!written) throw std::runtime_error("cannot seed " + path);
}

void seed_home(const std::string& dir, const std::string& extra_phone_lines,
               const SettingsEdit& edit_settings, const std::function<void(rx::UiState& ui)>& edit_ui) {
  seed_settings(dir, edit_settings, edit_ui);
  rx::PhoneList list;
  rx::phone_list_add_default(list);
  std::ofstream f(dir + "/PHONENUM.LST", std::ios::binary);
  f << rx::phone_list_format(list) << extra_phone_lines;
}

namespace {
int64_t mono_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Wraps s in single quotes for the shell. A quote inside closes the string, adds an escaped quote
// and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}
}  // namespace

std::string slurp_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened yields "" here, which callers treat the same as an empty file.
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

void spit_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

Simulator::Simulator(const std::string& model, const std::vector<std::string>& args) {
  link_ = dir_.file("tty");
  std::vector<std::string> argv = {sim_bin()};
  if (model.empty()) {
    argv.push_back("--demo");
  } else {
    model_path_ = dir_.file("model.json");
    std::ofstream(model_path_) << model;
    argv.insert(argv.end(), {"--model", model_path_});
  }
  // With --tcp the simulator gets no --link, and link_ is replaced below by the address it
  // reports.
  const bool tcp = std::find(args.begin(), args.end(), "--tcp") != args.end();
  if (!tcp) argv.insert(argv.end(), {"--link", link_});
  argv.insert(argv.end(), {"--ready-file", dir_.file("ready"), "--log", dir_.file("log"), "--max-seconds", "300",
                           "--exit-after-idle", "120"});
  // The caller's arguments go last, after the defaults.
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{});
  // Up to 250 polls of 20 ms, 5 s in all; a simulator that exits early ends the wait at once.
  for (int i = 0; i < 250 && slurp_file(dir_.file("ready")).empty() && child_->running(); ++i) sleep_ms(20);
  const std::string line = slurp_file(dir_.file("ready"));
  ready_ = !line.empty();
  // "ready tcp=127.0.0.1:PORT": the port's device is then tcp:HOST:PORT.
  const size_t at = line.find("tcp=");
  if (tcp && at != std::string::npos) {
    // The address ends at the first blank (the line goes on with a hint).
    const std::string addr = line.substr(at + 4, line.find_first_of(" \n", at) - at - 4);
    link_ = "tcp:" + addr;
  }
}

Simulator::~Simulator() { stop(); }

// May be called again, as the destructor does: once the child is reaped, signal() does nothing and
// wait() returns the stored status. The Child object is kept, so err() still works after a stop.
void Simulator::stop() {
  if (!child_) return;
  child_->signal(SIGTERM);
  child_->wait(5000);
}

std::string Simulator::err() const { return child_ ? child_->err() : std::string(); }

std::vector<std::string> Simulator::events(const std::string& event) const {
  std::vector<std::string> out;
  std::istringstream in(log());
  // A plain text match, not JSON parsing: it relies on the log having no blank between key and
  // value.
  const std::string key = "\"event\":\"" + event + "\"";
  for (std::string line; std::getline(in, line);)
    if (line.find(key) != std::string::npos) out.push_back(line);
  return out;
}

// Each poll rereads the whole log, so events logged before the call count towards n too.
bool Simulator::wait_events(const std::string& event, size_t n, int timeout_ms) const {
  return eventually([&] { return events(event).size() >= n; }, timeout_ms);
}

// Starts a second, short-lived simulator on the same model, so the running one is not disturbed.
// The arguments in extra must name the "dump" file as the output, since that is what is read back.
std::string Simulator::run_tool(const std::vector<std::string>& extra) const {
  std::vector<std::string> argv = {sim_bin()};
  if (model_path_.empty()) argv.push_back("--demo");
  else argv.insert(argv.end(), {"--model", model_path_});
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The previous dump is removed before the run, so a tool that writes nothing gives "" and not
  // stale data.
  const std::string out = dir_.file("dump");
  ::unlink(out.c_str());
  Child c(argv, {});
  // Nonzero also covers the -1 of a run killed after 10 s.
  if (c.wait(10000) != 0) return {};
  return slurp_file(out);
}

std::string Simulator::dump_file(int entry) const {
  return run_tool({"--dump-file", std::to_string(entry), dir_.file("dump")});
}

std::string Simulator::dump_request(const std::string& request) const {
  return run_tool({"--dump-request", request, dir_.file("dump")});
}

std::string Simulator::dump_almanac() const { return run_tool({"--dump-almanac", dir_.file("dump")}); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TempDir::TempDir() {
  char tmpl[] = "/tmp/rxtest.XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// The serial lock files of a test and of every program it starts go to a
// directory of the test's own. Tests run side by side, and the kernel hands
// a freed pseudo-terminal number to the next test at once: a lock file
// another test's program still holds (or left when it was killed, until
// its parent has reaped it) would make this test's device look busy.
// A test that is about the lock directory sets its own.
class TestLockDir {
 public:
  TestLockDir() : owner_(getpid()) {
    // A directory already set in the environment is kept; path_ then stays empty and the
    // destructor removes nothing.
    if (const char* set = std::getenv("RXLINK_LOCK_DIR"); set && *set) return;
    char tmpl[] = "/tmp/rxtest.XXXXXX";
    if (const char* p = mkdtemp(tmpl)) {
      path_ = p;
      setenv("RXLINK_LOCK_DIR", p, 1);
    }
  }
  ~TestLockDir() {
    // Not in a forked child that leaves by exit(): the directory is the
    // test's.
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  pid_t owner_;
  std::string path_;
};

// Being a static object, it sets the variable at start-up, and programs the tests launch later
// inherit it.
const TestLockDir test_lock_dir;

}  // namespace

PtyPeer::PtyPeer() {
  // O_NOCTTY keeps the terminal from becoming the test's controlling one; O_CLOEXEC keeps started
  // programs from inheriting these descriptors, which would hold the pair open after the test
  // closes it.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("openpt failed");
  slave_ = ptsname(master_);
  slave_fd_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_fd_ < 0) throw std::runtime_error("open slave failed");
  termios t{};
  tcgetattr(slave_fd_, &t);
  // Raw mode turns off echo, line editing and newline translation, so binary data passes
  // unchanged.
  cfmakeraw(&t);
  tcsetattr(slave_fd_, TCSANOW, &t);
  tcgetattr(master_, &t);
  cfmakeraw(&t);
  tcsetattr(master_, TCSANOW, &t);
}

PtyPeer::~PtyPeer() {
  if (slave_fd_ >= 0) ::close(slave_fd_);
  if (master_ >= 0) ::close(master_);
}

void PtyPeer::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried from the same offset; a short one advances done and the loop
    // sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("pty write failed");
    done += size_t(n);
  }
}

std::string PtyPeer::read(size_t want, int timeout_ms) {
  std::string out;
  int64_t deadline = mono_ms() + timeout_ms;
  while (out.size() < want) {
    int64_t left = deadline - mono_ms();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (::poll(&p, 1, int(left)) <= 0) continue;
    char buf[65536];
    // Never takes more than is still wanted, so surplus bytes stay queued for the next read.
    ssize_t n = ::read(master_, buf, std::min(sizeof buf, want - out.size()));
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

std::string PtyPeer::read_until(const std::string& needle, int timeout_ms) {
  std::string out;
  int64_t deadline = mono_ms() + timeout_ms;
  // Searches all the text gathered so far, so a needle split between two reads is found. The
  // result may run on past the needle, and those bytes are gone for later reads.
  while (out.find(needle) == std::string::npos) {
    int64_t left = deadline - mono_ms();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

int PtyPeer::baud() const {
  termios t{};
  // Line settings belong to the terminal, not to a descriptor, so the test's own slave descriptor
  // shows what the program set. A speed not listed gives 0.
  tcgetattr(slave_fd_, &t);
  switch (cfgetospeed(&t)) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& cwd, const std::string& stdin_path) {
  static int counter = 0;
  // Process id plus counter keeps the names apart between test processes running side by side and
  // between children of one test.
  std::string base = "/tmp/rxchild." + std::to_string(getpid()) + "." + std::to_string(counter++);
  out_path_ = base + ".out";
  err_path_ = base + ".err";
  pid_ = fork();
  if (pid_ == 0) {
    // Adds to the inherited environment, replacing variables of the same name.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    // Done before the opens and execv, so a relative stdin_path or program path is resolved
    // against cwd.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int in = ::open(stdin_path.c_str(), O_RDONLY);
    int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path. It returns only on failure, and the
    // parent then sees status 127; 126 means the chdir failed.
    execv(args[0], args.data());
    _exit(127);
  }
}

Child::~Child() {
  if (pid_ > 0 && !done_) {
    // Killed and then reaped, so no zombie is left behind.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

int Child::wait(int timeout_ms) {
  if (done_) return status_;
  int64_t deadline = mono_ms() + timeout_ms;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      done_ = true;
      // Death by signal maps as in a shell: SIGTERM (15) gives 143, so it cannot be mistaken for a
      // normal exit 0.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    // Checked after waitpid, so even a timeout of 0 notices a child that has already ended.
    if (mono_ms() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      done_ = true;
      status_ = -1;
      return -1;
    }
    sleep_ms(10);
  }
}

bool Child::running() {
  if (done_) return false;
  int st = 0;
  // This call may itself reap the child, so the status is stored for a later wait(), which could
  // not collect it again.
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    done_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

void Child::signal(int sig) {
  // After reaping, the kernel may give the pid to another process, so no signal is sent then.
  if (!done_) kill(pid_, sig);
}

std::string Child::out() const { return slurp_file(out_path_); }
std::string Child::err() const { return slurp_file(err_path_); }

Tmux::Tmux(const std::string& cmd, const std::map<std::string, std::string>& env, int cols, int rows,
           const std::string& term) {
  // The server's socket and the exit status live in a directory of this
  // session's own, gone with it.
  sock_ = dir_.file("tmux");
  exit_file_ = dir_.file("exit");
  std::string exports;
  for (const auto& [k, v] : env) exports += "export " + k + "=" + shell_quote(v) + "; ";
  // The command's status goes to the exit file, whose appearance marks the end. The sleep keeps
  // the pane open, so the last screen can still be captured.
  std::string inner = exports + "export TERM=" + term + "; " + cmd + "; echo $? > " + exit_file_ + "; sleep 600";
  // Quoted twice: the inner quoting is for the shell tmux starts, the outer for the one sh() uses.
  // The empty configuration keeps a user's tmux settings out.
  tmux("-f /dev/null new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
       shell_quote("bash -c " + shell_quote(inner)));
  // Affects only panes created later; the first gets its TERM from the export above.
  tmux("set-option -t main -g default-terminal " + term);
}

Tmux::~Tmux() { tmux("kill-server"); }

std::string Tmux::tmux(const std::string& args) {
  // The private socket keeps sessions of parallel tests apart. Error text is dropped, so a failed
  // command looks like empty output.
  return sh("tmux -S " + shell_quote(sock_) + " " + args + " 2>/dev/null");
}

void Tmux::send_keys(const std::string& keys, bool literal) {
  // Without literal the keys stay unquoted, so the shell splits "Escape x" into two key arguments.
  tmux("send-keys -t main " + (literal ? "-l " + shell_quote(keys) : keys));
}

void Tmux::send_bytes(const std::string& bytes) {
  std::string hex;
  char b[4];
  // The unsigned type keeps bytes from 0x80 up at two digits; ESC [ becomes "1b 5b ".
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    hex += b;
  }
  tmux("send-keys -t main -H " + hex);
}

std::vector<std::string> Tmux::capture(bool escapes) {
  std::string text = tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t main");
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

std::string Tmux::screen_text(bool escapes) { return tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t main"); }

bool Tmux::wait_for(const std::string& text, int timeout_ms) {
  int64_t deadline = mono_ms() + timeout_ms;
  while (mono_ms() < deadline) {
    // Matches against the screen as captured, where rows are separated by newlines, so text that
    // spans two rows is not found.
    if (screen_text().find(text) != std::string::npos) return true;
    sleep_ms(50);
  }
  return false;
}

bool Tmux::wait_exit(int timeout_ms) {
  int64_t deadline = mono_ms() + timeout_ms;
  while (mono_ms() < deadline) {
    if (std::filesystem::exists(exit_file_)) return true;
    sleep_ms(50);
  }
  return false;
}

// Call it while the command runs; afterwards the shell has moved on to the sleep.
pid_t Tmux::pane_pid() {
  // The pane runs bash, which runs the command as its child.
  std::string shell_pid = tmux("display -p -t main '#{pane_pid}'");
  int64_t deadline = mono_ms() + 3000;
  while (mono_ms() < deadline) {
    std::string kids = sh("pgrep -P " + std::to_string(std::atoi(shell_pid.c_str())) + " | head -1");
    if (std::atoi(kids.c_str()) > 0) return std::atoi(kids.c_str());
    sleep_ms(20);
  }
  return -1;
}

int Tmux::exit_status() {
  const std::string status = slurp_file(exit_file_);
  return status.empty() ? -1 : std::atoi(status.c_str());
}

bool Tmux::alive() { return !std::filesystem::exists(exit_file_); }

std::string sh(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // A command ended by a signal gives -1; when popen fails, *status is left untouched.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool process_has_open(pid_t pid, const std::string& path) {
  std::error_code ec;
  // /proc shows the resolved target, so a symbolic link such as the simulator's tty must be
  // resolved before comparing.
  std::string real = std::filesystem::weakly_canonical(path, ec).string();
  // With an error code passed, a process that has gone gives an empty loop and so false, not an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // A descriptor may close during the loop; its error only skips that entry.
    std::error_code ec2;
    auto target = std::filesystem::read_symlink(e.path(), ec2);
    if (!ec2 && (target.string() == path || target.string() == real)) return true;
  }
  return false;
}

double process_cpu_seconds(pid_t pid) {
  std::string stat = slurp_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold blanks or ")", so fields are
  // counted from the last one. After it comes field 3, hence index 11 for field 14.
  size_t rp = stat.rfind(')');
  if (rp == std::string::npos) return -1;
  std::istringstream in(stat.substr(rp + 2));
  std::string f;
  std::vector<std::string> fields;
  while (in >> f) fields.push_back(f);
  // utime and stime are fields 14 and 15 of the whole line (11, 12 here).
  if (fields.size() < 13) return -1;
  double ticks = double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str()));
  // With 100 ticks a second, 150 user and 50 system ticks give 2.0.
  return ticks / double(sysconf(_SC_CLK_TCK));
}

}  // namespace rxtest
