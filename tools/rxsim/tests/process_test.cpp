// The real program on a pseudo-terminal (and a TCP port), talked to by a
// small client of the kind rxlink is.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "memory_image.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as empty, so the callers compare the size or the whole
// content and not just a prefix.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Merge patch works key by key: nested objects are merged, a null removes its key and an array is
// replaced whole. The name lets one test keep several models in the same directory.
std::string write_model(const std::string& dir, const nlohmann::json& patch, const std::string& name = "model") {
  nlohmann::json j = nlohmann::json::parse(demo_model_text());
  j.merge_patch(patch);
  const std::string path = dir + "/" + name + ".json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the simulator is given the path.
  std::ofstream(path) << j.dump(2);
  return path;
}

// Receives one block transfer as the PC does: NAK to start, ACK each good
// frame, NAK a bad one, ACK the EOT.
struct Received {
  Bytes data;
  // Counts accepted frames only; the next block number expected is derived from it.
  int frames = 0;
  int bad = 0;
  bool eot = false;
  // Set when the line reported its end. A plain timeout leaves both this and eot false.
  bool gone = false;
};

// block_size is the payload alone. The number expected moves on only with a good frame, so a
// repeated block must carry the same number as the one refused before it. The result covers
// whatever arrived before the EOT, a 3 s silence, the loss of the line or max_frames.
Received receive(Client& c, int block_size, int max_frames = 100000) {
  Received r;
  c.write_bytes({kNak});
  // STX, block number, its complement and the checksum surround the payload, so 8192 data bytes
  // make a frame of 8196.
  const std::size_t frame = static_cast<std::size_t>(block_size) + 4;
  while (r.frames < max_frames) {
    Bytes first = c.read_n(1, 3000);
    // Nothing read means either silence or a closed line; eof_seen() tells the two apart.
    if (first.empty()) {
      r.gone = c.eof_seen();
      break;
    }
    if (first[0] == kEot) {
      r.eot = true;
      c.write_bytes({kAck});
      break;
    }
    Bytes rest = c.read_n(frame - 1, 3000);
    first.insert(first.end(), rest.begin(), rest.end());
    // Checked before the frame is judged, so a frame cut short by a hang-up counts as a lost line
    // and not as a bad block.
    if (c.eof_seen()) {
      r.gone = true;
      break;
    }
    unsigned sum = 0;
    // The checksum covers the payload only, from index 3 up to the byte before the last. Writing
    // the bound as i + 1 keeps the unsigned arithmetic from wrapping on a very short frame.
    for (std::size_t i = 3; i + 1 < first.size(); ++i) sum += first[i];
    // The size test comes first because the ones after it index into the frame. Number and
    // complement add up to 255, as 1 and 254 do, and the number wraps at a byte: the 256th frame
    // carries 0.
    const bool good = first.size() == frame && first[0] == kStx && first[1] + first[2] == 255 &&
                      first[1] == ((r.frames + 1) & 0xFF) && (sum & 0xFF) == first.back();
    if (!good) {
      ++r.bad;
      // Drains what is left of the bad frame until 50 ms pass in silence. Otherwise its tail would
      // be taken for the first byte of the repeat that the NAK asks for.
      c.read_quiet(50, 500);
      c.write_bytes({kNak});
      continue;
    }
    r.data.insert(r.data.end(), first.begin() + 3, first.end() - 1);
    ++r.frames;
    c.write_bytes({kAck});
  }
  return r;
}

// Gives each test its own directory with one link and one log in it. The simulator is a local of
// the test body, so it has ended before tmp_ removes the files it was using.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    link_ = dir_ + "/rx";
    log_ = dir_ + "/log.jsonl";
  }
  // Pass demo = false together with --model, since the program refuses both at once. The 60 s
  // limit ends a simulator that a broken test leaves behind.
  std::unique_ptr<SimProcess> start(std::vector<std::string> extra, bool demo = true) {
    std::vector<std::string> args;
    if (demo) args.push_back("--demo");
    args.insert(args.end(), {"--link", link_, "--log", log_, "--max-seconds", "60"});
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = std::make_unique<SimProcess>(args);
    // EXPECT, because the fatal ASSERT form returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(p->ready());
    return p;
  }
  TempDir tmp_;
  std::string dir_, link_, log_;
};

