// rxlink on rfc2217: endpoints through Debian's ser2net on loopback, in
// front of rxlink-sim on a pseudo-terminal: the server's port takes its
// rate from rxlink (the simulator sees the pseudo-terminal's speed change),
// data with 0xFF bytes arrives whole, a modem call is hung up by DTR, and a
// server that will not take the settings is used as a raw link. And the
// time a connection to a server that never accepts may take.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <mutex>
#include <thread>

#include "auto_fixture.h"
#include "support/ser2net.h"
#include "support/tcp_server.h"

namespace rxtest::autorun {
namespace {

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A relay between rxlink and the server that keeps what rxlink sent, so a
// test can see the telnet commands on the wire. One connection.
class WireTap {
 public:
  explicit WireTap(int server_port) : server_port_(server_port) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~WireTap() {
    [[maybe_unused]] ssize_t w = ::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
  }
  std::string endpoint() const { return "rfc2217:127.0.0.1:" + std::to_string(listener_.port()); }
  std::string from_client() const {
    std::lock_guard<std::mutex> l(mu_);
    return from_client_;
  }

 private:
  void run() {
    pollfd p[2] = {{listener_.listener(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || p[1].revents || !listener_.accept_one(0)) return;
    const int client = listener_.conn();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(server_port_);
    if (client < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      return;
    }
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 3, -1) <= 0 || fds[2].revents) break;
      char buf[4096];
      bool closed = false;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          closed = true;
          break;
        }
        if (i == 0) {
          std::lock_guard<std::mutex> l(mu_);
          from_client_.append(buf, size_t(n));
        }
        if (::send(fds[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n) closed = true;
      }
      if (closed) break;
    }
    listener_.close_peer();
    ::close(server);
  }

  int server_port_;
  TcpServer listener_{1};
  int stop_[2] = {-1, -1};  // written once to end the relay
  mutable std::mutex mu_;
  std::string from_client_;
  std::thread thread_;
};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(char(c));
  return s;
}
// IAC SB COM-PORT-OPTION SET-CONTROL value IAC SE.
std::string set_control(int value) { return bytes({255, 250, 44, 5, value, 255, 240}); }

#define SKIP_WITHOUT_SER2NET() \
  if (!ser2net_available()) GTEST_SKIP() << "ser2net is not installed"

