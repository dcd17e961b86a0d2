// Keys for tests that queue them before a screen runs (push_keys).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rxtest {

using KeyList = std::vector<int>;

// The keys that type the text.
inline KeyList typed(const std::string& text) {
  KeyList k;
  for (char c : text) k.push_back(uint8_t(c));
  return k;
}

// One list after the other.
inline KeyList operator+(KeyList a, const KeyList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace rxtest
