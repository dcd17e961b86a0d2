#include "modem/baud_match.h"

#include <optional>
#include <string>

#include "base/timer.h"
#include "modem/modem.h"
#include "modem/phone_list.h"
#include "protocol/baud_poll.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rx {

int match_receiver_baud(ModemSetup& modem, Notices& notices, int32_t rate, Link& link) {
  const int code = baud_table_index(rate) - 1;
  // A rate the receiver has no code for cannot be asked for.
  if (code < 0) return -1;

  const int64_t w = 30LL * char_ms(link);
  const int64_t e = int64_t(link.turnaround_ms) + 100;
  discard_waiting(link);

  const std::optional<PrtReply> prt = ask_prt(link, w, int32_t(w + e + 2000));
  if (!prt) return -1;
  if (prt->rate_code == char('0' + code)) return 0;

  const char letter = prt->port_letter;
  com_puts(link, "$PKVTQ,DRP\r\n");
  com_wait_tx_for(link, w);
  std::string spd = "$PKVTS,SPD,";
  spd += letter;
  spd += ',';
  spd += std::to_string(code);
  spd += "\r\n";
  com_puts(link, spd);
  com_wait_tx_for(link, w);

  modem_hang_up(modem, notices, link);

  HeldNotice wait(notices, {10, 18}, " Wait for receiver to detect new baud rate ", Tone::kError);
  delay_ms(12000);
  return 1;
}

DialResult dial_matching_baud(ModemSetup& modem, Notices& notices, Link& link, PhoneEntry& entry, DialView& view,
                              bool match) {
  if (!modem_dial(modem, link, entry, notices, view)) return DialResult::kNoCall;
  if (!match) return DialResult::kConnected;
  const int m = match_receiver_baud(modem, notices, entry.baud, link);
  if (m == 0) return DialResult::kConnected;
  if (m < 0) return DialResult::kNotMatched;
  // The receiver was told the entry's rate and the modem hung up: call
  // again and check once more. A receiver that still answers at another
  // rate was told again and the call is down: that is no connection.
  if (!modem_dial(modem, link, entry, notices, view)) return DialResult::kNotMatched;
  return match_receiver_baud(modem, notices, entry.baud, link) == 0 ? DialResult::kConnected : DialResult::kNotMatched;
}

}  // namespace rx
