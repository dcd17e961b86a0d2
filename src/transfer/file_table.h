// The receiver's file table: the directory of the files in its memory.
//
// The receiver's data memory, addressed in 16-bit words:
//   0..9       20 bytes not read here
//   10..4009   the directory: 100 entries of 80 bytes
//   4010..     file data; each entry gives its file's start address
// Screen 8 says how many entries are in use (its first word + 1); the last
// of them is the file being recorded.
//
// read_file_table fetches the entries in use with one block transfer into
// the file table area and, once the transfer is complete, turns their
// numbers into host order. The file list (transfer/file_list.h), the
// downloads and the deletions then read the entries through RcvFileEntry.
// A failed read leaves no usable table (count 0). Every block of the table
// is taken only once a second copy agrees with it (block_receiver.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

struct LineNoise;
struct Receiver;

inline constexpr int kFileTableEntries = 100;
inline constexpr size_t kFileEntrySize = 80;
inline constexpr uint32_t kDirectoryWord = 10;   // word address of entry 0
inline constexpr uint32_t kFileDataWord = 4010;  // first word after the directory
// Room for the 100 entries, and for a whole 8 K block.
inline constexpr size_t kFileTableAreaSize = 8192;

// One directory entry, a view of its 80 bytes in the file table area. The
// numbers are read in host order, so only after convert_file_entry.
//
//   0  4  start address (word)       24  1  session letter
//   4  4  size in words (0: unused)  58  2  GPS week of closing
//   8  4  site name                  60  4  seconds of week of closing
//  12  1  file type                  64, 66, 74, 76: 2 each, converted, not read
//  14  2  GPS week of opening
//  16  4  seconds of week of opening
class RcvFileEntry {
 public:
  explicit RcvFileEntry(std::span<uint8_t, kFileEntrySize> bytes) : b_(bytes) {}

  uint32_t start_address() const;
  void set_start_address(uint32_t word);
  uint32_t size_words() const;
  // Four characters as sent (may hold NUL or '?').
  std::array<char, 4> site() const;
  uint8_t file_type() const { return b_[12]; }
  uint16_t open_week() const;
  uint32_t open_seconds() const;
  char session() const { return char(b_[24]); }
  void set_session(char c) { b_[24] = uint8_t(c); }
  uint16_t close_week() const;
  uint32_t close_seconds() const;
  std::span<uint8_t, kFileEntrySize> bytes() const { return b_; }

 private:
  std::span<uint8_t, kFileEntrySize> b_;
};

// The table of a program start is TransferState::table.
struct FileTable {
  std::array<uint8_t, kFileTableAreaSize> area{};
  int count = 0;             // entries in use, host order (0 when the last read failed)
  int16_t last_index = -1;   // screen 8's first word when the table was read

  // Entry i of the table (0..99).
  RcvFileEntry entry(int index);
};

// Turns an entry's numbers from the receiver's byte order into host order;
// the same call turns them back.
void convert_file_entry(std::span<uint8_t, kFileEntrySize> entry);
// Converts entries 0 .. count - 1 of the area.
void convert_file_table(FileTable& table);

// Entries in use according to screen 8 (in rcv.screens): its first word +
// 1, at most 100 (none for -1, a receiver without a file table).
int file_table_entries_in_use(const Receiver& rcv);

// Reads the entries in use into the file table. Returns the transfer
// result (1 complete), or 0 when the line could not be cleared (a key, or a
// receiver that did not pause for drain_limit_ms: " Receiving garbage from
// receiver! ").
// noise: the connection's noise state (block_receiver.h), or null.
inline constexpr int64_t kDrainLimitMs = 10000;
int read_file_table(const Receiver& rcv, FileTable& table, Notices& notices, Link& link,
                    int64_t drain_limit_ms = kDrainLimitMs, LineNoise* noise = nullptr);

}  // namespace rx
