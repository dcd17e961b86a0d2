/*
 * Parses the text forms of block and screen faults into their structs. Both parsers split the
 * text, convert the parts strictly and return an empty optional on the first bad part, so a
 * half-read fault never reaches the caller. A remaining of -1 stands for no limit in both kinds.
 */
#include "faults.h"

#include <charconv>

#include "wire.h"

namespace rxsim {
namespace {

std::optional<int> to_int(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: 3x is refused, and so is the empty part that split() yields
  // for a trailing separator, as in 3:.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

}  // namespace

std::optional<BlockFault> parse_block_fault(std::string_view text) {
  const auto parts = split(text, ':');
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  const auto k = to_int(parts[0]);
  if (!k || *k < 1) return std::nullopt;
  BlockFault f{*k, 1};
  if (parts.size() == 2) {
    if (parts[1] == "always") {
      f.remaining = -1;
    } else {
      const auto n = to_int(parts[1]);
      if (!n || *n < 1) return std::nullopt;
      f.remaining = *n;
    }
  }
  return f;
}

std::string describe(const BlockFault& f) {
  // An unset fault has block 0 and gives no text. A used-up one gives a count of 0, such as 5:0,
  // which parse_block_fault() does not accept back.
  if (f.block <= 0) return "";
  if (f.remaining < 0) return strfmt("%d:always", f.block);
  return strfmt("%d:%d", f.block, f.remaining);
}

std::optional<ScreenFault> parse_screen_fault(std::string_view text) {
  const auto parts = split(text, ',');
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  ScreenFault f;
  if (parts[0] == "sum") f.kind = ScreenFaultKind::BadSum;
  else if (parts[0] == "short") f.kind = ScreenFaultKind::Short;
  else if (parts[0] == "silent") f.kind = ScreenFaultKind::Silent;
  else if (parts[0] == "length") f.kind = ScreenFaultKind::Length;
  else return std::nullopt;
  if (parts[1] == "any") {
    f.screen = -1;
  } else {
    const auto s = to_int(parts[1]);
    if (!s || *s < 0 || *s > 99) return std::nullopt;
    f.screen = *s;
  }
  if (parts.size() >= 3) {
    const auto n = to_int(parts[2]);
    if (!n || *n < 0) return std::nullopt;
    // Thus sum,any,0 spoils replies without limit, while sum,any keeps the default of one.
    f.remaining = *n == 0 ? -1 : *n;
  }
  if (parts.size() == 4) {
    const auto v = to_int(parts[3]);
    if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
    f.value = *v;
  } else if (f.kind == ScreenFaultKind::Length) {
    return std::nullopt;  // a length fault needs its value
  }
  return f;
}

}  // namespace rxsim
