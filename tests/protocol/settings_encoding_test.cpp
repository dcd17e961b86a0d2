// The setting commands of screens 9, 4 and 99: the exact texts for both
// layouts, the limits, the switch rule, the code-mode numbering in both
// directions, the port codes, the link kinds; and group 0 on the wire.
#include "protocol/settings_encoding.h"
#include "protocol/receiver.h"
#include "ui/box_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timer.h"
#include "platform/console.h"
#include "protocol/command.h"
#include "protocol/parameters.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "screen_peer.h"
#include "serial/fake_line.h"
#include "serial/link.h"
#include "support/parameter_sample.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// Each call gives a new copy of the sample, so a case can edit its settings without touching the
// next one.
ParameterSettings base_settings() { return rxtest::sample_parameter_settings(); }

class SettingsEncoding : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    rcv.reset();
  }
  void TearDown() override { rcv.reset(); }
  // For tests that look at the command text alone; the memory reset code the encoder returns
  // through its last argument is dropped. The settings are taken by reference because the encoder
  // also changes them.
  std::string position(ParameterSettings& ps, int type) {
    int reset = -1;
    return encode_position_setup(rcv, ps, type, reset);
  }

 protected:
  rx::UiState ui_;
};

// The data is a fixed 38 characters: site 4, session 1, receiver 3, antenna 3, month 2, day 2,
// operator 3, code 14, height 5 and the recording flag 1. Short texts are filled with blanks on
// the right, and a session of '\0' becomes a blank. The height is in millimetres, so 1 m with the
// decimals "5" is 01500, not 01005.
TEST_F(SettingsEncoding, ProjectCommandHasEveryFieldAtItsWidth) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*edit)(ParameterSettings&);
    std::string want;
  };
  const Case cases[] = {
      {"as received", [](ParameterSettings&) {}, "$PKVTS,SCRN,09,P307BR08A120307JKLNETWORK-2024  01543Y"},
      {"short texts padded, no session, recording off",
       [](ParameterSettings& ps) {
         set_text(ps.site_name, "AB");
         ps.session = '\0';
         set_text(ps.receiver_name, "R");
         set_text(ps.antenna_number, "");
         set_text(ps.month, "3");
         set_text(ps.day, "");
         set_text(ps.operator_id, "J");
         set_text(ps.code, "");
         ps.record_data = 'N';
       },
       "$PKVTS,SCRN,09,AB   R     3   J                01543N"},
      {"height of one decimal digit", [](ParameterSettings& ps) { set_text(ps.antenna_decimals, "5"); },
       "$PKVTS,SCRN,09,P307BR08A120307JKLNETWORK-2024  01500Y"},
      {"the largest height", [](ParameterSettings& ps) { ps.antenna_metres = 64; set_text(ps.antenna_decimals, "000"); },
       "$PKVTS,SCRN,09,P307BR08A120307JKLNETWORK-2024  64000Y"},
      {"recording other than N is Y", [](ParameterSettings& ps) { ps.record_data = 'x'; },
       "$PKVTS,SCRN,09,P307BR08A120307JKLNETWORK-2024  01543Y"},
  };
  for (const Case& c : cases) {
    ParameterSettings ps = base_settings();
    c.edit(ps);
    const std::string got = encode_project(ps);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got.size(), std::string("$PKVTS,SCRN,09,").size() + 38) << c.name;
  }
}

// Angles go as scaled radians: 45.5 degrees is 0.79412480966, sent with eleven decimals to a
// TYPE-08 and with nine to the older family. The altitude is in millimetres; the interval is 0150
// in tenths of a second or 015 in whole seconds. The older command also ends without block size
// and clock steering.
TEST_F(SettingsEncoding, PositionCommandOfBothLayouts) {
  ParameterSettings t8 = base_settings();
  EXPECT_EQ(position(t8, 8), "$PKVTS,SCRN,04,0+79412480966-17453292520+56041201501N410NNNN8Y");
  ParameterSettings t3 = base_settings();
  // Decimals are read as a fraction, so "41" means 0.410 m and the altitude goes as +560410.
  set_text(t3.alt_decimals, "41");
  EXPECT_EQ(position(t3, 3), "$PKVTS,SCRN,04,0+794124810-174532925+5604100151N410NNNN");
}

