// The I/O side of a serial port: two rings and a thread that moves bytes.
//
// Received bytes go from the device into a 10000-byte receive ring (9999
// usable); bytes to send go from a transmit ring of the same size to the
// device. A small thread per open port does the moving, so the rings fill
// and drain while the main flow is drawing or writing files, as the
// interrupt-driven driver of a PC did. The main flow only ever touches the
// rings through this class.
//
// Sharing: the receive write position and the transmit read position belong
// to the I/O thread, the other two to the main flow; all four are atomics.
// A send that finds the transmit ring empty is written to the device by the
// main flow itself (what the device does not take goes to the ring), so a
// one-byte answer leaves without waiting for the I/O thread to wake. Every
// write to the device is made under one mutex, which keeps the bytes in
// order. Likewise, while the main flow waits (wait_events) it reads the
// device itself when bytes arrive and the ring has room, so the end of a
// frame reaches it without a wake-up passed on by the I/O thread; both
// sides read under one mutex, which keeps received bytes in order. The
// I/O thread alone decides about overruns and a device gone away.
// While the receive ring is full the I/O thread leaves new bytes in the
// device's own buffer for a short grace time (kRxGraceMs), so a main flow
// that is busy for a moment loses nothing; if the ring is still full after
// that, new bytes are dropped and counted as overruns. When the
// device goes away (read of 0 bytes, EIO, hang-up) the link marks itself
// dead: no more data, sends are dropped, carrier reads off.
//
// A reader that knows how many bytes it waits for (a frame whose length its
// first byte tells, a screen reply of known length) says so with expect():
// for that wait the main flow reads the device itself and the I/O thread
// leaves it alone. On a line that delivers at its rate the main flow then,
// after a short read, leaves the device unpolled for the time the missing
// bytes take on the line, less a margin, instead of waking for every burst;
// the last bytes are read as they come, so the answer leaves as soon as
// they are there. The margin grows when a frame was found whole at the end
// of such a sleep (the sleep may have outlasted it) and shrinks back
// otherwise. Whether the line delivers at its rate is judged from the
// arrivals (a line that delivers faster than its rate, as a
// pseudo-terminal or a fast device server does, is read burst by burst),
// so a wait never lasts longer than the missing bytes need at the line's
// rate. The rate a sleep is sized from is the one frames were seen to
// come at (a device frames its characters as it does), within what the
// settings allow.
//
// A wait that gains nothing from its first byte (first_byte false: the
// answer to what was just sent, which nothing but all of its bytes ends
// sooner) need not wake for it either: on a line known to deliver at its
// rate, it sleeps from the start for the sender's shortest answer time
// seen so far plus the bytes' time, less the margin, and reads then.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/events.h"
#include "platform/serial_device.h"

namespace rx {

class SerialLink : private WaitSource {
 public:
  static constexpr int kRingSize = 10000;
  static constexpr int kCapacity = kRingSize - 1;
  static constexpr int kRxGraceMs = 250;

  explicit SerialLink(std::unique_ptr<SerialDevice> dev);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Receive side (main flow).
  int rx_count() const;
  bool rx_ready() const { return rx_count() > 0; }
  // Takes the oldest byte; -1 if none.
  int getc();
  // Takes up to out.size() bytes at once; returns how many.
  size_t read(std::span<uint8_t> out);
  void flush_rx();
  uint64_t overruns() const { return overruns_.load(); }
  // The main flow waits until count bytes are in the receive ring, or (lead
  // >= 0) the first of them is not lead, or until_ms (now_ms scale) passes.
  // Until expect_none, the main flow's waits read the device (see above)
  // and the I/O thread only looks at it now and then.
  void expect(int count, int lead, int64_t until_ms, bool first_byte = true);
  void expect_none();
  // Whether the announced wait is over by its bytes.
  bool expectation_met() const;
  // The margin (microseconds) a collecting wait now ends before the
  // missing bytes' time on the line.
  int64_t collect_margin_us() const { return margin_us_; }

  // Transmit side (main flow). put() queues as many bytes as fit and returns
  // how many it took.
  size_t put(std::span<const uint8_t> bytes);
  int tx_free() const;
  // True while the ring holds bytes or the device has not sent them yet.
  bool tx_pending() const { return tx_pending_.load(); }
  void flush_tx();

  // Line and modem signals.
  void set_line(int baud, int data_bits, int stop_bits, int parity);
  void set_mcr(int mcr);
  int msr();
  // Whether a DTR drop hangs up this device (see SerialDevice).
  bool can_drop_dtr() const { return dev_->can_drop_dtr(); }
  // Whether the device is a network link, and whether it sets the rate (see
  // SerialDevice).
  bool is_network() const { return dev_->is_network(); }
  bool sets_line_rate() const { return dev_->sets_line_rate(); }