TEST(Rfc2217, PollFindsTheReceiverBehindAServerPortAt115200AndDownloadsByteForByte) {
  SKIP_WITHOUT_SER2NET();
  // The receiver hears only 9600; the server opens its port at 115200 and
  // rxlink starts at 19200: only a rate set through the server reaches it.
  Site site(model_json(standard_files()), {"--strict-baud", "--port-baud", "9600"}, {.baud = 19200});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  Ser2net server(Ser2net::Accepter::rfc2217, site.sim().link(), 115200);
  ASSERT_TRUE(server.ready()) << server.output();
  const RunResult r = site.run({"-c", "0", "-md", "dl/"}, 90000, {{"RXLINK_COM2", server.endpoint()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Poll baud rate at  19200")) << r.err;
  EXPECT_TRUE(contains(r.err, "Poll baud rate at   9600")) << r.err;
  EXPECT_FALSE(contains(r.err, "COM-PORT-OPTION")) << r.err;
  // The server's port followed the poll: the pseudo-terminal was set to
  // each rate tried, and the receiver heard the PC at its own.
  const std::string settings = [&] {
    std::string all;
    for (const std::string& e : site.sim().events("line_settings")) all += e + "\n";
    return all;
  }();
  EXPECT_TRUE(contains(settings, "\"speed\":115200")) << settings;
  EXPECT_TRUE(contains(settings, "\"speed\":19200")) << settings;
  EXPECT_TRUE(contains(settings, "\"speed\":9600")) << settings;
  // Every data byte arrived once, 0xFF too (the data holds some: a
  // server's doubled IAC left in would spoil its block).
  EXPECT_GT(count(site.sim().dump_file(1), std::string(1, '\xFF')), 0);
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
  expect_download(site.sim(), site.work_file("dl/RP103A24.067"), 2);
  EXPECT_EQ(config_i32(site.config(), rx::config_offset::kBaud + 4), 9600);
}

TEST(Rfc2217, ModemCallIsHungUpByDtr) {
  SKIP_WITHOUT_SER2NET();
  Settings s;
  s.phones = {{"Base camp", "555-0199", 19200}};
  s.hang_up_dtr = 'Y';
  Site site(model_json(standard_files()), {"--modem", "--guard-ms", "60", "--dial-delay-ms", "50"}, s);
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  Ser2net server(Ser2net::Accepter::rfc2217, site.sim().link(), 115200);
  ASSERT_TRUE(server.ready()) << server.output();
  WireTap tap(server.port());
  const RunResult r = site.run({"-c", "2", "-md", "dl"}, 90000, {{"RXLINK_COM2", tap.endpoint()}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
  // The call ends with the receiver told and DTR dropped and raised again
  // through the server; the modem never hears its escape or ATH. (A
  // pseudo-terminal has no DTR line, so the drop ends at ser2net here.)
  const std::string wire = tap.from_client();
  const size_t drp = wire.rfind("$PKVTQ,DRP");
  const size_t off = wire.find(set_control(9), drp);
  ASSERT_NE(drp, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(drp, off);
  EXPECT_NE(wire.find(set_control(8), off), std::string::npos);
  EXPECT_FALSE(contains(wire, "+++"));
  EXPECT_TRUE(site.sim().events("escape").empty());
  EXPECT_FALSE(contains(site.sim().log(), "\"reason\":\"ATH\""));
}

TEST(Rfc2217, ServerRefusingTheComPortOptionIsARawLinkAndSaysSoOnce) {
  SKIP_WITHOUT_SER2NET();
  // ser2net's telnet accepter without RFC 2217: telnet, but no settings.
  Site site(model_json(standard_files()), {"--strict-baud", "--port-baud", "19200"}, {.baud = 19200});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  Ser2net server(Ser2net::Accepter::telnet, site.sim().link(), 19200);
  ASSERT_TRUE(server.ready()) << server.output();
  const RunResult r = site.run({"-c", "0", "-md", "dl"}, 90000, {{"RXLINK_COM2", server.endpoint()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, "the server refused COM-PORT-OPTION: rates cannot be set"), 1) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP102A24.066"), 1);
  // The server's port kept its own rate.
  for (const std::string& e : site.sim().events("line_settings")) EXPECT_TRUE(contains(e, "\"speed\":19200")) << e;
}

TEST(EndpointConnect, ServerThatNeverAcceptsEndsTheRunWithinTheReplyIdleLimit) {
  // Listeners with a backlog of none and their queues full: the kernel
  // drops every further connection request, as from a server that is down.
  // One for each form, since both forms of one endpoint share its lock.
  struct Run {
    std::string where;
    std::unique_ptr<Site> site;
    std::unique_ptr<Child> child;
  };
  std::vector<Run> runs;
  std::vector<std::unique_ptr<SilentTcpPort>> silent;
  for (const std::string scheme : {"tcp:", "rfc2217:"}) {
    silent.push_back(std::make_unique<SilentTcpPort>());
    ASSERT_NE(silent.back()->port(), 0);
    runs.push_back({scheme + "127.0.0.1:" + std::to_string(silent.back()->port()),
                    std::make_unique<Site>(model_json(standard_files()), std::vector<std::string>{}), nullptr});
  }
  // Both at once, 20 s each at 19200 baud.
  const double t0 = now_s();
  for (Run& run : runs) run.child = run.site->start({"-c", "0"}, {{"RXLINK_COM2", run.where}});
  for (Run& run : runs) {
    SCOPED_TRACE(run.where);
    EXPECT_EQ(run.child->wait(40000), 13) << run.child->err();
    EXPECT_LT(now_s() - t0, 26.0);
    EXPECT_TRUE(contains(run.child->err(),
                         "cannot open " + run.where + ": the server did not accept the connection within 20 s"))
        << run.child->err();
  }
}

}  // namespace
}  // namespace rxtest::autorun