TEST_F(SettingsEncoding, LatitudeInBothPositionModes) {
  // 45 degrees 30 minutes north, typed as seconds or as decimal minutes.
  for (uint8_t mode : {0, 1}) {
    rcv.position_mode = mode;
    ParameterSettings ps = base_settings();
    if (mode == 1) set_text(ps.lat_seconds_fraction, "garbage");  // not read in this mode
    // Offset 16 is the sign of the latitude, after the 15-character prefix and the one-digit
    // memory reset. The field is 12 characters long for TYPE-08 and 10 for the older layout.
    EXPECT_EQ(position(ps, 8).substr(16, 12), "+79412480966") << int(mode);
    EXPECT_EQ(position(ps, 2).substr(16, 10), "+794124810") << int(mode);
  }
  // South is negative, in either mode.
  for (uint8_t mode : {0, 1}) {
    rcv.position_mode = mode;
    ParameterSettings ps = base_settings();
    ps.lat_hemisphere = 'S';
    ps.lat_deg = 33;
    // 33 degrees 30 minutes is 0.58468529942 radians; the hemisphere alone decides the sign.
    EXPECT_EQ(position(ps, 8).substr(16, 12), "-58468529942") << int(mode);
  }
}

TEST_F(SettingsEncoding, PositionLimits) {
  struct Case {
    const char* name;
    int type;
    void (*edit)(ParameterSettings&);
    size_t at;
    std::string want;
  };
  // Offsets in the TYPE-08 command: longitude 28, altitude 40, interval
  // 47, then data type, unhealthy, min sats, mask, close, the three
  // switches, block size, clock steering. In the older one: interval 43.
  const Case cases[] = {
      {"longitude beyond 180 is brought back", 8, [](ParameterSettings& ps) { ps.lon_hemisphere = 'E'; ps.lon_deg = 190; },
       28, "-296705972839"},
      {"altitude beyond 9999.999 m goes as 0", 8, [](ParameterSettings& ps) { ps.alt_metres = 10000; set_text(ps.alt_decimals, "000"); },
       40, "+000000"},
      {"the lowest altitude", 8, [](ParameterSettings& ps) { ps.alt_sign = '-'; ps.alt_metres = 9999; set_text(ps.alt_decimals, "999"); },
       40, "-9999999"},
      {"interval in tenths", 8, [](ParameterSettings& ps) { ps.interval = 0.5f; }, 47, "0005"},
      {"interval 999.5", 8, [](ParameterSettings& ps) { ps.interval = 999.5f; }, 47, "9995"},
      {"interval 0 is 20 s", 8, [](ParameterSettings& ps) { ps.interval = 0; }, 47, "0200"},
      {"interval 1000 is 20 s", 8, [](ParameterSettings& ps) { ps.interval = 1000; }, 47, "0200"},
      {"older: interval 999", 3, [](ParameterSettings& ps) { ps.interval = 999; }, 43, "999"},
      {"older: interval 1000 is 20", 3, [](ParameterSettings& ps) { ps.interval = 1000; }, 43, "020"},
      {"older: interval 0", 3, [](ParameterSettings& ps) { ps.interval = 0; }, 43, "000"},
      {"data type 4 is 0, min sats 12 is 3, mask 95 is 10", 8,
       [](ParameterSettings& ps) { ps.data_type = 4; ps.min_sats = 12; ps.elevation_mask = 95; }, 51, "0N310"},
      {"data type 3, unhealthy y, mask 90", 8,
       [](ParameterSettings& ps) { ps.data_type = 3; ps.unhealthy = 'y'; ps.elevation_mask = 90; }, 51, "3Y490"},
      {"block size 2 is 8, clock steering y", 8, [](ParameterSettings& ps) { ps.block_size = 2; ps.clock_steering = 'y'; },
       60, "8Y"},
      {"block size 4, no clock steering", 8, [](ParameterSettings& ps) { ps.block_size = 4; ps.clock_steering = 'N'; },
       60, "4N"},
  };
  for (const Case& c : cases) {
    ParameterSettings ps = base_settings();
    c.edit(ps);
    const std::string got = position(ps, c.type);
    // Compares just the part the case is about, as long as its expected text. At 51, "0N310" reads
    // as data type 0, unhealthy N, minimum satellites 3 and mask 10.
    EXPECT_EQ(got.substr(c.at, c.want.size()), c.want) << c.name << ": " << got;
  }
}

