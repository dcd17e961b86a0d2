// The error limits of the block transfer protocol for transfers into a
// file. One set for the program start (TransferState::params); the
// configuration file keeps them as three 16-bit words in this order. The transfer parameters window accepts 1..9999 for
// each.
#pragma once

#include <cstdint>

namespace rx {

struct TransferParams {
  uint16_t max_startup_errors = 15;       // NAKs without any answer before giving up
  uint16_t max_consecutive_errors = 30;   // bad frames in a row
  uint16_t max_total_errors = 100;        // bad frames in the whole transfer
};
inline constexpr uint16_t kTransferLimitMin = 1;
inline constexpr uint16_t kTransferLimitMax = 9999;

}  // namespace rx
