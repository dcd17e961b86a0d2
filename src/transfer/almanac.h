// The receiver's satellite almanac: 32 records of 70 bytes at the word
// address screen 8 gives, saved to a file named after the almanac's
// reference date, ALMyy.ddd, with the bytes exactly as received.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

struct Receiver;

inline constexpr size_t kAlmanacRecords = 32;
inline constexpr size_t kAlmanacRecordSize = 70;
inline constexpr size_t kAlmanacBytes = kAlmanacRecords * kAlmanacRecordSize;  // 2240

// Reads the almanac, from the address screen 8 gave, into rcv's reply
// buffer. 1 when all 2240 bytes arrived in a complete transfer, else 0.
int read_almanac(Receiver& rcv, Notices& notices, Link& link);

// "ALMyy.ddd" from the first record with a week above 0, or "" when every
// record is empty.
std::string almanac_file_name(std::span<const uint8_t> almanac);

// The files screen's F1: reads the almanac and writes it to the download
// directory dir (-md; "" the current directory), replacing a file of the
// same name without asking, by a temporary file renamed over it, so a
// failed read or write leaves an earlier file as it was.
void download_almanac(Receiver& rcv, Link& link, Notices& notices, const std::string& dir);

}  // namespace rx
