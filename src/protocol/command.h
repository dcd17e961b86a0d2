// The receiver command protocol: framing, checksums and replies.
//
// Every receiver dialogue goes through here. Three kinds of command go out:
// fixed queries ("$PKVTQ,RID", "$PKVTQ,PRT") and the screen query
// ("$PKVTQ,SCRN,nn"), both without checksum, and checked commands
// ("$" body "*" XOR-checksum "\r\n") that the receiver acknowledges with the
// single byte ACK (0x06). Two kinds of reply come back: ASCII lines, read
// with read_reply, and binary screen replies (optional big-endian length,
// data, big-endian 16-bit sum), staged in the 5000-byte reply buffer,
// checked, copied to the caller and turned into host order.
//
// Each operation starts from a clean receive ring, so a late byte of an
// earlier exchange is never taken for a reply. Nothing is pipelined: one
// command, one reply. Failures are never fatal: they return 0 and leave the
// caller's records as they were.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/notices.h"
#include "protocol/bytes.h"  // reverse_bytes, be16/be32
#include "serial/link.h"

namespace rx {

inline constexpr size_t kReplyBufferSize = 5000;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;

// The receiver's state (protocol/receiver.h): its type, the reply error
// and the reply buffer the functions below use.
struct Receiver;

// Exclusive-or of the characters.
uint8_t xor_checksum(std::string_view text);

// line holds "$" + body. Appends "*" + checksum (two upper-case hex digits)
// + "\r\n" (which stays in line) and sends it up to five times, taking one
// reply byte per try. 1 when a try was answered by ACK, else 0.
int send_checked_command(Link& link, std::string& line);

// The same sentence sent once: what the one reply byte was. A command that
// must not be sent twice (a deletion by entry number: after it the entries
// behind move up, so the same number names another file) resends only
// after a NAK, the receiver's plain refusal.
enum class CheckedReply { kAck, kNak, kOther, kNone };
// "$" + body -> "$" + body + "*" + checksum + "\r\n".
std::string checked_sentence(std::string line);
CheckedReply send_checked_once(Link& link, const std::string& sentence);

// Key codes that select a fixed command (F3, F7).
inline constexpr int kFixedRid = 317;
inline constexpr int kFixedPrt = 321;
// Sends "$PKVTQ,RID\r\n" for kFixedRid, "$PKVTQ,PRT\r\n" for kFixedPrt,
// nothing for any other value (the waits still happen).
void send_fixed_command(int command, Link& link);

// Sends the RID query; 1..8 for a recognised reply, else 0 after the
// " Did not get receiver type..." message. Does not store the type.
int query_receiver_type(Notices& notices, Link& link);
// The type from the text that follows "$PKVTR,RID," (or the identification
// text of screen 8): its type code and the first characters of the next
// field.
int decode_receiver_type(std::string_view text);

struct ScreenRequest {
  Link* link = nullptr;
  int screen = 0;
  // Data bytes to ask for; for screens 0, 1 and 5 the capacity of the
  // destination (the reply carries its own length). Never more than
  // destination.size().
  int16_t expected_length = 0;
  std::span<uint8_t> destination;
};
// 1: the destination holds the screen in host byte order (for screens 0,
// 1 and 5, cleared beyond the received length). 0: failure, the
// destination is unchanged.
// The reply is staged in rcv.reply_buffer and laid out for rcv.type.
int query_screen(Receiver& rcv, const ScreenRequest& request);
// The same with expected length = destination.size().
int query_screen(Receiver& rcv, Link& link, int screen, std::span<uint8_t> destination);

// Reads one binary reply into destination. length is in and out: -1 on
// entry means the reply starts with a 2-byte length, which is read and
// stored. A length that is not positive or larger than destination is a bad
// reply. sum_first: the sum comes before the data. The outcome is
// rcv.reply_error (0 good).
void read_binary_reply(Receiver& rcv, Link& link, bool sum_first, std::span<uint8_t> destination, int& length);
// The next received byte, or 0 with rcv.reply_error set when none came
// within four poll intervals (ten over a modem link).
uint8_t read_reply_byte(Receiver& rcv, Link& link);

// 1 when the option characters of screen 8 are known or could be fetched.
int ensure_receiver_options(Receiver& rcv, Link& link);
// 1 when the receiver has the differential option; mode is then the
// highest RTCM mode allowed (3, or 2 for a TYPE-08 with 'U'). 0 otherwise,
// after a message.
int check_differential_option(Receiver& rcv, Notices& notices, Link& link, int& mode);

}  // namespace rx
