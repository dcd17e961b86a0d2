/*
 * Checks the baud lookup, the modem-line helpers and the port settings as they pass between a
 * CommParams record and the two Links. The tests that need an open port run on a FakeLine, whose
 * fake device records modem-control writes. The settings round trip uses bare Ports and opens no
 * device itself, so it exercises only the stored line status.
 */
#include "serial/port_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "serial/fake_line.h"
#include "serial/uart.h"

namespace rx {
namespace {

using rxtest::FakeLine;

TEST(BaudTable, IndexIsOnePlusThePositionOrZero) {
  EXPECT_EQ(baud_table_index(300), 1);
  EXPECT_EQ(baud_table_index(9600), 6);
  EXPECT_EQ(baud_table_index(115200), 10);
  EXPECT_EQ(baud_table_index(0), 0);
  EXPECT_EQ(baud_table_index(14400), 0);
  EXPECT_EQ(baud_table_index(-300), 0);
  // Each rate's text is exactly six characters wide, whatever its number of digits.
  for (size_t i = 0; i < baud_table.size(); ++i) EXPECT_EQ(std::string(baud_table[i].text).size(), 6u);
}

TEST(LineHelpers, CarrierTextAndRts) {
  FakeLine line(0, 19200);
  Link& link = line.link();
  // Bit 7 of the modem status is carrier detect. The second call sets every bit but that one, so
  // no other bit may turn the text on.
  EXPECT_TRUE(update_carrier_text(link, 0x80 | 0x10));
  EXPECT_EQ(link.line_status.carrier_text, " ON");
  EXPECT_FALSE(update_carrier_text(link, 0x7F));
  EXPECT_EQ(link.line_status.carrier_text, "OFF");
  // Opening the line may already have written the register, so only entries added after this count
  // are checked.
  size_t before = line.dev().mcr_history().size();
  rts_low(link);
  rts_high(link);
  std::vector<int> mcr = line.dev().mcr_history();
  ASSERT_EQ(mcr.size(), before + 2);
  // 0x09 is DTR and OUT2 with RTS (0x02) clear; raising RTS gives 0x0B, and the other two bits
  // must survive both calls.
  EXPECT_EQ(mcr[before], 0x09);
  EXPECT_EQ(mcr[before + 1], 0x0B);
}

TEST(PortSetup, SwitchingPortsClosesTheOldOne) {
  FakeLine line(0, 19200);
  Ports& ports = line.ports();
  CommParams& cp = line.comm();
  EXPECT_TRUE(port_open(ports.com1));
  Link& com2 = switch_port(cp, ports, 1);
  EXPECT_EQ(&com2, &ports.com2);
  port_setup(com2, 2400, 7, 2, 2, 0);
  EXPECT_FALSE(port_open(ports.com1));
  EXPECT_TRUE(port_open(com2));
  EXPECT_EQ(cp.active_port, 1);
  EXPECT_EQ(com2.line_status.baud, 2400);
  EXPECT_EQ(com2.line_status.data_bits, 7);
  EXPECT_EQ(com2.line_status.stop_bits, 2);
  EXPECT_EQ(com2.line_status.port_name, "COM2");
  EXPECT_EQ(com2.line_status.parity, 'E');
  EXPECT_EQ(com2.line_status.duplex_text, "HALF");
  EXPECT_EQ(com2.line_status.duplex, 0);
  // One start, seven data, one parity and two stop bits make 11 bits, about 4.58 ms at 2400 baud,
  // hence 5 whole milliseconds.
  EXPECT_EQ(char_ms(com2), 5);
  // The port already active stays as it is.
  EXPECT_EQ(&switch_port(cp, ports, 1), &com2);
  EXPECT_TRUE(port_open(com2));
  com_close(com2);
}

// The configuration's record goes onto the links at start-up and comes
// back from them, with what port_setup changed since, for every save.
TEST(PortSetup, CommParamsGoOntoTheLinksAndBack) {
  CommParams cp;
  cp.active_port = 0;
  // The two ports differ in every setting, so swapped indexes would show.
  cp.baud = {115200, 2400};
  cp.data_bits = {7, 5};
  cp.stop_bits = {2, 1};
  cp.parity = {2, 1};
  Ports ports;
  apply_comm_params(cp, ports);
  const struct {
    Link& link;
    const char* name;
    int32_t baud;
    int16_t data_bits, stop_bits;
    char parity;
  } want[] = {{ports.com1, "COM1", 115200, 7, 2, 'E'}, {ports.com2, "COM2", 2400, 5, 1, 'O'}};
  for (const auto& w : want) {
    const LineStatus& ls = w.link.line_status;
    EXPECT_EQ(ls.port_name, w.name);
    EXPECT_EQ(ls.baud, w.baud) << w.name;
    EXPECT_EQ(ls.data_bits, w.data_bits) << w.name;
    EXPECT_EQ(ls.stop_bits, w.stop_bits) << w.name;
    EXPECT_EQ(ls.parity, w.parity) << w.name;
  }
  // A closed port's settings change as a dial or Alt-C would leave them.
  port_setup(ports.com2, 9600, 8, 2, 0, 0);
  // A fresh record, so the values expected below can only come from the links: COM1's as applied,
  // COM2's as port_setup replaced them.
  CommParams back;
  back.active_port = 0;
  store_comm_params(back, ports);
  EXPECT_EQ(back.baud, (std::array<int32_t, 2>{115200, 9600}));
  EXPECT_EQ(back.data_bits, (std::array<uint8_t, 2>{7, 8}));
  EXPECT_EQ(back.stop_bits, (std::array<uint8_t, 2>{2, 2}));
  EXPECT_EQ(back.parity, (std::array<uint8_t, 2>{2, 0}));
  EXPECT_EQ(back.active_port, 0);
}

}  // namespace
}  // namespace rx