// The memory reset goes as a digit: 0 none, 1 internal, 2 external, 3 both. With an internal
// reset, the receiver reset, save and retrieve are all dropped. Without a memory reset at most one
// of those three survives, the receiver reset before save and save before retrieve: N, Y, Y, Y
// goes out as "NYNN".
TEST_F(SettingsEncoding, MemoryResetAndTheSwitchRule) {
  struct Case {
    const char* reset_text;
    char close, reset, save, retrieve;
    int want_reset;
    std::string want_tail;  // close, reset, save, retrieve as sent
  };
  const Case cases[] = {
      {"NO                 ", 'Y', 'N', 'N', 'N', 0, "YNNN"},
      {"INTERNAL           ", 'N', 'Y', 'N', 'N', 1, "NNNN"},  // reset receiver dropped
      {"INTERNAL           ", 'Y', 'N', 'Y', 'Y', 1, "YNNN"},  // close stays with an internal reset
      {"EXTERNAL", 'Y', 'Y', 'N', 'N', 2, "NYNN"},             // padded or not
      {"INTERNAL & EXTERNAL", 'N', 'N', 'Y', 'N', 3, "NNNN"},
      {"NO                 ", 'N', 'N', 'Y', 'Y', 0, "NNYN"},  // only save
      {"NO                 ", 'N', 'Y', 'Y', 'Y', 0, "NYNN"},  // only reset
      {"NO                 ", 'N', 'N', 'N', 'Y', 0, "NNNY"},
      {"internal", 'N', 'N', 'N', 'N', 0, "NNNN"},            // not a name: 0
  };
  for (const Case& c : cases) {
    ParameterSettings ps = base_settings();
    set_text(ps.memory_reset, c.reset_text);
    ps.close_file = c.close;
    ps.reset_receiver = c.reset;
    ps.save_user = c.save;
    ps.retrieve_user = c.retrieve;
    // -1 is none of the valid codes, so the check fails if the encoder leaves the value unset.
    int reset = -1;
    const std::string got = encode_position_setup(rcv, ps, 8, reset);
    EXPECT_EQ(reset, c.want_reset) << c.reset_text;
    EXPECT_EQ(got.substr(15, 1), std::to_string(c.want_reset)) << got;
    EXPECT_EQ(got.substr(56, 4), c.want_tail) << c.reset_text << " " << got;
    // The record holds what was sent, so the form shows it.
    const std::string kept{ps.reset_receiver, ps.save_user, ps.retrieve_user};
    // The close flag is left out of this comparison, hence the substr(1); the other three must
    // have been written back.
    EXPECT_EQ(kept, c.want_tail.substr(1)) << c.reset_text;
  }
}

