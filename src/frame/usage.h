// The usage pages, shown for a bad command line.
#pragma once

#include <string>
#include <string_view>

namespace rx {

// Exit status after the usage pages.
inline constexpr int kExitUsage = 2;

// Page 1, 2 or 3 exactly as printed (LF line ends); page 1 names the
// program.
std::string usage_page(int page, std::string_view program);

// Shows the three pages (on the terminal a key between pages; headless
// they are printed one after the other on standard output) and ends the
// program with kExitUsage.
// Shows the usage pages and ends the program with status 2. reason, when
// given, goes to standard error as one line: "<program>: <reason>".
[[noreturn]] void show_usage(std::string_view reason = {});

}  // namespace rx
