// The simulated receiver (rxlink-sim) on a pseudo-terminal, for tests that
// talk to a receiver the way the program does in the field.
//
// SimReceiver starts one simulator with a model (JSON text, or the built-in
// demo) and extra options, and waits until its line is ready. SimLine
// connects the driver's port 0 to it through RXLINK_COM1. The simulator's
// event log (one JSON object a line) tells what it heard.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/fake_line.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/testkit.h"

namespace rxtest {

inline bool sim_available() { return ::access(sim_bin(), X_OK) == 0; }

class SimReceiver {
 public:
  // model: JSON text, or "" for the demo model.
  explicit SimReceiver(const std::string& model, const std::vector<std::string>& extra = {}) {
    link_ = dir_.file("rx");
    std::vector<std::string> argv = {sim_bin()};
    if (model.empty()) {
      argv.push_back("--demo");
    } else {
      std::ofstream(dir_.file("model.json")) << model;
      argv.push_back("--model");
      argv.push_back(dir_.file("model.json"));
    }
    argv.insert(argv.end(), {"--link", link_, "--ready-file", dir_.file("ready"), "--log", dir_.file("log"),
                             "--max-seconds", "300"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{});
  }

  // Waits until the simulator has written its ready file.
  bool wait_ready(int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    struct stat st {};
    while (std::chrono::steady_clock::now() < end) {
      if (::stat(dir_.file("ready").c_str(), &st) == 0 && st.st_size > 0) return true;
      if (!child_->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const std::string& link() const { return link_; }
  std::string stderr_text() const { return child_->err(); }

  std::vector<std::string> log_lines() const {
    std::ifstream in(dir_.file("log"));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Log lines of one event kind.
  std::vector<std::string> events(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& l : log_lines())
      if (l.find("\"event\":\"" + kind + "\"") != std::string::npos) out.push_back(l);
    return out;
  }
  // The texts of the sentences the receiver heard, in order.
  std::vector<std::string> sentences() const {
    std::vector<std::string> out;
    const std::string key = "\"text\":\"";
    for (const auto& l : events("sentence")) {
      size_t b = l.find(key);
      if (b == std::string::npos) continue;
      b += key.size();
      size_t e = l.find('"', b);
      if (e != std::string::npos) out.push_back(l.substr(b, e - b));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::string link_;
  std::unique_ptr<Child> child_;
};

// The driver's port 0 on the simulator's line.
class SimLine {
 public:
  explicit SimLine(const SimReceiver& sim, int32_t baud = 19200) {
    reset_line_state();
    rx::com_set_device_factory(nullptr);
    ::setenv("RXLINK_COM1", sim.link().c_str(), 1);
    open_port(0, baud);
  }
  ~SimLine() {
    rx::com_close(0);
    ::unsetenv("RXLINK_COM1");
    reset_line_state();
  }
  bool open() const { return rx::port_open(0); }
};

// A JSON number from a log line ("key":123).
inline long json_number(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  size_t b = line.find(k);
  if (b == std::string::npos) return -1;
  return std::strtol(line.c_str() + b + k.size(), nullptr, 10);
}

}  // namespace rxtest