TEST_F(SimTest, PlainClientGetsTheRidReply) {
  auto sim = start({});
  // rfind with position 0 looks only at the start of the string, so this is a prefix test.
  EXPECT_EQ(sim->ready_line().rfind("ready pty=/dev/pts/", 0), 0u) << sim->ready_line();
  // It says how to point rxlink (whose built-in port is COM2) at the line.
  EXPECT_NE(sim->ready_line().find(" (rxlink: RXLINK_COM2=" + link_ + ")\n"), std::string::npos) << sim->ready_line();
  Client c(link_);
  ASSERT_TRUE(c.ok());
  c.write("$PKVTQ,RID\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,RID,J8,10,3.62,A,1.27\r\n");
  // Another process writes the log, so the event is polled for; having the reply in hand does not
  // prove that the line is already in the file.
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "sentence").empty(); }, 2000));
  // The logged text lacks the leading dollar sign and the line end.
  EXPECT_EQ(log_events(log_, "sentence")[0]["text"], "PKVTQ,RID");
}

TEST_F(SimTest, SigtermRemovesTheLinkAndLogsTheExit) {
  auto sim = start({});
  struct stat st{};
  // lstat looks at the link itself. stat would follow it to the terminal and fail once that is
  // gone, even with the link still in place.
  ASSERT_EQ(::lstat(link_.c_str(), &st), 0);
  sim->signal(SIGTERM);
  EXPECT_EQ(sim->wait_exit(3000), 0);
  EXPECT_NE(::lstat(link_.c_str(), &st), 0);
  const auto ex = log_events(log_, "exit");
  // Fatal, since the next line indexes the first event.
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0]["reason"], "signal TERM");
}

// Two ways to end without a signal: a limit on the total run time, and a limit on idling, which
// here runs out with no client ever on the line. Both are clean exits with status 0.
TEST_F(SimTest, EndsByItself) {
  {
    SimProcess sim({"--demo", "--link", link_, "--max-seconds", "0.3"});
    EXPECT_EQ(sim.wait_exit(3000), 0);
  }
  {
    SimProcess sim({"--demo", "--link", link_, "--exit-after-idle", "0.3", "--log", log_});
    EXPECT_EQ(sim.wait_exit(3000), 0);
    EXPECT_EQ(log_events(log_, "exit").back()["reason"], "idle");
  }
}

TEST_F(SimTest, StaleLinkIsReplacedButAFileIsNot) {
  // A dangling link, such as a killed simulator would leave behind.
  ASSERT_EQ(::symlink("/dev/pts/does-not-exist", link_.c_str()), 0);
  {
    auto sim = start({});
    std::array<char, 256> target{};
    // readlink does not terminate what it writes, so the string below is built from the returned
    // length.
    const auto n = ::readlink(link_.c_str(), target.data(), target.size() - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(target.data(), static_cast<std::size_t>(n)).rfind("/dev/pts/", 0), 0u);
  }
  const std::string file = dir_ + "/plain";
  std::ofstream(file) << "x";
  // Refusing to replace a regular file is a failure at run time, status 1; a bad command line
  // gives 2. The content is then read back to show that it was left alone.
  EXPECT_EQ(run_sim({"--demo", "--link", file, "--max-seconds", "2"}), 1);
  EXPECT_EQ(read_file(file), (Bytes{'x'}));
}

// Takes the same file by three routes, over the line, with --dump-file and with --dump-request,
// and requires the same bytes from each.
TEST_F(SimTest, DownloadedFileEqualsTheDumpOfTheModel) {
  auto sim = start({});
  std::string model_text;
  ASSERT_EQ(run_sim({"--demo", "--print-model"}, &model_text), 0);
  const auto model = nlohmann::json::parse(model_text);
  // The position in the model's list is also the number that --dump-file takes.
  const auto& f = model["files"][11];
  ASSERT_TRUE(f["active"].get<bool>());
  const std::string dump = dir_ + "/f11.bin";
  ASSERT_EQ(run_sim({"--demo", "--dump-file", "11", dump}), 0);
  const Bytes expected = read_file(dump);
  ASSERT_EQ(expected.size(), f["data_bytes"].get<std::size_t>());

  Client c(link_);
  // The request wants address and length in hexadecimal while the model prints decimal: address
  // 4010 goes out as FAA, the value other tests here write by hand.
  const std::string req = strfmt("$PKVTQ,BLK,%X,%X\r\n", f["address"].get<unsigned>(), f["data_bytes"].get<unsigned>());
  c.write(req);
  std::this_thread::sleep_for(100ms);
  // A client may repeat its request before it starts the transfer. The repeat must not add a
  // second transfer or disturb the numbering, which receive() checks from block 1.
  c.write(req);
  const Received r = receive(c, 8192);
  EXPECT_TRUE(r.eot);
  EXPECT_EQ(r.frames, 6);
  // Blocks travel at full size, so six of them bring 49152 bytes and the end may be filler. Only
  // the leading part is compared with the dump.
  ASSERT_GE(r.data.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.data.begin()));

  // The same bytes from --dump-request.
  const std::string dump2 = dir_ + "/req.bin";
  // Cuts the dollar sign in front and the CR LF behind: a request of 12 characters gives the 9
  // between them.
  ASSERT_EQ(run_sim({"--demo", "--dump-request", req.substr(1, req.size() - 3), dump2}), 0);
  EXPECT_EQ(read_file(dump2), expected);
  // The transfer ends for the simulator only after the last ACK has reached it, which may be later
  // than the return of receive().
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "transfer_end").empty(); }, 2000));
  const auto end = log_events(log_, "transfer_end")[0];
  EXPECT_EQ(end["result"], "complete");
  EXPECT_EQ(end["blocks"], 6);
  // The log counts the bytes asked for, not the six full blocks that carried them.
  EXPECT_EQ(end["bytes"], expected.size());
}

