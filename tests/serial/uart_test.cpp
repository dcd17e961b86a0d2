#include "serial/uart.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_link.h"
#include "support/testkit.h"

namespace rx {
namespace {

// Connects COM1 to a fake device owned by the test.
class FakePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_open(link));
    ASSERT_NE(dev, nullptr);
  }
  void TearDown() override { com_close(link); }
  void peer_write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::write(dev->peer_fd(), s.data() + done, s.size() - done);
      ASSERT_GT(n, 0);
      done += size_t(n);
    }
  }
  // Waits until the port holds n bytes (or 2 s).
  void wait_rx(int n) {
    int64_t dl = now_ms() + 2000;
    while (rx_count(link) < n && now_ms() < dl) com_wait_rx(link, now_ms() + 50);
  }
  FakeSerialDevice* dev = nullptr;
  Link link{0, [this](int, std::string&) {
              auto d = std::make_unique<FakeSerialDevice>();
              dev = d.get();
              return std::unique_ptr<SerialDevice>(std::move(d));
            }};
};

TEST_F(FakePortTest, ReceiveRingHolds9999BytesAndCountsTheRestAsOverrun) {
  // Nobody reads: after the grace time the bytes beyond the ring are dropped.
  std::string data(12000, 'x');
  peer_write(data);
  int64_t dl = now_ms() + 3000;
  while (rx_count(link) + int(com_overruns(link)) < 12000 && now_ms() < dl) sleep_ms(5);
  EXPECT_EQ(rx_count(link), 9999);
  EXPECT_EQ(com_overruns(link), 2001u);
  EXPECT_TRUE(rx_ready(link));
  // The bytes kept are the first ones, in order.
  for (int i = 0; i < 9999; ++i) ASSERT_EQ(com_getc(link), 'x');
  EXPECT_FALSE(rx_ready(link));
  EXPECT_EQ(rx_count(link), 0);
}

TEST_F(FakePortTest, ABriefStallOfTheReaderLosesNothing) {
  std::string data;
  for (int i = 0; i < 30000; ++i) data.push_back(char('a' + i % 26));
  std::thread writer([&] { peer_write(data); });
  std::string got;
  int64_t dl = now_ms() + 5000;
  while (got.size() < data.size() && now_ms() < dl) {
    sleep_ms(50);  // busy elsewhere, shorter than the grace time
    while (rx_ready(link)) got.push_back(char(com_getc(link)));
  }
  writer.join();
  EXPECT_EQ(com_overruns(link), 0u);
  EXPECT_TRUE(got == data);
}

TEST_F(FakePortTest, GetcReturnsBytesInOrderAndKeepsTheFlags) {
  peer_write("abc");
  wait_rx(3);
  ASSERT_EQ(rx_count(link), 3);
  EXPECT_EQ(com_getc(link), 'a');
  EXPECT_EQ(rx_count(link), 2);
  EXPECT_TRUE(rx_ready(link));
  EXPECT_EQ(com_getc(link), 'b');
  EXPECT_EQ(com_getc(link), 'c');
  EXPECT_FALSE(rx_ready(link));
}

TEST_F(FakePortTest, FlushRxEmptiesTheRingAndLaterBytesStillArrive) {
  peer_write("garbage");
  wait_rx(7);
  com_flush_rx(link);
  EXPECT_FALSE(rx_ready(link));
  EXPECT_EQ(rx_count(link), 0);
  peer_write("Z");
  wait_rx(1);
  EXPECT_EQ(com_getc(link), 'Z');
}

