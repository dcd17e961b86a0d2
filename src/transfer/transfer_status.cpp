/*
 * Turns the numbers a transfer carries, its protocol and its result, into fixed display text; a
 * number without an entry gets a fallback.
 */
#include "transfer/transfer_status.h"

namespace rx {

std::string_view protocol_name(int protocol) {
  // Out-of-range numbers share entry 0, so -1 and 5 both read RAW BINARY.
  if (protocol < 0 || size_t(protocol) >= kProtocolNames.size()) return kProtocolNames[0];
  return kProtocolNames[size_t(protocol)];
}

std::string_view result_status_word(int result) {
  switch (result) {
    case 0: return "NORMAL";
    case 1: return "COMPLETE";
    case 2: return "LOCALLY ABORTED";
    case 3: return "REMOTELY ABORTED";
    case 4: return "ABORTED BY ERROR";
    case 5: return "CANCELED LOCALLY";
    case 6: return "ERRORS, RESTART";
    case 7: return "  Time out, No data comming  ";
    default: return "UNKNOWN";
  }
}

std::string_view result_outcome_text(int result) {
  switch (result) {
    case 1: return "  Transfer Complete  ";
    case 2: return "  Skip current file  ";
    case 3: return "  Canceled by Remote  ";
    case 4: return "   Too Many Errors   ";
    case 5: return "  Abort All Locally  ";
    case 6: return "  Errors, Try again  ";
    // 0 and 7 end here too: 7 has a status word but no outcome text.
    default: return "";
  }
}

}  // namespace rx
