// The terminal's capture file (Alt-L) and ASCII upload (PgUp).
//
// While capture is on, every received byte as the terminal shows it (the
// byte itself in ASCII mode, its " %02X" or " %02d" text in the other two)
// goes to the capture file through a 10000-byte buffer, so the disk is
// touched once per 10000 bytes and not once per byte; the terminal also
// writes the buffer once the line has been quiet for a second, so the file
// can be followed (tail -f) while the receiver talks. A write that fails
// (disk full, I/O error) ends the capture with a message rather than
// dropping the rest unseen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "terminal/help_window.h"
#include "ui/window.h"

namespace rx {

class CaptureFile {
 public:
  static constexpr size_t kBufferSize = 10000;
  static constexpr int64_t kQuietFlushMs = 1000;

  CaptureFile() = default;
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  void start(File&& file);
  bool is_open() const { return file_.is_open(); }
  // Bytes are buffered that have not been written yet.
  bool pending() const { return used_ > 0; }
  // Buffers bytes; the buffer goes to the file whenever it is full.
  void put(uint8_t byte) {
    buf_[used_++] = byte;
    if (used_ == kBufferSize) write_out();
  }
  void put(std::string_view text) {
    for (char c : text) put(uint8_t(c));
  }
  // Writes what is buffered; false once any write has failed.
  bool flush();
  // Flushes and closes; false if anything failed on the way.
  bool close();
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return file_.path(); }

 private:
  void write_out();

  File file_;
  std::array<uint8_t, kBufferSize> buf_{};
  size_t used_ = 0;
  bool failed_ = false;
  std::string error_;
};

struct Terminal;

// Alt-L: closes the terminal's open capture, or asks for a file name and
// starts one. The status line's capture text follows; the caller refreshes
// it.
void capture_toggle(Terminal& term, UiWindow* caller, const ShowHelp& help = {});
// Ends a capture whose file could not be written, with a message.
void capture_check_failure(Terminal& term, UiWindow* caller);

// The bytes an upload reads from a file opened in text mode: each CR LF
// pair becomes LF, any other byte stays.
class TextModeReader {
 public:
  explicit TextModeReader(File& f) : file_(f) {}
  // The next byte, or -1 at the end of the file (or on a read error).
  int next();

 private:
  int raw();
  File& file_;
  std::array<uint8_t, 4096> buf_{};
  size_t pos_ = 0, len_ = 0;
  int held_ = -1;  // a byte read ahead after a CR
};

// PgUp: asks for a file and sends it through the line-end translation,
// echoing it in the caller when local echo is on. Each line end of the
// file (LF or CR LF) is sent as the Enter key is, by "CR on send".
void ascii_upload(Terminal& term, Link& link, UiWindow* caller, const ShowHelp& help = {});

}  // namespace rx
