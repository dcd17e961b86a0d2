// One serial port of the program (COM1 or COM2): its device and rings,
// its line settings as the status line shows them, what kind of link it
// is on, the extra time a reply may take on it, and whether the receiver
// at its other end is known. The driver's operations (serial/uart.h) and
// everything above them take the Link they work on; "the active port" is
// the Link a caller holds. Start-up owns both (Ports) and hands the active
// one on.
//
// modem_link is set while a dialled connection is up: the modem layer sets
// it when a call connects and every hang-up clears it. The reply reader,
// the protocol and the block transfers lengthen their waits while it is
// set. call_entry_id is the phone list entry that call was dialled from (0:
// none); the modem layer keeps it. The turnaround time is the extra wait
// after a command that the modem parameters carry (the configuration file
// keeps it in their block, the modem form edits it, start-up sets it on
// both links); it is added to the reply time-outs on a modem link and on a
// direct line alike.
//
// receiver_identified says that the receiver's type has been asked over
// this link, so the receiver screens know its reply layouts. Whatever can
// put another receiver at the other end clears it through link_changed: a
// call that connects, a hang-up, a port opened, a port's rate set. The next
// look at the receiver then asks its type again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial_device.h"

namespace rx {

class SerialLink;

inline constexpr int32_t kDefaultTurnaroundMs = 1000;
inline constexpr int32_t kMaxTurnaroundMs = 9999;

// A port's line settings (the last port_setup, or the configuration's
// until then) as the terminal's status line shows them, with its duplex
// and carrier texts.
struct LineStatus {
  std::string port_name = "COM2";
  int32_t baud = 19200;
  int16_t data_bits = 8;
  int16_t stop_bits = 1;
  char parity = 'N';
  uint8_t duplex = 1;  // 1 full, 0 half
  std::string duplex_text = "FULL";
  std::string carrier_text = "OFF";
};

// Where com_open gets a port's device from. An empty factory opens
// serial_device_spec(port); tests hand a Link one of their own.
using DeviceFactory = std::function<std::unique_ptr<SerialDevice>(int port, std::string& error)>;

class Link {
 public:
  // index: 0 = COM1, 1 = COM2.
  explicit Link(int index, DeviceFactory factory = {});
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // 0 = COM1, 1 = COM2: the port's number in names and settings.
  int index() const { return index_; }

  LineStatus line_status;
  bool modem_link = false;
  int32_t turnaround_ms = kDefaultTurnaroundMs;
  bool receiver_identified = false;
  uint32_t call_entry_id = 0;

 private:
  int index_;

 public:
  // The driver's own state (serial/uart.cpp); nothing else touches it.
  struct ComPort {
    DeviceFactory factory;
    bool port_open = false;
    std::unique_ptr<SerialLink> link;
    int32_t baud = 9600;
    int char_ms = 1;
    int gap_ms = 4;
    bool network = false;  // the device is a network link (see com_is_network)
    bool line_ok = true;   // false after a refused com_set_line: the port hears nothing
    std::string error;
    std::string notice;  // the open device's word for the user; "" while closed
  };
  ComPort com;
};

// The program's two ports, built once at start-up.
struct Ports {
  explicit Ports(const DeviceFactory& factory = {}) : com1(0, factory), com2(1, factory) {}
  Link com1;
  Link com2;
  // COM1 for 0, COM2 for anything else.
  Link& at(int index) { return index == 0 ? com1 : com2; }
};

// The line now leads somewhere else (or may): the receiver is not known.
void link_changed(Link& link);

}  // namespace rx
