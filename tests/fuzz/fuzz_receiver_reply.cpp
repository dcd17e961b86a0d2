// The receiver's identification and port replies: the text after
// "$PKVTR,RID," and the 16 bytes of a PRT reply, as a receiver (or noise
// on the line) may send them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int type = rx::decode_receiver_type(rxfuzz::as_text(data, size));
  RXFUZZ_CHECK(type >= 0 && type <= 8);
  RXFUZZ_CHECK(type == 0 || (size >= 2 && data[0] == 'J'));

  const auto prt = rx::decode_prt_reply(std::span<const uint8_t>(data, size));
  RXFUZZ_CHECK(!prt || size == 16);
  return 0;
}
