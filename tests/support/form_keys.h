// Key sequences for the tests that queue an operator's keys for a form
// before it runs (push_keys): typed text, Tab presses, a cleared field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace rxtest {

using Keys = std::vector<int>;

inline Keys text(const std::string& t) {
  Keys k;
  for (char c : t) k.push_back(uint8_t(c));
  return k;
}
inline Keys tabs(int n) { return Keys(size_t(n), rx::key::kTab); }
// Clears the field (Ctrl-T) and types t.
inline Keys type(const std::string& t) {
  Keys k{rx::key::kCtrlT};
  for (int c : text(t)) k.push_back(c);
  return k;
}

}  // namespace rxtest

// One sequence after another.
inline rxtest::Keys operator+(rxtest::Keys a, const rxtest::Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