// Hexadecimal 6000 is 24576 bytes, three blocks of 8192. The second frame is spoilt once, so the
// client sees one bad frame and still ends with three good ones.
TEST_F(SimTest, CommandLineFaultIsRepairedByTheRepeat) {
  auto sim = start({"--corrupt-sum", "2", "--seed", "3"});
  Client c(link_);
  c.write("$PKVTQ,BLK,FAA,6000\r\n");
  const Received r = receive(c, 8192);
  EXPECT_TRUE(r.eot);
  EXPECT_EQ(r.bad, 1);
  EXPECT_EQ(r.frames, 3);
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "transfer_end").empty(); }, 2000));
  EXPECT_EQ(log_events(log_, "fault")[0]["kind"], "corrupt_sum");
  // receive() sent two NAKs, one to start and one for the bad frame; only the request for a repeat
  // is counted.
  EXPECT_EQ(log_events(log_, "transfer_end")[0]["naks"], 1);
}

TEST_F(SimTest, PacedTransferTakesTheTimeOfTheLine) {
  // Small blocks make the transfer short and give framing and ACKs a larger share of the time that
  // is measured.
  const std::string model = write_model(dir_, {{"setup", {{"block_size_code", 1}}}});
  auto sim = start({"--model", model, "--baud", "115200"}, false);
  Client c(link_);
  c.write("$PKVTQ,BLK,FAA,2000\r\n");  // 8 blocks of 1 K
  // Lets the request cross the paced line first: 21 characters take about 2 ms at this rate. What
  // is timed then begins with the starting NAK.
  std::this_thread::sleep_for(50ms);
  c.read_quiet(20, 100);
  const auto t0 = std::chrono::steady_clock::now();
  const Received r = receive(c, 1024);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(r.eot);
  ASSERT_EQ(r.frames, 8);
  // 8 frames of 1028 bytes, the NAK, 8 ACKs and the EOT on the wire.
  const double line = (8 * 1028 + 1 + 8 + 1) * 10.0 / 115200;
  // At ten bits a byte the 8234 bytes need 0.715 s, so the result must lie between about 0.71 s
  // and 0.89 s. The lower bound shows that pacing is at work; the wider upper one leaves room for
  // scheduling.
  EXPECT_GE(secs, line * 0.99);
  EXPECT_LE(secs, line * 1.25);
  // 11520 B/s is 115200 bit/s at ten bits a byte. Only payload counts here, so even a perfect run
  // stays near 99.5 %, 8192 of 8234 bytes.
  const double efficiency = 8 * 1024 / secs / 11520.0;
  RecordProperty("efficiency_1k_115200", std::to_string(efficiency));
  std::printf("      paced 1 K blocks at 115200: %.2f s for %.2f s of line time, %.1f %% of 11520 B/s\n", secs, line,
              efficiency * 100);
}

// A pseudo-terminal carries bytes whatever speed is set, so the simulator itself has to compare
// the client's speed with the port rate. The replies tie rate code 6 to 19200 and 7 to 38400.
TEST_F(SimTest, StrictBaudHearsOnlyAtThePortRateAndFollowsSpd) {
  auto sim = start({"--strict-baud"});
  Client c(link_);
  c.set_speed(9600);
  c.write("$PKVTQ,PRT\r\n");
  // With both limits equal this is a plain check for 300 ms of silence.
  EXPECT_TRUE(c.read_quiet(300, 300).empty());
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "baud_mismatch").empty(); }, 1000));
  EXPECT_EQ(log_events(log_, "baud_mismatch")[0]["line_rate"], 9600);
  c.set_speed(19200);
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n");
  c.write("$PKVTS,SPD,A,7\r\n");
  // The ACK is read with the client still at 19200, so the receiver has to answer before it moves
  // to the new rate.
  EXPECT_EQ(c.read_n(1, 2000), Bytes{kAck});
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_TRUE(c.read_quiet(300, 300).empty()) << "the receiver has moved to 38400";
  c.set_speed(38400);
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,PRT,A,7\r\n");
}

