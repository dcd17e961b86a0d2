/*
 * Builds each event as an ordered JSON object, hands it to the sink if one is set, then appends it
 * as a line to the file if one is open; either output works without the other.
 */
#include "event_log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rxsim {

EventLog::~EventLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string EventLog::open_file(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return "cannot open log " + path + ": " + std::strerror(errno);
  return "";
}

void EventLog::log(Time now, std::string_view event, nlohmann::json fields) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["t"] = std::round(seconds_between(start_, now) * 1000.0) / 1000.0;
  line["event"] = event;
  // Fields come after the two fixed keys; one named t or event would overwrite the fixed value.
  if (fields.is_object())
    for (auto& [k, v] : fields.items()) line[k] = v;
  if (sink_) sink_(line);
  if (fd_ < 0) return;
  // Invalid UTF-8 (raw bytes in a text) is replaced rather than thrown.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text += '\n';
  const char* p = text.data();
  std::size_t left = text.size();
  // A short write continues from where it stopped; an error other than EINTR drops the rest of the
  // line.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace rxsim
