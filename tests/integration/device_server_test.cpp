// rxlink through a real serial device server: Debian's ser2net on loopback
// in front of rxlink-sim on a pseudo-terminal, as a reference-station
// network reaches its receivers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auto_fixture.h"
#include "support/ser2net.h"

namespace rxtest::autorun {
namespace {

// A plain TCP client of the server: sends text, reads until needle.
std::string ask_over_tcp(int port, const std::string& text, const std::string& needle, int timeout_ms) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.find(needle) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
  }
  ::close(fd);
  return got;
}

TEST(Ser2netFixture, ServerCarriesTheReceiversAnswerAndGoesAway) {
  if (!ser2net_available()) GTEST_SKIP() << "ser2net is not installed";
  Simulator sim("", {"--baud", "9600"});
  ASSERT_TRUE(sim.ready()) << sim.err();
  // The telnet accepter opens with its negotiation; the answer follows.
  for (const auto& [kind, scheme] : {std::pair{Ser2net::Accepter::raw, "tcp:"}, {Ser2net::Accepter::rfc2217, "rfc2217:"}}) {
    SCOPED_TRACE(scheme);
    pid_t pid = -1;
    int port = 0;
    {
      Ser2net server(kind, sim.link(), 9600);
      ASSERT_TRUE(server.ready()) << server.output() << server.config();
      EXPECT_EQ(server.endpoint(), scheme + std::string("127.0.0.1:") + std::to_string(server.port()));
      pid = server.pid();
      port = server.port();
      EXPECT_TRUE(contains(ask_over_tcp(port, "$PKVTQ,RID\r\n", "\r\n", 3000), "$PKVTR,RID,"));
    }
    // Gone with the fixture: the process and its listening port.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_TRUE(ask_over_tcp(port, "$PKVTQ,RID\r\n", "\r\n", 300).empty());
  }
}

}  // namespace
}  // namespace rxtest::autorun
