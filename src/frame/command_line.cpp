#include "frame/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/gps_time.h"
#include "frame/startup.h"
#include "frame/usage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/attrs.h"
#include "ui/boxes.h"

namespace rx {

namespace {

constexpr const char* kAskCreateDir = " Can't allocate the -md, dir may not exist. <C>reat one or <A>bort: ";

template <typename T>
T saturate(long v) {
  return T(std::clamp<long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Like sscanf with "%ld<s0>%ld<s1>%ld...": each number may have leading
// white space and a sign; each separator must follow exactly. Returns the
// number of values read (at most out.size()).
int scan_longs(const std::string& text, std::string_view separators, std::span<long> out) {
  const char* p = text.c_str();
  int n = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) {
      if (k - 1 >= separators.size() || *p != separators[k - 1]) break;
      ++p;
    }
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);  // saturates on overflow
    if (end == p) break;
    out[k] = v;
    p = end;
    ++n;
  }
  return n;
}

// Like sscanf with "%f": true when a number starts the text.
bool scan_float(const std::string& text, float& out) {
  const char* p = text.c_str();
  char* end = nullptr;
  float v = std::strtof(p, &end);
  if (end == p) return false;
  out = v;
  return true;
}

// The decimal number at the start of the text, or 0 (as atol does).
long leading_number(std::string_view text) {
  std::string s(text);
  return std::strtol(s.c_str(), nullptr, 10);
}

// A -cs / -ds time y/d[/h[:m]] as GPS hours. Hour and minute default to 0
// for each time on its own.
bool window_time(const std::string& text, double& hours) {
  std::array<long, 4> f{};  // year, day, hour, minute
  if (scan_longs(text, "//:", f) < 2) return false;
  hours = calendar_gps_hours(saturate<int32_t>(f[0]), saturate<int32_t>(f[1]), saturate<int32_t>(f[2]),
                             saturate<int32_t>(f[3]));
  return true;
}

// A -cp time d/h[:m] as the fast buffer's day, hour, minute, 0. Values
// beyond 16 bits are refused rather than cut to something else.
bool fast_buffer_time(const std::string& text, std::array<int16_t, 4>& out) {
  std::array<long, 3> f{};  // day, hour, minute
  if (scan_longs(text, "/:", f) < 2) return false;
  for (long v : f)
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) return false;
  out = {int16_t(f[0]), int16_t(f[1]), int16_t(f[2]), 0};
  return true;
}

