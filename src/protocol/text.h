// Fixed-width display texts and their formatting.
//
// The decoded records keep their texts in fixed NUL-terminated buffers of
// the widths the screens show (Text<N> holds N - 1 characters). set_text
// copies with bounds and always terminates; strf formats with printf rules
// into a std::string. Format strings are always literals of this program:
// text from the line is only ever an argument, never a format.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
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

// Characters of a record field up to its length or its first NUL.
inline std::string_view field_chars(const unsigned char* p, size_t len) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string_view(c, strnlen(c, len));
}

[[gnu::format(printf, 1, 2)]] inline std::string strf(const char* fmt, ...) {
  char small[128];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string out(size_t(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  va_end(ap);
  out.resize(size_t(n));
  return out;
}

}  // namespace rx
