/*
 * Computes the bytes of the simulated receiver's memory for a requested range, without holding the
 * memory as a buffer. MemoryImage::read clears the output, then lays the prefix, the directory
 * entries, the file data and the almanac over it in that order, so a later part wins where two
 * meet. Addresses in the model count words and are doubled here to give byte offsets. The code
 * builds on what normalise establishes: PRNs of 1..32, at most 100 files, and data ranges that do
 * not overlap.
 */
#include "memory_image.h"

#include <algorithm>
#include <cmath>

namespace rxsim {
namespace {

std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Copies the part of [src_begin, src_begin + src.size()) that overlaps
// [dst_begin, dst_begin + dst.size()).
void overlay(std::uint64_t dst_begin, std::span<std::uint8_t> dst, std::uint64_t src_begin,
             std::span<const std::uint8_t> src) {
  // Ranges that do not meet give lo >= hi, and the loop copies nothing. A read of 8 bytes at
  // offset 16 against the 20-byte prefix gives lo 16 and hi 20, so four bytes land in dst[0..3].
  const std::uint64_t lo = std::max(dst_begin, src_begin);
  const std::uint64_t hi = std::min(dst_begin + dst.size(), src_begin + src.size());
  for (std::uint64_t a = lo; a < hi; ++a) dst[a - dst_begin] = src[a - src_begin];
}

}  // namespace

// Byte k is cut from 64-bit word k / 8 of the stream, lowest byte first: k = 13 takes word 1 and
// shifts it right by 5 * 8 = 40 bits.
std::uint8_t stream_byte(std::uint64_t seed, std::uint64_t k) {
  const std::uint64_t word = splitmix64(seed * 0x100000001B3ull ^ splitmix64(k >> 3));
  return static_cast<std::uint8_t>(word >> ((k & 7) * 8));
}

Bytes encode_directory_entry(const Model& m, const ReceiverFile& f) {
  ByteWriter w(kEntryBytes);
  w.u32(0, f.address);
  // entry_size alters just the size shown in the directory; read_file_data still goes by
  // size_words.
  w.u32(4, f.entry_size.value_or(f.size_words));
  w.chars(8, f.site, 4);
  w.u8(12, static_cast<std::uint8_t>(f.type));
  w.u16(14, static_cast<std::uint32_t>(f.open.week));
  w.u32(16, static_cast<std::uint32_t>(f.open.sow));
  // Bytes the PC does not interpret, filled so that a header copied from
  // this entry must carry them unchanged.
  const double span = std::max(0.0, f.close.total_seconds() - f.open.total_seconds());
  // An interval of zero or less becomes 1 s, so the division below is defined. One hour at 20 s
  // gives a count of 180.
  const double interval = m.setup.interval_s > 0 ? m.setup.interval_s : 1.0;
  w.u32(20, static_cast<std::uint32_t>(span / interval));
  w.u8(24, static_cast<std::uint8_t>(f.session));
  w.chars(25, strfmt("SIM FILE %03d %s", f.serial, m.project.receiver_name.c_str()), 33, ' ');
  w.u16(58, static_cast<std::uint32_t>(f.close.week));
  w.u32(60, static_cast<std::uint32_t>(f.close.sow));
  w.u16(64, static_cast<std::uint32_t>(std::lround(interval * 10)));
  w.u16(66, static_cast<std::uint32_t>(m.setup.elev_mask));
  w.chars(68, m.project.operator_id, 6, ' ');
  w.u16(74, static_cast<std::uint32_t>(f.serial));
  w.u16(76, 0xA55A);
  return w.take();
}

void read_file_data(const ReceiverFile& f, std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::uint64_t size = std::uint64_t{f.size_words} * 2;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t k = offset + i;
    std::uint8_t b = 0;
    if (k < size) {
      if (!f.content_path.empty()) {
        // Content shorter than size_words * 2 is padded with zeros: five bytes fill three words,
        // and byte 5 reads as 0.
        b = k < f.content.size() ? f.content[k] : 0;
      } else {
        switch (f.fill) {
          case Fill::Random: b = stream_byte(f.seed, k); break;
          // Each 16-bit word holds its own index, high byte first. Word 257 covers bytes 514 and
          // 515, which become 514 >> 9 = 1 and the low byte of 257, also 1.
          case Fill::Counter: b = static_cast<std::uint8_t>(k & 1 ? (k >> 1) : (k >> 9)); break;
          case Fill::Zero: b = 0; break;
        }
      }
    }
    out[i] = b;
  }
}

Bytes file_data(const ReceiverFile& f) {
  Bytes out(std::size_t{f.size_words} * 2);
  read_file_data(f, 0, out);
  return out;
}

Bytes almanac_bytes(const Model& m) {
  Bytes out(kAlmanacRecords * kAlmanacRecordBytes, 0);
  for (int prn : m.almanac.prns) {
    // The PRN picks the slot, so the order of the list does not matter, and slots of unlisted PRNs
    // stay zero. PRN 5 starts at byte 280.
    const std::size_t base = static_cast<std::size_t>(prn - 1) * kAlmanacRecordBytes;
    ByteWriter w(kAlmanacRecordBytes);
    const std::uint64_t seed = m.almanac.seed * 131 + static_cast<std::uint64_t>(prn);
    for (std::size_t k = 0; k < 62; ++k) w.u8(k, stream_byte(seed, k));
    w.i16(62, m.almanac.ref.week);
    w.u32(64, static_cast<std::uint32_t>(m.almanac.ref.sow));
    w.u16(68, static_cast<std::uint32_t>(prn));
    const auto& rec = w.bytes();
    std::copy(rec.begin(), rec.end(), out.begin() + static_cast<std::ptrdiff_t>(base));
  }
  return out;
}

void MemoryImage::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::fill(out.begin(), out.end(), 0);
  const std::uint64_t end = offset + out.size();

  // The 20 bytes before the directory.
  static constexpr std::uint8_t kPrefix[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  overlay(offset, out, 0, kPrefix);

  const std::uint64_t dir_begin = std::uint64_t{kDirectoryWord} * 2;
  const std::uint64_t dir_end = dir_begin + kDirectoryEntries * kEntryBytes;
  if (offset < dir_end && end > dir_begin) {
    for (std::size_t i = 0; i < m_.files.size(); ++i) {
      const std::uint64_t at = dir_begin + i * kEntryBytes;
      if (at >= end || at + kEntryBytes <= offset) continue;
      overlay(offset, out, at, encode_directory_entry(m_, m_.files[i]));
    }
  }

  for (const auto& f : m_.files) {
    const std::uint64_t fb = std::uint64_t{f.address} * 2;
    const std::uint64_t fe = fb + std::uint64_t{f.size_words} * 2;
    const std::uint64_t lo = std::max(fb, offset);
    const std::uint64_t hi = std::min(fe, end);
    if (lo >= hi) continue;
    // lo and hi are memory offsets: subtracting fb gives the place in the file, subtracting offset
    // the place in out.
    read_file_data(f, lo - fb, out.subspan(lo - offset, hi - lo));
  }

  const std::uint64_t ab = std::uint64_t{m_.almanac_address} * 2;
  if (offset < ab + kAlmanacRecords * kAlmanacRecordBytes && end > ab)
    overlay(offset, out, ab, almanac_bytes(m_));
}

}  // namespace rxsim
