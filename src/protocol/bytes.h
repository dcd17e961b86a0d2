// Byte-level helpers for the receiver's binary records.
//
// Numbers arrive most significant byte first. The wire readers (be16, be32)
// take them straight from received bytes. Screen records are turned into
// host order in place once they have been checked (to_host_order), and
// their fields are then read and written one by one with load/store, which
// copy bytes and never cast a struct over the buffer. Every access is
// bounds-checked: a field outside the record reads as zero and is not
// written.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace rx {

inline uint16_t be16(std::span<const uint8_t> b, size_t off) {
  if (off + 2 > b.size()) return 0;
  return uint16_t((b[off] << 8) | b[off + 1]);
}

inline uint32_t be32(std::span<const uint8_t> b, size_t off) {
  if (off + 4 > b.size()) return 0;
  return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
}

inline void put_be16(std::span<uint8_t> b, size_t off, uint16_t v) {
  if (off + 2 > b.size()) return;
  b[off] = uint8_t(v >> 8);
  b[off + 1] = uint8_t(v);
}

inline void put_le32(std::span<uint8_t> b, size_t off, uint32_t v) {
  if (off + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[off + size_t(i)] = uint8_t(v >> (8 * i));
}

inline uint32_t le32(std::span<const uint8_t> b, size_t off) {
  if (off + 4 > b.size()) return 0;
  return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) | (uint32_t(b[off + 3]) << 24);
}

// Reverses count bytes in place: first with last, second with second-last,
// until the two positions meet.
inline void reverse_bytes(uint8_t* address, size_t count) {
  if (!address || count < 2) return;
  std::reverse(address, address + count);
}

// Turns one received big-endian field into host order.
inline void to_host_order(std::span<uint8_t> field) {
  if constexpr (std::endian::native == std::endian::little) reverse_bytes(field.data(), field.size());
}

// A host-order field of a record.
template <class T>
T load(std::span<const uint8_t> rec, size_t off) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v{};
  if (off + sizeof(T) <= rec.size()) std::memcpy(&v, rec.data() + off, sizeof(T));
  return v;
}

template <class T>
void store(std::span<uint8_t> rec, size_t off, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (off + sizeof(T) <= rec.size()) std::memcpy(rec.data() + off, &v, sizeof(T));
}

}  // namespace rx