  bool alive() const { return alive_.load(); }
  SerialDevice& device() { return *dev_; }
  const std::string& name() const { return dev_->name(); }

 private:
  void run();
  // WaitSource: the main flow's reads while it waits.
  int wait_fd() override;
  int64_t quiet_until_us() override;
  void on_ready(short revents) override;
  // Moves what the device has into the receive ring, up to its room.
  // Caller holds rx_mu_. Returns read(2)'s result (-2: no room).
  ssize_t fill_rx(uint8_t* buf, size_t cap, bool drop_excess);
  void kick();
  void notify();
  // After a read (by the main flow) that left an announced wait unmet: how
  // long (microseconds) the device may be left alone before it is read
  // again (0: read the next burst as it comes). fresh: the read was woken
  // by the device's bytes, not made at the end of such a sleep.
  int64_t collect_us(bool fresh);
  // After a fresh read that met an announced wait: takes the rate the
  // frame came at as the line's (see seen_rate_mbps_).
  void learn_rate();
  // After a fresh read: the time from the wait's start to its first byte,
  // as it came out on this frame, among the answer times kept.
  void learn_answer_time(int64_t first_byte_us);
  // The shortest answer time kept, -1 if none.
  int64_t shortest_answer_us() const;
  // Whether the I/O thread leaves the reading to the main flow's wait.
  bool io_parked() const;
  bool tx_ring_empty() const;

  std::unique_ptr<SerialDevice> dev_;
  std::array<uint8_t, kRingSize> rx_{};
  std::array<uint8_t, kRingSize> tx_{};
  std::atomic<int> rx_read_{0}, rx_write_{0};
  std::atomic<int> tx_read_{0}, tx_write_{0};
  std::atomic<bool> tx_pending_{false};
  std::atomic<bool> alive_{true};
  std::atomic<bool> stop_{false};
  std::atomic<bool> io_idle_{false};
  std::atomic<bool> rx_stalled_{false};  // the thread waits for ring space
  std::atomic<bool> main_reads_{true};   // the main flow may read the device
  std::mutex rx_mu_;                     // held for every read of the device
  std::atomic<uint64_t> overruns_{0};
  std::mutex tx_mu_;  // held for every write to the device and every change of the ring
  std::atomic<int> baud_{9600};
  std::atomic<int> char_bits_{10};    // start, data and one stop bit
  std::atomic<int> framed_bits_{10};  // the same with the parity bit
  std::atomic<int> longest_bits_{10};  // and with a second stop bit
  // The announced wait (want_ 0: none); want_ is stored last.
  std::atomic<int> want_{0};
  std::atomic<int> lead_{-1};
  std::atomic<int64_t> until_{0};
  std::atomic<uint64_t> rx_total_{0};  // bytes ever put into the receive ring
  // Whether the main flow's waits poll this link (a wait source slot).
  bool registered_ = false;
  // The main flow's own (expect, wait_fd, on_ready): where the announced
  // wait began (rx_total_) and what it has seen of it, its first read
  // (steady clock, microseconds) and the total then, whether the line was
  // last seen to deliver at its rate (-1: not known yet), until when the
  // device is left alone (0: not), whether such a sleep has just ended,
  // and the margin it ends early by.
  uint64_t expect_base_ = 0;
  uint64_t seen_total_ = 0;  // rx_total_ when the wait last looked
  int64_t first_read_us_ = 0;
  uint64_t first_total_ = 0;
  int64_t last_look_us_ = 0;  // the last read of this wait, and the total then
  uint64_t last_total_ = 0;
  int64_t anchor_us_ = 0;  // the last read the device's bytes woke, and the total then
  uint64_t anchor_total_ = 0;
  int paced_ = -1;
  int64_t collect_until_us_ = 0;
  bool collect_ended_ = false;
  int64_t margin_us_ = 0;
  // The rate (bytes per 1000 s) frames were seen to come at on this line
  // at its settings, 0 while not known: sleeps are sized from it. Never
  // faster than the settings' shortest character allows nor slower than
  // their longest.
  int64_t seen_rate_mbps_ = 0;
  // The bytes the last read woken by the device found: one of the
  // sender's bursts.
  int64_t burst_bytes_ = 0;
  // When the announced wait began, whether it began with a sleep before
  // its first byte, and the last answer times seen (microseconds from a
  // wait's start to its first byte; -1: none yet): the shortest of them
  // sizes such a sleep, so one slow answer does not make later ones late.
  int64_t expect_start_us_ = 0;
  bool blind_ = false;
  bool answer_timed_ = false;  // this wait's answer time is taken (or not to be)
  uint64_t total_at_send_ = 0;  // rx_total_ at the last send
  static constexpr int kAnswerTimes = 8;
  std::array<int64_t, kAnswerTimes> answer_us_{};
  int answer_next_ = 0;
  int kick_fd_ = -1;
  std::thread thread_;
};

}  // namespace rx
