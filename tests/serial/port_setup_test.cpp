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
  for (size_t i = 0; i < baud_table.size(); ++i) EXPECT_EQ(std::string(baud_table[i].text).size(), 6u);
}

TEST(LineHelpers, CarrierTextAndRts) {
  FakeLine line(0, 19200);
  Link& link = line.link();
  EXPECT_TRUE(update_carrier_text(link, 0x80 | 0x10));
  EXPECT_EQ(link.line_status.carrier_text, " ON");
  EXPECT_FALSE(update_carrier_text(link, 0x7F));
  EXPECT_EQ(link.line_status.carrier_text, "OFF");
  size_t before = line.dev().mcr_history().size();
  rts_low(link);
  rts_high(link);
  std::vector<int> mcr = line.dev().mcr_history();
  ASSERT_EQ(mcr.size(), before + 2);
  EXPECT_EQ(mcr[before], 0x09);
  EXPECT_EQ(mcr[before + 1], 0x0B);
}

TEST(PortSetup, SwitchingPortsClosesTheOldOne) {
  FakeLine line(0, 19200);
  Ports& ports = line.ports();
  EXPECT_TRUE(port_open(ports.com1));
  Link& com2 = switch_port(ports, 1);
  EXPECT_EQ(&com2, &ports.com2);
  port_setup(com2, 2400, 7, 2, 2, 0);
  EXPECT_FALSE(port_open(ports.com1));
  EXPECT_TRUE(port_open(com2));
  EXPECT_EQ(comm_params().active_port, 1);
  EXPECT_EQ(comm_params().baud[1], 2400);
  EXPECT_EQ(comm_params().data_bits[1], 7);
  EXPECT_EQ(com2.line_status.port_name, "COM2");
  EXPECT_EQ(com2.line_status.parity, 'E');
  EXPECT_EQ(com2.line_status.duplex_text, "HALF");
  EXPECT_EQ(com2.line_status.duplex, 0);
  EXPECT_EQ(char_ms(com2), 5);
  // The port already active stays as it is.
  EXPECT_EQ(&switch_port(ports, 1), &com2);
  EXPECT_TRUE(port_open(com2));
  com_close(com2);
}

}  // namespace
}  // namespace rx