// Hexadecimal 8000 is four blocks of 8192, so a hang-up after two falls inside the transfer. The
// inner scope closes the old terminal before the new one is opened.
TEST_F(SimTest, HangupInTheMiddleOfATransferTakesTheDeviceAway) {
  auto sim = start({"--hangup-after", "2", "--hangup-downtime-ms", "300"});
  {
    Client c(link_);
    c.write("$PKVTQ,BLK,FAA,8000\r\n");
    const Received r = receive(c, 8192);
    EXPECT_FALSE(r.eot);
    EXPECT_EQ(r.frames, 2);
    EXPECT_TRUE(r.gone) << "the client sees the device go";
  }
  // It comes back as a new pseudo-terminal behind the same link (the
  // system may give it the old number again).
  ASSERT_TRUE(wait_for([&] { return log_events(log_, "line_open").size() == 2; }, 3000));
  // One loss against two openings, the first of which was the start of the program.
  EXPECT_EQ(log_events(log_, "line_down").size(), 1u);
  Client c2(link_);
  ASSERT_TRUE(c2.ok());
  c2.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c2.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n");
  EXPECT_EQ(log_events(log_, "transfer_end")[0]["result"], "hung_up");
}

// Exclusive mode belongs to the terminal and not to the descriptor that set it, so it could
// outlast the client and lock out the next one. The same goes for a reply nobody has read.
TEST_F(SimTest, NextClientCanOpenAfterOneThatWasExclusive) {
  auto sim = start({});
  {
    Client c(link_);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(::ioctl(c.fd(), TIOCEXCL), 0);
    c.write("$PKVTQ,RID\r\n");  // the answer is never read
    // Waits until the reply has been produced; closing earlier would leave nothing unread to test.
    ASSERT_TRUE(wait_for([&] { return !log_events(log_, "reply").empty(); }, 2000));
  }
  // The second open has to wait until the simulator has noticed the close, since the clean-up is
  // its work.
  ASSERT_TRUE(wait_for([&] {
    const auto ev = log_events(log_, "client_close");
    return !ev.empty() && ev.back()["clients"] == 0;
  }, 2000));
  Client c2(link_);
  ASSERT_TRUE(c2.ok());
  // Starts at -1 so that a 0 must come from the ioctl. The flag is asked for directly because root
  // may open an exclusive terminal anyway.
  int excl = -1;
  ASSERT_EQ(::ioctl(c2.fd(), TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0) << "exclusive mode of the last client is cleared";
  EXPECT_TRUE(c2.read_quiet(200, 200).empty()) << "what nobody read is gone";
}

TEST_F(SimTest, TcpPort) {
  // Started without start(), which adds --link, and the program refuses a link together with a TCP
  // port. Port 0 lets the system pick a free one, so the ready line is the only place to learn it.
  SimProcess sim({"--demo", "--tcp", "0", "--log", log_, "--max-seconds", "30"});
  ASSERT_TRUE(sim.ready());
  const auto at = sim.ready_line().find("tcp=127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << sim.ready_line();
  // 14 is the length of the text searched for, up to and including the colon; stoi stops at the
  // first character that is not a digit.
  const int port = std::stoi(sim.ready_line().substr(at + 14));
  EXPECT_NE(sim.ready_line().find(" (rxlink: RXLINK_COM2=tcp:127.0.0.1:" + std::to_string(port) + ")"),
            std::string::npos)
      << sim.ready_line();
  Client c = tcp_client(port);
  ASSERT_TRUE(c.ok());
  c.write("$PKVTQ,RID\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,RID,J8,10,3.62,A,1.27\r\n");
  // The connection itself succeeds; the refusal shows only as the end of the stream.
  Client second = tcp_client(port);
  ASSERT_TRUE(second.ok());
  second.read_quiet(500, 1000);
  EXPECT_TRUE(second.eof_seen()) << "one line, one client";
  c.close();
  // The line must be free again before the third client comes, or that one would be turned away
  // like the second.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& e : log_events(log_, "line_reset"))
      if (e["reason"] == "client closed") return true;
    return false;
  }, 2000));
  Client third = tcp_client(port);
  third.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(third.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n");
}

