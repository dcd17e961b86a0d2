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

}  // namespace

std::span<const uint8_t> master_attr_record() { return kMasterRecord; }

const AttrSet& master_attrs() {
  static constexpr AttrSet kMaster{le16(22), le16(24), le16(26), le16(28), le16(30), le16(32), le16(34)};
  return kMaster;
}

AttrSets default_attr_sets() {
  const AttrSet& m = master_attrs();
  AttrSets s{};
  s.fill(m);
  s[kAttrPhoneList - 1].prompt = m.normal;
  s[kAttrTransferStatus - 1].prompt = m.normal;
  s[kAttrTransferStatus - 1].active_prompt = m.normal;
  return s;
}

}  // namespace rx
