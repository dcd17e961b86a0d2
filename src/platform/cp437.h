// Code page 437, the character set of the text screen, to Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rx {

char32_t cp437_to_unicode(uint8_t c);
// Converts code page 437 text to UTF-8; LF, CR and TAB pass unchanged.
std::string cp437_to_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t u);
// The code page 437 code of a printable character, or -1.
int unicode_to_cp437(char32_t u);

}  // namespace rx
