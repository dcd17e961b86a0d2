// The receiver's data memory as block requests see it.
//
// Addresses count 16-bit words. Words 0..9 come before the directory, words
// 10..4009 hold the directory (100 entries of 80 bytes), file data follows
// from word 4010 at the address each entry gives, and the almanac (32
// records of 70 bytes) sits at its own address. Everything else reads as
// zero. The image is computed from the model on every read, so deletions
// and other changes show at once.
#pragma once

#include <cstdint>
#include <span>

#include "model.h"
#include "wire.h"

namespace rxsim {

// The 80 directory bytes of one file.
Bytes encode_directory_entry(const Model& m, const ReceiverFile& f);
// The data of one file (size_words * 2 bytes).
Bytes file_data(const ReceiverFile& f);
// Bytes [offset, offset + out.size()) of a file's data.
void read_file_data(const ReceiverFile& f, std::uint64_t offset, std::span<std::uint8_t> out);
// The 32 almanac records as the receiver holds them.
Bytes almanac_bytes(const Model& m);

class MemoryImage {
 public:
  explicit MemoryImage(const Model& m) : m_(m) {}
  std::uint64_t size_bytes() const { return std::uint64_t{m_.memory_words()} * 2; }
  // Fills out with the bytes from byte offset `offset` (zeros past the end).
  void read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  const Model& m_;
};

// Pseudo-random byte k of a stream named by seed, computed without state so
// that any stretch can be read directly.
std::uint8_t stream_byte(std::uint64_t seed, std::uint64_t k);

}  // namespace rxsim
