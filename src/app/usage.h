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
// The three pages one after the other where nothing waits for a key
// (--help, a bad command line without a terminal): without the line
// "HIT ANY KEY TO CONTINUE!!" of pages 1 and 2.
std::string usage_pages_unpaged(std::string_view program);

// Shows the three pages (on the terminal a key between pages; headless
// they are printed one after the other on standard output, as
// usage_pages_unpaged gives them) and ends the program with kExitUsage.
// reason, when
// given, goes to standard error as one line: "<program>: <reason>".
[[noreturn]] void show_usage(std::string_view program, std::string_view reason = {});

}  // namespace rx
