#include "ui/attrs.h"

namespace rx {

namespace {
std::array<AttrSet, kAttrSetCount>& sets() {
  static std::array<AttrSet, kAttrSetCount> s;
  return s;
}
}  // namespace

const AttrSet& master_attrs() {
  static const AttrSet master{0x0E, 0x1E, 0x1F, 0x1B, 0x0F, 0x9C, 2000};
  return master;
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
