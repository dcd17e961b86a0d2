/*
 * Reads a fixed-size area of receiver memory, derives a file name from the date inside it, and
 * writes the bytes out under that name. The data stays in the receiver's reply buffer between
 * reading and writing, so nothing else may use that buffer in between. The address comes from the
 * stored screen 8, which must therefore be filled in first. A failure at any step shows a notice
 * and ends the download.
 */
#include "transfer/almanac.h"

#include "base/gps_time.h"
#include "base/strformat.h"
#include "platform/console.h"
#include "platform/files.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "transfer/block_transfer.h"
#include "transfer/download.h"

namespace rx {

namespace {

// Byte offsets within one 70-byte record: the week takes bytes 62 and 63, the seconds 64 to 67,
// both big-endian.
constexpr size_t kWeekOffset = 62;
constexpr size_t kSecondsOffset = 64;
constexpr size_t kAlmanacAddressOffset = 6;  // in screen 8

}  // namespace

int read_almanac(Receiver& rcv, Notices& notices, Link& link) {
  const uint32_t address = load<uint32_t>(rcv.screens.receiver_info, kAlmanacAddressOffset);
  send_block_request(block_request_args(address, kAlmanacBytes), link);
  TransferStatus status;
  // BlockReceiver cuts padding by an exact expected count: with 1024-byte blocks, 2240 bytes take
  // two full blocks and 192 bytes of a third.
  status.expected_bytes = int64_t(kAlmanacBytes);
  receive_blocks(rcv, kMemoryReadLimits, link, nullptr, {notices}, rcv.reply_buffer, status);
  // A complete result is not enough by itself; the count must also show that every record arrived.
  return status.result == kResultComplete && status.byte_count >= int64_t(kAlmanacBytes) ? 1 : 0;
}

std::string almanac_file_name(std::span<const uint8_t> almanac) {
  for (size_t i = 0; i < kAlmanacRecords; ++i) {
    const std::span<const uint8_t> rec = almanac.subspan(i * kAlmanacRecordSize, kAlmanacRecordSize);
    if (rec.size() < kAlmanacRecordSize) break;
    // Read as signed, so a week of 0xFFFF becomes -1 and is skipped like a zero week.
    const int16_t week = int16_t(be16(rec, kWeekOffset));
    if (week <= 0) continue;
    const uint32_t seconds = be32(rec, kSecondsOffset);
    int32_t year = 0, day = 0, hour = 0, minute = 0;
    double sec = 0;
    gps_to_calendar(week, double(seconds), year, day, hour, minute, sec);
    // Reduces the year to two digits: 2024 gives 124, then 24. The last step covers years further
    // off, such as 2105, which gives 205, 105, then 5.
    year -= 1900;
    if (year >= 100) year -= 100;
    if (year < 0 || year >= 100) year = ((year % 100) + 100) % 100;
    return strprintf("ALM%02d.%03d", int(year), int(day));
  }
  return "";
}

void download_almanac(Receiver& rcv, Link& link, Notices& notices, const std::string& dir) {
  notices.hold({12, 27}, "  Downloading Almamac Data  ", Tone::kError);
  const int ok = read_almanac(rcv, notices, link);
  // Released before the result is tested, so the held notice goes away on failure as well as
  // success.
  notices.release();
  if (!ok) {
    notices.show({10, 20}, " ERROR: Could not download Almananc. ", Tone::kError, Notices::kUsualDelay);
    return;
  }
  // A view, not a copy, limited to the almanac's 2240 bytes whatever the buffer's size.
  const std::span<const uint8_t> data(rcv.reply_buffer.data(), kAlmanacBytes);
  const std::string name = almanac_file_name(data);
  if (name.empty()) {
    notices.show({10, 20}, " No almananc data to be downloaded. ", Tone::kError, Notices::kUsualDelay);
    return;
  }
  // A new file beside the old one, synced and renamed over it: a write
  // that fails (a full disk) or a crash leaves the earlier almanac whole.
  const std::string path = build_output_path(name, dir);
  std::string error;
  if (!write_file_atomic(path, std::string(data.begin(), data.end()), &error)) {
    console_message(error);
    notices.show({10, 20}, strprintf(" ERROR: Cannot write file %s ", path.c_str()), Tone::kError, Notices::kUsualDelay);
    return;
  }
  notices.show({10, 20}, " Almananc file downloaded. ", Tone::kError, Notices::kUsualDelay);
}

}  // namespace rx
