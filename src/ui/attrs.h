// Display attribute sets: the colours of every screen.
//
// One master set in the program's data, copied into seventeen per-screen
// sets (default_attr_sets); the program's sets are in its UiState
// (ui/ui_state.h), the configuration file keeps them and Alt-A changes the
// set of the current screen.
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
using AttrSets = std::array<AttrSet, kAttrSetCount>;
// The seventeen sets filled from the master: all its colours, except that
// the phone list's prompts and the transfer status window's prompts take
// the normal colour.
AttrSets default_attr_sets();
// Where set n, 1..17, is in AttrSets (set 1 for any other n).
constexpr size_t attr_set_index(int n) { return n >= 1 && n <= kAttrSetCount ? size_t(n - 1) : 0; }

}  // namespace rx
