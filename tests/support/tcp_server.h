// A TCP server on a free port of 127.0.0.1, standing in for a serial device
// server (or any peer the program reaches by "tcp:HOST:PORT"): it listens
// from construction and takes one connection at a time.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

namespace rxtest {

// 127.0.0.1:port.
sockaddr_in loopback(int port);

class TcpServer {
 public:
  // backlog: connections the kernel queues before one is taken.
  explicit TcpServer(int backlog = 4);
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
  // The listening socket, for a test that waits on it among others.
  int listener() const { return listener_; }

 private:
  int listener_ = -1, conn_ = -1;
  int port_ = 0;
};

// A loopback port whose connection requests go unanswered, as a server
// that is down: a listener with a backlog of none and its queue full, so
// the kernel drops every further request and a connect waits for ever.
class SilentTcpPort {
 public:
  SilentTcpPort();
  ~SilentTcpPort();
  SilentTcpPort(const SilentTcpPort&) = delete;
  SilentTcpPort& operator=(const SilentTcpPort&) = delete;
  int port() const { return server_.port(); }

 private:
  TcpServer server_{0};
  std::vector<int> fillers_;
};

}  // namespace rxtest
