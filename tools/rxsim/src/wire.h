// Byte-level helpers of the receiver's wire formats.
//
// Binary records go out most significant byte first. They are written field
// by field with ByteWriter, never by copying a struct, so the layout on the
// wire is exactly what the code says and independent of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rxsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;

// Fixed-size record builder. Every put_* writes at an explicit offset so a
// record's layout reads like its table; writes past the end are dropped
// (and counted), never performed.
class ByteWriter {
 public:
  explicit ByteWriter(std::size_t size) : buf_(size, 0) {}

  void u8(std::size_t off, std::uint8_t v) { put(off, v); }
  void i8(std::size_t off, int v) { put(off, static_cast<std::uint8_t>(static_cast<std::int8_t>(v))); }
  void u16(std::size_t off, std::uint32_t v);
  void i16(std::size_t off, int v) { u16(off, static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  void u32(std::size_t off, std::uint32_t v);
  void i32(std::size_t off, std::int32_t v) { u32(off, static_cast<std::uint32_t>(v)); }
  void f32(std::size_t off, float v);
  void f64(std::size_t off, double v);
  // Copies at most width characters of text; the rest of the field is pad.
  void chars(std::size_t off, std::string_view text, std::size_t width, char pad = '\0');

  std::size_t overflows() const { return overflows_; }
  const Bytes& bytes() const { return buf_; }
  Bytes take() { return std::move(buf_); }

 private:
  void put(std::size_t off, std::uint8_t v) {
    if (off < buf_.size()) buf_[off] = v; else ++overflows_;
  }
  Bytes buf_;
  std::size_t overflows_ = 0;
};

// Readers for tests and for the few places that look at received bytes.
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t off);
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t off);
float get_f32(std::span<const std::uint8_t> b, std::size_t off);
double get_f64(std::span<const std::uint8_t> b, std::size_t off);

void append_u16(Bytes& out, std::uint32_t v);
void append_u32(Bytes& out, std::uint32_t v);
void append(Bytes& out, std::string_view text);

// Exclusive-or of every character of text (the checked-command checksum).
std::uint8_t xor_checksum(std::string_view text);
// 8-bit wrapping sum (block frames).
std::uint8_t sum8(std::span<const std::uint8_t> data);
// 16-bit wrapping sum (binary screen replies).
std::uint16_t sum16(std::span<const std::uint8_t> data);

// printf-style formatting into a std::string, bounded by construction.
std::string strfmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "$" + body + "*" + two upper-case hex digits + CR LF.
std::string checked_sentence(std::string_view body);

// Text for logs: printable ASCII as is, everything else as \xHH.
std::string printable(std::span<const std::uint8_t> bytes);
std::string printable(std::string_view text);

}  // namespace rxsim