// Walks one modem through its states: command mode, a failed call, a connected call, the escape
// back to commands and the hang-up. read_until returns everything from the first byte on, so each
// comparison also shows that nothing, such as an echo, precedes the result.
TEST_F(SimTest, ModemDialsPassesDataAndHangsUp) {
  auto sim = start({"--modem", "--dial-script", "BUSY,CONNECT 19200", "--dial-delay-ms", "100", "--guard-ms", "200"});
  Client c(link_);
  c.write("AT&FS111=20S51=252S58=2S180=3S45=255S7=60&D2&C1V1E0Q0X12\r");
  EXPECT_EQ(c.read_until("OK\r\n", 2000), "\r\nOK\r\n");
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_TRUE(c.read_quiet(200, 200).empty()) << "no receiver before the call";
  // Each dial takes the next entry of the script, so the same number is busy first and connects on
  // the second try.
  c.write("ATDT5551234\r");
  EXPECT_EQ(c.read_until("BUSY\r\n", 2000), "\r\nBUSY\r\n");
  c.write("ATDT5551234\r");
  EXPECT_EQ(c.read_until("19200\r\n", 2000), "\r\nCONNECT 19200\r\n");
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n");
  // The escape counts only after a silence longer than the guard time, here 300 ms against the 200
  // ms set above. Without the pause the plus signs would be data for the receiver.
  std::this_thread::sleep_for(300ms);
  c.write("+++");
  EXPECT_EQ(c.read_until("OK\r\n", 2000), "\r\nOK\r\n");
  c.write("ATH0\r");
  EXPECT_EQ(c.read_until("OK\r\n", 2000), "\r\nOK\r\n");
  // The same question that was answered during the call; silence now shows that the call is really
  // over.
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_TRUE(c.read_quiet(200, 200).empty()) << "no receiver after the hang-up";
  EXPECT_EQ(log_events(log_, "dial").size(), 2u);
  EXPECT_EQ(log_events(log_, "hangup")[0]["reason"], "ATH");
}

// Dials the simulated modem and waits for the connection.
void dial(Client& c) {
  // Needs a modem in command mode and leaves it connected. The 2 s limit has to stay above the
  // --dial-delay-ms of the calling test.
  c.write("ATDT1\r");
  EXPECT_EQ(c.read_until("19200\r\n", 2000), "\r\nCONNECT 19200\r\n");
}

// Closing the port has to act like a dropped DTR line. The first client lives in its own scope, so
// that its destructor does the closing before the log is examined.
TEST_F(SimTest, ModemHangsUpWhenThePortIsClosed) {
  auto sim = start({"--modem", "--dial-delay-ms", "50"});
  {
    Client c(link_);
    dial(c);
  }
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "hangup").empty(); }, 2000));
  EXPECT_EQ(log_events(log_, "hangup")[0]["reason"], "dtr");
  Client c(link_);
  c.write("AT\r");
  EXPECT_EQ(c.read_until("OK\r\n", 2000), "\r\nOK\r\n") << "back in command mode";
}

// Voluntary context switches of a process: one for every time it slept
// and was woken.
long wake_ups(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The match is tied to the start of the line because the nonvoluntary counter ends in the same
  // words. The label is 24 characters long with its colon, and stol skips the blanks after it. The
  // status file of a process counts its main thread.
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// Reading /proc does not wake the process observed, so the measurement adds nothing to the count.
long wake_ups_in(int pid, std::chrono::milliseconds span) {
  const long before = wake_ups(pid);
  std::this_thread::sleep_for(span);
  return wake_ups(pid) - before;
}

// Hangs up the way rxlink does on a port without modem lines: speed 0 for
// the drop time, then the old speed again. The simulator must see the drop
// while the speed is 0, with no byte sent.
void drop_dtr(Client& c, const std::string& log, int rate) {
  // The wait gives up at 450 ms, before the speed comes back at 500 ms, so a drop noticed only
  // through the restored speed fails. sleep_until keeps the drop at its full length however soon
  // it was seen.
  const auto t0 = std::chrono::steady_clock::now();
  c.set_speed(0);
  EXPECT_TRUE(wait_for([&] { return !log_events(log, "hangup").empty(); }, 450)) << "seen during the drop";
  std::this_thread::sleep_until(t0 + 500ms);
  c.set_speed(rate);
  // Exactly one, so the log must hold no earlier hang-up when this helper is called, and restoring
  // the speed must not cause a second.
  ASSERT_EQ(log_events(log, "hangup").size(), 1u);
  EXPECT_EQ(log_events(log, "hangup")[0]["reason"], "dtr");
}

TEST_F(SimTest, SpeedZeroEndsAModemCall) {
  auto sim = start({"--modem", "--dial-delay-ms", "50"});
  Client c(link_);
  dial(c);
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n");
  // Back at the old speed afterwards; the silence that follows shows that this alone does not
  // bring the call back.
  drop_dtr(c, log_, 19200);
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_TRUE(c.read_quiet(300, 300).empty()) << "no receiver after the hang-up";
  c.write("AT\r");
  EXPECT_EQ(c.read_until("OK\r\n", 2000), "\r\nOK\r\n") << "back in command mode";
  dial(c);
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n") << "the next dial reaches it";
}

// The PC's last command before it hangs up (the new rate of a baud match)
// reaches the receiver even when the drop follows at once and the paced
// line still holds the command: the kernel reports the speed change ahead
// of the data written before it.
TEST_F(SimTest, WhatWasSentBeforeTheDropArrivesFirst) {
  auto sim = start({"--modem", "--dial-delay-ms", "50", "--baud", "19200"});
  Client c(link_);
  dial(c);
  // At 19200 these 16 characters need about 8 ms on the paced line, so the drop right behind them
  // finds the command still under way.
  c.write("$PKVTS,SPD,A,7\r\n");
  drop_dtr(c, log_, 19200);
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "setting").empty(); }, 2000));
  EXPECT_EQ(log_events(log_, "setting")[0]["command"], "SPD");
}

