// A scripted block sender on a raw pseudo-terminal, for the cases that
// need exact control of every frame: COM1 is the slave, a thread of the
// test reads what rxlink sends and answers as the script says. Every byte
// heard is kept with the time it arrived. Frames are built here from the
// wire rules, independently of rxlink's checker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modem/modem.h"
#include "serial/port_setup.h"
#include "serial/uart.h"
#include "support/direct_com1.h"
#include "support/testkit.h"

namespace rxtest {

inline std::string block_frame(int number, const std::string& data) {
  std::string f;
  f += char(0x02);
  f += char(uint8_t(number));
  f += char(uint8_t(255 - uint8_t(number)));
  uint8_t sum = 0;
  for (char c : data) sum = uint8_t(sum + uint8_t(c));
  f += data;
  f += char(sum);
  return f;
}

inline std::string test_pattern(size_t n, uint32_t seed) {
  std::string b(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return b;
}

inline int64_t mono_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class BlockPeer {
 public:
  struct Heard {
    int64_t at;
    uint8_t byte;
  };
  // Called for every byte rxlink sends; answers with peer.send().
  using Script = std::function<void(BlockPeer& peer, uint8_t byte)>;

  BlockPeer() {
    rxtest::open_direct_com1(link_, pty_.slave_path());
    thread_ = std::thread([this] { run(); });
  }
  ~BlockPeer() {
    stop_ = true;
    thread_.join();
    rx::com_close(link_);
    unsetenv("RXLINK_COM1");
  }

  void serve(Script s) {
    std::lock_guard<std::mutex> l(mu_);
    script_ = std::move(s);
  }
  void send(const std::string& bytes) { pty_.write(bytes); }
  // COM1, the driver's port on the peer's line.
  rx::Link& link() { return link_; }

  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> l(mu_);
    return heard_;
  }
  int count(uint8_t byte) {
    int n = 0;
    for (const Heard& h : heard()) n += h.byte == byte;
    return n;
  }
  std::vector<int64_t> times_of(uint8_t byte) {
    std::vector<int64_t> t;
    for (const Heard& h : heard())
      if (h.byte == byte) t.push_back(h.at);
    return t;
  }
  std::string text() {
    std::string s;
    for (const Heard& h : heard()) s += char(h.byte);
    return s;
  }

  // A sender of data in frames of block_size: start on the first NAK, next
  // block on ACK, the same again on NAK, EOT after the last.
  // spoil(block, sending) may change a frame before it goes out (sending
  // counts from 1 for each block).
  void serve_blocks(const std::string& data, int block_size,
                    std::function<void(int block, int sending, std::string& frame)> spoil = {}) {
    auto state = std::make_shared<SenderState>();
    serve([=](BlockPeer& p, uint8_t b) {
      auto& s = *state;
      const int blocks = int((data.size() + size_t(block_size) - 1) / size_t(block_size));
      auto out = [&](int k) {
        std::string d = data.substr(size_t(k - 1) * size_t(block_size), size_t(block_size));
        d.resize(size_t(block_size), '\0');
        std::string f = block_frame(k & 0xFF, d);
        const int sending = ++s.sendings[k];
        if (spoil) spoil(k, sending, f);
        s.current = k;
        p.send(f);
      };
      if (s.done) return;
      if (b == 0x15) {
        if (s.eot) p.send(std::string(1, char(0x04)));
        else out(s.current == 0 ? 1 : s.current);
      } else if (b == 0x06) {
        if (s.eot) {
          s.done = true;
        } else if (s.current >= blocks) {
          s.eot = true;
          p.send(std::string(1, char(0x04)));
        } else if (s.current > 0) {
          out(s.current + 1);
        }
      } else if (b == 0x18) {
        s.done = true;
      }
    });
  }

 private:
  struct SenderState {
    int current = 0;
    bool eot = false, done = false;
    std::map<int, int> sendings;
  };

  void run() {
    while (!stop_) {
      const std::string got = pty_.read(1, 20);
      if (got.empty()) continue;
      Script s;
      {
        std::lock_guard<std::mutex> l(mu_);
        heard_.push_back({mono_now_ms(), uint8_t(got[0])});
        s = script_;
      }
      if (s) s(*this, uint8_t(got[0]));
    }
  }

  PtyPeer pty_;
  rx::Link link_{0};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  Script script_;
  std::vector<Heard> heard_;
};

}  // namespace rxtest
