// The configuration file: its bytes at their offsets, the round trip of
// every field, short, long and foreign files, and values out of range.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/config_file.h"
#include "modem/modem.h"
#include "modem/modem_responses.h"
#include "platform/console.h"
#include "platform/files.h"
#include "serial/port_setup.h"
#include "support/testkit.h"
#include "terminal/term_options.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

namespace off = config_offset;

// Each byte passes through uint8_t because plain char may be signed: a byte such as 0x9C would
// otherwise widen to a negative int and set the high bits of the result. The low byte comes first,
// so 00 4B reads as 0x4B00, which is 19200. The caller must keep at + 1 inside the string.
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
// The high half is widened to uint32_t before the shift; as a promoted int it could be shifted
// into the sign bit.
uint32_t le32(const std::string& b, size_t at) { return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16; }
// Overwrites two bytes in place and never changes the string's length, so everything behind the
// spoiled value keeps its offset.
void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
// Negative numbers go in as their two's complement: uint32_t(-9600) is 0xFFFFDA80 and is stored as
// 80 DA FF FF.
void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, uint16_t(v & 0xFFFF));
  put16(b, at + 2, uint16_t(v >> 16));
}

// Offsets inside the modem parameters block.
constexpr size_t kModemType = off::kModemParams + 400;
// The block is packed without alignment: the modem type takes the single byte 400, so this 16-bit
// value starts at the odd offset 401 and the 32-bit turnaround at 403. That is why the tests
// assemble values from bytes.
constexpr size_t kDialWait = off::kModemParams + 401;
constexpr size_t kTurnaround = off::kModemParams + 403;
constexpr size_t kRedialPause = off::kModemParams + 407;
// The redial pause ends at byte 408 and a single character stands at 409, which puts this value at
// 410.
constexpr size_t kDialAttempts = off::kModemParams + 410;
// Bytes 412 to 414 hold three single characters, so the 32-bit pause starts at 415.
constexpr size_t kPauseMs = off::kModemParams + 415;

// Hex dump with offsets, 16 bytes a line: readable in a diff.
std::string hex_dump(const std::string& b) {
  std::ostringstream o;
  char buf[24];
  for (size_t i = 0; i < b.size(); i += 16) {
    // Offsets are printed in decimal while the bytes are in hex: the second line starts with
    // "0016:". The buffer also holds a 20-digit size_t with its colon and terminator.
    std::snprintf(buf, sizeof buf, "%04zu:", i);
    o << buf;
    for (size_t j = i; j < std::min(b.size(), i + 16); ++j) {
      // Without the uint8_t cast a negative char would be sign-extended and print as eight digits
      // instead of two.
      std::snprintf(buf, sizeof buf, " %02X", unsigned(uint8_t(b[j])));
      o << buf;
    }
    o << '\n';
  }
  return o.str();
}

// Tests call this just before decoding, so that a value other than the built-in one found
// afterwards can only have come from the decoded bytes.
void reset_settings(UiState& ui, TermOptions& term, TransferState& xfer, CommParams& cp, ModemSetup& modem) {
  cp = CommParams{};
  term = TermOptions{};
  modem.params = default_modem_params();
  modem.responses = default_modem_responses();
  xfer.params = TransferParams{};
  ui.attrs_reset();
}

