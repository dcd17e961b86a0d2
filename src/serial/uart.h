// The serial driver: the operations on a port (a Link, serial/link.h) and
// its rings.
//
// Link 0 is COM1, link 1 is COM2; only the active port is open at a time.
// com_open connects a port to its device (RXLINK_COM1 / RXLINK_COM2, see
// platform/serial_device.h, or the Link's own device factory) and starts
// the I/O side that moves bytes between the device and the port's rings
// (platform/serial_link.h). Callers never
// block on the device: they look at rx_ready / rx_count / tx_pending and wait
// with the timers of base/timer.h, or with com_wait_rx / com_wait_tx, which
// block in the kernel until the condition, a key or the deadline.
//
// char_ms (12000 / baud rounded up, at least 1) and gap_ms (4 x char_ms) are the time
// base of every wait on the line. On a network link (a serial device server
// over TCP or RFC 2217) a pause inside a reply or frame may also be the
// server's packing, so every pause limit there is at least kNetworkPauseMs.
//
// A port whose device cannot be opened stays closed, with the reason in
// com_error(); every operation on a closed port does nothing (sends are
// dropped, no byte is ever ready, carrier reads off).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial_device.h"
#include "serial/link.h"

namespace rx {

constexpr uint8_t kMcrNormal = 0x0B;  // DTR, RTS, OUT2
constexpr uint8_t kMcrDtrOff = 0x0A;  // hang up a modem
constexpr uint8_t kMcrRtsOff = 0x09;
constexpr uint8_t kMcrAllOff = 0x00;

bool com_open(Link& link);
// Closes the port: the rings are emptied and DTR and RTS dropped.
void com_close(Link& link);
// Closes the port for another program to take the line over: the rings
// are emptied, DTR and RTS stay as they are, and the device is told not to
// drop them when it is closed, so a modem call survives the hand-over.
// Returns whether the device dropped them on close before (give that back
// with com_set_hangup_on_close once the port is open again).
bool com_hand_over(Link& link);
// Whether closing the open port's device drops DTR and RTS.
void com_set_hangup_on_close(Link& link, bool on);
bool com_set_line(Link& link, int32_t baud, int data_bits, int stop_bits, int parity);
void com_flush_rx(Link& link);
void com_flush_tx(Link& link);
void com_putc(uint8_t byte, Link& link);
// Queues a whole text (waits for room as com_putc does, byte by byte).
void com_write(Link& link, std::string_view bytes);
// The oldest unread byte; 0 when none (callers check rx_ready first).
uint8_t com_getc(Link& link);
// Takes up to out.size() of the unread bytes at once; returns how many.
size_t com_read(Link& link, std::span<uint8_t> out);
int com_msr(Link& link);
void com_set_mcr(Link& link, int value);

bool port_open(Link& link);
bool rx_ready(Link& link);
int rx_count(Link& link);
bool tx_pending(Link& link);
// Room left in the transmit ring.
int com_tx_free(Link& link);
int char_ms(Link& link);
// 4 x char_ms, and at least kNetworkPauseMs on a network link.
int gap_ms(Link& link);

// A serial device server collects the line's bytes and sends them on in
// packets: when it has a packet's worth or when the line has been quiet
// for a while, and at the latest after its packet interval ("packing" or
// "force transmit" in a server's settings). A pause of up to this long on
// a network link is taken for that packing, not for the end of a reply
// or frame: servers that send at least every 250 ms fit.
constexpr int kNetworkPauseMs = 300;
// Whether the open port's device is a network link (tcp:, rfc2217:), whose
// bytes can arrive in packets.
bool com_is_network(Link& link);
// Whether com_set_line reaches the open port's line rate: false on raw TCP,
// where the rate is the server's port setting.
bool com_sets_line_rate(Link& link);
// The pause (ms) that ends a read after `chars` character times without a
// byte: at least kNetworkPauseMs on a network link.
int64_t pause_limit_ms(Link& link, int chars);
// How long n characters take to arrive: their time on the line at the
// port's rate (12 bits a character, as char_ms, but not rounded per
// character), plus kNetworkPauseMs for a server's last packet on a network
// link.
int64_t arrival_ms(Link& link, int64_t n);

// Why the last com_open of the port failed ("" after a success).
const std::string& com_error(Link& link);
// What the user should hear once about how the open port's device was
// opened ("" for nothing): an rfc2217 server whose port rates cannot be
// set (see SerialDevice::notice).
const std::string& com_notice(Link& link);
// Bytes dropped because the receive ring was full.
uint64_t com_overruns(Link& link);
// False once the device went away (unplugged, peer closed).
bool com_alive(Link& link);
// True when the port's device has modem lines, so carrier detect can
// change without any byte arriving (see SerialDevice::has_modem_lines).
bool com_has_modem_lines(Link& link);
// Whether dropping DTR hangs up the port's line: every termios device
// (through the modem lines, or as the speed-0 hang-up); not a TCP link.
bool com_can_drop_dtr(Link& link);
// The device name the port is connected to.
std::string com_device_name(Link& link);

// Blocks until a byte is ready, the deadline (now_ms scale) passes or, with
// keys, a key is waiting. Returns rx_ready.
bool com_wait_rx(Link& link, int64_t deadline_ms, bool keys = false);
// Blocks until count bytes are ready, the deadline passes, the device goes
// away or, with keys, a key is waiting; with lead >= 0 also when the first
// byte ready is not lead (a control byte instead of a frame). Meanwhile the
// port wakes the program once, for those bytes, not for every burst the
// line delivers (see SerialLink::expect). With first_byte false nothing is
// gained from seeing the first byte as it comes (the bytes answer what was
// just sent, and nothing but all of them ends the wait sooner): on a line
// known to deliver at its rate the port then does not wake for it either.
// Returns whether count bytes are ready.
bool com_wait_rx_count(Link& link, int count, int64_t deadline_ms, bool keys = false, int lead = -1,
                       bool first_byte = true);
// The parts of com_wait_rx_count for a caller with a wait of its own: the
// scope announces the wait to the port (nothing when count <= 1) and takes
// it back when it ends; met() is its condition.
class RxExpectation {
 public:
  RxExpectation(Link& link, int count, int64_t deadline_ms, int lead = -1, bool first_byte = true);
  ~RxExpectation();
  RxExpectation(const RxExpectation&) = delete;
  RxExpectation& operator=(const RxExpectation&) = delete;
  bool met() const;

 private:
  Link& link_;
  int count_;
  int lead_;
  bool announced_ = false;
};
// Blocks until the transmit side has sent everything or the deadline.
// Returns !tx_pending.
bool com_wait_tx(Link& link, int64_t deadline_ms);
// The same for at most ms from now.
bool com_wait_tx_for(Link& link, int64_t ms);

}  // namespace rx