TEST_F(SimTest, SpeedZeroStartsADirectSessionAfresh) {
  auto sim = start({});
  Client c(link_);
  c.write("$PKVTQ,BLK,FAA,6000\r\n");  // a transfer waiting for its start
  // No NAK is sent, so the transfer stays open until the drop ends it.
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "transfer_start").empty(); }, 2000));
  drop_dtr(c, log_, 19200);
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "transfer_end").empty(); }, 2000));
  EXPECT_EQ(log_events(log_, "transfer_end")[0]["result"], "line_reset");
  // The last such event is the one meant; there may be earlier resets in the log.
  EXPECT_EQ(log_events(log_, "line_reset").back()["reason"], "dtr");
  c.write("$PKVTQ,RID\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,RID,J8,10,3.62,A,1.27\r\n");
}

TEST_F(SimTest, WatchingTheSettingsCostsNoWakeUps) {
  auto sim = start({});
  Client c(link_);
  c.write("$PKVTQ,RID\r\n");
  c.read_until("\r\n", 2000);
  // Lets the work that belongs to the reply finish, so that the count covers idle time only.
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(wake_ups_in(sim->pid(), 1000ms), 2) << "idle with a client on the line";
  // No such event means that the simulator did not have to fall back to looking at regular
  // intervals, as it does in the next test.
  EXPECT_TRUE(log_events(log_, "line_watch").empty());
}

TEST_F(SimTest, AClientThatReplacesItsLocalModesIsWatchedByLooking) {
  auto sim = start({});
  Client c(link_);
  // The zeroed structure clears every local flag, so tcsetattr wipes whatever was set on the
  // terminal. set_speed() reads before it writes and so keeps them cleared.
  termios t{};  // built from nothing, not read and changed
  t.c_cflag = CS8 | CREAD | CLOCAL;
  ::cfsetispeed(&t, B19200);
  ::cfsetospeed(&t, B19200);
  ASSERT_EQ(::tcsetattr(c.fd(), TCSANOW, &t), 0);
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "line_watch").empty(); }, 2000));
  EXPECT_EQ(log_events(log_, "line_watch")[0]["mode"], "poll");
  // At ten looks a second the drop is found within about 100 ms, well inside the limit of the
  // helper.
  drop_dtr(c, log_, 19200);
  // Ten looks a second while the client is there, none once it has gone.
  const long open = wake_ups_in(sim->pid(), 1000ms);
  // A wide band around ten, since timers and scheduling vary; it still tells regular looking from
  // both sleep and a busy loop.
  EXPECT_GE(open, 5);
  EXPECT_LE(open, 15);
  c.close();
  ASSERT_TRUE(wait_for([&] { return log_events(log_, "client_close").size() == 1; }, 2000));
  // Keeps the wake-ups caused by the close itself out of the count.
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(wake_ups_in(sim->pid(), 1000ms), 2);
}

