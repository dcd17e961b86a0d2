// The receiver's file table turned into the PC's file names: directory
// entries as a receiver sent them (any site name, session letter, times,
// sizes), named by the files list.
//
// Beyond not crashing: every name is the twelve characters of the naming
// rule, built only from A-Z 0-9 '_' '-' and its one '.', so no receiver can
// make a download land outside the download directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/text.h"
#include "fuzz_input.h"
#include "protocol/command.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/transfer_state.h"

namespace {

bool name_byte_ok(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rxfuzz::FuzzInput in(data, size);
  // A fresh state each time: the table, the list and the naming day.
  auto xfer = std::make_unique<rx::TransferState>();
  rx::FileTable& t = xfer->table;
  const uint8_t flags = in.byte();
  t.count = in.byte();  // beyond 100 too: the namer must not trust it
  t.last_index = int16_t(int8_t(in.byte()));
  const bool by_open_time = flags & 1;
  const std::string bytes = in.rest();
  std::copy_n(bytes.begin(), std::min(bytes.size(), t.area.size()), t.area.begin());
  // Short inputs: the same entry again and again, as a receiver with many
  // files of one site and day would send.
  if (!bytes.empty() && (flags & 2))
    for (size_t i = bytes.size(); i < t.area.size(); ++i) t.area[i] = uint8_t(bytes[i % bytes.size()]);
  rx::convert_file_table(t);

  const int n = rx::build_file_list(*xfer, by_open_time);
  const rx::FileList& list = xfer->list;
  RXFUZZ_CHECK(n == list.count);
  RXFUZZ_CHECK(n >= 0 && n <= rx::kMaxListedFiles);
  RXFUZZ_CHECK(list.active == rx::kNoActiveFile || list.active < n);
  for (int i = 0; i < n; ++i) {
    const std::string_view name = rx::text_of(list.name[size_t(i)]);
    RXFUZZ_CHECK(name.size() == 12);
    RXFUZZ_CHECK(name[0] == 'R');
    RXFUZZ_CHECK(std::count(name.begin(), name.end(), '.') == 1);
    for (char c : name) RXFUZZ_CHECK(c == '.' || name_byte_ok(c));
    RXFUZZ_CHECK(list.index[size_t(i)] < rx::kFileTableEntries);
  }
  return 0;
}