// The data starts with the code-mode switch, a sign and a digit, and then has one speed code per
// port: four for TYPE-08, two for the older family. On a modem link two characters follow: the
// modem port's letter if it is the connected port, otherwise 0, and then Y. An invalid switch goes
// as -1.
TEST_F(SettingsEncoding, SystemCommandOnBothLinks) {
  struct Case {
    const char* name;
    int type;
    bool modem;
    void (*edit)(ParameterSettings&);
    std::string want;
  };
  const Case cases[] = {
      {"direct TYPE-08 ends after the four port speeds", 8, false, [](ParameterSettings&) {},
       "$PKVTS,SCRN,99,+26655"},
      {"modem, modem port is the connected one", 8, true, [](ParameterSettings& ps) { ps.init_modem = 'A'; },
       "$PKVTS,SCRN,99,+26655AY"},
      {"modem, modem port is another one", 8, true, [](ParameterSettings& ps) { ps.init_modem = 'B'; },
       "$PKVTS,SCRN,99,+266550Y"},
      {"modem, no modem port", 8, true, [](ParameterSettings&) {}, "$PKVTS,SCRN,99,+266550Y"},
      {"no switch", 8, false, [](ParameterSettings& ps) { ps.mode_switch_valid = 0; }, "$PKVTS,SCRN,99,-16655"},
      {"Q mode off", 8, false, [](ParameterSettings& ps) { set_text(ps.mode_switch, "Q MODE OFF "); },
       "$PKVTS,SCRN,99,+06655"},
      {"Q mode on", 8, false, [](ParameterSettings& ps) { set_text(ps.mode_switch, "Q MODE ON"); },
       "$PKVTS,SCRN,99,+16655"},
      {"unknown switch text is auto", 8, false, [](ParameterSettings& ps) { set_text(ps.mode_switch, "P CODE"); },
       "$PKVTS,SCRN,99,+26655"},
      {"older, direct: two ports", 3, false,
       [](ParameterSettings& ps) { set_text(ps.mode_switch, "P CODE"); ps.port_baud = {9600, 115200, 0, 0}; },
       "$PKVTS,SCRN,99,+059"},
      {"older, codeless", 3, false, [](ParameterSettings& ps) { set_text(ps.mode_switch, "CODELESS   "); },
       "$PKVTS,SCRN,99,+166"},
      {"older, modem", 3, true, [](ParameterSettings& ps) { ps.init_modem = 'A'; }, "$PKVTS,SCRN,99,+266AY"},
  };
  for (const Case& c : cases) {
    ParameterSettings ps = base_settings();
    c.edit(ps);
    EXPECT_EQ(encode_system(rcv, ps, c.type, c.modem), c.want) << c.name;
  }
}

// Takes each value through its display text and back. The text for a value may differ by family,
// so set_switch_text() and encode_system() have to agree on the type; -1 stands for no switch.
TEST_F(SettingsEncoding, CodeModeSwitchGoesBackAsReceived) {
  for (int type : {3, 8}) {
    rcv.type = int16_t(type);
    for (int value : {-1, 0, 1, 2}) {
      ParameterSettings ps = base_settings();
      set_switch_text(rcv, int8_t(value), ps);
      const std::string got = encode_system(rcv, ps, type, false);
      EXPECT_EQ(got.substr(15, 2), value < 0 ? "-1" : "+" + std::to_string(value)) << type << " " << value;
    }
  }
}

TEST_F(SettingsEncoding, PortRatesOutsideTheSearchedTable) {
  // A TYPE-02 knows the first eight rates; one the receiver reported
  // beyond them goes back as its own code.
  std::span<uint8_t> rec(rcv.screens.position_setup);
  rec[27] = 8;   // port A: 57600
  rec[28] = 12;  // port B: a code the table does not have
  ParameterSettings ps = base_settings();
  // 57600 is not among the rates searched for a TYPE-02, so port A falls back to its reported code
  // 8. 4800 is found as code 4, and the reported 12 of port B is not used.
  ps.port_baud = {57600, 4800, 0, 0};
  EXPECT_EQ(encode_system(rcv, ps, 2, false), "$PKVTS,SCRN,99,+284");
  // A rate of 0 is not in the table either, so port B now falls back to 12. That does not fit the
  // single digit of the field, and the whole command comes back empty.
  ps.port_baud = {57600, 0, 0, 0};
  EXPECT_EQ(encode_system(rcv, ps, 2, false), "") << "a code of two digits cannot be sent";
  EXPECT_EQ(searched_baud_code(57600, 2), -1);
  EXPECT_EQ(searched_baud_code(57600, 3), 8);
  EXPECT_EQ(searched_baud_code(1234, 8), -1);
}