TEST_F(SimTest, LineSettingsAreLoggedWhenTheyChange) {
  auto sim = start({});
  Client c(link_);  // raw at the line's own 19200: no change
  c.write("$PKVTQ,PRT\r\n");
  EXPECT_EQ(c.read_until("\r\n", 2000), "$PKVTR,PRT,A,6\r\n");
  c.set_speed(9600);
  // Changes made before the simulator has looked would show as one.
  ASSERT_TRUE(wait_for([&] { return log_events(log_, "line_settings").size() >= 2; }, 2000));
  termios t{};
  ASSERT_EQ(::tcgetattr(c.fd(), &t), 0);
  // The character size is a field of several bits, so it is cleared before CS7 is put in.
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
  ASSERT_EQ(::tcsetattr(c.fd(), TCSANOW, &t), 0);
  // A Linux pseudo-terminal keeps 8 data bits and no parity whatever the
  // client asks for; what it keeps is what the simulator must report.
  ASSERT_EQ(::tcgetattr(c.fd(), &t), 0);
  const int data_bits = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
  const std::string parity = (t.c_cflag & PARENB) ? "E" : "N";
  // Traffic gives the simulator a reason to look at the settings again; an unchanged line must not
  // be logged twice.
  c.write("$PKVTQ,RID\r\n");  // bytes, but no change
  c.read_until("\r\n", 2000);
  ASSERT_TRUE(wait_for([&] { return log_events(log_, "line_settings").size() >= 3; }, 2000));
  // Time for an unwanted fourth event to show up before the exact count.
  std::this_thread::sleep_for(100ms);
  const auto ev = log_events(log_, "line_settings");
  // Fatal, because the loop below uses the same index for the three expected entries.
  ASSERT_EQ(ev.size(), 3u);
  const nlohmann::json expected[] = {
      {{"speed", 19200}, {"data_bits", 8}, {"parity", "N"}, {"stop_bits", 1}},
      {{"speed", 9600}, {"data_bits", 8}, {"parity", "N"}, {"stop_bits", 1}},
      {{"speed", 9600}, {"data_bits", data_bits}, {"parity", parity}, {"stop_bits", 2}},
  };
  for (std::size_t i = 0; i < ev.size(); ++i) {
    nlohmann::json got = ev[i];
    // Without the time and the event name the rest is compared whole, so a missing or an extra
    // field fails as well.
    got.erase("t");
    got.erase("event");
    EXPECT_EQ(got, expected[i]) << i;
  }
}

// The --call-model files are used in the order given, one for each call. The types differ so that
// the RID reply tells which receiver answered: type 3 gives J5 and type 5 gives J4.
TEST_F(SimTest, EachCallCanReachAnotherReceiver) {
  const std::string first = write_model(dir_, {{"type", 3}, {"rid", ""}}, "first");
  const std::string second = write_model(dir_, {{"type", 5}, {"rid", ""}}, "second");
  auto sim = start({"--modem", "--dial-delay-ms", "50", "--call-model", first, "--call-model", second});
  Client c(link_);
  auto call_rid = [&] {
    dial(c);
    c.write("$PKVTQ,RID\r\n");
    const std::string rid = c.read_until("\r\n", 2000);
    // The log grows over the calls, so the wait is for one more hang-up than before; drop_dtr()
    // would accept a single one in the whole log.
    const size_t hangups = log_events(log_, "hangup").size();
    c.set_speed(0);  // hang up as rxlink does
    EXPECT_TRUE(wait_for([&] { return log_events(log_, "hangup").size() > hangups; }, 2000));
    c.set_speed(19200);
    return rid;
  };
  EXPECT_EQ(call_rid(), "$PKVTR,RID,J5,00,3.62,A,1.27\r\n");
  EXPECT_EQ(call_rid(), "$PKVTR,RID,J4,00,3.62,A,1.27\r\n");
  EXPECT_EQ(call_rid(), "$PKVTR,RID,J4,00,3.62,A,1.27\r\n") << "the last repeats";
  const auto ev = log_events(log_, "model");
  // Three calls but two events: repeating the last model is not logged as a change.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0]["call"], 1);
  EXPECT_EQ(ev[0]["type"], 3);
  EXPECT_EQ(ev[0]["model"], first);
  EXPECT_EQ(ev[1]["call"], 2);
  EXPECT_EQ(ev[1]["type"], 5);
}

