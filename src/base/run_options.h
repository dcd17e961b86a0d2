// What the command line asked for: the unattended run's work (download,
// deletion, fast buffer), its windows and limits, the download directory,
// the port, rate and chained program of this start, and the program's name
// it was started by.
//
// Start-up parses the command line once (app/command_line.h) and hands the
// result to the terminal and the unattended run, which pass it (or the
// fields it needs) on; nobody changes it.
// What a run finds out on its way (a fast buffer's days, the batch file it
// writes) belongs to the run, not to these options.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rx {

// Field sizes of the texts the command line fills.
inline constexpr size_t kEntryNumberMax = 9;
inline constexpr size_t kChainPathMax = 96;
inline constexpr size_t kDownloadDirMax = 164;  // with its final '/'

struct RunOptions {
  std::string program = "rxlink";  // argv[0]'s base name without extension (base/program.h)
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
  double window_start = 0, window_end = 0;  // GPS hours (base/gps_time.h)
  float fast_buffer_interval = 0;
  std::array<int16_t, 4> fast_buffer_start{};  // day, hour, minute, 0
  std::array<int16_t, 4> fast_buffer_end{};
  std::string batch_path;               // the batch file the run writes ("" = none)
  std::string download_dir;             // "" = current directory; else ends with '/'
  std::string entry_number;             // at most 9 characters; "0" = direct

  bool any_auto() const {
    return auto_download || auto_selective_download || fast_buffer_mode != 0 || auto_selective_deletion;
  }
};

}  // namespace rx
