/*
 * Turns the text of a ring request into numbers, then presents the matching records as one flat
 * byte sequence. The RingPayload constructor picks the record indices and builds the fixed head
 * once; read() computes record bytes on demand. The payload holds its own copy of the FastBuffer,
 * and the bytes depend just on that copy and the offset, so reading a block again for a repeat
 * gives the same data.
 */
#include "fast_buffer.h"

#include <charconv>
#include <cmath>

#include "memory_image.h"

namespace rxsim {
namespace {

std::optional<long> number(std::string_view s, std::size_t width) {
  // The width is exact, so a field without its leading zeros is refused: 150 must come as 00150.
  if (s.size() != width) return std::nullopt;
  long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// Adding half a tenth before the floor rounds to the nearest tenth: 100.96 s becomes 1010, not
// 1009.
long tenths_of(const GpsTime& t) { return static_cast<long>(std::floor((t.sow + 0.05) * 10)); }
// A week has 6048000 tenths, so times on both sides of a week change compare correctly. Week 2304
// already gives 13934592000, too large for 32 bits.
long long total_tenths(int week, long tenths) { return static_cast<long long>(week) * 6048000LL + tenths; }

}  // namespace

std::optional<RingRequest> parse_ring_request(std::string_view args) {
  // %05d,%c,%05d,%07ld,%05d,%07ld
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto c = args.find(',', start);
    parts.push_back(args.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  if (parts.size() != 6 || parts[1].size() != 1 || (parts[1][0] != 'P' && parts[1][0] != 'F')) return std::nullopt;
  const auto iv = number(parts[0], 5);
  const auto sw = number(parts[2], 5);
  const auto st = number(parts[3], 7);
  const auto ew = number(parts[4], 5);
  const auto et = number(parts[5], 7);
  if (!iv || !sw || !st || !ew || !et) return std::nullopt;
  RingRequest r;
  r.interval_tenths = static_cast<int>(*iv);
  r.partial = parts[1][0] == 'P';
  r.start_week = static_cast<int>(*sw);
  r.start_tenths = *st;
  r.end_week = static_cast<int>(*ew);
  r.end_tenths = *et;
  if (r.start_tenths >= 6048000 || r.end_tenths >= 6048000) return std::nullopt;
  return r;
}

RingPayload::RingPayload(const FastBuffer& fb, const RingRequest& req) : fb_(fb), head_(kFastHeaderBytes, 0) {
  const long long from = total_tenths(req.start_week, req.start_tenths);
  const long long to = total_tenths(req.end_week, req.end_tenths);
  const double data_tenths = std::max(0.1, static_cast<double>(fb.data_interval_s) * 10.0);
  // 150 tenths asked of 1.0 s data gives 150 / 10 = 15, so every 15th record is kept. An interval
  // of 0 gives step 1, which keeps them all.
  const int step = std::max(1, static_cast<int>(std::lround(req.interval_tenths / data_tenths)));
  int in_window = 0;
  for (int i = 0; i < fb.records; ++i) {
    const GpsTime t = fb.record_time(i);
    const long long at = total_tenths(t.week, tenths_of(t));
    if (req.partial && (at < from || at > to)) continue;
    // Counting starts at the first record inside the window, so that one is kept whatever the
    // step.
    if (in_window++ % step == 0) selected_.push_back(i);
  }
  ByteWriter w(kFastHeaderBytes);
  w.u16(0, static_cast<std::uint32_t>(selected_.size()));
  w.u16(2, 0);
  // The header may state a record size other than the real one; size() and read() still go by
  // record_words.
  w.u16(4, static_cast<std::uint32_t>(fb.header_record_words.value_or(fb.record_words)));
  if (!selected_.empty()) {
    const GpsTime last = fb.record_time(selected_.back());
    w.u16(6, static_cast<std::uint32_t>(last.week));
    w.u32(8, static_cast<std::uint32_t>(last.sow));
  }
  // The ring descriptor behind the header: contents of the receiver's own,
  // here a recognisable pattern so that a copy that drops or moves bytes
  // shows.
  w.chars(12, "RING DESCRIPTOR", 16);
  for (std::size_t k = 28; k < kFastHeaderBytes; ++k) w.u8(k, stream_byte(fb.seed ^ 0xD5, k));
  head_ = w.take();
}

std::uint64_t RingPayload::size() const {
  return kFastHeaderBytes + selected_.size() * static_cast<std::uint64_t>(fb_.record_words) * 2;
}

void RingPayload::record_bytes(int index, std::uint64_t from, std::span<std::uint8_t> out) const {
  const std::size_t rec = static_cast<std::size_t>(fb_.record_words) * 2;
  ByteWriter w(rec);
  const GpsTime t = fb_.record_time(index);
  w.u16(0, static_cast<std::uint32_t>(t.week));
  w.u32(2, static_cast<std::uint32_t>(tenths_of(t)));
  w.u16(6, static_cast<std::uint32_t>(index));
  // The stream position comes from the record's index in the ring, not its place in the selection,
  // so a record has the same content in full, partial and thinned downloads.
  for (std::size_t k = 8; k < rec; ++k) w.u8(k, stream_byte(fb_.seed, static_cast<std::uint64_t>(index) * rec + k));
  const auto& b = w.bytes();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = from + i < b.size() ? b[from + i] : 0;
}

void RingPayload::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::uint64_t rec = static_cast<std::uint64_t>(fb_.record_words) * 2;
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint64_t at = offset + i;
    if (at < kFastHeaderBytes) {
      out[i] = head_[at];
      ++i;
      continue;
    }
    const std::uint64_t r = (at - kFastHeaderBytes) / rec;
    if (r >= selected_.size()) {
      out[i++] = 0;
      continue;
    }
    const std::uint64_t within = (at - kFastHeaderBytes) % rec;
    // Copies up to the end of the record or of the output, whichever is nearer. With 48-byte
    // records, 60 bytes past the head is record 1 at byte 12, leaving 36 to copy before the next
    // turn.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rec - within, out.size() - i));
    record_bytes(selected_[static_cast<std::size_t>(r)], within, out.subspan(i, n));
    i += n;
  }
}

}  // namespace rxsim