// Every field away from its built-in value, the strings with bytes after
// their terminators, the matcher's working bytes set.
void set_unusual_settings(UiState& ui, TermOptions& term, TransferState& xfer, CommParams& cp, ModemSetup& modem) {
  // The values here must also stay inside the ranges the decoder accepts, since it replaces others
  // by built-in ones and the round trip would then fail. Built-in is port 1, so 0 is the unusual
  // choice.
  cp.active_port = 0;
  cp.baud = {115200, 2400};
  cp.data_bits = {7, 5};
  cp.parity = {2, 1};
  cp.stop_bits = {2, 1};
  term = TermOptions{0, 0, 2, 3, 1, 2};
  ModemParams& m = modem.params;
  // The fill comes first and the terminator second: the text is ten characters long, and the 'i'
  // bytes behind it reveal whether the whole array is saved or just the text.
  m.init1.fill('i');
  m.init1[10] = '\0';
  // Clearing only the first byte makes the string empty while the rest of the built-in text stays
  // behind the terminator.
  m.init2[0] = '\0';
  // The array is zeroed first because the built-in name is longer than the twelve characters
  // copied next, and its tail would otherwise remain.
  m.name = {};
  std::memcpy(m.name.data(), "USER DEFINED", 12);
  // No terminator is copied here or for the hang-up string; only the leading characters change and
  // the built-in remainder, with its terminator, stays.
  std::memcpy(m.dial_prefix.data(), "ATDP", 4);
  std::memcpy(m.hang_up.data(), "~~~", 3);
  m.modem_type = 3;
  m.dial_wait_s = 45;
  m.turnaround_ms = 2500;
  m.redial_pause_s = 9;
  m.spare1 = 'N';
  m.dial_attempts = 12;
  m.spare2 = 'T';
  m.hang_up_dtr = 'N';
  m.pause_char = '~';
  m.pause_ms = 330;
  for (size_t i = 0; i < kModemResponseCount; ++i) {
    ModemResponse& r = modem.responses[i];
    // The value differs from response to response, so entries stored in the wrong order would
    // show. Response 3 gets 10, which the round trip checks by name.
    r.match_pos = uint8_t(7 + i);
    r.last_pos = uint8_t(200 - i);
    r.text[26] = char('a' + i);  // beyond the terminator
  }
  // The last response is empty when built in, so giving it text lets the tests tell a loaded table
  // from an untouched one.
  set_modem_response(modem.responses[14], "RING^M");
  xfer.params = TransferParams{9, 99, 999};
  for (int n = 1; n <= kAttrSetCount; ++n) {
    AttrSet& a = ui.attrs(n);
    // Within one set the colours lie at least 0x10 apart, so two exchanged fields would show. They
    // must fit in one byte, as the decoder refuses larger ones: set 17 ends at 0x80 + 17 = 0x91.
    // The delay is no colour and may be larger, 1014 for set 14.
    a = AttrSet{uint16_t(n), uint16_t(0x10 + n), uint16_t(0x20 + n), uint16_t(0x30 + n), uint16_t(0x40 + n),
                uint16_t(0x80 + n), uint16_t(1000 + n)};
  }
}

// Holds the five objects that the encoder and decoder work on. The tests compare whole states by
// encoding them: equal strings mean that every saved field is equal, bytes behind string
// terminators included.
class ConfigFile : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, and the reset gives them all the same
  // starting point.
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    reset_settings(ui_, term_, xfer, cp, modem);
  }
  void TearDown() override { reset_settings(ui_, term_, xfer, cp, modem); }
  rxtest::TempDir dir;
  UiState ui_;
  TermOptions term_;
  TransferState xfer;
  // The line and modem settings the file holds.
  CommParams cp;
  ModemSetup modem;
};

