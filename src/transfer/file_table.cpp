#include "transfer/file_table.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "protocol/bytes.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/uart.h"
#include "transfer/block_transfer.h"

namespace rx {

namespace {

// Multi-byte fields of an entry: offset and size.
constexpr std::array<ByteField, 10> kEntryNumbers{{{0, 4}, {4, 4}, {14, 2}, {16, 4}, {58, 2},
                                                   {60, 4}, {64, 2}, {66, 2}, {74, 2}, {76, 2}}};

}  // namespace

// The offsets used here have to agree with kEntryNumbers: a number missing there would stay in the
// receiver's byte order.
uint32_t RcvFileEntry::start_address() const { return load<uint32_t>(b_, 0); }
void RcvFileEntry::set_start_address(uint32_t word) { store<uint32_t>(b_, 0, word); }
uint32_t RcvFileEntry::size_words() const { return load<uint32_t>(b_, 4); }
std::array<char, 4> RcvFileEntry::site() const { return {char(b_[8]), char(b_[9]), char(b_[10]), char(b_[11])}; }
uint16_t RcvFileEntry::open_week() const { return load<uint16_t>(b_, 14); }
uint32_t RcvFileEntry::open_seconds() const { return load<uint32_t>(b_, 16); }
uint16_t RcvFileEntry::close_week() const { return load<uint16_t>(b_, 58); }
uint32_t RcvFileEntry::close_seconds() const { return load<uint32_t>(b_, 60); }

RcvFileEntry FileTable::entry(int index) {
  index = std::clamp(index, 0, kFileTableEntries - 1);
  return RcvFileEntry(std::span<uint8_t, kFileEntrySize>(area.data() + size_t(index) * kFileEntrySize, kFileEntrySize));
}

void convert_file_entry(std::span<uint8_t, kFileEntrySize> entry) {
  for (const ByteField& f : kEntryNumbers) to_host_order(std::span<uint8_t>(entry).subspan(f.offset, f.size));
}

void convert_file_table(FileTable& t) {
  for (int i = 0; i < std::min(t.count, kFileTableEntries); ++i) convert_file_entry(t.entry(i).bytes());
}

int file_table_entries_in_use(const Receiver& rcv) {
  const int16_t last = load<int16_t>(rcv.screens.receiver_info, 0);
  return std::clamp(int(last) + 1, 0, kFileTableEntries);
}

int read_file_table(const Receiver& rcv, FileTable& t, Notices& notices, Link& link, int64_t drain_limit_ms,
                    LineNoise* noise) {
  t.count = 0;

  // Clear the line: discard what comes until it pauses for a poll
  // interval. A key, or ten seconds without a pause, gives up.
  const int64_t limit = now_ms() + drain_limit_ms;
  for (;;) {
    if (!rx_ready(link) && !com_wait_rx(link, now_ms() + gap_ms(link), false)) break;
    while (rx_ready(link)) com_getc(link);
    const bool key = key_waiting();
    if (key || now_ms() >= limit) {
      if (key) read_key();
      notices.show({12, 30}, " Receiving garbage from receiver! ", Tone::kError, Notices::kUsualDelay);
      return 0;
    }
  }

  const int n = file_table_entries_in_use(rcv);
  t.last_index = load<int16_t>(rcv.screens.receiver_info, 0);
  if (n == 0) return kResultComplete;  // no file table to read

  const uint64_t bytes = uint64_t(n) * kFileEntrySize;
  send_block_request(block_request_args(kDirectoryWord, bytes), link);
  TransferStatus status;
  status.expected_bytes = int64_t(bytes);
  // The table names what is downloaded and what is deleted: each of its
  // few blocks is taken only on two identical copies, so a corruption the
  // 8-bit sum misses cannot get in even on a line that has shown nothing.
  receive_blocks(rcv, kMemoryReadLimits, link, nullptr, {notices}, t.area, status, 0, {}, noise, true);
  if (status.result == kResultComplete) {
    t.count = n;
    convert_file_table(t);
  }
  return status.result;
}

}  // namespace rx
