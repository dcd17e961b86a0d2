// The phone list parser: any text, as an edited or damaged PHONENUM.LST
// would hold it.
//
// Beyond not crashing: the list never grows past its limit, every entry's
// texts stay terminated within their fields, and the list written out and
// read again is the same list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "modem/phone_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rx::PhoneList list;
  const size_t added = rx::phone_list_parse(rxfuzz::as_text(data, size), list);
  RXFUZZ_CHECK(added == list.size());
  RXFUZZ_CHECK(list.size() <= rx::kMaxPhoneEntries);
  for (const rx::PhoneEntry& e : list) {
    RXFUZZ_CHECK(e.name_text().size() < e.name.size());
    RXFUZZ_CHECK(e.phone_text().size() < e.phone.size());
    RXFUZZ_CHECK(e.number_text().size() < e.number.size());
  }
  const std::string text = rx::phone_list_format(list);
  rx::PhoneList again;
  rx::phone_list_parse(text, again);
  RXFUZZ_CHECK(again.size() == list.size());
  RXFUZZ_CHECK(rx::phone_list_format(again) == text);
  return 0;
}
