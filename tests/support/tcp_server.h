// A TCP server on a free port of 127.0.0.1, standing in for a serial device
// server (or any peer the program reaches by "tcp:HOST:PORT"): it listens
// from construction and takes one connection at a time.
#pragma once

#include <string>

namespace rxtest {

class TcpServer {
 public:
  TcpServer();
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // The port it listens on; 0 when it could not listen.
  int port() const { return port_; }
  // "tcp:127.0.0.1:PORT".
  std::string endpoint() const;
  // Takes a connection that comes within timeout_ms (-1: however long),
  // in place of the one it held; false when none came.
  bool accept_one(int timeout_ms = -1);
  // The connection taken (-1 when none).
  int conn() const { return conn_; }
  // Closes the connection taken, as a peer that goes away.
  void close_peer();

 private:
  int listener_ = -1, conn_ = -1;
  int port_ = 0;
};

}  // namespace rxtest
