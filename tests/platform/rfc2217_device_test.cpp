// rfc2217: endpoints against a scripted device server on loopback: what
// goes over the wire for data, line settings and DTR, what comes back as
// data and carrier, and a server that refuses the com port option. And the
// time limit on connecting to a server that never accepts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/serial_link.h"
#include "platform/telnet.h"
#include "platform_test_helpers.h"
#include "support/tcp_server.h"
#include "support/testkit.h"

namespace rx {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// The server's side of one connection: a listening socket whose client is
// taken once it connects.
class ScriptedServer {
 public:
  std::string endpoint() const { return "rfc2217:127.0.0.1:" + std::to_string(tcp_.port()); }
  bool accept_client(int timeout_ms) { return tcp_.accept_one(timeout_ms); }
  void send(const Bytes& b) { ASSERT_EQ(::send(tcp_.conn(), b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // Reads until n bytes came or timeout_ms passed without any.
  Bytes receive(size_t n, int timeout_ms = 2000) {
    Bytes got;
    while (got.size() < n) {
      pollfd p{tcp_.conn(), POLLIN, 0};
      if (poll(&p, 1, timeout_ms) != 1) break;
      uint8_t buf[256];
      const ssize_t r = ::recv(tcp_.conn(), buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

 private:
  rxtest::TcpServer tcp_;
};

Bytes opening_offers() {
  Bytes b;
  TelnetClient().start(b);
  return b;
}

// Opens the endpoint while the server answers the offers with its script.
std::unique_ptr<SerialDevice> open_against(ScriptedServer& server, const Bytes& answer, std::string& error) {
  auto opening = std::async(std::launch::async, [&] { return open_serial_device(server.endpoint(), error); });
  EXPECT_TRUE(server.accept_client(3000));
  EXPECT_EQ(server.receive(opening_offers().size()), opening_offers());
  server.send(answer);
  return opening.get();
}

class Rfc2217DeviceTest : public ::testing::Test {
 protected:
  rxtest::TempDir runtime_;
  rxtest::ScopedEnv locks_{"RXLINK_LOCK_DIR", runtime_.path()};
  rxtest::ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", runtime_.path()};
  ScriptedServer server_;
  std::string error_;
};

TEST_F(Rfc2217DeviceTest, AcceptedServerGetsSettingsAndDtrAndCarriesEscapedData) {
  // As a device server opens: it takes the option and reports carrier on.
  const Bytes answer = {kIac, kDo, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary,
                        kIac, kSb, kComPort, 107,    0x80,  kIac,    kSe};
  auto dev = open_against(server_, answer, error_);
  ASSERT_TRUE(dev) << error_;
  EXPECT_TRUE(dev->notice().empty());
  EXPECT_TRUE(dev->can_drop_dtr());
  SerialLink link(std::move(dev));
  ASSERT_TRUE(rxtest::eventually([&] { return link.msr() == kMsrCarrier; }, 2000));

  // Rate, data bits, parity and stop bits, in that order.
  link.set_line(9600, 7, 2, 1);
  Bytes line;
  com_port_line(9600, 7, 2, 1, line);
  EXPECT_EQ(server_.receive(line.size()), line);

  // The first modem control value sets both lines; later ones only what
  // changed: a hang-up drops DTR and raises it again.
  link.set_mcr(kMcrDtr | kMcrRts | kMcrOut2);
  Bytes both;
  com_port_control(kDtrOn, both);
  com_port_control(kRtsOn, both);
  EXPECT_EQ(server_.receive(both.size()), both);
  link.set_mcr(kMcrRts | kMcrOut2);
  link.set_mcr(kMcrDtr | kMcrRts | kMcrOut2);
  Bytes hang_up;
  com_port_control(kDtrOff, hang_up);
  com_port_control(kDtrOn, hang_up);
  EXPECT_EQ(server_.receive(hang_up.size()), hang_up);

  // Data with 0xFF both ways.
  const Bytes data = {0x01, 0xFF, 0x02, 0xFF, 0xFF};
  link.put(data);
  EXPECT_EQ(server_.receive(8), (Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A doubled IAC split across two packets, and the carrier dropping in
  // between the data.
  server_.send({0x10, kIac});
  server_.send({kIac, 0x20, kIac, kSb, kComPort, 107, 0x08, kIac, kSe, 0x30});
  Bytes got;
  ASSERT_TRUE(rxtest::eventually(
      [&] {
        for (int b; (b = link.getc()) >= 0;) got.push_back(uint8_t(b));
        return got.size() >= 3;
      },
      2000));
  EXPECT_EQ(got, (Bytes{0x10, 0xFF, 0x20, 0x30}));
  EXPECT_TRUE(rxtest::eventually([&] { return link.msr() == 0; }, 2000));

  // A report with nothing else in it still reaches the modem status.
  server_.send({kIac, kSb, kComPort, 107, 0x80, kIac, kSe});
  EXPECT_TRUE(rxtest::eventually([&] { return link.msr() == kMsrCarrier; }, 2000));
  EXPECT_TRUE(link.alive());
}

TEST_F(Rfc2217DeviceTest, RefusedComPortOptionIsARawLinkWithOneNotice) {
  auto dev = open_against(server_, {kIac, kDont, kComPort, kIac, kWill, kBinary}, error_);
  ASSERT_TRUE(dev) << error_;
  EXPECT_EQ(dev->notice(), "the server refused COM-PORT-OPTION: rates cannot be set");
  EXPECT_FALSE(dev->can_drop_dtr());
  SerialLink link(std::move(dev));
  // No com port commands: the first bytes the server hears are data, still
  // escaped (the server speaks telnet).
  link.set_line(4800, 8, 1, 0);
  link.set_mcr(0);
  link.put(Bytes{'A', 0xFF});
  EXPECT_EQ(server_.receive(3), (Bytes{'A', 0xFF, 0xFF}));
  // Carrier as on a raw TCP link: on while connected.
  EXPECT_EQ(link.msr(), kMsrCarrier);
}

TEST(EndpointConnect, ServerThatNeverAcceptsFailsWithinTheLimit) {
  rxtest::TempDir runtime;
  rxtest::ScopedEnv locks("RXLINK_LOCK_DIR", runtime.path());
  rxtest::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path());
  const rxtest::SilentTcpPort silent;
  const std::string port = std::to_string(silent.port());
  for (const std::string scheme : {"tcp:", "rfc2217:"}) {
    SCOPED_TRACE(scheme);
    const std::string where = scheme + "127.0.0.1:" + port;
    std::string error;
    const int64_t t0 = now_ms();
    auto dev = open_serial_device(where, error, 400);
    const int64_t took = now_ms() - t0;
    EXPECT_FALSE(dev);
    EXPECT_GE(took, 390);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(error, "cannot open " + where + ": the server did not accept the connection within 1 s");
  }
}

}  // namespace
}  // namespace rx