TEST_F(ConfigFile, BuiltInSettingsAtTheirOffsets) {
  // Distinct delays show the order of the attribute sets in the file.
  for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = uint16_t(n);
  // The ports get different data bits, so the bytes 07 08 show that port 0 is stored before port
  // 1.
  cp.data_bits = {7, 8};
  cp.parity = {2, 1};
  cp.stop_bits = {2, 1};
  const std::string b = config_encode(ui_, term_, xfer, cp, modem);
  // Stops the test on a wrong size, because the checks below index the string directly.
  ASSERT_EQ(b.size(), kConfigFileSize);

  // The tag field is 20 bytes: ten letters and ten zeros.
  EXPECT_EQ(b.substr(0, 20), std::string("CONFIGFILE") + std::string(10, '\0'));
  EXPECT_EQ(b[off::kActivePort], 1);
  EXPECT_EQ(le32(b, off::kBaud), 19200u);
  EXPECT_EQ(le32(b, off::kBaud + 4), 19200u);
  EXPECT_EQ(b.substr(off::kDataBits, 6), std::string("\x07\x08\x02\x01\x02\x01", 6));  // parity before stop bits
  const uint16_t term[6] = {1, 1, 3, 1, 3, 0};
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(le16(b, off::kTermOptions + 2 * k), term[k]) << k;

  std::string init = "AT" + std::string(46, ' ') + "^M@@@";
  // The text has 2 + 46 + 2 + 3 = 53 characters; one more byte is compared to include the
  // terminator. The field is 60 bytes wide, so the second string follows at 60.
  EXPECT_EQ(b.substr(off::kModemParams, init.size() + 1), init + '\0');
  EXPECT_EQ(b.substr(off::kModemParams + 60, init.size()), init);
  EXPECT_EQ(b.substr(off::kModemParams + 120, 25), "TELEBIT WORLDBLAZER      ");
  // The explicit length keeps the zero byte in the expected string; built from the literal alone,
  // it would end before it.
  EXPECT_EQ(b.substr(off::kModemParams + 160, 5), std::string("ATDT\0", 5));
  EXPECT_EQ(b.substr(off::kModemParams + 220, 3), std::string("^M\0", 3));
  EXPECT_EQ(b.substr(off::kModemParams + 280, 14), std::string("@@+++@@ATH0^M\0", 14));
  EXPECT_EQ(b.substr(off::kModemParams + 340, 16), std::string("@@+++@@ATS0=1^M\0", 16));
  EXPECT_EQ(b[kModemType], 0);
  EXPECT_EQ(le16(b, kDialWait), 60);
  EXPECT_EQ(le32(b, kTurnaround), 1000u);
  EXPECT_EQ(le16(b, kRedialPause), 5);
  EXPECT_EQ(b[off::kModemParams + 409], 'Y');
  EXPECT_EQ(le16(b, kDialAttempts), 5);
  EXPECT_EQ(b[off::kModemParams + 412], 'P');
  EXPECT_EQ(b[off::kModemParams + 413], 'Y');
  EXPECT_EQ(b[off::kModemParams + 414], '@');
  EXPECT_EQ(le32(b, kPauseMs), 550u);

  // Response 0: working bytes, then "OK^M"; response 11: "CONNECT 19200^M".
  EXPECT_EQ(b.substr(off::kModemResponses, 7), std::string("\x02\x05OK^M\0", 7));
  // A response record is 30 bytes, two working bytes and 28 of text, so this text starts 11 * 30 +
  // 2 = 332 bytes into the table.
  EXPECT_EQ(b.substr(off::kModemResponses + 11 * 30 + 2, 16), std::string("CONNECT 19200^M\0", 16));
  EXPECT_EQ(uint8_t(b[off::kModemResponses + 14 * 30 + 1]), 0xFF);  // the empty 15th

  EXPECT_EQ(le16(b, off::kTransferParams), 15);
  EXPECT_EQ(le16(b, off::kTransferParams + 2), 30);
  EXPECT_EQ(le16(b, off::kTransferParams + 4), 100);

  const int order[17] = {1, 2, 3, 4, 12, 13, 11, 5, 6, 7, 8, 15, 9, 10, 16, 17, 14};
  // A set takes 14 bytes, seven 16-bit values with the delay last, at 12. Each delay was set to
  // its set's number above, so reading the delays yields the stored order: the fifth place (k = 4)
  // holds set 12.
  for (size_t k = 0; k < 17; ++k) EXPECT_EQ(le16(b, off::kAttrSets + 14 * k + 12), order[k]) << k;
  // The multipliers are places in the stored order, not set numbers: set 7 stands at index 9 and
  // set 10 at index 13.
  const size_t set1 = off::kAttrSets, set7 = off::kAttrSets + 9 * 14, set10 = off::kAttrSets + 13 * 14;
  // Twelve bytes cover the six colours and leave out the delay, which this test has changed.
  EXPECT_EQ(b.substr(set1, 12), std::string("\x0E\0\x1E\0\x1F\0\x1B\0\x0F\0\x9C\0", 12));
  EXPECT_EQ(le16(b, set7 + 4), 0x0E);  // the phone list's prompts in the normal colour
  EXPECT_EQ(le16(b, set10 + 4), 0x0E);
  EXPECT_EQ(le16(b, set10 + 6), 0x0E);

  // The whole file, for a diff when something moves.
  const std::string dump = hex_dump(b);
  const std::string golden = std::string(rxtest::source_dir()) + "/tests/golden/config_known.hex";
  // With this variable set, the run rewrites the golden file and does not compare against it.
  if (std::getenv("RXLINK_UPDATE_GOLDEN")) {
    std::ofstream(golden) << dump;
  } else {
    // A golden file that cannot be read fails the comparison with its own path in the message.
    EXPECT_EQ(dump, read_file(golden).value_or("(missing " + golden + ")"));
  }
}