TEST_F(SimTest, DeletionOverThePty) {
  auto sim = start({"--delete-ms", "100"});
  Client c(link_);
  // This command is sent with a checksum, which body_checksum() adds along with the dollar sign
  // and the line end.
  c.write(body_checksum("PKVTS,FIL,D,3"));
  // Two separate answers are read in turn: the ACK for the command, then the byte that follows it.
  EXPECT_EQ(c.read_n(1, 2000), Bytes{kAck});
  EXPECT_EQ(c.read_n(1, 2000), Bytes{'C'});
  c.write("$PKVTQ,SCRN,08\r\n");
  const Bytes s8 = c.read_n(64, 2000);
  // Fatal, since the next line reads from the reply.
  ASSERT_EQ(s8.size(), 64u);
  EXPECT_EQ(be16(s8, 0), 10u);
  ASSERT_TRUE(wait_for([&] { return !log_events(log_, "deletion").empty(); }, 2000));
  EXPECT_EQ(log_events(log_, "deletion")[0]["index"], 3);
}

// Each of these must end with status 2. A command line that was wrongly accepted would start a
// running simulator, which run_sim() kills at its time limit and reports as -1.
TEST(Program, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--demo", "--baud", "1234"},
      {"--demo", "--frobnicate"},
      {"--demo", "--model", "x.json"},
      {"--model", "/nonexistent/model.json"},
      {"--demo", "--corrupt-sum", "0"},
      {"--demo", "--screen-fault", "bogus,4"},
      {"--demo", "--link", "/tmp/a", "--tcp", "1"},
      {"--demo", "--call-model", "x.json"},  // without --modem
      {"--demo", "--modem", "--call-model", "/nonexistent/model.json"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run_sim(args), 2) << joined;
  }
  std::string out;
  EXPECT_EQ(run_sim({"--help"}, &out), 0);
  EXPECT_NE(out.find("--dial-script"), std::string::npos);
  EXPECT_NE(out.find("--version"), std::string::npos);
  out.clear();
  EXPECT_EQ(run_sim({"--version"}, &out), 0);
  EXPECT_TRUE(out.starts_with("rxlink-sim ")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST(Program, PrintModelShowsTheComputedLayout) {
  std::string out;
  ASSERT_EQ(run_sim({"--demo", "--print-model", "--baud", "115200"}, &out), 0);
  const auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["files"].size(), 12u);
  EXPECT_EQ(j["files"][0]["address"], 4010);
  // The second file starts 21600 bytes after the first, at 25610.
  EXPECT_EQ(j["files"][1]["address"], 4010 + 21600);
  EXPECT_EQ(j["block_size"], 8192);
  EXPECT_EQ(j["port_rate"], 115200);
  // What it prints reads back as the same model.
  Model m;
  // An empty string means that the text loaded without an error.
  EXPECT_EQ(load_model_text(out, m), "");
  EXPECT_EQ(m.files.size(), 12u);
  EXPECT_EQ(m.files[5].address, j["files"][5]["address"].get<std::uint32_t>());
}

TEST(Program, ReadmeShowsTheDemoModel) {
  const Bytes readme = read_file(std::string(RXSIM_SOURCE_DIR) + "/README.md");
  const std::string text(readme.begin(), readme.end());
  const auto begin = text.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  // 8 is the length of the opening fence with its line end, so the search starts at the first
  // character of the JSON.
  const auto end = text.find("\n```", begin + 8);
  ASSERT_NE(end, std::string::npos);
  // Both sides are parsed, so layout and the order of the keys may differ between the README and
  // the program.
  EXPECT_EQ(nlohmann::json::parse(text.substr(begin + 8, end - begin - 8)), nlohmann::json::parse(demo_model_text()));
}

// The expected bytes come from the simulator's own code called in this process, so the program and
// the functions behind it are checked against each other.
TEST(Program, DumpsForTestsThatComputeExpectedBytes) {
  const TempDir tmp;
  const std::string& dir = tmp.path();
  ASSERT_EQ(run_sim({"--demo", "--dump-almanac", dir + "/alm"}), 0);
  const Model m = demo_model();
  EXPECT_EQ(read_file(dir + "/alm"), almanac_bytes(m));
  ASSERT_EQ(run_sim({"--demo", "--dump-request", "RIN,00010,F,00000,0000000,00000,0000000", dir + "/rin"}), 0);
  EXPECT_EQ(read_file(dir + "/rin").size(), 2u * 24 * 1800 + 4238);
  // Address and length are hexadecimal here too: 80 bytes from address 10, the directory entry of
  // the first file.
  ASSERT_EQ(run_sim({"--demo", "--dump-request", "BLK,A,50", dir + "/dir"}), 0);
  EXPECT_EQ(read_file(dir + "/dir"), encode_directory_entry(m, m.files[0]));
  // The demo model has 12 files numbered from 0, so 12 is the first number that does not exist.
  EXPECT_EQ(run_sim({"--demo", "--dump-file", "12", dir + "/none"}), 2);
}

}  // namespace
}  // namespace rxsim::test
