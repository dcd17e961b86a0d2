/*
 * Records terminal output to a file through a buffer, and sends a text file down the line as if it
 * were typed. CaptureFile remembers its first write or close error until start() clears it, so
 * capture_check_failure can report it later and switch the capture off. ascii_upload pulls bytes
 * from TextModeReader, translates them and queues them on the link.
 */
#include "terminal/capture.h"

#include <utility>

#include "base/strformat.h"
#include "platform/screen.h"
#include "serial/uart.h"
#include "terminal/file_naming.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/terminal_windows.h"

namespace rx {

CaptureFile::~CaptureFile() { close(); }

// Clears the failure state, so an error of the previous file has to be read before this call.
void CaptureFile::start(File&& file) {
  close();
  file_ = std::move(file);
  used_ = 0;
  failed_ = false;
  error_.clear();
}

void CaptureFile::write_out() {
  if (used_ > 0 && !failed_ && !file_.write(std::span<const uint8_t>(buf_.data(), used_))) {
    failed_ = true;
    error_ = file_.error();
  }
  // Emptied even after a failure, so put() cannot run past the end of buf_; those bytes are lost.
  used_ = 0;
}

bool CaptureFile::flush() {
  write_out();
  return !failed_;
}

bool CaptureFile::close() {
  if (!file_.is_open()) return !failed_;
  write_out();
  // An earlier write error is kept in preference to one from closing.
  if (!file_.close() && !failed_) {
    failed_ = true;
    error_ = file_.error();
  }
  return !failed_;
}

void capture_toggle(Terminal& term, UiWindow* caller, const ShowHelp& help) {
  CaptureFile& cap = term.capture;
  std::string& text = term.ui.terminal.capture_text;
  // The second letter tells "ON" from "OFF".
  if (text.size() > 1 && text[1] == 'N') {
    text = "OFF";
    cap.close();
    capture_check_failure(term, caller);
    return;
  }
  File f;
  if (!file_naming_screen(term.ui, caller, "Enter Name of LOG File", term.file_name, "w+b", f, help)) return;
  cap.start(std::move(f));
  text = "ON";
}

void capture_check_failure(Terminal& term, UiWindow* caller) {
  CaptureFile& cap = term.capture;
  if (!cap.failed()) return;
  // Copied because start() below replaces the file that path() refers to.
  const std::string name = path_base(cap.path()).substr(0, 40);
  cap.close();
  cap.start(File());  // forgets the failure once reported
  term.ui.terminal.capture_text = "OFF";
  const AttrSet& a = caller && caller->attrs ? *caller->attrs : term.ui.attrs(kAttrTerminal);
  msg_box(10, 10, strprintf(" ERROR: Cannot write file %s ", name.c_str()), a.error, a.error_delay);
}

int TextModeReader::raw() {
  if (pos_ == len_) {
    const long n = file_.read(buf_);
    if (n <= 0) return -1;
    pos_ = 0;
    len_ = size_t(n);
  }
  return buf_[pos_++];
}

int TextModeReader::next() {
  const int b = held_ >= 0 ? std::exchange(held_, -1) : raw();
  if (b != '\r') return b;
  const int after = raw();
  if (after == '\n') return '\n';
  // The byte after a lone CR is kept for the next call, where it may itself be a CR that starts a
  // pair: CR CR LF comes out as CR, LF.
  held_ = after;
  return b;
}

void ascii_upload(Terminal& term, Link& link, UiWindow* caller, const ShowHelp& help) {
  File f;
  if (!file_naming_screen(term.ui, caller, "Enter Name of ASCII file to Upload", term.file_name, "r+t", f, help))
    return;
  Screen& s = screen();
  if (caller && caller->attrs) s.textattr(uint8_t(caller->attrs->normal));
  const bool echo = term.options.local_echo != 0;
  TextModeReader in(f);
  for (int c = in.next(); c >= 0; c = in.next()) {
    LineEndBytes out{};
    // A line end of the file (LF, or CR LF, which the reader gives as LF)
    // goes out as the Enter key does, through "CR on send": a command file
    // sends its lines as they were typed.
    const int n = translate_tx(term.options, c == '\n' ? '\r' : c, out);
    for (int i = 0; i < n; ++i) {
      com_putc(out[size_t(i)], link);
      // The echo shows the translated bytes, just as they were sent.
      if (echo) s.putch(out[size_t(i)]);
    }
  }
  f.close();
}

}  // namespace rx
