/*
 * Gives tests TCP peers on loopback. One class listens on a port the kernel picks and holds at
 * most one accepted connection; the other fills such a server's queue so that later connects hang.
 * Callers check the port first, since 0 means that listening failed.
 */
#include "support/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rxtest {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  return a;
}

TcpServer::TcpServer(int backlog) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::listen(listener_, backlog) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

TcpServer::~TcpServer() {
  close_peer();
  if (listener_ >= 0) ::close(listener_);
}

std::string TcpServer::endpoint() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

bool TcpServer::accept_one(int timeout_ms) {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  // The old connection is closed only once a new one is waiting, so a timeout leaves it in place.
  close_peer();
  conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return conn_ >= 0;
}

void TcpServer::close_peer() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
}

SilentTcpPort::SilentTcpPort() {
  const sockaddr_in a = loopback(server_.port());
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so the constructor returns although handshakes beyond the queue stay
    // unfinished.
    fillers_.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(fillers_.back(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
}

SilentTcpPort::~SilentTcpPort() {
  for (int fd : fillers_)
    if (fd >= 0) ::close(fd);
}

}  // namespace rxtest
