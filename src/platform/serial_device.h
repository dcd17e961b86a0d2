// Serial devices: what a port of the program is connected to.
//
// A SerialDevice wraps one open descriptor and knows how to program its line
// and modem signals. Four kinds:
//  - a termios device (serial port, USB adapter, pseudo-terminal),
//  - "tcp:HOST:PORT", a raw TCP connection to a serial device server,
//  - "rfc2217:HOST:PORT", a device server that speaks telnet with the com
//    port option (telnet.h): rate, framing and DTR are set on the server's
//    port, its carrier is read from the server's reports; a server that
//    refuses the option gives a raw link (see notice()),
//  - a fake for tests: a socket pair whose far end the test holds, with
//    scriptable modem lines (pseudo-terminals have none).
// The bytes themselves are moved by SerialLink (serial_link.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace rx {

// Modem status bits as a PC UART reports them.
constexpr int kMsrCarrier = 0x80;
// Modem control bits as a PC UART takes them.
constexpr int kMcrDtr = 0x01;
constexpr int kMcrRts = 0x02;
constexpr int kMcrOut2 = 0x08;

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Non-blocking descriptor for reads and writes.
  virtual int fd() const = 0;
  // Programs speed and framing. The caller has checked the values.
  virtual void set_line(int baud, int data_bits, int stop_bits, int parity) = 0;
  // Sets DTR and RTS from a modem control register value. A DTR drop
  // reaches the line on every termios device: through the modem lines
  // where there are any, else as the POSIX hang-up (speed 0 until DTR is
  // raised again, when the speed set_line programmed comes back).
  virtual void set_mcr(int mcr) = 0;
  // Modem status register: carrier detect is kMsrCarrier.
  virtual int msr() = 0;
  // True when the device has DTR/RTS/DCD lines (serial ports, USB adapters,
  // the test fake); false for pseudo-terminals and TCP connections, whose
  // carrier never changes by itself.
  virtual bool has_modem_lines() const { return false; }
  // True when set_mcr without DTR hangs up the line (termios devices,
  // with or without modem lines, and the test fake); false for TCP
  // connections, where a modem must be hung up with its escape and hang-up
  // string instead.
  virtual bool can_drop_dtr() const { return false; }
  // True when the device is a serial device server reached over the
  // network (raw TCP, RFC 2217): the server collects the line's bytes into
  // packets of its own (its "packing"), so bytes that left the receiver
  // evenly can arrive in bursts with pauses of many character times.
  virtual bool is_network() const { return false; }
  // True when set_line reaches the line's rate; false for raw TCP, where
  // the rate is the server's port setting and nothing rxlink sends can
  // change it.
  virtual bool sets_line_rate() const { return true; }
  // Whether closing the device drops DTR and RTS (termios HUPCL, which
  // ttys have on by default and keep from one open to the next). Sets it
  // and returns what it was; devices without the setting (TCP) keep
  // nothing and return false.
  virtual bool set_hangup_on_close(bool on) {
    (void)on;
    return false;
  }
  // Reads up to len received data bytes without blocking, as read(2)
  // does: 0 means the device went away; -1 with EAGAIN also when what
  // arrived was only the link's own signalling (telnet commands).
  virtual ssize_t read(uint8_t* buf, size_t len);
  // Writes up to len bytes without blocking, as write(2) does (returns the
  // count, or -1 with errno). A write to a device that went away fails
  // with an error, never with a signal.
  virtual ssize_t write(const uint8_t* bytes, size_t len);
  // Bytes written but not yet sent by the hardware (0 where unknown).
  virtual int output_pending() { return 0; }
  // Human-readable name ("/dev/ttyUSB0", "tcp:host:port").
  virtual const std::string& name() const = 0;
  // What the user should know about how the device was opened, for one
  // message ("" for nothing): an rfc2217 server that will not take the
  // port's settings.
  virtual const std::string& notice() const {
    static const std::string none;
    return none;
  }
  // Called by the I/O side once the device is found gone.
  virtual void mark_gone() {}
};

// Opens the device a port setting names: a path, "tcp:HOST:PORT" or
// "rfc2217:HOST:PORT", and locks it against other programs for as long as
// the device object lives (see port_lock.h: flock, TIOCEXCL and a UUCP lock
// file for paths, a lock file in this user's own lock directory for network
// endpoints, one for both forms of an endpoint; RXLINK_LOCK_DIR puts both
// elsewhere). A server that does not accept the connection within
// connect_timeout_ms fails. An rfc2217 server is given kComPortAnswerMs to
// answer the com port option. On failure returns null and sets error to a
// message naming the device and the reason; a port another process holds,
// by any of the locks, gives "cannot open /dev/ttyUSB0: Device or resource
// busy".
inline constexpr int64_t kDefaultConnectTimeoutMs = 20000;
inline constexpr int64_t kComPortAnswerMs = 3000;
std::unique_ptr<SerialDevice> open_serial_device(const std::string& where, std::string& error,
                                                 int64_t connect_timeout_ms = kDefaultConnectTimeoutMs);

// The device of port 0 (COM1) or 1 (COM2), from RXLINK_COM1 / RXLINK_COM2.
std::string serial_device_spec(int port);
// The environment variable that names the device of the port.
const char* serial_device_variable(int port);

// In-memory device for tests.
class FakeSerialDevice : public SerialDevice {
 public:
  FakeSerialDevice();
  ~FakeSerialDevice() override;
  int fd() const override { return fd_; }
  void set_line(int baud, int data_bits, int stop_bits, int parity) override;
  void set_mcr(int mcr) override;
  int msr() override;
  bool has_modem_lines() const override { return true; }
  bool can_drop_dtr() const override { return can_drop_dtr_; }
  bool is_network() const override { return network_; }
  bool sets_line_rate() const override { return !network_; }
  bool set_hangup_on_close(bool on) override;
  ssize_t write(const uint8_t* bytes, size_t len) override;
  int output_pending() override;
  const std::string& name() const override { return name_; }

  // Whether closing drops DTR (on at first, as on a tty).
  bool hangup_on_close() const;
  // The test's end of the line (blocking socket).
  int peer_fd() const { return peer_; }
  // Closes the test's end: the program sees the device go away.
  void close_peer();
  // Scripts the modem status register.
  void set_msr(int msr);
  // Scripts the bytes the "hardware" reports as not yet sent (0 at first).
  void set_output_pending(int n);
  // Plays a link whose DTR does not reach a modem (a TCP serial server).
  void set_can_drop_dtr(bool can) { can_drop_dtr_ = can; }
  // Plays a raw TCP device server: a network link whose rate is fixed.
  void set_network(bool on) { network_ = on; }
  // Every modem control value written, in order.
  std::vector<int> mcr_history() const;
  struct Line {
    int baud = 0, data_bits = 0, stop_bits = 0, parity = 0;
  };
  Line line() const;

 private:
  int fd_ = -1, peer_ = -1;
  std::string name_ = "fake";
  mutable std::mutex mu_;
  int msr_ = 0;
  int output_pending_ = 0;
  bool hangup_on_close_ = true;
  std::atomic<bool> can_drop_dtr_{true};
  std::atomic<bool> network_{false};
  std::vector<int> mcr_;
  Line line_;
};

}  // namespace rx
