// Keys for the form tests: typed texts, field moves, and the message box
// texts as they reach standard error on the headless console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace rxtest::form_keys {

using K = std::vector<int>;

inline K text(const std::string& t) {
  K k;
  for (char c : t) k.push_back(uint8_t(c));
  return k;
}
inline K operator+(K a, const K& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline K tabs(int n) { return K(size_t(n), rx::key::kTab); }
// Clears the field and types t.
inline K type(const std::string& t) { return K{rx::key::kCtrlT} + text(t); }
// Message boxes reach standard error trimmed.
inline std::string trimmed(const std::string& m) {
  const size_t a = m.find_first_not_of(' '), b = m.find_last_not_of(' ');
  return a == std::string::npos ? "" : m.substr(a, b - a + 1);
}

}  // namespace rxtest::form_keys
