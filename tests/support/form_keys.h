// Keys for the form tests: typed texts, field moves, and the message box
// texts as they reach standard error on the headless console.
#pragma once

#include <string>

#include "platform/keys.h"
#include "support/key_list.h"

namespace rxtest::form_keys {

using K = KeyList;
using rxtest::operator+;

using rxtest::tabs;
inline K text(const std::string& t) { return typed(t); }
// Clears the field and types t.
inline K type(const std::string& t) { return retyped(t); }
// Message boxes reach standard error trimmed.
inline std::string trimmed(const std::string& m) {
  const size_t a = m.find_first_not_of(' '), b = m.find_last_not_of(' ');
  return a == std::string::npos ? "" : m.substr(a, b - a + 1);
}

}  // namespace rxtest::form_keys
