// ser2net, Debian's serial device server, on loopback in front of a serial
// device (a pseudo-terminal: rxlink-sim's link), for tests that reach a
// receiver the way a reference-station network does: over TCP through a
// server that packs the line's bytes into packets of its own.
//
// Each instance writes its own YAML configuration (one connection, raw TCP
// or telnet with RFC 2217) into a directory of its own, runs ser2net in the
// foreground on a free loopback port and waits until that process listens
// there. It is killed, and its directory removed, on destruction.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/testkit.h"

namespace rxtest {

// Whether ser2net is installed (tests skip without it).
bool ser2net_available();

class Ser2net {
 public:
  enum class Accepter { raw, rfc2217 };

  // device: the serial device the server opens (a path); baud: the rate of
  // its port (8 data bits, no parity, 1 stop bit). options: extra lines for
  // the connection's "options:" map, "key: value" each (say
  // "dev-to-net-bufsize: 256").
  Ser2net(Accepter kind, const std::string& device, int baud, const std::vector<std::string>& options = {});
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Whether the server listens (on port()).
  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // rxlink's device for the server: "tcp:127.0.0.1:PORT" for a raw
  // accepter, "rfc2217:127.0.0.1:PORT" for an RFC 2217 one.
  std::string endpoint() const;
  // The configuration it runs with, and what it printed (for failures).
  std::string config() const;
  std::string output() const;
  // Ends it (SIGTERM, then SIGKILL after 3 s) and waits for it.
  void stop();

 private:
  bool start(int port);
  Accepter kind_;
  std::string device_;
  int baud_;
  std::vector<std::string> options_;
  TempDir dir_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

}  // namespace rxtest
