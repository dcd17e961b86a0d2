#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/gps_time.h"
#include "app/startup.h"
#include "app/usage.h"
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

// Reads "%ld<s0>%ld<s1>%ld..." over the whole text: each number may have
// leading white space and a sign; each separator must follow exactly; the
// text must end after the last number read. Returns the number of values
// read (at most out.size()), or -1 when characters follow them.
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
    if (end == p) {
      if (k > 0) --p;  // the separator belongs to what follows
      break;
    }
    out[k] = v;
    p = end;
    ++n;
  }
  return *p == '\0' ? n : -1;
}

// A number with nothing after it (as "%f" reads it, but the whole text).
bool whole_float(const std::string& text, float& out) {
  const char* p = text.c_str();
  char* end = nullptr;
  float v = std::strtof(p, &end);
  if (end == p || *end != '\0') return false;
  out = v;
  return true;
}

// The decimal number at the start of the text, or 0 (as atol does).
long leading_number(std::string_view text) {
  std::string s(text);
  return std::strtol(s.c_str(), nullptr, 10);
}

// Why a time's fields are refused, or "" when they are good: fewer than
// two, characters after them, an hour above 23 or a minute above 59.
std::string time_fault(int fields, long hour, long minute, const char* form) {
  if (fields == -1) return std::string("characters after the time (") + form + ")";
  if (fields < 2) return std::string("not a time (") + form + ")";
  if (hour < 0 || hour > 23) return "hour " + std::to_string(hour) + " is not 0 to 23";
  if (minute < 0 || minute > 59) return "minute " + std::to_string(minute) + " is not 0 to 59";
  return "";
}

// A -cs / -ds time y/d[/h[:m]] as GPS hours. Hour and minute default to 0
// for each time on its own.
std::string window_time(const std::string& text, double& hours) {
  std::array<long, 4> f{};  // year, day, hour, minute
  const int fields = scan_longs(text, "//:", f);
  const std::string fault = time_fault(fields, f[2], f[3], "year/day[/hh[:mm]]");
  if (!fault.empty()) return fault;
  hours = calendar_gps_hours(saturate<int32_t>(f[0]), saturate<int32_t>(f[1]), saturate<int32_t>(f[2]),
                             saturate<int32_t>(f[3]));
  return "";
}

// A -cp time d/h[:m] as the fast buffer's day, hour, minute, 0. A day
// beyond 16 bits is refused rather than cut to something else.
std::string fast_buffer_time(const std::string& text, std::array<int16_t, 4>& out) {
  std::array<long, 3> f{};  // day, hour, minute
  const int fields = scan_longs(text, "/:", f);
  const std::string fault = time_fault(fields, f[1], f[2], "day/hh[:mm]");
  if (!fault.empty()) return fault;
  if (f[0] < std::numeric_limits<int16_t>::min() || f[0] > std::numeric_limits<int16_t>::max())
    return "day " + std::to_string(f[0]) + " is out of range";
  out = {int16_t(f[0]), int16_t(f[1]), int16_t(f[2]), 0};
  return "";
}