TEST_F(SettingsEncoding, PortLookUps) {
  std::span<uint8_t> rec(rcv.screens.position_setup);
  // With each byte holding its own offset, a returned code tells which byte was read: ports A and
  // B at 27 and 28 in the older layout, A to D at 29 to 32 for TYPE-08.
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i);
  EXPECT_EQ(port_index('A', 8), 0);
  EXPECT_EQ(port_index('D', 8), 3);
  // The older family has two ports, so C is refused there although the letter is valid for
  // TYPE-08.
  EXPECT_EQ(port_index('C', 3), -1);
  EXPECT_EQ(port_index('?', 8), -1);
  EXPECT_EQ(port_baud_code(rcv, 'A', 3), 27);
  EXPECT_EQ(port_baud_code(rcv, 'B', 3), 28);
  EXPECT_EQ(port_baud_code(rcv, 'C', 3), -1);
  EXPECT_EQ(port_baud_code(rcv, 'A', 8), 29);
  EXPECT_EQ(port_baud_code(rcv, 'D', 8), 32);
  EXPECT_EQ(port_baud_code(rcv, 'E', 8), -1);
  // Index 2 would be a third port on the older family. The next check uses a type that is neither
  // layout.
  EXPECT_EQ(reported_baud_code(rcv, 2, 3), -1);
  EXPECT_EQ(reported_baud_code(rcv, 0, 9), -1);
}

// "$" body "*" checksum CR LF.
std::string checked(const std::string& command) {
  // Starts at 1 because the "$" is not part of the checksum, while the commands passed in already
  // carry it.
  uint8_t x = 0;
  for (size_t i = 1; i < command.size(); ++i) x = uint8_t(x ^ uint8_t(command[i]));
  static const char* hex = "0123456789ABCDEF";
  return command + "*" + hex[x >> 4] + hex[x & 15] + "\r\n";
}

// Sends the parameter group over the fake line, starting from the sample settings on a TYPE-08.
// Tests change the type or settings first, then call commands() for the expected texts, and only
// then send().
class ParameterGroupSend : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    rcv.reset();
    rcv.type = 8;
    rcv.parameters = base_settings();
  }
  void TearDown() override {
    // Puts the normal clock back even if a test ends early; its replacement refers to local
    // variables of that test.
    set_timer_clock({});
    rcv.reset();
  }
  // The three commands as the record holds them now (on a direct line).
  std::vector<std::string> commands() {
    // A copy, because encode_position_setup() writes the switches it dropped back into the
    // settings.
    ParameterSettings ps = rcv.parameters;
    int reset = 0;
    // The elements of a braced list are evaluated from left to right, so the system command is
    // built from the settings as the position encoder left them.
    return {checked(encode_project(ps)), checked(encode_position_setup(rcv, ps, rcv.type, reset)),
            checked(encode_system(rcv, ps, rcv.type, false))};
  }
  std::string send(rxtest::FakeLine& line, int expect) {
    // The capture starts before the notices exist and ends after sending, so the returned text
    // holds the boxes of this one call.
    testing::internal::CaptureStderr();
    BoxNotices notices(ui_.attrs(kAttrFixedPosition));
    EXPECT_EQ(send_screen_settings(rcv, notices, line.link(), kGroupParameters), expect);
    return testing::internal::GetCapturedStderr();
  }

 protected:
  rx::UiState ui_;
};

TEST_F(ParameterGroupSend, NineThenFourThenNinetyNine) {
  rxtest::FakeLine line;
  // Declared after the line, so it is destroyed first: its destructor still uses the line to
  // remove its handler.
  rxtest::ScreenPeer peer(line);
  const auto c = commands();
  for (const auto& s : c) peer.set_line_reply(s, "\x06");
  const std::string err = send(line, 1);
  // Equality of the whole text also rules out repeats and extra commands.
  EXPECT_EQ(line.sent(), c[0] + c[1] + c[2]);
  EXPECT_EQ(err, "SENDING CURRENT SETTINGS TO REMOTE SYSTEM\nCURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM\n");
}

