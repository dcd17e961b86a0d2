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
#include "ui/attrs.h"
#include "ui/boxes.h"

namespace rx {

int match_receiver_baud(int32_t rate, int port) {
  const int code = baud_table_index(rate) - 1;
  // A rate the receiver has no code for cannot be asked for.
  if (code < 0) return -1;

  const int64_t w = 30LL * char_ms(port);
  const int64_t e = int64_t(link_turnaround_ms()) + 100;
  discard_waiting(port);

  const std::optional<PrtReply> prt = ask_prt(port, w, int32_t(w + e + 2000));
  if (!prt) return -1;
  if (prt->rate_code == char('0' + code)) return 0;

  const char letter = prt->port_letter;
  com_puts(port, "$PKVTQ,DRP\r\n");
  com_wait_tx_for(port, w);
  std::string spd = "$PKVTS,SPD,";
  spd += letter;
  spd += ',';
  spd += std::to_string(code);
  spd += "\r\n";
  com_puts(port, spd);
  com_wait_tx_for(port, w);

  modem_hang_up(port);

  const int attr = screen_attrs(kAttrTerminal).error;
  const char* wait_text = " Wait for receiver to detect new baud rate ";
  msg_box_put(false, 10, 18, wait_text, attr);
  delay_ms(12000);
  msg_box_put(true, 10, 18, wait_text, attr);
  return 1;
}

DialResult dial_matching_baud(int port, PhoneEntry& entry, UiWindow* caller, bool match) {
  if (!modem_dial(port, entry, caller)) return DialResult::kNoCall;
  if (!match) return DialResult::kConnected;
  const int m = match_receiver_baud(entry.baud, port);
  if (m == 0) return DialResult::kConnected;
  if (m < 0) return DialResult::kNotMatched;
  // The receiver was told the entry's rate and the modem hung up: call
  // again and check once more. A receiver that still answers at another
  // rate was told again and the call is down: that is no connection.
  if (!modem_dial(port, entry, caller)) return DialResult::kNotMatched;
  return match_receiver_baud(entry.baud, port) == 0 ? DialResult::kConnected : DialResult::kNotMatched;
}

}  // namespace rx