// -d and -g: exactly one value, and one that compares like a number (a
// NaN age would select every file for deletion, or none).
bool hours_value(const std::string& text, float& out) {
  float v = 0;
  if (!scan_float(text, v) || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool entry_number(const std::string& text, RunOptions& o) {
  if (text.size() > kEntryNumberMax) return false;
  o.entry_number = text;
  return true;
}

bool batch_option(const std::string& arg, RunOptions& o) {
  o.batch_path = batch_file_name(arg);
  return true;
}

// Scans the arguments. The dash state carries from one argument to the
// next when an option ends its argument (-c, -e, -b, -p); it is cleared at
// the natural end of an argument. Options that take following arguments
// consume them and scanning goes on with the next character of their own
// argument, so -gv 24 is -g 24 -v.
class Parser {
 public:
  Parser(std::span<const std::string> args, RunOptions& o) : args_(args), o_(o) {}

  bool run() {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      word_ = args_[i_];
      for (char& c : word_) c = char(std::toupper(uint8_t(c)));
      if (!scan_word()) return false;
    }
    return true;
  }

 private:
  // Arguments after the current one.
  size_t left() const { return args_.size() - i_ - 1; }
  const std::string& take() { return args_[++i_]; }
  char at(size_t p) const { return p < word_.size() ? word_[p] : '\0'; }

  bool scan_word() {
    size_t p = 0;
    for (;;) {
      const char c = at(p);
      if (p >= word_.size()) {
        dash_ = false;
        return true;
      }
      if (c == '-') {
        dash_ = true;
        ++p;
        continue;
      }
      // -b and -p without a dash end the argument silently.
      if ((c == 'B' || c == 'P') && !dash_) return true;
      if (!dash_) return false;
      bool ends_argument = false;
      size_t used = 1;
      bool ok = true;
      switch (c) {
        case 'C': ok = option_c(at(p + 1), used, ends_argument); break;
        case 'D': ok = option_d(at(p + 1), used); break;
        case 'E':
          ok = left() >= 1 && take().size() <= kChainPathMax;
          if (ok) {
            o_.chain_path = args_[i_];
            o_.chain = true;
          }
          ends_argument = true;
          break;
        case 'F': o_.name_by_open_time = true; break;
        case 'G':
          ok = left() >= 1 && hours_value(take(), o_.age_limit);
          o_.age_limit_flag = true;
          break;
        case 'H': ok = left() >= 1 && batch_option(take(), o_); break;
        case 'M':
          ok = at(p + 1) == 'D' && left() >= 1 && option_md(take());
          used = 2;
          break;
        case 'B':
          o_.rate = saturate<int32_t>(leading_number(std::string_view(word_).substr(p + 1)));
          ends_argument = true;
          break;
        case 'P': {
          long n = leading_number(std::string_view(word_).substr(p + 1));
          if (n == 0 || n == 1) {
            o_.port = uint8_t(n);
            o_.port_chosen = true;
          }
          ends_argument = true;
          break;
        }
        case 'S': o_.delete_output_on_error = true; break;
        case 'V': o_.match_receiver_baud = true; break;
        default: ok = false;
      }
      if (!ok) return false;
      if (ends_argument) return true;
      p += used;
    }
  }

  // The interval argument of -cp and -cf is always consumed when there is
  // one; an unreadable one leaves the interval as it was.
  void interval() {
    if (left() >= 1)
      scan_float(take(), o_.fast_buffer_interval);
    else
      o_.fast_buffer_interval = 0;
  }

  bool option_c(char next, size_t& used, bool& ends_argument) {
    switch (next) {
      case '\0':
        if (!entry_number(left() >= 1 ? take() : std::string("0"), o_)) return false;
        o_.auto_download = true;
        ends_argument = true;
        return true;
      case 'S':
        used = 2;
        if (!window_option()) return false;
        o_.auto_selective_download = true;
        return true;
      case 'P': {
        used = 2;
        if (left() < 3) return false;
        const std::string& num = take();
        const std::string& t1 = take();
        const std::string& t2 = take();
        interval();
        if (!entry_number(num, o_) || !fast_buffer_time(t1, o_.fast_buffer_start) ||
            !fast_buffer_time(t2, o_.fast_buffer_end))
          return false;
        o_.fast_buffer_mode = 1;
        return true;
      }
      case 'F':
        used = 2;
        if (left() < 1 || !entry_number(take(), o_)) return false;
        interval();
        o_.fast_buffer_start = {};
        o_.fast_buffer_end = {};
        o_.fast_buffer_mode = 2;
        return true;
      default: return false;
    }
  }

  bool option_d(char next, size_t& used) {
    if (next == 'S') {
      used = 2;
      if (!window_option()) return false;
      o_.auto_selective_deletion = true;
      return true;
    }
    if (next != '\0' || left() < 1 || !hours_value(take(), o_.deletion_age)) return false;
    o_.delete_old_files = true;
    return true;
  }

  // -cs and -ds: entry number, start, end.
  bool window_option() {
    if (left() < 3) return false;
    const std::string& num = take();
    const std::string& t1 = take();
    const std::string& t2 = take();
    return entry_number(num, o_) && window_time(t1, o_.window_start) && window_time(t2, o_.window_end);
  }

  bool option_md(const std::string& arg) {
    std::string dir = arg;
    // The stored text ends with '/', which counts against its size.
    const size_t stored = dir.size() - (dir.ends_with('/') ? 1 : 0) + 1;
    if (stored > kDownloadDirMax || !check_output_dir(dir)) return false;
    o_.download_dir = dir + "/";
    return true;
  }

  std::span<const std::string> args_;
  RunOptions& o_;
  size_t i_ = 0;
  std::string word_;
  bool dash_ = false;
};

}  // namespace

bool parse_arguments(std::span<const std::string> args, RunOptions& out) { return Parser(args, out).run(); }

void parse_command_line(int argc, char** argv) {
  split_program_path(argc > 0 ? argv[0] : "rxlink");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  RunOptions options;
  if (!parse_arguments(args, options)) show_usage();
  set_run_options(options);
  if (!run_options().chain) print_banner(program_name().name, kVersion, kRelease);
}

bool check_output_dir(std::string& dir) {
  const bool root = dir == "/";
  if (dir.ends_with('/')) dir.pop_back();
  // The root stands where a drive root would: accepted without a look.
  if (root || (!dir.empty() && is_directory(dir))) return true;
  const AttrSet& m = master_attrs();
  // Nobody to ask (headless): create it, so that the unattended run can go on.
  const uint8_t answer = confirm_prompt(15, 5, kAskCreateDir, true, m.normal, m.box, m.active_prompt, "CA", 'C');
  if (answer != 'C') return false;
  std::string error;
  if (make_directory(dir, &error)) return true;
  console_message(error);
  return false;
}

std::string batch_file_name(std::string_view arg) {
  const size_t slash = arg.find_last_of('/');
  size_t p = slash == std::string_view::npos ? 0 : slash + 1;
  while (p < arg.size() && arg[p] == '.') ++p;
  return std::string(arg.substr(0, arg.find('.', p))) + ".bat";
}

}  // namespace rx
