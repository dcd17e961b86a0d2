/*
 * Holds the text of the three usage pages and ends the program with them. usage_page gives one
 * page, usage_pages_unpaged joins all three without the key prompts, and show_usage chooses
 * between them: joined when headless, otherwise one at a time on the screen with a key press in
 * between. show_usage does not return, and it gives the console back itself before it prints the
 * last page again on plain standard output.
 */
#include "app/usage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace rx {

namespace {

// The pages line by line; the blanks at the ends of some lines belong to
// the text.
constexpr const char* kPage1 =
    "\n"
    "\n"
    "\n"
    "Usage:  %s [option_list] [secondary_args]\n"
    "\n"
    "        -c num      For automatic call and download of receiver data.\n"
    "                    \"num\" represents the phone list entry number.\n"
    "\n"
    "        -g hh.h     Used in conjunction with -c to automatically\n"
    "                    download files with closed less than hh.h hours\n"
    "                    prior to current receiver time. NOTE: if -g not\n"
    "                    specified, then all files are downloaded.\n"
    "\n"
    "        -d hh.h     Used in conjunction with -c to automatically\n"
    "                    delete downloaded files. Files over hh.h hours\n"
    "                    old (by time of closure) will be deleted.\n"
    "\n"
    "        -h fname    Used in conjunction with -c to create a DRAV.EXE\n"
    "                    batch file.\n"
    "\n"
    "        -s          Option for VEXHOLM: i.e., delete output files if\n"
    "                    error during auto-download\n"
    "\n"
    "                    HIT ANY KEY TO CONTINUE!!\n"
    "\n";

// Has no "%s", since usage_page returns this page unchanged. The key line must stay identical to
// kKeyLine in usage_pages_unpaged, down to its 20 leading blanks, or it would remain in the
// unpaged text.
constexpr const char* kPage2 =
    "\n"
    "\n"
    "\n"
    "        -cs num y1/d1/h1:m1 y2/d2/h2:m2\n"
    "                    For automatic call and download selected files,\n"
    "                    which are between two specific times.\n"
    "                    \"num\" represents the phone list entry number.\n"
    "                    y- the year(4 digits), d -GPS day, \n"
    "                    h -GPS hour(optional), m -GPS minute(optional).\n"
    "\n"
    "        -cp num d1/h1:m1 d2/h2:m2 [interval]\n"
    "                    For automatic call and partially download ring buffer\n"
    "                    between two specific times with an optional interval.\n"
    "                    \"num\" represents the phone list entry number.\n"
    "                    d -GPS day, \n"
    "                    h -GPS hour(optional), m -GPS minute(optional).\n"
    "                    \"[interval]\" optional download interval.\n"
    "\n"
    "        -cf num [interval]\n"
    "                    For automatic call and download full ring buffer\n"
    "                    with an optional interval.\n"
    "                    \"num\" represents the phone list entry number.\n"
    "                    \"[interval]\" optional download interval.\n"
    "\n"
    "                    HIT ANY KEY TO CONTINUE!!\n"
    "\n";

// The last page carries no key line because show_usage does not wait after it. The doubled
// backslashes print as single ones.
constexpr const char* kPage3 =
    "\n"
    "\n"
    "\n"
    "        -ds num y1/d1/h1:m1 y2/d2/h2:m2\n"
    "                    For automatic call and delete selected files, \n"
    "                    which are between two specific times. The format \n"
    "                    is the same as -cs option. \n"
    "\n"
    "        -f          Option to change file naming convention. The file \n"
    "                    name extension(GPS day number) is taken from the \n"
    "                    opening of the file instead of the closing of the \n"
    "                    file for both automatic and menu file operations. \n"
    "\n"
    "        -v          Option used in conjunction with automatic call. \n"
    "                    Will automatically change receiver interface baud rate\n"
    "                    as same as PC side\n"
    "\n"
    "        -md dir     Option to choose a directory other than current working\n"
    "                    directory to store the files downloaded from receicer.\n"
    "                    \"dir\": standard DOS format, may contain drive, directory,\n"
    "                    subdirectory. (i.e. -md f:\\database\\rfile ) If user entry\n"
    "                    did not exist upon the time, program prompt to create one \n"
    "\n"
    "\n";

}  // namespace

std::string usage_page(int page, std::string_view program) {
  switch (page) {
    case 1: {
      std::string text = kPage1;
      // Only the first "%s" is replaced, and the page holds exactly one. It has to stay in the
      // text: without it find gives npos, and replace throws std::out_of_range.
      size_t at = text.find("%s");
      return text.replace(at, 2, program);
    }
    case 2: return kPage2;
    case 3: return kPage3;
    // A number outside 1 to 3 gives an empty string, not an error.
    default: return {};
  }
}

std::string usage_pages_unpaged(std::string_view program) {
  // The line end is part of the pattern, so the whole line goes and only the empty lines around it
  // remain.
  constexpr std::string_view kKeyLine = "                    HIT ANY KEY TO CONTINUE!!\n";
  std::string all;
  for (int page = 1; page <= 3; ++page) {
    std::string text = usage_page(page, program);
    // Page 3 has no such line; the npos test passes it through untouched, where erase at npos
    // would throw.
    if (const size_t at = text.find(kKeyLine); at != std::string::npos) text.erase(at, kKeyLine.size());
    all += text;
  }
  return all;
}

void show_usage(std::string_view name, std::string_view reason) {
  // Without a reason this stays empty, and both places that print it test for that, so no bare
  // "name: " line appears. For the name "prog" and the reason "bad rate" it is "prog: bad rate"
  // and a line end.
  const std::string why = reason.empty() ? std::string() : std::string(name) + ": " + std::string(reason) + "\n";
  // Headless the line goes first, beside the pages; on the terminal once
  // the screen is given back.
  if (console_headless() && !why.empty()) {
    std::fputs(why.c_str(), stderr);
    std::fflush(stderr);
  }
  Screen& scr = screen();
  if (console_headless()) {
    // Nothing waits for a key: the pages follow each other.
    console_stdout(usage_pages_unpaged(name));
  } else {
    for (int page = 1; page <= 3; ++page) {
      scr.clrscr();
      console_stdout(usage_page(page, name));
      if (page < 3) {
        // Flushed before the wait, so that the page is out before the program stops for a key.
        console_flush();
        // The key's value is dropped: whichever key is read, the next page follows.
        read_key();
      }
    }
    // The terminal's screen goes when the program ends; the last page is
    // left on the terminal the program was started from.
    console_flush();
    // From here on the text goes through stdio instead of console_stdout, because the console has
    // been given back. Page 3 is therefore written twice, once to the program's screen and once
    // after it. program_main registers shutdown_handler only after the command line is parsed, so
    // during parsing no exit handler of its own would do this restore.
    console_restore();
    std::fputs(usage_page(3, name).c_str(), stdout);
    std::fflush(stdout);
    if (!why.empty()) {
      // Comes after the page, so the reason stands below the long text, next to the shell's
      // prompt.
      std::fputs(why.c_str(), stderr);
      std::fflush(stderr);
    }
  }
  // std::exit runs the registered exit handlers and the destructors of static objects, but not
  // those of locals in the calling functions, so a caller must not count on its own clean-up after
  // this call.
  std::exit(kExitUsage);
}

}  // namespace rx
