// The configuration file decoder: any bytes, as a damaged or foreign
// rxlink.CNF would hold them.
//
// Beyond not crashing: settings that were decoded and encoded again must
// decode to the same settings, so a file written by the program always
// reads back as it was written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/config_file.h"
#include "fuzz_input.h"
#include "transfer/transfer_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rx::UiState ui;
  rx::TermOptions term;
  rx::TransferState xfer;
  rx::CommParams cp;
  rx::ModemSetup modem;
  const rx::ConfigLoad load = rx::config_decode(ui, term, xfer, cp, modem, rxfuzz::as_text(data, size));
  (void)load;
  const std::string once = rx::config_encode(ui, term, xfer, cp, modem);
  RXFUZZ_CHECK(once.size() == rx::kConfigFileSize);
  RXFUZZ_CHECK(rx::config_decode(ui, term, xfer, cp, modem, once) == rx::ConfigLoad::kOk);
  RXFUZZ_CHECK(rx::config_encode(ui, term, xfer, cp, modem) == once);
  return 0;
}
