// The command line: what an unattended run should do, and the options that
// choose the port, its rate and a program to chain to at exit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace rx {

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
  double window_start = 0, window_end = 0;  // GPS hours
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

// Directory text + file name, or the name alone for an empty directory.
std::string build_output_path(const std::string& name, const std::string& dir);

}  // namespace rx