// Each pass refuses a different command and accepts the others, with a new line and peer so that
// the counts start at zero.
TEST_F(ParameterGroupSend, ARefusedCommandEndsTheGroup) {
  for (size_t refused = 0; refused < 3; ++refused) {
    rxtest::FakeLine line;
    rxtest::ScreenPeer peer(line);
    const auto c = commands();
    for (size_t i = 0; i < 3; ++i) peer.set_line_reply(c[i], i == refused ? "\x15" : "\x06");
    const std::string err = send(line, 0);
    EXPECT_EQ(peer.count(c[refused]), 5) << refused;
    for (size_t i = refused + 1; i < 3; ++i) EXPECT_EQ(peer.count(c[i]), 0) << refused << " then " << i;
    EXPECT_NE(err.find("Receiver did not accept settings. May try again"), std::string::npos) << err;
    // The refusal box has "accept" in lower case, so this finds only the message of success.
    EXPECT_EQ(err.find("ACCEPTED"), std::string::npos) << err;
  }
}

// An external reset, alone or with the internal one, has to be followed by a pause before the next
// command: 5.5 s for a TYPE-08 and 4 s for the older family. Internal reset and no reset need
// none.
TEST_F(ParameterGroupSend, ExternalMemoryResetWaitsBeforeTheSystemCommand) {
  struct Case {
    int type;
    const char* reset;
    int64_t wait_ms;  // 0: none
  };
  const Case cases[] = {{8, "EXTERNAL", 5500}, {8, "INTERNAL & EXTERNAL", 5500}, {3, "EXTERNAL", 4000},
                        {8, "INTERNAL", 0},    {3, "NO", 0}};
  for (const Case& c : cases) {
    rcv.type = int16_t(c.type);
    rcv.parameters = base_settings();
    set_text(rcv.parameters.memory_reset, c.reset);
    rxtest::FakeLine line;
    rxtest::ScreenPeer peer(line);
    const auto cmds = commands();
    for (const auto& s : cmds) peer.set_line_reply(s, "\x06");
    // Delays are recorded with how much had been sent by then, not slept.
    std::vector<std::pair<int64_t, size_t>> waits;
    // The second function replaces the sleep: it gets the deadline, notes the time left and the
    // bytes sent so far, and returns at once. The test therefore takes no real seconds.
    set_timer_clock({{}, [&](int64_t deadline) { waits.emplace_back(deadline - now_ms_clock(), line.sent().size()); }});
    send(line, 1);
    // The replacement must go before waits and line leave scope at the end of the pass, since it
    // holds references to them.
    set_timer_clock({});
    int64_t long_wait = 0;
    size_t sent_before = 0;
    for (const auto& [ms, sent] : waits) {
      // Shorter delays than a second may occur while sending and are not what is tested here.
      if (ms >= 1000) {
        long_wait = ms;
        sent_before = sent;
      }
    }
    // The time left is measured a moment after the deadline was set, so it can come out slightly
    // short; 5 ms are allowed for that.
    EXPECT_NEAR(double(long_wait), double(c.wait_ms), 5.0) << c.type << " " << c.reset;
    // The bytes sent when the pause began must be exactly the first two commands, which places it
    // after the reset command was sent.
    if (c.wait_ms) { EXPECT_EQ(sent_before, cmds[0].size() + cmds[1].size()) << "between 04 and 99"; }
    EXPECT_EQ(line.sent(), cmds[0] + cmds[1] + cmds[2]);
  }
}

TEST_F(ParameterGroupSend, NothingGoesOutWhenACommandCannotBeBuilt) {
  rxtest::FakeLine line;
  rcv.type = 2;
  rcv.screens.position_setup[27] = 12;
  // Port A has no searchable rate, so its reported code 12 would be needed, which is too long for
  // the field. Only command 99, the last of the three, fails to build, yet 09 and 04 are held back
  // too.
  rcv.parameters.port_baud = {0, 9600, 0, 0};
  const std::string err = send(line, 0);
  EXPECT_EQ(line.sent(), "");
  EXPECT_NE(err.find("Receiver did not accept settings. May try again"), std::string::npos) << err;
}

}  // namespace
}  // namespace rx