TEST_F(ConfigFile, WrittenAndReadBackRestoresEveryFieldByteForByte) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  const std::string written = config_encode(ui_, term_, xfer, cp, modem);
  const std::string path = dir.file("rxlink.CNF");
  ASSERT_TRUE(config_write_to(ui_, term_, xfer, cp, modem, path, 0x1C));
  EXPECT_EQ(read_file(path).value_or(""), written);

  reset_settings(ui_, term_, xfer, cp, modem);
  // Proves that the reset really changed the state; otherwise the comparison after reading could
  // pass without anything having been loaded.
  ASSERT_NE(config_encode(ui_, term_, xfer, cp, modem), written);
  ConfigLoad outcome{};
  ASSERT_TRUE(config_read_from(ui_, term_, xfer, cp, modem, path, &outcome));
  EXPECT_EQ(outcome, ConfigLoad::kOk);
  EXPECT_EQ(config_encode(ui_, term_, xfer, cp, modem), written);
  EXPECT_EQ(cp.baud[0], 115200);
  EXPECT_EQ(modem.params.turnaround_ms, 2500);
  EXPECT_EQ(modem.responses[3].match_pos, 10);
  EXPECT_EQ(modem.responses[14].text_view(), "RING^M");
  // Set 14 is stored last and the delay closes a set, so this value shows that reading reached the
  // end of the attribute block.
  EXPECT_EQ(ui_.attrs(14).error_delay, 1014);
  EXPECT_EQ(xfer.params.max_total_errors, 999);
  // No temporary file is left behind.
  EXPECT_EQ(rxtest::sh("ls -A " + dir.path()), "rxlink.CNF\n");
}

// Starting from unusual settings makes both effects visible: fields left alone keep their unusual
// values, while the colours must change back.
TEST_F(ConfigFile, TwentyBytesWithTheRightTagLoadNothingAndResetTheColours) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  const std::string before = config_encode(ui_, term_, xfer, cp, modem);
  std::string tag = before.substr(0, 20);
  EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, tag), ConfigLoad::kShort);
  std::string after = config_encode(ui_, term_, xfer, cp, modem);
  // Everything but the colours as it was; the colours built-in.
  EXPECT_EQ(after.substr(0, off::kAttrSets), before.substr(0, off::kAttrSets));
  EXPECT_EQ(ui_.attrs(1).normal, master_attrs().normal);
  EXPECT_EQ(ui_.attrs(1).error_delay, master_attrs().error_delay);
}

TEST_F(ConfigFile, FileEndingInsideABlockKeepsTheBlocksBeforeIt) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  const std::string file = config_encode(ui_, term_, xfer, cp, modem);
  reset_settings(ui_, term_, xfer, cp, modem);
  // Ends ten bytes into the response table.
  EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, file.substr(0, off::kModemResponses + 10)), ConfigLoad::kShort);
  EXPECT_EQ(cp.baud[1], 2400);
  EXPECT_EQ(term_.display_mode, 2);
  EXPECT_EQ(modem.params.pause_ms, 330);
  // The ten bytes present include this field with the value 7; the built-in 2 shows that a block
  // is taken whole or not at all.
  EXPECT_EQ(modem.responses[0].match_pos, 2);  // not half taken
  EXPECT_EQ(modem.responses[14].text_view(), "");
  // The blocks behind the cut are absent too: the full file held 9 here.
  EXPECT_EQ(xfer.params.max_startup_errors, 15);
  EXPECT_EQ(ui_.attrs(5).normal, master_attrs().normal);
}

