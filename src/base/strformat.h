// printf-style formatting into a std::string of exactly the right size.
//
// The format must be a literal of the program (the compiler checks its
// arguments); text from outside is passed as a %s argument, never as the
// format.
#pragma once

#include <cstdarg>
#include <string>

namespace rx {

[[gnu::format(printf, 1, 2)]] std::string strprintf(const char* fmt, ...);
std::string vstrprintf(const char* fmt, va_list ap);

}  // namespace rx
