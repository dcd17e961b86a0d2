// A receiver on the fake line that answers the port query, for the tests
// of the baud poll and the baud match.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "serial/fake_line.h"
#include "serial/port_setup.h"

namespace rxtest {

// A receiver on the fake line: it answers the PRT query only at its own
// rate (as a real UART would only understand that one), with its port
// letter and baud code. It records the rate of every query it saw.
struct FakeReceiver {
  int32_t rate;
  std::string reply;  // empty: the standard 16-character reply
  std::mutex mu;
  std::vector<int> seen_rates;
  std::vector<std::string> lines;

  explicit FakeReceiver(int32_t r, std::string rep = "") : rate(r), reply(std::move(rep)) {}

  void attach(FakeLine& line) {
    line.serve([this](FakeLine& l, std::string& pending) {
      std::string one;
      while (take_line(pending, one)) {
        int baud = l.dev().line().baud;
        {
          std::lock_guard<std::mutex> g(mu);
          lines.push_back(one);
          if (one == "$PKVTQ,PRT\r\n") seen_rates.push_back(baud);
        }
        if (one == "$PKVTQ,PRT\r\n" && (rate == 0 || baud == rate)) {
          int code = rx::baud_table_index(rate == 0 ? baud : rate) - 1;
          l.reply(reply.empty() ? std::string("$PKVTR,PRT,A,") + char('0' + code) + "\r\n" : reply);
        }
      }
    });
  }
  std::vector<int> rates() {
    std::lock_guard<std::mutex> g(mu);
    return seen_rates;
  }
};

}  // namespace rxtest
