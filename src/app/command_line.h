// The command line: what an unattended run should do, and the options that
// choose the port, its rate and a program to chain to at exit.
//
// Options (letters in either case; several switches may share one dash,
// as in -fsv):
//   -c num              call entry num (0 or none: direct line) and download
//   -cs num t1 t2       download the files in a window, t = y/d[/h[:m]]
//   -cp num t1 t2 [iv]  fast buffer part between t = d/h[:m], interval iv
//   -cf num [iv]        the whole fast buffer
//   -ds num t1 t2       delete the files in a window
//   -d hh.h  -g hh.h    delete files older than / download files newer than
//   -h name             batch file name.bat for the post-processing program
//   -md dir             download directory
//   -s -f -v            switches: remove failed files, name by open time,
//                       match the receiver's baud rate
//   -b<rate> -p<0|1>    line rate and port
//   -e path             program to start at exit
// Values are read strictly: a number with characters after it (-g 24x), an
// hour above 23 or a minute above 59, and a -cs/-ds window that ends
// before it starts are refused, and so are -g, -d, -h, -s and -v without
// an unattended run (-c, -cs, -cp, -cf or -ds), as they would start the
// terminal. A bad command line shows the usage pages and ends the program,
// with one line on standard error that says which argument and why. The -h batch file is only named here; the unattended
// run creates it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/run_options.h"

namespace rx {

// Parses the arguments into the run options (base/run_options.h), which
// start-up hands on. A bad command line shows the usage pages and ends the
// program with status 2. Prints the banner at its end unless -e was given.
RunOptions parse_command_line(int argc, char** argv);

// The options after the program's own path, into out (which starts as
// RunOptions{}). False for a bad command line, with the argument and the
// reason in why ("-g 24x: not a number of hours"); a -md directory created
// on the way (after the operator's yes) stays.
bool parse_arguments(std::span<const std::string> args, RunOptions& out, std::string* why = nullptr);

// The -md directory: a trailing '/' is removed; "/" is accepted as it is;
// an existing directory is accepted; otherwise the operator is asked
// whether to create it (headless: it is created). False when refused or
// the directory cannot be created.
bool check_output_dir(std::string& dir);

// The batch file name of -h: the name is cut at its first '.' that
// follows another character (leading dots stay), then ".bat" is
// appended; only the last component of a path is cut.
std::string batch_file_name(std::string_view arg);


}  // namespace rx
