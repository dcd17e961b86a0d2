// The fast ring buffer download: the RIN request and the data it returns.
//
// The data of a ring download is a header of five fields (records, a spare
// word, record size in words, GPS week of the last record: 16 bits each;
// its seconds of week: 32 bits; 12 bytes in all), the rest of a 4238-byte
// ring descriptor, and then the selected records, each record_words * 2
// bytes. A partial request selects the records whose time
// lies in its window; the download interval keeps every n-th record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace rxsim {

struct RingRequest {
  int interval_tenths = 0;
  bool partial = false;
  int start_week = 0;
  long start_tenths = 0;
  int end_week = 0;
  long end_tenths = 0;
};

// Parses the fields after "PKVTQ,RIN,". Empty optional when malformed.
std::optional<RingRequest> parse_ring_request(std::string_view args);

class RingPayload {
 public:
  RingPayload(const FastBuffer& fb, const RingRequest& req);
  std::uint64_t size() const;  // logical bytes of the download
  const std::vector<int>& selected() const { return selected_; }
  // Fills `out` with bytes from `offset`; zeros past the end.
  void read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  void record_bytes(int index, std::uint64_t from, std::span<std::uint8_t> out) const;
  FastBuffer fb_;
  std::vector<int> selected_;
  Bytes head_;  // header and ring descriptor
};

}  // namespace rxsim
