// A Notices that draws nothing and writes down what it was told, in order:
// "show R,C text", "fit R text", "hold R,C text", "release", "ask R,C text".
// held() is the number of held messages not yet released.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/notices.h"

namespace rxtest {

class RecordingNotices final : public rx::Notices {
 public:
  explicit RecordingNotices(char answer = 0) : answer_(answer) {}

  void show(rx::Place at, std::string_view text, rx::Tone, int) override { add("show", at, text); }
  void show_fitted(int row, std::string_view text, int) override {
    log.push_back("fit " + std::to_string(row) + " " + std::string(text));
  }
  void hold(rx::Place at, std::string_view text, rx::Tone) override {
    ++held_;
    add("hold", at, text);
  }
  void release() override {
    --held_;
    log.push_back("release");
  }
  char ask(rx::Place at, std::string_view question, std::string_view, char safe_answer) override {
    add("ask", at, question);
    return answer_ ? answer_ : safe_answer;
  }
  int held() const { return held_; }

  std::vector<std::string> log;

 private:
  void add(const char* what, rx::Place at, std::string_view text) {
    log.push_back(std::string(what) + " " + std::to_string(at.row) + "," + std::to_string(at.col) + " " +
                  std::string(text));
  }
  char answer_;
  int held_ = 0;
};

}  // namespace rxtest
