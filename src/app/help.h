// --help and --version. The program's own options are single letters
// after one dash, so a word that starts with two dashes never means one of
// them: these two are answered before anything else starts (no console, no
// settings, no port) and the program ends with status 0. Any other bad
// command line still gets the usage pages and status 2.
#pragma once

#include <string>
#include <string_view>

namespace rx {

// The page --help prints after the three usage pages: how the options,
// ports and files meet Linux. Names the program where it stands.
std::string linux_page(std::string_view program);

// What --version prints: "<program> <version> release <release>".
std::string version_text(std::string_view program);

// When an argument is --help or --version (the first of them counts):
// prints the answer on standard output and returns 0. Otherwise -1
// (nothing printed).
int answer_info_option(int argc, char** argv);

}  // namespace rx