TEST_F(ConfigFile, LongerFileIsAcceptedAndTheRestIgnored) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  const std::string file = config_encode(ui_, term_, xfer, cp, modem);
  reset_settings(ui_, term_, xfer, cp, modem);
  // The filler is not zero, so any of it taken for a setting would alter the encoding compared
  // next.
  EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, file + std::string(300, '\x7F')), ConfigLoad::kOk);
  EXPECT_EQ(config_encode(ui_, term_, xfer, cp, modem), file);
}

TEST_F(ConfigFile, WrongTagLoadsNothing) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  std::string file = config_encode(ui_, term_, xfer, cp, modem);
  reset_settings(ui_, term_, xfer, cp, modem);
  const std::string builtin = config_encode(ui_, term_, xfer, cp, modem);
  // One tag differs in its last letter, one is a letter short and one a letter long, so neither a
  // prefix match in one direction nor in the other is enough.
  for (std::string tag : {std::string("CONFIGFILX"), std::string("CONFIGFIL"), std::string("CONFIGFILE2")}) {
    std::string f = file;
    // Padding to the full field keeps the replacement the same length and the rest of the file at
    // its offsets.
    tag.resize(20, '\0');
    f.replace(0, 20, tag);
    EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, f), ConfigLoad::kBadTag) << tag;
    // No reset is needed between the tags, as each refused file must leave the built-in state
    // exactly as it was.
    EXPECT_EQ(config_encode(ui_, term_, xfer, cp, modem), builtin);
  }
  // Twelve bytes start with the right text but do not fill the tag field, and this counts as a bad
  // tag, not as a short file.
  EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, file.substr(0, 12)), ConfigLoad::kBadTag);
  // Only the text up to the first zero byte counts.
  std::string f = file;
  // The ten letters end at byte 9 and byte 10 stays zero, so the junk at 11 to 14 lies behind the
  // terminator.
  f.replace(11, 4, "junk");
  EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, f), ConfigLoad::kOk);
}

