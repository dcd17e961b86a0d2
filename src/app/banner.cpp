#include <algorithm>
#include <cstdio>

#include "app/startup.h"
#include "platform/console.h"

namespace rx {

namespace {
std::string field8(const std::string& s) {
  std::string f = s.substr(0, 8);
  f.resize(8, ' ');
  return f;
}

std::string centred(const std::string& text, uint8_t vertical) {
  int n = int(text.size());
  int pad = std::max(0, 37 - n / 2);
  std::string line(1, char(vertical));
  line += std::string(size_t(pad), ' ') + text;
  if (line.size() < 77) line.resize(77, ' ');
  line.push_back(char(vertical));
  line.push_back('\n');
  return line;
}
}  // namespace

std::string banner_text(const std::string& name, const std::string& version, const std::string& release,
                        bool private_label) {
  const uint8_t tl = private_label ? 0x01 : 0xC9, tr = private_label ? 0x02 : 0xBB;
  const uint8_t bl = private_label ? 0x03 : 0xC8, br = private_label ? 0x04 : 0xBC;
  const uint8_t v = private_label ? 0x05 : 0xBA, h = private_label ? 0x06 : 0xCD;
  std::string out;
  out.push_back(char(tl));
  out.append(76, char(h));
  out.push_back(char(tr));
  out.push_back('\n');
  const std::string program = "Program: " + field8(name) + "     Version: " + field8(version) +
                              "     Released: " + field8(release);
  const std::string lines[] = {"",
                               program,
                               "",
                               "by",
                               "",
                               "The rxlink developers",
                               "Survey receiver control and data download",
                               "https://rxlink.invalid/",
                               "",
                               "Free software; see the README for the terms of use.",
                               ""};
  for (const auto& l : lines) out += centred(l, v);
  out.push_back(char(bl));
  out.append(76, char(h));
  out.push_back(char(br));
  out.push_back('\n');
  out.push_back('\n');
  return out;
}

std::string banner_line(const std::string& name, const std::string& version, const std::string& release) {
  return name + " version " + version + ", released " + release;
}

void print_banner(const std::string& name, const std::string& version, const std::string& release) {
  if (console_headless()) {
    console_message(banner_line(name, version, release));
    return;
  }
  console_stdout(banner_text(name, version, release, private_label()));
}

}  // namespace rx
