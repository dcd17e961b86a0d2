/*
 * Converts between values and the receiver's wire bytes, most significant byte first, and formats
 * text for sentences and logs. ByteWriter's multi-byte writes all end in put(), so its bounds
 * check covers each byte, and floating-point values travel as their bit patterns through the
 * integer routines. The get_ functions reverse this, returning 0 when the buffer is too short.
 */
#include "wire.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rxsim {

// Only the low 16 bits are sent: 0x12345 goes out as 23 45.
void ByteWriter::u16(std::size_t off, std::uint32_t v) {
  put(off, static_cast<std::uint8_t>(v >> 8));
  put(off + 1, static_cast<std::uint8_t>(v));
}

void ByteWriter::u32(std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) put(off + i, static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

void ByteWriter::f32(std::size_t off, float v) { u32(off, std::bit_cast<std::uint32_t>(v)); }

void ByteWriter::f64(std::size_t off, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) put(off + i, static_cast<std::uint8_t>(bits >> (56 - 8 * i)));
}

// Longer text is cut at width, and no terminator is added when it fills the field.
void ByteWriter::chars(std::size_t off, std::string_view text, std::size_t width, char pad) {
  for (std::size_t i = 0; i < width; ++i)
    put(off + i, static_cast<std::uint8_t>(i < text.size() ? text[i] : pad));
}

// A short buffer reads as 0, which looks the same as a stored zero; callers that care must check
// the length.
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t off) {
  if (off + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[off] << 8 | b[off + 1]);
}

std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t off) {
  if (off + 4 > b.size()) return 0;
  return std::uint32_t{b[off]} << 24 | std::uint32_t{b[off + 1]} << 16 |
         std::uint32_t{b[off + 2]} << 8 | b[off + 3];
}

float get_f32(std::span<const std::uint8_t> b, std::size_t off) {
  return std::bit_cast<float>(get_u32(b, off));
}

double get_f64(std::span<const std::uint8_t> b, std::size_t off) {
  if (off + 8 > b.size()) return 0;
  std::uint64_t v = 0;
  // Each step shifts the earlier bytes up, so the first one ends in the top eight bits.
  for (int i = 0; i < 8; ++i) v = v << 8 | b[off + i];
  return std::bit_cast<double>(v);
}

void append_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void append_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::uint8_t xor_checksum(std::string_view text) {
  std::uint8_t x = 0;
  for (char c : text) x ^= static_cast<std::uint8_t>(c);
  return x;
}

std::uint8_t sum8(std::span<const std::uint8_t> data) {
  std::uint8_t s = 0;
  for (auto b : data) s = static_cast<std::uint8_t>(s + b);
  return s;
}

std::uint16_t sum16(std::span<const std::uint8_t> data) {
  std::uint16_t s = 0;
  for (auto b : data) s = static_cast<std::uint16_t>(s + b);
  return s;
}

std::string strfmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // The measuring call uses up ap, so the second pass needs its own copy.
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // One extra byte for the NUL that vsnprintf writes; the second resize removes it again.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, ap2);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(ap2);
  return out;
}

std::string checked_sentence(std::string_view body) {
  std::string s = "$";
  s += body;
  // The checksum covers the body without '$' and '*'.
  s += strfmt("*%02X\r\n", xor_checksum(body));
  return s;
}

std::string printable(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) {
    // Backslash is escaped too, so a literal "\x06" in the input cannot be mistaken for an escaped
    // byte.
    if (b >= 0x20 && b < 0x7F && b != '\\') out += static_cast<char>(b);
    else out += strfmt("\\x%02X", b);
  }
  return out;
}

std::string printable(std::string_view text) {
  return printable(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace rxsim