TEST_F(ConfigFile, ValuesOutOfRangeTakeTheirBuiltInValues) {
  // One row per fault: spoil alters a copy of a good file, and check looks at the fixture after
  // that copy has been decoded. The checks capture by reference, so they see the state at the time
  // they run.
  struct Bad {
    const char* what;
    std::function<void(std::string&)> spoil;
    std::function<void()> check;
  };
  const ModemParams dm = default_modem_params();
  const std::vector<Bad> bad = {
      {"active port 2", [](std::string& b) { b[off::kActivePort] = 2; },
       [&] { EXPECT_EQ(cp.active_port, 1); }},
      {"baud not in the table", [](std::string& b) { put32(b, off::kBaud, 12345); },
       [&] { EXPECT_EQ(cp.baud[0], 19200); }},
      {"negative baud", [](std::string& b) { put32(b, off::kBaud + 4, uint32_t(-9600)); },
       [&] { EXPECT_EQ(cp.baud[1], 19200); }},
      {"data bits 9 and 4",
       [](std::string& b) {
         // The two ports get one value above and one below the accepted range, so both limits are
         // tested in one row.
         b[off::kDataBits] = 9;
         b[off::kDataBits + 1] = 4;
       },
       [&] { EXPECT_EQ(cp.data_bits, (std::array<uint8_t, 2>{8, 8})); }},
      {"parity 3", [](std::string& b) { b[off::kParity + 1] = 3; }, [&] { EXPECT_EQ(cp.parity[1], 0); }},
      {"stop bits 0 and 3",
       [](std::string& b) {
         b[off::kStopBits] = 0;
         b[off::kStopBits + 1] = 3;
       },
       [&] { EXPECT_EQ(cp.stop_bits, (std::array<uint8_t, 2>{1, 1})); }},
      {"local echo 2", [](std::string& b) { put16(b, off::kTermOptions, 2); },
       [&] { EXPECT_EQ(term_.local_echo, 1); }},
      {"line-end choice 4", [](std::string& b) { put16(b, off::kTermOptions + 4, 4); },
       [&] { EXPECT_EQ(term_.lf_on_send, kLineEndNothing); }},
      {"display mode 3", [](std::string& b) { put16(b, off::kTermOptions + 10, 3); },
       [&] { EXPECT_EQ(term_.display_mode, kDisplayAscii); }},
      {"modem type 4", [](std::string& b) { b[kModemType] = 4; }, [&] { EXPECT_EQ(modem.params.modem_type, 0); }},
      {"dial wait 100", [](std::string& b) { put16(b, kDialWait, 100); },
       [&] { EXPECT_EQ(modem.params.dial_wait_s, dm.dial_wait_s); }},
      {"turnaround 10000", [](std::string& b) { put32(b, kTurnaround, 10000); },
       [&] { EXPECT_EQ(modem.params.turnaround_ms, kDefaultTurnaroundMs); }},
      {"redial pause -1", [](std::string& b) { put16(b, kRedialPause, 0xFFFF); },
       [&] { EXPECT_EQ(modem.params.redial_pause_s, dm.redial_pause_s); }},
      {"dial attempts 100", [](std::string& b) { put16(b, kDialAttempts, 100); },
       [&] { EXPECT_EQ(modem.params.dial_attempts, dm.dial_attempts); }},
      {"pause 1000 ms", [](std::string& b) { put32(b, kPauseMs, 1000); },
       [&] { EXPECT_EQ(modem.params.pause_ms, dm.pause_ms); }},
      {"transfer limits 0 and 10000",
       [](std::string& b) {
         // Only the first and third limits are spoiled; the one between them shows that each is
         // judged on its own.
         put16(b, off::kTransferParams, 0);
         put16(b, off::kTransferParams + 4, 10000);
       },
       [&] {
         EXPECT_EQ(xfer.params.max_startup_errors, 15);
         EXPECT_EQ(xfer.params.max_consecutive_errors, 99);  // in range, from the file
         EXPECT_EQ(xfer.params.max_total_errors, 100);
       }},
      {"attribute beyond a colour byte", [](std::string& b) { put16(b, off::kAttrSets + 9 * 14 + 4, 0x0123); },
       [&] {
         EXPECT_EQ(ui_.attrs(kAttrPhoneList).prompt, master_attrs().normal);  // set 7's own built-in
         EXPECT_EQ(ui_.attrs(kAttrPhoneList).normal, 7);                     // its neighbour from the file
       }},
      {"unterminated strings",
       [](std::string& b) {
         // Sixty characters fill the field and leave no room for a terminator. The decoder must
         // give up the last one, which leaves 59; likewise 27 of the 28 response characters
         // remain.
         b.replace(off::kModemParams, 60, std::string(60, 'A'));
         b.replace(off::kModemResponses + 2, 28, std::string(28, 'X'));
       },
       [&] {
         // Building a string from the pointer reads up to the first zero byte, so it relies on the
         // decoder having put one inside the array.
         EXPECT_EQ(std::string(modem.params.init1.data()), std::string(59, 'A'));
         EXPECT_EQ(modem.responses[0].text_view(), std::string(27, 'X'));
       }},
  };
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  const std::string good = config_encode(ui_, term_, xfer, cp, modem);
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    // Each row starts from a fresh copy, so the faults do not add up.
    std::string b = good;
    c.spoil(b);
    // Clears what the previous row loaded, so a check for a built-in value cannot be met by
    // leftovers.
    reset_settings(ui_, term_, xfer, cp, modem);
    // A value out of range does not fail the load; it is replaced and the outcome stays kOk.
    EXPECT_EQ(config_decode(ui_, term_, xfer, cp, modem, b), ConfigLoad::kOk);
    c.check();
  }
}

TEST_F(ConfigFile, MissingFileKeepsTheBuiltInSettings) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  ::testing::internal::CaptureStderr();
  // The outcome pointer is optional and left out here; the return value alone says that there was
  // nothing to read.
  EXPECT_FALSE(config_read_from(ui_, term_, xfer, cp, modem, dir.file("none.CNF")));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Cannot open configuration file."),
            std::string::npos);
  EXPECT_EQ(cp.baud[0], 115200);  // untouched
  // Failing to open the file still resets the colours, although the other settings keep what they
  // held before the call.
  EXPECT_EQ(ui_.attrs(3).normal, master_attrs().normal);
}

