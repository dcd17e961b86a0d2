#include "ui/attrs.h"

namespace rx {

namespace {

// Marker, one more zero byte, version, text mode, the six attributes and the
// error delay.
[[gnu::used]] constexpr uint8_t kMasterRecord[36] = {
    'A', 't', 'T', 'r', 'P', 'a', 'T', 't', 'E', 'r', 'N', 0, 0,  // marker
    '6', '.', '0', '.', '0', '0', 0,                               // version
    3, 0,                                                          // 80-column colour text
    0x0E, 0,                                                       // normal: yellow on black
    0x1E, 0,                                                       // selection: yellow on blue
    0x1F, 0,                                                       // prompt: white on blue
    0x1B, 0,                                                       // active prompt: light cyan on blue
    0x0F, 0,                                                       // boxes: white on black
    0x9C, 0,                                                       // error: blinking light red on blue
    0xD0, 0x07,                                                    // error delay 2000 ms
};

constexpr uint16_t le16(size_t at) { return uint16_t(kMasterRecord[at] | (kMasterRecord[at + 1] << 8)); }

std::array<AttrSet, kAttrSetCount>& sets();

// The sets hold the master's colours (with the two exceptions of
// attrs_reset) even before the configuration is read.
std::array<AttrSet, kAttrSetCount> initial_sets() {
  std::array<AttrSet, kAttrSetCount> s{};
  const AttrSet m{le16(22), le16(24), le16(26), le16(28), le16(30), le16(32), le16(34)};
  s.fill(m);
  s[kAttrPhoneList - 1].prompt = m.normal;
  s[kAttrTransferStatus - 1].prompt = m.normal;
  s[kAttrTransferStatus - 1].active_prompt = m.normal;
  return s;
}

std::array<AttrSet, kAttrSetCount>& sets() {
  static std::array<AttrSet, kAttrSetCount> s = initial_sets();
  return s;
}

}  // namespace

std::span<const uint8_t> master_attr_record() { return kMasterRecord; }

const AttrSet& master_attrs() {
  static constexpr AttrSet kMaster{le16(22), le16(24), le16(26), le16(28), le16(30), le16(32), le16(34)};
  return kMaster;
}

AttrSet& screen_attrs(int n) {
  if (n < 1 || n > kAttrSetCount) n = 1;
  return sets()[size_t(n - 1)];
}

void attrs_reset() {
  const AttrSet& m = master_attrs();
  for (int n = 1; n <= kAttrSetCount; ++n) screen_attrs(n) = m;
  screen_attrs(kAttrPhoneList).prompt = m.normal;
  screen_attrs(kAttrTransferStatus).prompt = m.normal;
  screen_attrs(kAttrTransferStatus).active_prompt = m.normal;
}

}  // namespace rx