TEST_F(FakePortTest, FlushTxDiscardsQueuedBytes) {
  // Stop the far end from reading so the bytes pile up in the ring.
  int small = 4096;
  setsockopt(dev->peer_fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  int sndbuf = 4096;
  setsockopt(dev->fd(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  com_write(link, std::string(9000, 'q'));
  EXPECT_TRUE(tx_pending(link));
  com_flush_tx(link);
  EXPECT_FALSE(tx_pending(link));
  // Drain what had already reached the socket; the rest never arrives.
  std::string got;
  char buf[65536];
  sleep_ms(100);
  ssize_t n;
  while ((n = ::recv(dev->peer_fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, size_t(n));
  EXPECT_LT(got.size(), 9000u);
  // The port still works after a flush.
  com_write(link, "OK");
  ASSERT_TRUE(com_wait_tx(link, now_ms() + 2000));
  got.clear();
  EXPECT_TRUE(rxtest::eventually(
      [&] {
        while ((n = ::recv(dev->peer_fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, size_t(n));
        return got.ends_with("OK");
      },
      2000))
      << got.size();
}

TEST_F(FakePortTest, ASendToAnIdlePortIsOnTheDeviceWhenPutReturns) {
  // Nothing queued: the byte is written at once, not left for the I/O
  // thread to pick up later, and with nothing left in the device it is
  // not pending either.
  for (char c : std::string("ACK")) {
    com_putc(uint8_t(c), link);
    char got = 0;
    EXPECT_EQ(::recv(dev->peer_fd(), &got, 1, MSG_DONTWAIT), 1) << c;
    EXPECT_EQ(got, c);
    EXPECT_FALSE(tx_pending(link));
  }
}

TEST_F(FakePortTest, TxPendingWaitsForTheDeviceQueueAfterADirectWrite) {
  // The device reports bytes not yet sent: tx_pending holds until its queue
  // is empty, then clears without another send.
  dev->set_output_pending(3);
  com_putc('A', link);
  EXPECT_TRUE(tx_pending(link));
  EXPECT_FALSE(com_wait_tx(link, now_ms() + 100));
  dev->set_output_pending(0);
  EXPECT_TRUE(com_wait_tx(link, now_ms() + 1000));
  char got = 0;
  EXPECT_EQ(::recv(dev->peer_fd(), &got, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(got, 'A');
}

TEST_F(FakePortTest, SendsBehindABacklogKeepTheirOrder) {
  // The far end reads slowly, so the device is sometimes full and sends
  // wait in the ring while others find the ring empty and go straight to
  // the device: every byte must arrive once and in order.
  int small = 2048;
  setsockopt(dev->peer_fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(dev->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string out;
  for (int i = 0; i < 60000; ++i) out.push_back(char(i * 7 + i / 251));
  std::string got;
  std::thread reader([&] {
    char buf[300];
    int64_t dl = now_ms() + 10000;
    while (got.size() < out.size() && now_ms() < dl) {
      ssize_t n = ::recv(dev->peer_fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, size_t(n));
      sleep_ms(1);
    }
  });
  size_t sent = 0;
  for (size_t piece = 1; sent < out.size(); piece = piece % 700 + 1) {
    size_t n = std::min(piece, out.size() - sent);
    if (n == 1)
      com_putc(uint8_t(out[sent]), link);
    else
      com_write(link, std::string_view(out).substr(sent, n));
    sent += n;
    if (piece % 5 == 0) sleep_ms(1);
  }
  reader.join();
  ASSERT_EQ(got.size(), out.size());
  EXPECT_TRUE(got == out);
  EXPECT_TRUE(com_wait_tx(link, now_ms() + 1000));
}

TEST_F(FakePortTest, ASendAfterTheFarEndClosedRaisesNoSignal) {
  // The far end goes away before the I/O thread has noticed: the send
  // fails quietly (default SIGPIPE action would end the process) and the
  // port then reports the device gone.
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  dev->close_peer();
  com_write(link, "ACK");
  int64_t dl = now_ms() + 2000;
  while (com_alive(link) && now_ms() < dl) com_wait_rx(link, now_ms() + 50);
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_FALSE(com_alive(link));
  EXPECT_FALSE(tx_pending(link));
}

TEST_F(FakePortTest, BytesTakenWhileWaitingArriveOnceAndInOrder) {
  // The main flow reads the device itself while it waits, the I/O thread
  // while it does not: with both at work, in random-sized bursts, every
  // byte arrives once and in order.
  std::string data;
  for (int i = 0; i < 300000; ++i) data.push_back(char(i * 13 + i / 509));
  std::thread writer([&] {
    std::mt19937 g(7);
    size_t done = 0;
    while (done < data.size()) {
      const size_t n = std::min<size_t>(data.size() - done, 1 + g() % 3000);
      peer_write(data.substr(done, n));
      done += n;
      if (g() % 4 == 0) sleep_ms(1);
    }
  });
  std::mt19937 g(8);
  std::string got;
  const int64_t dl = now_ms() + 10000;
  while (got.size() < data.size() && now_ms() < dl) {
    com_wait_rx(link, now_ms() + 100);
    if (g() % 8 == 0) sleep_ms(1);  // busy elsewhere: the I/O thread reads
    for (int k = int(g() % 5000); k > 0 && rx_ready(link); --k) got.push_back(char(com_getc(link)));
  }
  writer.join();
  EXPECT_EQ(com_overruns(link), 0u);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

// Times the calling thread (the process) gave up the processor to wait so
// far: its wake-ups. Being preempted on a busy machine does not count.
long thread_switches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}
long process_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

TEST_F(FakePortTest, AWaitForAKnownLengthWakesOnceOnALineAtItsRate) {
  // A 2052-byte frame delivered at 115200 baud in bursts of 24 bytes every
  // 2 ms (as a paced line hands them over): the wait for all of it returns
  // with all of it, about when the last byte came, and neither the waiting
  // flow nor the port's I/O thread wakes for each of the 86 bursts (the
  // waiting flow reads the first and the last few, the I/O thread leaves
  // the device to it).
  ASSERT_TRUE(com_set_line(link, 115200, 8, 1, 0));
  std::string frame;
  for (int i = 0; i < 2052; ++i) frame.push_back(char(i * 7 + 2));
  frame[0] = 0x02;
  long writer_switches = 0;
  int64_t last_written = 0;
  const long before = process_switches();
  const long main_before = thread_switches();
  std::thread writer([&] {
    const long w0 = thread_switches();
    for (size_t done = 0; done < frame.size(); done += 24) {
      peer_write(frame.substr(done, 24));
      if (done + 24 < frame.size()) sleep_ms(2);  // the line's pace, not a wait for anything
    }
    last_written = now_ms();
    writer_switches = thread_switches() - w0;
  });
  const bool all = com_wait_rx_count(link, int(frame.size()), now_ms() + 5000, false, 0x02);
  const int64_t returned = now_ms();
  const long main_switches = thread_switches() - main_before;
  writer.join();
  const long io_switches = process_switches() - before - main_switches - writer_switches;
  EXPECT_TRUE(all);
  std::string got;
  while (rx_ready(link)) got.push_back(char(com_getc(link)));
  EXPECT_TRUE(got == frame);
  // Nothing slept far past the last bytes (the margin is for a busy machine).
  EXPECT_LT(returned - last_written, 1000);
  EXPECT_LE(main_switches + io_switches, 12);
}

// Writes bytes as a line at baud with bits to a character hands them
// over: in bursts of 24, each when its last byte has come (times from the
// start, so the pace holds over the whole frame).
void paced_write(FakeSerialDevice& dev, const std::string& s, int baud, int bits) {
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t done = 0; done < s.size(); done += 24) {
    const size_t n = std::min<size_t>(24, s.size() - done);
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(done + n) * bits * 1000000 / baud));
    for (size_t put = 0; put < n;) {
      const ssize_t w = ::write(dev.peer_fd(), s.data() + done + put, n - put);
      ASSERT_GT(w, 0);
      put += size_t(w);
    }
  }
}

std::string test_frame(size_t size) {
  std::string frame;
  for (size_t i = 0; i < size; ++i) frame.push_back(char(i * 7 + 2));
  frame[0] = 0x02;
  return frame;
}

TEST_F(FakePortTest, ASleepIsSizedFromTheRateTheLineWasSeenToDeliverAt) {
  // Settings of 7 data bits, even parity and 2 stop bits, whose shortest
  // character is 9 bits, on a device that frames every character with all
  // 11: once a frame has shown the rate, a frame's wait sleeps for the
  // bytes' real time and wakes for its first burst, the end of the sleep
  // and the last burst, not again and again short of the end.
  ASSERT_TRUE(com_set_line(link, 115200, 7, 2, 2));
  const std::string frame = test_frame(2052);
  long switches = 0;
  int64_t late_ms = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    int64_t last_written = 0;
    const long main_before = thread_switches();
    std::thread writer([&] {
      paced_write(*dev, frame, 115200, 11);
      last_written = now_ms();
    });
    EXPECT_TRUE(com_wait_rx_count(link, int(frame.size()), now_ms() + 5000, false, 0x02));
    const int64_t returned = now_ms();
    switches = thread_switches() - main_before;
    writer.join();
    late_ms = returned - last_written;
    std::string got;
    while (rx_ready(link)) got.push_back(char(com_getc(link)));
    EXPECT_TRUE(got == frame);
  }
  EXPECT_LE(switches, 4);
  EXPECT_LT(late_ms, 50);
}

TEST_F(FakePortTest, AWaitThatGainsNothingFromItsFirstByteDoesNotReadItAsItComes) {
  // The answer to something just sent, 5 ms later, at 115200 baud: once
  // the link has seen the line's rate and the sender's answer time, a wait
  // that needs all of the bytes and nothing else leaves the device alone
  // until they can all be there (nothing is read while the first half of
  // them comes), then ends with the last burst.
  ASSERT_TRUE(com_set_line(link, 115200, 8, 1, 0));
  const std::string frame = test_frame(2052);
  struct Answer {
    bool all = false;
    int read_early = -1;  // bytes in the ring when half of them had come
    int64_t late_ms = 0;  // from the last byte written to the wait's end
  };
  const auto answer = [&](bool first_byte, bool sent = true) {
    Answer a;
    int64_t last_written = 0;
    if (sent) com_write(link, "\x06");  // what the bytes answer
    std::thread writer([&] {
      sleep_ms(5);  // the sender's answer time
      paced_write(*dev, frame.substr(0, 1026), 115200, 10);
      a.read_early = rx_count(link);
      paced_write(*dev, frame.substr(1026), 115200, 10);
      last_written = now_ms();
    });
    a.all = com_wait_rx_count(link, int(frame.size()), now_ms() + 5000, false, 0x02, first_byte);
    const int64_t returned = now_ms();
    writer.join();
    a.late_ms = returned - last_written;
    std::string got;
    while (rx_ready(link)) got.push_back(char(com_getc(link)));
    EXPECT_TRUE(got == frame);
    return a;
  };
  // The first two teach the link; one that watches its first byte reads
  // the bytes as they come, and so does one that does not answer a send
  // (bytes came since the last one).
  answer(true);
  answer(true);
  const Answer watched = answer(true);
  EXPECT_TRUE(watched.all);
  EXPECT_GT(watched.read_early, 0);
  EXPECT_GT(answer(false, false).read_early, 0);
  const Answer blind = answer(false);
  EXPECT_TRUE(blind.all);
  EXPECT_EQ(blind.read_early, 0);
  EXPECT_LT(blind.late_ms, 50);
  // A sender's abort instead of the bytes still ends such a wait, at their
  // time on the line rather than at the deadline.
  com_write(link, "\x06");
  std::thread abort([&] {
    sleep_ms(5);
    peer_write("\x18");
  });
  const int64_t t0 = now_ms();
  EXPECT_FALSE(com_wait_rx_count(link, int(frame.size()), t0 + 5000, false, 0x02, false));
  const int64_t took = now_ms() - t0;
  abort.join();
  EXPECT_LT(took, 1000);
  EXPECT_EQ(rx_count(link), 1);
}

TEST_F(FakePortTest, AHangUpEndsAWaitThatSleepsForItsBytes) {
  // At 9600 baud the rest of a 2052-byte frame takes 2.1 s, which the wait
  // sleeps for once a short frame has shown the line delivers at its rate;
  // the line goes away 100 ms into it: the wait ends then.
  ASSERT_TRUE(com_set_line(link, 9600, 8, 1, 0));
  const std::string teach = test_frame(240);
  std::thread paced([&] { paced_write(*dev, teach, 9600, 10); });
  EXPECT_TRUE(com_wait_rx_count(link, int(teach.size()), now_ms() + 5000, false, 0x02));
  paced.join();
  com_flush_rx(link);
  const std::string frame = test_frame(2052);
  std::thread far_end([&] {
    peer_write(frame.substr(0, 24));
    sleep_ms(100);
    dev->close_peer();
  });
  const int64_t t0 = now_ms();
  EXPECT_FALSE(com_wait_rx_count(link, int(frame.size()), t0 + 10000, false, 0x02));
  const int64_t took = now_ms() - t0;
  far_end.join();
  EXPECT_FALSE(com_alive(link));
  EXPECT_LT(took, 1000);
}

struct EarlyEndCase {
  const char* name;
  std::string bytes;  // what arrives
  int64_t deadline_ms;
  bool all;
};

TEST_F(FakePortTest, AWaitForAKnownLengthEndsEarlyForWhatEndsIt) {
  const EarlyEndCase cases[] = {
      // Ended early: long before a deadline far away.
      {"another first byte than the lead", "\x04", 10000, false},
      {"the whole frame at once", std::string(100, '\x02'), 10000, true},
      // Not ended early: waits out a near deadline.
      {"too few bytes: the deadline", std::string(10, '\x02'), 300, false},
  };
  for (const EarlyEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    com_flush_rx(link);
    peer_write(c.bytes);
    const int64_t t0 = now_ms();
    const bool all = com_wait_rx_count(link, 100, t0 + c.deadline_ms, false, 0x02);
    const int64_t took = now_ms() - t0;
    EXPECT_EQ(all, c.all);
    if (c.deadline_ms > 1000) EXPECT_LT(took, c.deadline_ms / 2);
    else EXPECT_GE(took, c.deadline_ms);
    // Every byte of the case is in before the next case empties the ring.
    EXPECT_TRUE(rxtest::eventually([&] { return rx_count(link) >= int(c.bytes.size()); }, 5000));
  }
}

TEST_F(FakePortTest, AHangUpDuringAWaitEndsTheWaitWithoutSpinning) {
  // The far end closes while the main flow is blocked on the device: the
  // port goes dead and the rest of the wait costs no CPU.
  std::thread closer([&] {
    sleep_ms(50);
    dev->close_peer();
  });
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  const int64_t dl = now_ms() + 500;
  while (now_ms() < dl) com_wait_rx(link, dl);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  closer.join();
  EXPECT_FALSE(com_alive(link));
  const double cpu = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  EXPECT_LT(cpu, 0.05);
}

TEST_F(FakePortTest, ModemControlAndStatusReachTheDevice) {
  com_set_mcr(link, kMcrDtrOff);
  com_set_mcr(link, kMcrNormal);
  auto h = dev->mcr_history();
  ASSERT_GE(h.size(), 3u);  // com_open writes the normal value first
  EXPECT_EQ(h[h.size() - 2], kMcrDtrOff);
  EXPECT_EQ(h.back(), kMcrNormal);
  EXPECT_EQ(com_msr(link) & kMsrCarrier, 0);
  dev->set_msr(kMsrCarrier);
  EXPECT_EQ(com_msr(link) & kMsrCarrier, kMsrCarrier);
}

TEST_F(FakePortTest, DeviceGoneClosesThePortCleanly) {
  peer_write("last");
  wait_rx(4);
  dev->set_msr(kMsrCarrier);
  dev->close_peer();
  int64_t dl = now_ms() + 2000;
  while (com_alive(link) && now_ms() < dl) com_wait_rx(link, now_ms() + 50);
  EXPECT_FALSE(com_alive(link));
  // What arrived before is still there; then nothing; sends are dropped.
  EXPECT_EQ(rx_count(link), 4);
  com_flush_rx(link);
  com_write(link, "dropped");
  EXPECT_FALSE(tx_pending(link));
  EXPECT_EQ(com_msr(link), 0);
  // A wait on the dead port blocks until its deadline instead of spinning.
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  EXPECT_FALSE(com_wait_rx(link, now_ms() + 300));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  double cpu = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  EXPECT_LT(cpu, 0.05);
}

struct LineCase {
  int32_t baud;
  int data, stop, parity;
  bool ok;
  int char_ms;
};

class SetLineTest : public FakePortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SetLineTest, ProgramsOrRefuses) {
  const LineCase& c = GetParam();
  EXPECT_EQ(com_set_line(link, c.baud, c.data, c.stop, c.parity), c.ok);
  if (c.ok) {
    EXPECT_EQ(char_ms(link), c.char_ms);
    // Never shorter than a ten-bit character really takes.
    EXPECT_GE(double(char_ms(link)), 10000.0 / c.baud);
    EXPECT_EQ(gap_ms(link), 4 * c.char_ms);
    auto l = dev->line();
    EXPECT_EQ(l.baud, c.baud);
    EXPECT_EQ(l.data_bits, c.data);
    EXPECT_EQ(l.stop_bits, c.stop);
    EXPECT_EQ(l.parity, c.parity);
  } else {
    // A refused line leaves the port deaf until a good setting.
    peer_write("x");
    sleep_ms(50);
    EXPECT_FALSE(rx_ready(link));
    ASSERT_TRUE(com_set_line(link, 9600, 8, 1, 0));
    peer_write("y");
    wait_rx(1);
    EXPECT_EQ(com_getc(link), 'y');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SetLineTest,
    ::testing::Values(LineCase{300, 8, 1, 0, true, 40}, LineCase{600, 8, 1, 0, true, 20},
                      LineCase{1200, 8, 1, 0, true, 10}, LineCase{2400, 7, 2, 2, true, 5},
                      LineCase{4800, 8, 1, 1, true, 3}, LineCase{9600, 8, 1, 0, true, 2},
                      LineCase{19200, 8, 1, 0, true, 1}, LineCase{38400, 5, 1, 0, true, 1},
                      LineCase{57600, 6, 2, 2, true, 1}, LineCase{115200, 8, 1, 0, true, 1},
                      LineCase{150, 8, 1, 0, false, 0}, LineCase{14400, 8, 1, 0, false, 0},
                      LineCase{230400, 8, 1, 0, false, 0}, LineCase{0, 8, 1, 0, false, 0},
                      LineCase{-9600, 8, 1, 0, false, 0}, LineCase{9600, 4, 1, 0, false, 0},
                      LineCase{9600, 9, 1, 0, false, 0}, LineCase{9600, 8, 0, 0, false, 0},
                      LineCase{9600, 8, 3, 0, false, 0}, LineCase{9600, 8, 1, 3, false, 0},
                      LineCase{9600, 8, 1, -1, false, 0}));

// What a fake device had been told when the port let it go.
struct LastWords {
  std::vector<int> mcr;
  bool hangup_on_close = true;
  bool closed = false;
};
class RecordingDevice : public FakeSerialDevice {
 public:
  explicit RecordingDevice(LastWords& w) : words_(w) {}
  ~RecordingDevice() override {
    words_.mcr = mcr_history();
    words_.hangup_on_close = hangup_on_close();
    words_.closed = true;
  }

 private:
  LastWords& words_;
};

TEST(HandOver, ClosesWithoutDroppingDtrAndTheDeviceKeepsItUp) {
  LastWords words;
  RecordingDevice* dev = nullptr;
  Link link(0, [&](int, std::string&) {
    words = LastWords{};
    auto d = std::make_unique<RecordingDevice>(words);
    dev = d.get();
    return std::unique_ptr<SerialDevice>(std::move(d));
  });
  ASSERT_TRUE(com_open(link));
  EXPECT_TRUE(com_hand_over(link));  // the device dropped DTR on close before
  EXPECT_FALSE(port_open(link));
  ASSERT_TRUE(words.closed);
  EXPECT_FALSE(words.hangup_on_close);
  ASSERT_FALSE(words.mcr.empty());
  for (int mcr : words.mcr) EXPECT_TRUE(mcr & kMcrDtr) << mcr;
  EXPECT_FALSE(com_hand_over(link));  // closed: nothing to hand over

  // Opened again, the port is given its setting back; an ordinary close
  // drops DTR.
  ASSERT_TRUE(com_open(link));
  com_set_hangup_on_close(link, true);
  EXPECT_TRUE(dev->hangup_on_close());
  com_close(link);
  ASSERT_TRUE(words.closed);
  EXPECT_EQ(words.mcr.back(), int(kMcrAllOff));
}

// The limits every wait on the line is sized from, on a direct line and on
// a network link (a raw TCP device server: its packing, its fixed rate).
TEST(LinkLimits, ANetworkLinkAllowsForAServersPacketsAndKeepsItsRate) {
  struct Case {
    bool network;
    int32_t baud;
    int64_t gap, pause16, arrival8196;
  };
  const Case cases[] = {
      {false, 9600, 8, 32, 10245},     // 2 ms a character (rounded up); 8196 x 12 bits / 9600
      {false, 115200, 4, 16, 854},
      {true, 9600, kNetworkPauseMs, kNetworkPauseMs, 10245 + kNetworkPauseMs},
      {true, 115200, kNetworkPauseMs, kNetworkPauseMs, 854 + kNetworkPauseMs},
      {true, 300, kNetworkPauseMs, 16 * 40, 327840 + kNetworkPauseMs},  // slower than any packing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.network ? "network " : "direct ") << c.baud);
    Link link(0, [&](int, std::string&) {
      auto d = std::make_unique<FakeSerialDevice>();
      d->set_network(c.network);
      return std::unique_ptr<SerialDevice>(std::move(d));
    });
    ASSERT_TRUE(com_open(link));
    ASSERT_TRUE(com_set_line(link, c.baud, 8, 1, 0));
    EXPECT_EQ(com_is_network(link), c.network);
    EXPECT_EQ(com_sets_line_rate(link), !c.network);
    EXPECT_EQ(gap_ms(link), c.gap);
    EXPECT_EQ(pause_limit_ms(link, 16), c.pause16);
    EXPECT_EQ(arrival_ms(link, 8196), c.arrival8196);
    com_close(link);
  }
}

TEST(ClosedPort, EveryOperationFailsCleanly) {
  Link link(1, [](int, std::string& err) {
    err = "cannot open /dev/nothing: No such file or directory";
    return std::unique_ptr<SerialDevice>();
  });
  EXPECT_FALSE(com_open(link));
  EXPECT_EQ(com_error(link), "cannot open /dev/nothing: No such file or directory");
  EXPECT_FALSE(port_open(link));
  com_putc('a', link);
  com_write(link, "abc");
  EXPECT_FALSE(tx_pending(link));
  EXPECT_FALSE(rx_ready(link));
  EXPECT_EQ(com_getc(link), 0);
  EXPECT_EQ(com_msr(link), 0);
  com_flush_rx(link);
  com_flush_tx(link);
  com_set_mcr(link, 0);
  com_close(link);
}

// Real pseudo-terminal: bytes in both directions at full speed.
class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("RXLINK_COM1", peer.slave_path().c_str(), 1);
    ASSERT_TRUE(com_open(link)) << com_error(link);
    ASSERT_TRUE(com_set_line(link, 115200, 8, 1, 0));
  }
  void TearDown() override {
    com_close(link);
    unsetenv("RXLINK_COM1");
  }
  rxtest::PtyPeer peer;
  Link link{0};
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(g() & 0xFF);
  return s;
}

TEST_F(PtyPortTest, OneMegabyteEachWayArrivesUnchangedAndInOrder) {
  // The program's main flow is one thread: it queues what fits, takes what
  // arrived, and waits for either. The peer reads and writes at full speed.
  const size_t kSize = 1 << 20;
  const std::string out = random_bytes(kSize, 1), in = random_bytes(kSize, 2);
  std::string got_by_peer, got_by_port;
  std::thread peer_reader([&] { got_by_peer = peer.read(kSize, 20000); });
  std::thread peer_writer([&] { peer.write(in); });
  size_t sent = 0;
  int64_t dl = now_ms() + 20000;
  while ((got_by_port.size() < kSize || sent < kSize) && now_ms() < dl) {
    if (sent < kSize) {
      size_t n = std::min<size_t>(kSize - sent, 4096);
      com_write(link, std::string_view(out).substr(sent, n));
      sent += n;
    }
    while (rx_ready(link)) got_by_port.push_back(char(com_getc(link)));
    if (sent >= kSize) com_wait_rx(link, now_ms() + 200);
  }
  peer_writer.join();
  peer_reader.join();
  EXPECT_EQ(com_overruns(link), 0u);
  ASSERT_EQ(got_by_port.size(), kSize);
  EXPECT_TRUE(got_by_port == in);
  ASSERT_EQ(got_by_peer.size(), kSize);
  EXPECT_TRUE(got_by_peer == out);
  EXPECT_TRUE(com_wait_tx(link, now_ms() + 2000));
}

TEST_F(PtyPortTest, TxPendingClearsOnlyAfterTheLastByteLeft) {
  // The peer does not read: once the pseudo-terminal's buffers are full,
  // what is sent stays in the transmit ring. The kernel grows those buffers
  // (up to 64 KiB + 4 KiB) as its flush work catches up, so keep sending
  // until the ring has stayed full for a while.
  const std::string out = random_bytes(200000, 3);
  size_t sent = 0;
  int64_t full_since = 0;
  const int64_t dl = now_ms() + 5000;
  while (sent < out.size() && now_ms() < dl) {
    if (com_tx_free(link) >= 1000) {
      com_write(link, std::string_view(out).substr(sent, 1000));
      sent += 1000;
      full_since = 0;
      continue;
    }
    if (full_since == 0) full_since = now_ms();
    if (now_ms() - full_since > 300) break;
    sleep_ms(5);
  }
  sleep_ms(100);
  ASSERT_LT(com_tx_free(link), SerialLink::kCapacity);
  EXPECT_TRUE(tx_pending(link));
  std::string got = peer.read(1000, 2000);
  EXPECT_TRUE(tx_pending(link));
  got += peer.read(sent - got.size(), 5000);
  ASSERT_EQ(got.size(), sent);
  EXPECT_TRUE(com_wait_tx(link, now_ms() + 2000));
  EXPECT_FALSE(tx_pending(link));
  EXPECT_TRUE(got == out.substr(0, sent));
}

TEST_F(PtyPortTest, ASecondProcessCannotOpenThePort) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string err;
    auto d = open_serial_device(peer.slave_path(), err);
    _exit(!d && err.find(peer.slave_path()) != std::string::npos && err.find("busy") != std::string::npos ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST(SerialDevice, MissingDeviceIsReportedByName) {
  std::string err;
  auto d = open_serial_device("/dev/rxlink-no-such-port", err);
  EXPECT_FALSE(d);
  EXPECT_EQ(err, "cannot open /dev/rxlink-no-such-port: No such file or directory");
  d = open_serial_device("tcp:127.0.0.1:1", err);
  EXPECT_FALSE(d);
  EXPECT_EQ(err, "cannot open tcp:127.0.0.1:1: Connection refused");
  d = open_serial_device("tcp:nohostport", err);
  EXPECT_FALSE(d);
}

}  // namespace
}  // namespace rx
