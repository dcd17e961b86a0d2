// One JSON object per line for every event of the simulator, so tests can
// check what the PC sent and what the receiver did. Each line is written
// with a single write() call as soon as the event happens.
//
// Every line carries "t" (seconds since the simulator started) and "event";
// the other fields depend on the event (see README.md).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_time.h"

namespace rxsim {

class EventLog {
 public:
  using Sink = std::function<void(const nlohmann::ordered_json&)>;

  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Appends to a file; returns an error text or "".
  std::string open_file(const std::string& path);
  // Sends every event to a callback as well (tests).
  void set_sink(Sink sink) { sink_ = std::move(sink); }
  void set_start(Time start) { start_ = start; }

  void log(Time now, std::string_view event, nlohmann::json fields = nlohmann::json::object());

 private:
  int fd_ = -1;
  Sink sink_;
  Time start_{};
};

}  // namespace rxsim
