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
// A bad command line shows the usage pages and ends the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/files.h"

namespace rx {

// Field sizes of the texts the command line fills.
inline constexpr size_t kEntryNumberMax = 9;
inline constexpr size_t kChainPathMax = 96;
inline constexpr size_t kDownloadDirMax = 164;  // with its final '/'

struct RunOptions {
  bool chain = false;
  std::string chain_path;  // at most 96 characters
  bool port_chosen = false;
  uint8_t port = 0;
  int32_t rate = 0;  // 0 = none
  bool delete_output_on_error = false;  // -s
  bool auto_download = false;           // -c
  bool auto_selective_download = false; // -cs
  int16_t fast_buffer_mode = 0;         // 0 none, 1 partial (-cp), 2 full (-cf)
  bool delete_old_files = false;        // -d
  bool auto_selective_deletion = false; // -ds
  bool name_by_open_time = false;       // -f
  float deletion_age = 0;               // hours
  bool age_limit_flag = false;          // -g
  bool match_receiver_baud = false;     // -v
  float age_limit = 0;                  // hours
  double window_start = 0, window_end = 0;  // GPS hours (week * 168 + seconds of week / 3600)
  float fast_buffer_interval = 0;
  std::array<int16_t, 4> fast_buffer_start{};  // day, hour, minute, 0
  std::array<int16_t, 4> fast_buffer_end{};
  std::string batch_path;               // the batch file's name ("" = none)
  std::shared_ptr<File> batch_file;     // open while the unattended run lasts
  std::string download_dir;             // "" = current directory; else ends with '/'
  std::string entry_number;             // at most 9 characters; "0" = direct

  bool any_auto() const {
    return auto_download || auto_selective_download || fast_buffer_mode != 0 || auto_selective_deletion;
  }
};

RunOptions& run_options();

// Fills run_options() from the arguments. A bad command line shows the usage
// pages and ends the program with status 2. Prints the banner at its end
// unless -e was given.
void parse_command_line(int argc, char** argv);

// The options after the program's own path, into out (which starts as
// RunOptions{}). False for a bad command line; what was set up to the
// bad argument (a batch file, a directory) stays.
bool parse_arguments(std::span<const std::string> args, RunOptions& out);

// The -md directory: a trailing '/' is removed; "/" is accepted as it is;
// an existing directory is accepted; otherwise the operator is asked
// whether to create it (headless: it is created). False when refused or
// the directory cannot be created.
bool check_output_dir(std::string& dir);

// The batch file name of -h: the name is cut at its first '.' that
// follows another character (leading dots stay), then ".bat" is
// appended; only the last component of a path is cut.
std::string batch_file_name(std::string_view arg);

// Directory text + file name, or the name alone for an empty directory.
std::string build_output_path(const std::string& name, const std::string& dir);

}  // namespace rx
