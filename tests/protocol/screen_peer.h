// A scripted receiver for the protocol tests, on the fake serial line.
//
// It answers "$PKVTQ,SCRN,nn" with the binary reply the test set for the
// screen, built here from the wire rules (big-endian length for screens 1
// and 5, data, big-endian 16-bit sum over length and data) and
// independently of rxlink's reader. Faults per screen: a wrong sum, a byte
// missing, a length prefix of the test's choosing.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "serial/fake_line.h"

namespace rxtest {

struct ScreenReply {
  std::vector<uint8_t> data;
  bool prefixed = false;
  int sum_delta = 0;        // added to the true sum
  bool drop_last = false;   // leave out the last byte of the reply
  int prefix = -1;          // length prefix to send instead of data.size()
  int remaining = -1;       // answer this many times, then stay silent (-1: always)
};

inline std::string binary_reply(const ScreenReply& r) {
  std::string out;
  uint16_t sum = 0;
  if (r.prefixed) {
    int len = r.prefix >= 0 ? r.prefix : int(r.data.size());
    uint8_t hi = uint8_t(len >> 8), lo = uint8_t(len);
    out += char(hi);
    out += char(lo);
    sum = uint16_t(sum + hi + lo);
  }
  for (uint8_t b : r.data) {
    out += char(b);
    sum = uint16_t(sum + b);
  }
  sum = uint16_t(sum + r.sum_delta);
  out += char(sum >> 8);
  out += char(sum & 0xFF);
  if (r.drop_last) out.pop_back();
  return out;
}

class ScreenPeer {
 public:
  explicit ScreenPeer(FakeLine& line) : line_(line) {
    line.serve([this](FakeLine& l, std::string& pending) {
      std::string one;
      while (take_line(pending, one)) handle(l, one);
    });
  }

  ~ScreenPeer() { line_.serve(nullptr); }
  ScreenPeer(const ScreenPeer&) = delete;
  ScreenPeer& operator=(const ScreenPeer&) = delete;

  void set(int screen, ScreenReply r) {
    std::lock_guard<std::mutex> g(mu_);
    replies_[screen] = std::move(r);
  }
  void set_line_reply(const std::string& query, const std::string& answer) {
    std::lock_guard<std::mutex> g(mu_);
    lines_[query] = answer;
  }
  std::vector<std::string> queries() {
    std::lock_guard<std::mutex> g(mu_);
    return queries_;
  }
  int count(const std::string& q) {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (const auto& s : queries_) n += s == q;
    return n;
  }

 private:
  void handle(FakeLine& l, const std::string& line) {
    std::string answer;
    {
      std::lock_guard<std::mutex> g(mu_);
      queries_.push_back(line);
      const std::string scrn = "$PKVTQ,SCRN,";
      if (line.compare(0, scrn.size(), scrn) == 0) {
        int screen = std::atoi(line.c_str() + scrn.size());
        auto it = replies_.find(screen);
        if (it != replies_.end() && it->second.remaining != 0) {
          answer = binary_reply(it->second);
          if (it->second.remaining > 0) --it->second.remaining;
        }
      } else if (auto it = lines_.find(line); it != lines_.end()) {
        answer = it->second;
      }
    }
    if (!answer.empty()) l.reply(answer);
  }

  FakeLine& line_;
  std::mutex mu_;
  std::map<int, ScreenReply> replies_;
  std::map<std::string, std::string> lines_;
  std::vector<std::string> queries_;
};

}  // namespace rxtest
