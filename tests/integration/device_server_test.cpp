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
#include "support/sim_receiver.h"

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

// One download through the server: the receiver and the server's port at
// baud, frames of block bytes; the file must arrive byte for byte.
struct DownloadCase {
  Ser2net::Accepter kind;
  int32_t baud;
  int block;  // frame data bytes: 1024, 4096, 8192
};

std::string case_name(const testing::TestParamInfo<DownloadCase>& info) {
  const DownloadCase& c = info.param;
  return std::string(c.kind == Ser2net::Accepter::raw ? "Raw" : "Rfc2217") + std::to_string(c.baud) + "Baud" +
         std::to_string(c.block / 1024) + "K";
}

// A closed file of 9000 data bytes (the file being recorded beside it is
// left alone): two 8 K frames, three 4 K ones or nine 1 K ones, the last
// of each partly filled.
std::string one_file_model(int block) {
  std::string m = model_json({{"P101", "A", "2024-03-05 07:00:00", "2024-03-05 08:30:00", 4500},
                              {"P104", "A", "2024-03-07 14:00:00", "2024-03-07 15:30:00", 300, true}});
  const std::string code = "\"block_size_code\": 1";
  m.replace(m.find(code), code.size(), "\"block_size_code\": " + std::to_string(block / 1024));
  return m;
}

// No frame was refused on the way: the only NAKs are those with which the
// file table (the call's first transfer) asks for each block's second copy.
void expect_no_refused_frame(const std::vector<std::string>& ends) {
  ASSERT_FALSE(ends.empty());
  for (const std::string& e : ends)
    EXPECT_EQ(json_number(e, "naks"), json_number(e, "transfer") == 1 ? json_number(e, "blocks") : 0) << e;
}

class DeviceServerDownload : public testing::TestWithParam<DownloadCase> {};

TEST_P(DeviceServerDownload, EveryFrameSizeArrivesWhole) {
  if (!ser2net_available()) GTEST_SKIP() << "ser2net is not installed";
  const DownloadCase& c = GetParam();
  Site site(one_file_model(c.block), {"--baud", std::to_string(c.baud)}, {.baud = c.baud});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  Ser2net server(c.kind, site.sim().link(), int(c.baud));
  ASSERT_TRUE(server.ready()) << server.output();
  const RunResult r = site.run({"-c", "0", "-md", "dl/"}, 240000, {{"RXLINK_COM2", server.endpoint()}});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
  expect_no_refused_frame(site.sim().events("transfer_end"));
}

INSTANTIATE_TEST_SUITE_P(Ser2net, DeviceServerDownload,
                         testing::ValuesIn(std::vector<DownloadCase>{
                             {Ser2net::Accepter::raw, 9600, 1024},
                             {Ser2net::Accepter::raw, 9600, 4096},
                             {Ser2net::Accepter::raw, 9600, 8192},
                             {Ser2net::Accepter::raw, 115200, 1024},
                             {Ser2net::Accepter::raw, 115200, 4096},
                             {Ser2net::Accepter::raw, 115200, 8192},
                             {Ser2net::Accepter::rfc2217, 9600, 1024},
                             {Ser2net::Accepter::rfc2217, 9600, 4096},
                             {Ser2net::Accepter::rfc2217, 9600, 8192},
                             {Ser2net::Accepter::rfc2217, 115200, 1024},
                             {Ser2net::Accepter::rfc2217, 115200, 4096},
                             {Ser2net::Accepter::rfc2217, 115200, 8192},
                         }),
                         case_name);

// The simulator's own TCP server packing its bytes as a device server does,
// with pauses of 250 ms between packets (a server's packet interval).
TEST(PackedTcpDownload, FramesAndRepliesArriveWholeThroughLongPauses) {
  struct Case {
    int32_t baud;
    int block;
    std::string packing;  // BYTES,MS
  };
  const std::vector<Case> cases = {
      // Every frame outlasts the 4 s wait for a frame's first byte.
      {9600, 4096, "8192,250"},
      // A screen reply takes a few ms on the line and comes 250 ms late.
      {115200, 8192, "4096,250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " baud, " << c.block << "-byte frames, packing " << c.packing);
    Site site(one_file_model(c.block), {"--tcp", "0", "--baud", std::to_string(c.baud), "--packing", c.packing},
              {.baud = c.baud});
    ASSERT_TRUE(site.sim().ready()) << site.sim().err();
    const std::string events = site.work_file("events.jsonl");
    const RunResult r = site.run({"-c", "0", "-md", "dl/"}, 240000, {{"RXLINK_EVENTS", events}});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_download(site.sim(), site.work_file("dl/RP101A24.065"), 0);
    expect_no_refused_frame(site.sim().events("transfer_end"));
    // The rate is the server's: asked once, not polled, and recorded so.
    EXPECT_TRUE(contains(r.err, "Ask at " + std::to_string(c.baud) + " baud, the device server's rate")) << r.err;
    EXPECT_FALSE(contains(r.err, "Poll baud rate")) << r.err;
    EXPECT_TRUE(contains(site.summary(), "   SITE: DIRECT CONNECT\n   LINE: " + site.sim().link() + ", " +
                                             std::to_string(c.baud) + " baud: the device server's port rate\n"))
        << site.summary();
    const std::string log = slurp_file(events);
    EXPECT_TRUE(contains(log, "\"rate\":" + std::to_string(c.baud) + ",\"rate_set_by\":\"server\"")) << log;
  }
}

// A receiver at another rate than the server's port: one question, then
// what to do, on standard error and in the summary; the rate is kept.
TEST(DeviceServerRate, ARateMismatchSaysToMatchTheServerPort) {
  if (!ser2net_available()) GTEST_SKIP() << "ser2net is not installed";
  // The receiver hears only 19200; the server's port runs 9600.
  Site site(model_json(standard_files()), {"--baud", "19200", "--strict-baud"}, {.baud = 9600});
  ASSERT_TRUE(site.sim().ready()) << site.sim().err();
  Ser2net server(Ser2net::Accepter::raw, site.sim().link(), 9600);
  ASSERT_TRUE(server.ready()) << server.output();
  const RunResult r = site.run({"-c", "0", "-md", "dl/"}, 60000, {{"RXLINK_COM2", server.endpoint()}});
  EXPECT_EQ(r.status, 10) << r.err;
  EXPECT_FALSE(contains(r.err, "Poll baud rate")) << r.err;
  EXPECT_TRUE(contains(r.err, "No answer at 9600 baud, the rate of the device server's port")) << r.err;
  EXPECT_TRUE(contains(r.err, "Set that port to the receiver's rate, or use rfc2217:HOST:PORT")) << r.err;
  EXPECT_TRUE(contains(site.summary(), "No answer at 9600 baud, the rate of the device server's port (" +
                                           server.endpoint() + "): set that port to the receiver's rate, or use "
                                           "rfc2217:HOST:PORT"))
      << site.summary();
  // One question heard (as garbage, at the wrong rate), no ten-rate search.
  EXPECT_EQ(site.sim().events("baud_mismatch").size(), 1u) << site.sim().log();
  EXPECT_EQ(config_i32(site.config(), rx::config_offset::kBaud + 4), 9600);
}

}  // namespace
}  // namespace rxtest::autorun
