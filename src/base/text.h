// Fixed-width display texts and their formatting.
//
// The decoded records keep their texts in fixed NUL-terminated buffers of
// the widths the screens show (Text<N> holds N - 1 characters). set_text
// copies with bounds and always terminates. Formatting is strprintf's
// (base/strformat.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace rx {

template <size_t N>
using Text = std::array<char, N>;

template <size_t N>
void set_text(Text<N>& t, std::string_view s) {
  static_assert(N > 0);
  size_t n = s.size() < N - 1 ? s.size() : N - 1;
  if (n > 0) std::memcpy(t.data(), s.data(), n);
  std::memset(t.data() + n, 0, N - n);
}

template <size_t N>
std::string_view text_of(const Text<N>& t) {
  return std::string_view(t.data(), strnlen(t.data(), N));
}

// Cuts the blanks a fixed-width field pads its text with.
template <size_t N>
void trim_text(Text<N>& t) {
  size_t n = strnlen(t.data(), N);
  while (n > 0 && t[n - 1] == ' ') t[--n] = '\0';
}

// Upper case of the receiver's ASCII texts, whatever the locale.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Characters of a record field up to its length or its first NUL.
// Cuts trailing blanks.
inline void trim_right(std::string& text) {
  size_t e = text.find_last_not_of(' ');
  text.erase(e == std::string::npos ? 0 : e + 1);
}

inline std::string_view field_chars(const unsigned char* p, size_t len) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string_view(c, strnlen(c, len));
}

}  // namespace rx
