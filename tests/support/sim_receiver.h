// rxlink-sim, the simulated receiver, as a child process on a
// pseudo-terminal, for tests that talk to a receiver the way the program
// does in the field.
//
// SimReceiver is the simulator of support/testkit.h (a model as JSON text,
// or "" for the built-in demo, and more options: faults, --baud, ...) with
// the driver's side: connect() points COM1 at it, identify() reads the
// receiver as the files screen does. What a correct download must contain
// is asked of the simulator itself (--dump-file, --dump-request,
// --dump-almanac), never of rxlink's code; its event log (one JSON object
// a line) tells what it heard.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "modem/phone_list.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "serial/link.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/direct_com1.h"
#include "support/testkit.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rxtest {

inline bool sim_available() { return ::access(sim_bin(), X_OK) == 0; }

class SimReceiver : public Simulator {
 public:
  using Simulator::Simulator;
  ~SimReceiver() { disconnect(); }

  bool wait_ready() const { return ready(); }
  std::string stderr_text() const { return err(); }

  // COM1 on the simulator, the line at baud; the modem turnaround 0 so
  // start-up waits are 101 ms.
  void connect(int32_t baud = 19200) {
    rxtest::open_direct_com1(com1_, link());
    if (baud != 19200) rx::port_setup(com1_, baud, 8, 1, 0, 1);
    connected_ = true;
  }
  void disconnect() {
    if (!connected_) return;
    rx::com_close(com1_);
    unsetenv("RXLINK_COM1");
    connected_ = false;
  }

  // rcv as a new receiver: type, then screens 4 and 8 decoded, as the
  // files screen fetches them; the boxes in the colours of ui.
  bool identify(const rx::UiState& ui, rx::Receiver& rcv) {
    rcv.reset();
    rx::BoxNotices notices(ui.attrs(rx::kAttrTerminal));
    const int type = rx::query_receiver_type(notices, com1_);
    if (type <= 0) return false;
    rcv.type = int16_t(type);
    rx::BoxNotices files_notices(ui.attrs(rx::kAttrFiles));
    return rx::fetch_screen_group(rcv, files_notices, com1_, rx::kGroupFiles) == 1;
  }

  int count_in_log(const std::string& text) const {
    const std::string l = log();
    int n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }
  // The texts of the sentences the receiver heard, in order.
  std::vector<std::string> sentences() const {
    std::vector<std::string> out;
    const std::string key = "\"text\":\"";
    for (const auto& l : events("sentence")) {
      size_t b = l.find(key);
      if (b == std::string::npos) continue;
      b += key.size();
      size_t e = l.find('"', b);
      if (e != std::string::npos) out.push_back(l.substr(b, e - b));
    }
    return out;
  }

  // COM1, the driver's port on the simulator once connected, the modem's
  // settings for it (built-in) and a phone list (empty).
  rx::Link& com1() { return com1_; }
  rx::ModemSetup& modem() { return modem_; }
  rx::PhoneList& phones() { return phones_; }

 private:
  rx::Link com1_{0};
  rx::ModemSetup modem_;
  rx::PhoneList phones_;
  bool connected_ = false;
};

// A JSON number from a log line ("key":123).
inline long json_number(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  size_t b = line.find(k);
  if (b == std::string::npos) return -1;
  return std::strtol(line.c_str() + b + k.size(), nullptr, 10);
}

}  // namespace rxtest
