// Keys for tests that queue them before a screen runs (push_keys).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace rxtest {

using KeyList = std::vector<int>;

// The keys that type the text.
inline KeyList typed(const std::string& text) {
  KeyList k;
  for (char c : text) k.push_back(uint8_t(c));
  return k;
}

// n presses of Tab.
inline KeyList tabs(int n) { return KeyList(size_t(n), rx::key::kTab); }

// Clears the field (Ctrl-T), then types the text.
inline KeyList retyped(const std::string& text) {
  KeyList k{rx::key::kCtrlT};
  for (int c : typed(text)) k.push_back(c);
  return k;
}

// One list after the other.
inline KeyList operator+(KeyList a, const KeyList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace rxtest
