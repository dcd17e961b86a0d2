/*
 * Checks the telnet client's decoder and the encoders for com port commands purely on byte
 * vectors, with no socket. Server bytes go through feed_reads into a TelnetClient, which hands
 * back the data left after telnet commands are removed and the replies it wants sent, and keeps
 * what it learned about the com port option, modem state and rate. Parser and option state live in
 * the client between reads, so the tables use a fresh client for each case. Whether start() was
 * called first matters too: it decides if a server's DO confirms an offer or is a new request that
 * needs an answer.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rx {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// What a client makes of the server's bytes, fed in the reads given.
struct Decoded {
  Bytes data, reply;
};
// Runs the reads through one client in order and joins the results, so a sequence cut by a read
// boundary has to be completed from the client's own state.
Decoded feed_reads(TelnetClient& c, const std::vector<Bytes>& reads) {
  Decoded d;
  // Taken by value because feed() rewrites the buffer in place, which must not alter the case
  // table.
  for (Bytes r : reads) {
    // The returned n is the count of data bytes now at the front of r; what lies beyond them is no
    // data. Replies are appended to d.reply, so those of several reads add up.
    const size_t n = c.feed(r.data(), r.size(), d.reply);
    d.data.insert(d.data.end(), r.begin(), r.begin() + std::ptrdiff_t(n));
  }
  return d;
}

struct DecodeCase {
  const char* name;
  // Each inner vector is one call of feed(), so where the braces fall is part of the case.
  std::vector<Bytes> reads;
  Bytes data;
};

// For {1, IAC} then {IAC, 2}, the first read yields only 1, as the lone IAC may start a command or
// be half of an escaped 0xFF; the second read settles it and yields 0xFF, 2. Where IAC WILL BINARY
// interrupts a subnegotiation, the client leaves the subnegotiation and takes the command, so that
// the following 'k' is data again.
TEST(TelnetClientData, DataComesOutWhateverTheReadsCut) {
  const DecodeCase cases[] = {
      {"plain", {{'a', 'b', 'c'}}, {'a', 'b', 'c'}},
      {"doubled IAC", {{1, kIac, kIac, 2}}, {1, 0xFF, 2}},
      {"IAC split across reads", {{1, kIac}, {kIac, 2}}, {1, 0xFF, 2}},
      {"two data 0xFF in a row", {{kIac, kIac, kIac, kIac}}, {0xFF, 0xFF}},
      {"negotiation between data", {{'x', kIac, kWill, kBinary, 'y'}}, {'x', 'y'}},
      {"negotiation split three ways", {{'x', kIac}, {kDo}, {kBinary, 'y'}}, {'x', 'y'}},
      {"subnegotiation removed", {{'a', kIac, kSb, kComPort, 107, 0x80, kIac, kSe, 'b'}}, {'a', 'b'}},
      {"subnegotiation split", {{'a', kIac, kSb, kComPort}, {107, 0x80, kIac}, {kSe, 'b'}}, {'a', 'b'}},
      {"escaped IAC inside a subnegotiation",
       {{kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe, 'z'}},
       {'z'}},
      {"a subnegotiation too long to be a com port answer",
       {{kIac, kSb, 99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, kIac, kSe, 'q'}},
       {'q'}},
      {"NOP and GA ignored", {{kIac, 241, 'a', kIac, 249, 'b'}}, {'a', 'b'}},
      {"a subnegotiation the server ends without SE", {{kIac, kSb, kComPort, 107, kIac, kWill, kBinary, 'k'}}, {'k'}},
  };
  for (const DecodeCase& c : cases) {
    TelnetClient client;
    EXPECT_EQ(feed_reads(client, c.reads).data, c.data) << c.name;
  }
}

struct NegotiationCase {
  const char* name;
  Bytes from_server;
  Bytes reply;
};

// Replies depend on the option's present state. After start() has offered BINARY, DO BINARY only
// confirms it and gets silence, but a later DONT BINARY switches it off and is acknowledged with
// WONT. A refused option stays off, so each new WILL ECHO is a fresh request and gets its own
// DONT.
TEST(TelnetClientNegotiation, AnswersOncePerChangeAndRefusesWhatItDoesNotKnow) {
  const NegotiationCase cases[] = {
      // Offers this client made itself, confirmed: no answer (no loops).
      {"server confirms BINARY both ways", {kIac, kDo, kBinary, kIac, kWill, kBinary}, {}},
      {"server asks for COM-PORT-OPTION", {kIac, kDo, kComPort}, {}},
      {"server offers ECHO: refused", {kIac, kWill, kEcho}, {kIac, kDont, kEcho}},
      {"server asks for TERMINAL-TYPE: refused", {kIac, kDo, 24}, {kIac, kWont, 24}},
      {"server offers an unknown option: refused", {kIac, kWill, 200}, {kIac, kDont, 200}},
      {"server says DONT ECHO, which was off", {kIac, kDont, kEcho}, {}},
      {"server turns BINARY off after it was on",
       {kIac, kDo, kBinary, kIac, kDont, kBinary},
       {kIac, kWont, kBinary}},
      {"a repeated offer is refused each time", {kIac, kWill, kEcho, kIac, kWill, kEcho}, {kIac, kDont, kEcho, kIac, kDont, kEcho}},
  };
  for (const NegotiationCase& c : cases) {
    TelnetClient client;
    Bytes start;
    // The opening offers go into a vector of their own, leaving only the answers to the server in
    // the compared reply.
    client.start(start);
    EXPECT_EQ(feed_reads(client, {c.from_server}).reply, c.reply) << c.name;
  }
}

// The comparison is exact, so the order of the offers counts as well. BINARY and SUPPRESS-GO-AHEAD
// are negotiated for both directions, COM-PORT-OPTION only as WILL.
TEST(TelnetClientNegotiation, OpeningOffers) {
  TelnetClient client;
  Bytes out;
  client.start(out);
  const Bytes expected = {kIac, kWill, kBinary,           kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
                          kIac, kDo,   kSuppressGoAhead, kIac, kWill, kComPort};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(client.com_port(), ComPortState::kAsked);
}

// A DONT is answered only if it changes something: straight after the offer the option was not yet
// on, so silence is right, while after a DO it was on and WONT has to acknowledge the change.
TEST(TelnetClientNegotiation, ComPortOptionAcceptedOrRefused) {
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    ComPortState state;
    Bytes reply;
  } cases[] = {
      {"no answer yet", {{kIac, kWill, kBinary}}, ComPortState::kAsked, {}},
      {"DO", {{kIac, kDo, kComPort}}, ComPortState::kAccepted, {}},
      {"DO split", {{kIac}, {kDo}, {kComPort}}, ComPortState::kAccepted, {}},
      // A refused offer needs no answer.
      {"DONT", {{kIac, kDont, kComPort}}, ComPortState::kRefused, {}},
      {"DO then DONT", {{kIac, kDo, kComPort, kIac, kDont, kComPort}}, ComPortState::kRefused, {kIac, kWont, kComPort}},
  };
  for (const Case& c : cases) {
    TelnetClient client;
    Bytes start;
    client.start(start);
    const Decoded d = feed_reads(client, c.reads);
    EXPECT_EQ(client.com_port(), c.state) << c.name;
    EXPECT_EQ(d.reply, c.reply) << c.name;
  }
}

TEST(TelnetClientNegotiation, ComPortTakenWhenTheServerAsksFirst) {
  // A client that has not offered the option still takes it when asked.
  TelnetClient client;
  // Without start() there is no offer pending, so this DO is a request and must be answered with
  // WILL.
  const Decoded d = feed_reads(client, {{kIac, kDo, kComPort}});
  EXPECT_EQ(d.reply, (Bytes{kIac, kWill, kComPort}));
  EXPECT_EQ(client.com_port(), ComPortState::kAccepted);
}

TEST(TelnetClientReports, ModemStateAndRateFromTheServer) {
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    // -1 means no report has come, which keeps it apart from a report of 0.
    int modem_state;
    // 0 until the server has named a rate.
    uint32_t baud;
  } cases[] = {
      {"nothing said", {{'a'}}, -1, 0},
      {"carrier on", {{kIac, kSb, kComPort, 107, 0x80, kIac, kSe}}, 0x80, 0},
      {"carrier, DSR and CTS, delta bits kept", {{kIac, kSb, kComPort, 107, 0xB8, kIac, kSe}}, 0xB8, 0},
      {"carrier dropped later",
       {{kIac, kSb, kComPort, 107, 0x80, kIac, kSe}, {kIac, kSb, kComPort, 107}, {0x08, kIac, kSe}},
       0x08,
       0},
      {"the server's rate", {{kIac, kSb, kComPort, 101, 0x00, 0x01, 0xC2, 0x00, kIac, kSe}}, -1, 115200},
      {"a rate with an escaped 0xFF", {{kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, 0x01, kIac, kSe}}, -1, 0xFF01},
      {"another option's subnegotiation", {{kIac, kSb, 24, 107, 0x80, kIac, kSe}}, -1, 0},
      {"a cut-off modem state", {{kIac, kSb, kComPort, 107, kIac, kSe}}, -1, 0},
  };
  // The rate is four bytes, highest first, read after unescaping: 00 01 C2 00 is 65536 + 194 * 256
  // = 115200, and 0, 0, IAC IAC, 1 is 0xFF01. A code 107 without its value byte must leave the
  // state at -1.
  for (const Case& c : cases) {
    TelnetClient client;
    feed_reads(client, c.reads);
    EXPECT_EQ(client.modem_state(), c.modem_state) << c.name;
    EXPECT_EQ(client.server_baud(), c.baud) << c.name;
  }
}

TEST(TelnetEncoders, EscapeAndComPortCommands) {
  Bytes out;
  telnet_escape(Bytes{0x01, 0xFF, 0x02, 0xFF, 0xFF}, out);
  EXPECT_EQ(out, (Bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}));

  struct Case {
    const char* name;
    uint32_t baud;
    // Data and stop bits go out as they are, but parity goes out one higher: 0, 1 and 2 (none,
    // odd, even) become 1, 2 and 3.
    int data_bits, stop_bits, parity;
    Bytes expected;
  } cases[] = {
      {"9600 8N1", 9600, 8, 1, 0,
       {kIac, kSb, kComPort, 1, 0x00, 0x00, 0x25, 0x80, kIac, kSe, kIac, kSb, kComPort, 2, 8, kIac, kSe,
        kIac, kSb, kComPort, 3, 1, kIac, kSe, kIac, kSb, kComPort, 4, 1, kIac, kSe}},
      {"115200 7O2", 115200, 7, 2, 1,
       {kIac, kSb, kComPort, 1, 0x00, 0x01, 0xC2, 0x00, kIac, kSe, kIac, kSb, kComPort, 2, 7, kIac, kSe,
        kIac, kSb, kComPort, 3, 2, kIac, kSe, kIac, kSb, kComPort, 4, 2, kIac, kSe}},
      {"even parity", 300, 8, 1, 2,
       {kIac, kSb, kComPort, 1, 0x00, 0x00, 0x01, 0x2C, kIac, kSe, kIac, kSb, kComPort, 2, 8, kIac, kSe,
        kIac, kSb, kComPort, 3, 3, kIac, kSe, kIac, kSb, kComPort, 4, 1, kIac, kSe}},
  };
  // One call writes four separate commands in a fixed order: rate, data bits, parity, stop bits.
  // Parity comes before stop bits on the wire although the arguments are the other way round.
  for (const Case& c : cases) {
    Bytes line;
    com_port_line(c.baud, c.data_bits, c.stop_bits, c.parity, line);
    EXPECT_EQ(line, c.expected) << c.name;
  }

  Bytes control;
  com_port_control(kDtrOff, control);
  EXPECT_EQ(control, (Bytes{kIac, kSb, kComPort, 5, 9, kIac, kSe}));
  // A value byte 0xFF inside a command is doubled as data is.
  Bytes ff;
  // Doubling lengthens the command, here from four value bytes to five, so its size cannot be
  // assumed from the value's.
  com_port_command(kSetBaudrate, Bytes{0, 0, 0xFF, 0}, ff);
  EXPECT_EQ(ff, (Bytes{kIac, kSb, kComPort, 1, 0, 0, 0xFF, 0xFF, 0, kIac, kSe}));
}

// What the client sends, decoded by a second client as a server would
// read it: the data comes back unchanged.
TEST(TelnetEncoders, EscapedDataDecodesToItself) {
  Bytes data;
  // As 37 is odd, its multiples run through all 256 byte values before repeating, so 512 steps
  // give each value twice, 0xFF included, at indexes 83 and 339.
  for (int i = 0; i < 512; ++i) data.push_back(uint8_t(i * 37));
  Bytes wire;
  telnet_escape(data, wire);
  TelnetClient reader;
  std::vector<Bytes> reads;
  // Pieces of 7 bytes make a cut fall inside an escape: the first 0xFF is doubled at wire offsets
  // 83 and 84, and a new piece starts at 84. The two doublings make the wire 514 bytes long, so
  // the last piece has only 3, and std::min keeps its end within the vector.
  for (size_t i = 0; i < wire.size(); i += 7)
    reads.emplace_back(wire.begin() + std::ptrdiff_t(i), wire.begin() + std::ptrdiff_t(std::min(wire.size(), i + 7)));
  EXPECT_EQ(feed_reads(reader, reads).data, data);
}

}  // namespace
}  // namespace rx
