// Display attribute sets: the colours of every screen.
//
// One master set in the program's data, copied into seventeen per-screen
// sets by attrs_reset; the configuration file keeps the per-screen sets and
// Alt-A changes the set of the current screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rx {

struct AttrSet {
  uint16_t normal = 0x0E;
  uint16_t selection = 0x1E;
  uint16_t prompt = 0x1F;
  uint16_t active_prompt = 0x1B;
  uint16_t box = 0x0F;
  uint16_t error = 0x9C;
  uint16_t error_delay = 2000;  // milliseconds
};

// Numbers of the per-screen sets.
enum AttrSetId : int {
  kAttrTerminal = 1,
  kAttrHelp = 2,
  kAttrTranslation = 3,
  kAttrCommParams = 4,
  kAttrModemParams = 5,
  kAttrModemResponses = 6,
  kAttrPhoneList = 7,
  kAttrPhoneEntry = 8,
  kAttrFileNaming = 9,
  kAttrTransferStatus = 10,
  kAttrReceiverStatus = 11,
  kAttrSession = 12,
  kAttrFixedPosition = 13,
  kAttrRtcm = 14,
  kAttrFiles = 15,
  kAttrCalling = 16,
  kAttrTransferParams = 17,
};
constexpr int kAttrSetCount = 17;

// The master record (read only). It stands in the program's data behind the
// marker "AtTrPaTtErN" and the version "6.0.00", as 36 little-endian bytes,
// so that it can be found in the program file.
const AttrSet& master_attrs();
std::span<const uint8_t> master_attr_record();
// Per-screen set n, 1..17.
AttrSet& screen_attrs(int n);
// Fills the seventeen sets from the master.
void attrs_reset();

}  // namespace rx
