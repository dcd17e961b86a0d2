/*
 * Formats in two passes, one to measure and one to write.
 */
#include "base/strformat.h"

#include <cstdio>

namespace rx {

std::string vstrprintf(const char* fmt, va_list ap) {
  va_list copy;
  // Measuring uses up its list, so ap is saved for the second pass.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

std::string strprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vstrprintf(fmt, ap);
  va_end(ap);
  return s;
}

}  // namespace rx
