// The simulator's end of the serial line: a pseudo-terminal (with a symlink
// that rxlink opens as its port) or a TCP listener on 127.0.0.1 (rxlink's
// "tcp:HOST:PORT" port form). This is the only code that touches the OS's
// devices.
//
// Pseudo-terminal: the simulator keeps a descriptor of the slave side open
// itself, so a client opening and closing the port never makes the master
// fail. It watches the slave with inotify: when the last client has closed
// it, bytes nobody read are discarded (as on a real line) and the exclusive
// mode the client set (TIOCEXCL) is cleared, so that the next client can
// open the port.
//
// The client's settings are read through the master (tcgetattr on the
// master gives the slave's termios). A change that comes without a byte —
// the speed set to 0 to drop DTR — is reported by the kernel: the master
// runs in packet mode (TIOCPKT) and the slave carries EXTPROC, and Linux
// then sends the master a TIOCPKT_IOCTL status on every tcsetattr of the
// slave. So the simulator learns of each change when it happens and stays
// asleep while nothing changes. A client that replaces the whole of
// c_lflag clears EXTPROC and with it the reports; from then on the settings
// are looked at every 100 ms while a client has the line open.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "event_log.h"
#include "sim_time.h"

namespace rxsim {

// What the client set on the line.
struct LineSettings {
  int speed = 0;  // output rate in baud; 0 for B0 (hang up), -1 for a rate not in the table
  int data_bits = 8;
  char parity = 'N';  // N, O or E
  int stop_bits = 1;
  bool operator==(const LineSettings&) const = default;
};

class Line {
 public:
  virtual ~Line() = default;
  // Opens the line; returns "" or what went wrong.
  virtual std::string open(Time now) = 0;
  virtual void close() = 0;
  // Descriptor carrying the line's data, -1 while there is none.
  virtual int data_fd() const = 0;
  // Further descriptors to watch for reading (listener, inotify), -1 if none.
  virtual int aux_fd() const = 0;
  // Handles readiness of aux_fd(). Returns true when the peer should treat
  // the line as new (a TCP client came or went).
  virtual bool on_aux(Time now) = 0;
  // Reads what is waiting; sets gone when the line went away.
  virtual std::size_t read(std::span<std::uint8_t> buf, bool& gone) = 0;
  // Writes what it can; -1 with errno EAGAIN when it would block.
  virtual long write(std::span<const std::uint8_t> buf) = 0;
  // The rate the client set on the line, if the line has one.
  virtual std::optional<int> client_rate() const = 0;
  // The client's settings, if the line has them (a TCP line has none).
  virtual std::optional<LineSettings> client_settings() const { return std::nullopt; }
  // True once after the line saw the client change its settings without
  // a byte (a termios change on the pseudo-terminal).
  virtual bool take_settings_changed(Time) { return false; }
  // Drops the connection; it comes back after downtime_ms (pseudo-terminal).
  virtual void hang_up(Time now, int downtime_ms) = 0;
  // Called on every wake-up; returns true when the line came back.
  virtual bool maintain(Time now) = 0;
  virtual std::optional<Time> next_maintenance() const = 0;
  // Text for the ready line, e.g. "pty=/dev/pts/3 link=/tmp/rx1".
  virtual std::string describe() const = 0;
  // What a client names to reach the line: the link (or the pseudo-terminal)
  // or "tcp:127.0.0.1:PORT", as rxlink's RXLINK_COM1 / RXLINK_COM2 take it.
  virtual std::string client_device() const = 0;
  // True once after the last client closed the port (a serial port drops
  // DTR when it is closed).
  virtual bool take_all_closed() { return false; }
};

class PtyLine : public Line {
 public:
  PtyLine(std::string link, int initial_rate, EventLog& log) : link_(std::move(link)), rate_(initial_rate), log_(log) {}
  ~PtyLine() override { close(); }
  std::string open(Time now) override;
  void close() override;
  int data_fd() const override { return master_; }
  int aux_fd() const override { return inotify_; }
  bool on_aux(Time now) override;
  std::size_t read(std::span<std::uint8_t> buf, bool& gone) override;
  long write(std::span<const std::uint8_t> buf) override;
  std::optional<int> client_rate() const override;
  std::optional<LineSettings> client_settings() const override;
  bool take_settings_changed(Time now) override;
  void hang_up(Time now, int downtime_ms) override;
  bool maintain(Time now) override;
  std::optional<Time> next_maintenance() const override;
  std::string describe() const override;
  std::string client_device() const override;
  const std::string& slave_name() const { return slave_name_; }
  // False once the line has fallen back to looking at the settings.
  bool settings_reported() const { return packet_ && !polling_; }
  static constexpr int kPollMs = 100;
  int clients() const { return clients_; }
  bool take_all_closed() override {
    const bool c = all_closed_;
    all_closed_ = false;
    return c;
  }

 private:
  std::string make_link();
  void remove_link();
  std::string link_;
  int rate_;
  EventLog& log_;
  int master_ = -1;
  int slave_ = -1;
  int inotify_ = -1;
  int clients_ = 0;
  bool all_closed_ = false;
  std::string slave_name_;
  std::optional<Time> reopen_at_;
  bool packet_ = false;    // the master is in packet mode
  bool polling_ = false;   // settings are looked at every kPollMs instead
  bool settings_changed_ = false;
  std::optional<Time> poll_at_;
  std::vector<std::uint8_t> packet_buf_;
};

class TcpLine : public Line {
 public:
  TcpLine(int port, EventLog& log) : port_(port), log_(log) {}
  ~TcpLine() override { close(); }
  std::string open(Time now) override;
  void close() override;
  int data_fd() const override { return client_; }
  int aux_fd() const override { return listen_; }
  bool on_aux(Time now) override;
  std::size_t read(std::span<std::uint8_t> buf, bool& gone) override;
  long write(std::span<const std::uint8_t> buf) override;
  std::optional<int> client_rate() const override { return std::nullopt; }
  void hang_up(Time now, int downtime_ms) override;
  bool maintain(Time) override { return false; }
  std::optional<Time> next_maintenance() const override { return std::nullopt; }
  std::string describe() const override;
  std::string client_device() const override;
  int port() const { return port_; }

 private:
  int port_;
  EventLog& log_;
  int listen_ = -1;
  int client_ = -1;
};

// The termios speed constant's rate, 0 for B0 or an unknown value.
int speed_to_rate(unsigned speed);
// The settings of a termios' output speed and control flags.
LineSettings settings_of(unsigned ospeed, unsigned cflag);
unsigned rate_to_speed(int rate);

}  // namespace rxsim