// -d and -g: exactly one value, with nothing after it, and one that
// compares like a number (a NaN age would select every file for deletion,
// or none).
bool hours_value(const std::string& text, float& out) {
  float v = 0;
  if (!whole_float(text, v) || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Scans the arguments. The dash state carries from one argument to the
// next when an option ends its argument (-c, -e, -b, -p); it is cleared at
// the natural end of an argument. Options that take following arguments
// consume them and scanning goes on with the next character of their own
// argument, so -gv 24 is -g 24 -v. A refusal says which argument and why.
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

  const std::string& why() const { return why_; }
  // The first option given that only an unattended run uses, as written
  // ("-g"), or "".
  const std::string& first_unattended_only() const { return unattended_only_; }

 private:
  // Arguments after the current one.
  size_t left() const { return args_.size() - i_ - 1; }
  const std::string& take() { return args_[++i_]; }
  char at(size_t p) const { return p < word_.size() ? word_[p] : '\0'; }

  void unattended_only(const std::string& opt) {
    if (unattended_only_.empty()) unattended_only_ = opt;
  }

  bool refuse(const std::string& why) {
    why_ = why;
    return false;
  }
  // The option being read, as written ("-cs").
  std::string option(size_t p, size_t used) const { return "-" + args_[i_].substr(std::min(p, args_[i_].size()), used); }
  bool needs(const std::string& opt, size_t n, const char* what) {
    if (left() >= n) return true;
    return refuse(opt + ": needs " + what);
  }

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
      if (!dash_) return refuse(args_[i_] + ": not an option (options start with -)");
      bool ends_argument = false;
      size_t used = 1;
      bool ok = true;
      const std::string opt = option(p, 1);
      switch (c) {
        case 'C': ok = option_c(p, used, ends_argument); break;
        case 'D': ok = option_d(p, used); break;
        case 'E':
          ok = needs(opt, 1, "the program to start at exit");
          if (ok && take().size() > kChainPathMax)
            ok = refuse(opt + " " + args_[i_] + ": longer than " + std::to_string(kChainPathMax) + " characters");
          if (ok) {
            o_.chain_path = args_[i_];
            o_.chain = true;
          }
          ends_argument = true;
          break;
        case 'F': o_.name_by_open_time = true; break;
        case 'G':
          unattended_only(opt);
          ok = needs(opt, 1, "a number of hours") && hours_option(opt, take(), o_.age_limit);
          o_.age_limit_flag = true;
          break;
        case 'H':
          unattended_only(opt);
          ok = needs(opt, 1, "a batch file name");
          if (ok) o_.batch_path = batch_file_name(take());
          break;
        case 'M':
          used = 2;
          if (at(p + 1) != 'D') {
            ok = refuse(args_[i_] + ": unknown option");
          } else {
            const std::string md = option(p, 2);
            ok = needs(md, 1, "a directory") && option_md(md, take());
          }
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
        case 'S':
          unattended_only(opt);
          o_.delete_output_on_error = true;
          break;
        case 'V':
          unattended_only(opt);
          o_.match_receiver_baud = true;
          break;
        default: ok = refuse(args_[i_] + ": unknown option");
      }
      if (!ok) return false;
      if (ends_argument) return true;
      p += used;
    }
  }

  bool entry_number(const std::string& opt, const std::string& text) {
    if (text.size() > kEntryNumberMax)
      return refuse(opt + " " + text + ": an entry number of more than " + std::to_string(kEntryNumberMax) +
                    " characters");
    o_.entry_number = text;
    return true;
  }

  bool hours_option(const std::string& opt, const std::string& text, float& out) {
    if (hours_value(text, out)) return true;
    return refuse(opt + " " + text + ": not a number of hours");
  }

  // The interval argument of -cp and -cf is always consumed when there is
  // one; one that is no number at all leaves the interval as it was, one
  // with characters after its number is refused.
  bool interval(const std::string& opt) {
    if (left() < 1) {
      o_.fast_buffer_interval = 0;
      return true;
    }
    const std::string& text = take();
    const char* p = text.c_str();
    char* end = nullptr;
    std::strtof(p, &end);
    if (end == p) return true;
    if (!whole_float(text, o_.fast_buffer_interval))
      return refuse(opt + " " + text + ": characters after the interval");
    return true;
  }

  bool option_c(size_t p, size_t& used, bool& ends_argument) {
    switch (at(p + 1)) {
      case '\0': {
        const std::string opt = option(p, 1);
        if (!entry_number(opt, left() >= 1 ? take() : std::string("0"))) return false;
        o_.auto_download = true;
        ends_argument = true;
        return true;
      }
      case 'S':
        used = 2;
        if (!window_option(option(p, 2))) return false;
        o_.auto_selective_download = true;
        return true;
      case 'P': {
        used = 2;
        const std::string opt = option(p, 2);
        if (!needs(opt, 3, "an entry number and two times")) return false;
        const std::string& num = take();
        const std::string& t1 = take();
        const std::string& t2 = take();
        if (!interval(opt) || !entry_number(opt, num)) return false;
        for (auto [text, out] : {std::pair{&t1, &o_.fast_buffer_start}, std::pair{&t2, &o_.fast_buffer_end}}) {
          const std::string fault = fast_buffer_time(*text, *out);
          if (!fault.empty()) return refuse(opt + " " + *text + ": " + fault);
        }
        o_.fast_buffer_mode = 1;
        return true;
      }
      case 'F': {
        used = 2;
        const std::string opt = option(p, 2);
        if (!needs(opt, 1, "an entry number") || !entry_number(opt, take()) || !interval(opt)) return false;
        o_.fast_buffer_start = {};
        o_.fast_buffer_end = {};
        o_.fast_buffer_mode = 2;
        return true;
      }
      default: return refuse(args_[i_] + ": unknown option");
    }
  }

  bool option_d(size_t p, size_t& used) {
    if (at(p + 1) == 'S') {
      used = 2;
      if (!window_option(option(p, 2))) return false;
      o_.auto_selective_deletion = true;
      return true;
    }
    if (at(p + 1) != '\0') return refuse(args_[i_] + ": unknown option");
    const std::string opt = option(p, 1);
    unattended_only(opt);
    if (!needs(opt, 1, "a number of hours") || !hours_option(opt, take(), o_.deletion_age)) return false;
    o_.delete_old_files = true;
    return true;
  }

  // -cs and -ds: entry number, start, end; the end not before the start.
  bool window_option(const std::string& opt) {
    if (!needs(opt, 3, "an entry number and two times")) return false;
    const std::string& num = take();
    const std::string& t1 = take();
    const std::string& t2 = take();
    if (!entry_number(opt, num)) return false;
    for (auto [text, out] : {std::pair{&t1, &o_.window_start}, std::pair{&t2, &o_.window_end}}) {
      const std::string fault = window_time(*text, *out);
      if (!fault.empty()) return refuse(opt + " " + *text + ": " + fault);
    }
    if (o_.window_end < o_.window_start) return refuse(opt + " " + t1 + " " + t2 + ": the window ends before it starts");
    return true;
  }

  bool option_md(const std::string& opt, const std::string& arg) {
    std::string dir = arg;
    // The stored text ends with '/', which counts against its size.
    const size_t stored = dir.size() - (dir.ends_with('/') ? 1 : 0) + 1;
    if (stored > kDownloadDirMax)
      return refuse(opt + " " + arg + ": a directory of more than " + std::to_string(kDownloadDirMax - 1) +
                    " characters");
    if (!check_output_dir(dir)) return refuse(opt + " " + arg + ": the directory does not exist and was not created");
    o_.download_dir = dir + "/";
    return true;
  }

  std::span<const std::string> args_;
  RunOptions& o_;
  size_t i_ = 0;
  std::string word_;
  bool dash_ = false;
  std::string why_;
  std::string unattended_only_;
};

}  // namespace

bool parse_arguments(std::span<const std::string> args, RunOptions& out, std::string* why) {
  Parser p(args, out);
  if (!p.run()) {
    if (why) *why = p.why();
    return false;
  }
  // Without an unattended run they would start the terminal, which a
  // scheduler's run without a terminal never leaves.
  if (!out.any_auto() && !p.first_unattended_only().empty()) {
    if (why) *why = p.first_unattended_only() + ": needs -c, -cs, -cp, -cf or -ds (an unattended run)";
    return false;
  }
  return true;
}

RunOptions parse_command_line(int argc, char** argv) {
  const std::string program = split_program_path(argc > 0 ? argv[0] : kDefaultProgramName).name;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  RunOptions options;
  std::string why;
  if (!parse_arguments(args, options, &why)) show_usage(program, why);
  options.program = program;
  if (!options.chain) print_banner(options.program, kVersion, kRelease);
  return options;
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