// Only a regular file of a sensible size is read: a FIFO would stall the
// start-up for good, a device or a huge file is no configuration file.
TEST_F(ConfigFile, WhatIsNoFileKeepsTheBuiltInSettingsAtOnce) {
  set_unusual_settings(ui_, term_, xfer, cp, modem);
  const std::string good = config_encode(ui_, term_, xfer, cp, modem);
  struct Case {
    const char* what;
    // Creates the object at the given path. It returns void, as the ASSERT macros inside it
    // require.
    std::function<void(const std::string&)> make;
    // Text that the error message must contain, so that a refusal for a different reason does not
    // pass.
    const char* why;
  };
  // The huge file begins with a valid configuration, so its size is the only ground for refusing
  // it.
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
      {"device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "not a regular file (a character device)"},
      {"huge", [&](const std::string& p) { ASSERT_TRUE(write_file_atomic(p, good + std::string(70000, '\0'))); },
       "File too large"},
  };
  for (const Case& c : cases) {
    // Each case uses the same file name, and mkfifo and symlink fail on an existing path, hence a
    // directory of its own.
    rxtest::TempDir d;
    const std::string path = d.file("rxlink.CNF");
    c.make(path);
    // The previous case left the colours built in; they must be unusual again for the last check
    // to mean anything.
    set_unusual_settings(ui_, term_, xfer, cp, modem);
    ::testing::internal::CaptureStderr();
    // The steady clock is not affected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(config_read_from(ui_, term_, xfer, cp, modem, path)) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Cannot open configuration file."), std::string::npos) << c.what;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(ui_.attrs(3).normal, master_attrs().normal) << c.what;  // the colours built in
  }
  // A file a little longer than the format is still read.
  const std::string path = dir.file("long.CNF");
  // With 4000 extra bytes the file must load, with 70000 it is refused: the size limit lies
  // between, well above the format's own size.
  ASSERT_TRUE(write_file_atomic(path, good + std::string(4000, '\0')));
  reset_settings(ui_, term_, xfer, cp, modem);
  EXPECT_TRUE(config_read_from(ui_, term_, xfer, cp, modem, path));
  EXPECT_EQ(config_encode(ui_, term_, xfer, cp, modem), good);
}

TEST_F(ConfigFile, MalformedFileIsReported) {
  const std::string path = dir.file("bad.CNF");
  ASSERT_TRUE(write_file_atomic(path, "NOTACONFIG"));
  ::testing::internal::CaptureStderr();
  ConfigLoad outcome{};
  // The return value says that the file could be read, not that its content was accepted; the
  // verdict on the content is in outcome. A missing file returns false instead.
  EXPECT_TRUE(config_read_from(ui_, term_, xfer, cp, modem, path, &outcome));
  EXPECT_EQ(outcome, ConfigLoad::kBadTag);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Configuration file incorrectly formatted."),
            std::string::npos);
}

TEST_F(ConfigFile, WriteProtectedFileIsLeftAsItIs) {
  const std::string path = dir.file("rxlink.CNF");
  ASSERT_TRUE(write_file_atomic(path, "keep"));
  // A rename onto this path would succeed in spite of mode 0444, since it needs write permission
  // on the directory only. The content check at the end would catch a writer that replaced the
  // file that way.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(config_write_to(ui_, term_, xfer, cp, modem, path, 0x1C));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Cannot write configuration file."),
            std::string::npos);
  EXPECT_EQ(read_file(path).value_or(""), "keep");
}

TEST_F(ConfigFile, PathNamesTheProgramInItsHome) {
  rxtest::TempDir home;
  // The environment belongs to the whole process, so the variable is removed at the end; later
  // tests would otherwise look into this test's directory.
  setenv("RXLINK_HOME", home.path().c_str(), 1);
  // The program's name is used as given, capitals included, with .CNF added.
  EXPECT_EQ(path_base(config_file_path("RXLINK")), "RXLINK.CNF");
  EXPECT_EQ(path_dir(config_file_path("rxlink")), home.path());
  unsetenv("RXLINK_HOME");
}

}  // namespace
}  // namespace rx
