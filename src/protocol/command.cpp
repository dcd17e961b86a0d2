/*
 * Runs the exchanges with the receiver, from query to checked result. query_screen discards old
 * input, sends its query, lets read_binary_reply collect and sum the answer in the receiver's
 * reply buffer, and only then copies it out and swaps its fields. Errors travel through
 * rcv.reply_error: read_reply_byte raises it, read_binary_reply clears it at its start, and
 * query_screen turns it into a 0 return. Checked commands do not use that flag and judge a single
 * answer byte. rcv.type must be set before a screen is asked for, because it selects the field
 * layout.
 */
#include "protocol/command.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "platform/events.h"
#include "protocol/bytes.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/link.h"
#include "serial/reply.h"
#include "serial/uart.h"

namespace rx {

namespace {

constexpr std::string_view kRidPrefix = "$PKVTR,RID,";

void drain_rx(Link& link) {
  while (rx_ready(link)) com_getc(link);
}

int turnaround_ms(const Link& link) { return link.turnaround_ms; }

void wait_tx(Link& link, int64_t ms) {
  MsTimer t;
  timer_start(ms, t);
  com_wait_tx(link, t.deadline);
}

}  // namespace

uint8_t xor_checksum(std::string_view text) {
  uint8_t x = 0;
  for (char c : text) x ^= uint8_t(c);
  return x;
}

std::string checked_sentence(std::string line) {
  // The sum leaves out the leading '$' and is taken before '*' is appended. For "$AB" it is 0x41 ^
  // 0x42 = 0x03, so the line becomes "$AB*03" plus the line end. Empty input is handled apart
  // because substr(1) would throw on it.
  const uint8_t sum = xor_checksum(line.empty() ? std::string_view() : std::string_view(line).substr(1));
  static constexpr char kHex[] = "0123456789ABCDEF";
  line += '*';
  line += kHex[sum >> 4];
  line += kHex[sum & 0x0F];
  line += "\r\n";
  return line;
}

CheckedReply send_checked_once(Link& link, const std::string& sentence) {
  MsTimer t;
  timer_start(int64_t(sentence.size()) * char_ms(link) + 200, t);
  com_write(link, sentence);
  com_wait_tx(link, t.deadline);
  // The timer starts afresh once sending is over, so a long sentence does not eat into the time
  // allowed for the answer.
  timer_start(int64_t(turnaround_ms(link)) + 1500, t);
  com_wait_rx(link, t.deadline);
  // Exactly one byte: the rest of a longer answer is taken by the next
  // try.
  if (!rx_ready(link)) return CheckedReply::kNone;
  const uint8_t b = com_getc(link);
  return b == kAck ? CheckedReply::kAck : b == kNak ? CheckedReply::kNak : CheckedReply::kOther;
}

// The checksum goes into the caller's string, so line must be built anew before another call;
// passing it again would append a second checksum. The ring is emptied once, ahead of the first
// try, and a NAK, another byte or silence all lead to the next try.
int send_checked_command(Link& link, std::string& line) {
  drain_rx(link);
  line = checked_sentence(line);
  for (int attempt = 0; attempt < 5; ++attempt)
    if (send_checked_once(link, line) == CheckedReply::kAck) return 1;
  return 0;
}

void send_fixed_command(int command, Link& link) {
  drain_rx(link);
  if (command == kFixedRid)
    com_write(link, "$PKVTQ,RID\r\n");
  else if (command == kFixedPrt)
    com_write(link, "$PKVTQ,PRT\r\n");
  wait_tx(link, 30LL * char_ms(link));
}

// Position 2, the separator, is skipped. "J4,01" gives 6, while "J4,2" gives 7 without needing
// position 4. Positions past the end read as '\0', so a short text needs no length check.
int decode_receiver_type(std::string_view text) {
  auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
  const char a = at(0), b = at(1), c4 = at(3), c5 = at(4);
  if (a != 'J') return 0;
  switch (b) {
    case '4':
      if (c4 == '1' || c4 == '2' || c4 == '3') return 7;
      if (c4 == '0' && c5 == '1') return 6;
      if (c4 == '0' && c5 == '0') return 5;
      return 0;
    case '5': return 3;
    case '6': return 4;
    case '7':
      if (c5 == '1') return 2;
      if (c5 == '0') return 1;
      return 0;
    case '8': return 8;
    default: return 0;
  }
}

int query_receiver_type(Notices& notices, Link& link) {
  send_fixed_command(kFixedRid, link);
  std::array<uint8_t, 28> buf{};
  int n = read_reply(link, buf, 1000);
  // The prefix takes 11 bytes, so more than 16 leaves at least 6 characters, enough for the
  // positions decode_receiver_type looks at.
  if (n > 16 && std::memcmp(buf.data(), kRidPrefix.data(), kRidPrefix.size()) == 0) {
    std::string_view text(reinterpret_cast<const char*>(buf.data()) + kRidPrefix.size(),
                          size_t(n) - kRidPrefix.size());
    int t = decode_receiver_type(text);
    if (t > 0) return t;
  }
  notices.show({10, 10}, " Did not get receiver type, possible connection problem ", Tone::kError, 1500);
  return 0;
}

// 0 is also a valid data byte, so callers must test rcv.reply_error and not the value. The flag is
// not cleared here, which lets several bytes be read before one test.
uint8_t read_reply_byte(Receiver& rcv, Link& link) {
  const int tries = link.modem_link ? 10 : 4;
  for (int i = 0; i < tries && !rx_ready(link); ++i) com_wait_rx(link, now_ms_clock() + gap_ms(link));
  if (!rx_ready(link)) {
    rcv.reply_error = 1;
    return 0;
  }
  return com_getc(link);
}

void read_binary_reply(Receiver& rcv, Link& link, bool sum_first, std::span<uint8_t> destination, int& length) {
  rcv.reply_error = 0;
  uint16_t sum = 0;
  MsTimer t;
  timer_start(int64_t(char_ms(link)) + turnaround_ms(link), t);
  // With the length known, the port wakes the wait once for the whole
  // record (data and sum), not for every burst of it, nor for its first
  // byte: nothing but the whole record ends the wait sooner.
  com_wait_rx_count(link, length > 0 ? length + 2 : 1, t.deadline, false, -1, length <= 0);

  bool bad = false;
  if (length == -1) {
    // A leading length counts towards the sum. Bytes 0x01 0x02 give length 258 and start sum at 3;
    // the wait further down is then for 260 bytes.
    uint8_t hi = read_reply_byte(rcv, link);
    uint8_t lo = read_reply_byte(rcv, link);
    length = hi * 256 + lo;
    sum = uint16_t(sum + hi + lo);
    // A length the destination cannot hold is as bad as none at all.
    if (length <= 0 || rcv.reply_error || size_t(length) > destination.size()) bad = true;
  } else if (length <= 0 || size_t(length) > destination.size()) {
    bad = true;
  }

  if (!bad) {
    // The record's time on the line, and on a network link the server's
    // last packet.
    timer_start(std::max(int64_t(length) * char_ms(link), arrival_ms(link, length + 2)) + turnaround_ms(link), t);
    const int want = length + 2;
    // Nothing but the whole record ends this wait sooner.
    com_wait_rx_count(link, want, t.deadline, false, -1, false);

    uint16_t got = 0;
    if (sum_first) {
      uint8_t hi = read_reply_byte(rcv, link);
      uint8_t lo = read_reply_byte(rcv, link);
      got = uint16_t(hi * 256 + lo);
    }
    // A missing byte ends the loop, so a broken-off reply does not cost a time-out for every
    // remaining data byte. What was read so far stays in destination, which is why query_screen
    // passes a staging area.
    for (int i = 0; i < length && !rcv.reply_error; ++i) destination[size_t(i)] = read_reply_byte(rcv, link);
    for (int i = 0; i < length && !rcv.reply_error; ++i) sum = uint16_t(sum + destination[size_t(i)]);
    if (!sum_first) {
      uint8_t hi = read_reply_byte(rcv, link);
      uint8_t lo = read_reply_byte(rcv, link);
      got = uint16_t(hi * 256 + lo);
    }
    if (got != sum) rcv.reply_error = 1;
  } else {
    rcv.reply_error = 1;
  }

  if (rcv.reply_error) {
    // Let the rest of a bad reply arrive, then throw it all away.
    delay_ms(rx_ready(link) ? 500 : gap_ms(link));
    com_flush_tx(link);
    com_flush_rx(link);
  }
}

int query_screen(Receiver& rcv, const ScreenRequest& request) {
  Link& link = *request.link;
  int screen = request.screen;
  if (request.expected_length < 0 || size_t(request.expected_length) > request.destination.size()) return 0;
  std::span<uint8_t> dest = request.destination.first(size_t(request.expected_length));

  int length = int(dest.size());
  // For these screens length becomes -1, which makes read_binary_reply take it from the reply;
  // expected_length then only limits what is accepted. Screen 0 goes out as 1 and is laid out like
  // it.
  const bool prefixed = screen == 0 || screen == 1 || screen == 5;
  if (screen == 0) screen = 1;
  if (prefixed) length = -1;

  drain_rx(link);
  com_flush_rx(link);
  rcv.reply_error = 0;

  const std::string query = strprintf("$PKVTQ,SCRN,%02d", screen);
  com_write(link, query);
  com_write(link, "\r\n");
  wait_tx(link, 4 * 14);

  // Staging is no larger than either the buffer or the destination, so a length that
  // read_binary_reply accepts fits both. A fixed length above 5000 therefore fails.
  std::span<uint8_t> staging(rcv.reply_buffer.data(), std::min(kReplyBufferSize, dest.size()));
  read_binary_reply(rcv, link, false, staging, length);
  if (rcv.reply_error) {
    drain_rx(link);
    com_flush_rx(link);
    return 0;
  }

  std::vector<ByteField> fields;
  // The layout is looked up before the copy, so a failed lookup also leaves the destination as it
  // was.
  if (!reversed_fields(screen, rcv.type, fields)) return 0;

  // Clearing the rest of a length-prefixed record only now keeps the
  // destination untouched by a failed query.
  std::copy_n(staging.begin(), length, dest.begin());
  std::fill(dest.begin() + length, dest.end(), uint8_t(0));
  for (const ByteField& f : fields)
    if (size_t(f.offset) + f.size <= dest.size()) to_host_order(dest.subspan(f.offset, f.size));
  return 1;
}

int query_screen(Receiver& rcv, Link& link, int screen, std::span<uint8_t> destination) {
  ScreenRequest r;
  r.link = &link;
  r.screen = screen;
  // The cap keeps the cast from turning negative: 40000 does not fit int16_t, and the other
  // overload returns 0 for a negative length.
  r.expected_length = int16_t(std::min<size_t>(destination.size(), 32767));
  r.destination = destination;
  return query_screen(rcv, r);
}

namespace {
// One non-zero byte among the 14 is enough to count as known.
bool options_known(const Receiver& rcv) {
  const auto& info = rcv.screens.receiver_info;
  return std::any_of(info.begin() + kInfoOptions, info.begin() + kInfoOptions + 14, [](uint8_t c) { return c != 0; });
}
}  // namespace

int ensure_receiver_options(Receiver& rcv, Link& link) {
  if (options_known(rcv)) return 1;
  // Counting failures from 0 through 3 allows four queries in all.
  for (int failures = 0; failures <= 3; ++failures)
    if (query_screen(rcv, link, 8, rcv.screens.receiver_info)) return 1;
  return 0;
}

int check_differential_option(Receiver& rcv, Notices& notices, Link& link, int& mode) {
  mode = 0;
  auto& info = rcv.screens.receiver_info;
  // A zero at 45 is taken as a record still to be fetched. A failed query leaves info unchanged,
  // so each retry starts from the same state.
  if (info[45] == 0) {
    bool ok = false;
    for (int i = 0; i < 3 && !ok; ++i) ok = query_screen(rcv, link, 8, info) == 1;
    if (!ok) {
      notices.show({10, 20}, "Failed to get receiver options ", Tone::kError, 1500);
      return 0;
    }
  }
  // The type decides which byte counts, 45 below type eight and 44 at it, so rcv.type has to be
  // set first.
  if (rcv.type < kTypeEight && info[45] == 'D') {
    mode = 3;
    return 1;
  }
  if (rcv.type == kTypeEight) {
    if (info[44] == 'D') {
      mode = 3;
      return 1;
    }
    if (info[44] == 'U') {
      mode = 2;
      return 1;
    }
  }
  notices.show({10, 10}, "Receiver has no differencial option. Access denied ", Tone::kError, 1500);
  return 0;
}

}  // namespace rx
