/*
 * Feeds terminal input bytes to KeyDecoder and compares the key numbers that come out, then checks
 * the key codes and the code page 437 conversions. Time is a plain millisecond count handed to
 * feed and expire, so no test has to sleep. A table of byte strings runs through decode, which
 * sends the bytes and then lets a waiting ESC run out. The tests after the table drive the decoder
 * by hand where the exact moment or a learned sequence matters.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace rx {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// googletest finds this by the type's namespace and prints the case name in a failure instead of
// the raw bytes of the object.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

// Feeds the bytes one at a time, 1 ms apart, then lets the ESC delay pass.
std::vector<int> decode(const std::string& bytes) {
  // With a delay of 50 and bytes 1 ms apart, the short sequences of the table are complete well
  // before their ESC falls due.
  KeyDecoder d(50);
  std::vector<int> out;
  int64_t t = 1000;
  for (unsigned char c : bytes) d.feed(c, t++, out);
  d.expire(t + 100, out);
  return out;
}

TEST_P(KeyDecoderTest, Decodes) { EXPECT_EQ(decode(GetParam().bytes), GetParam().keys) << GetParam().name; }

// A string of its own, because a hex escape swallows every hex digit after it: "\x1ba" would be
// read as one escape, not as ESC and 'a'.
const std::string E = "\x1b";
// Alt letters are 256 plus a code, so Alt+X is 256 + 45 = 301 for either case of the letter. An
// unknown sequence must vanish whole and leave the 'q' behind it, while ESC before a lone '[' or a
// '!' comes out as 27 followed by that character.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecoderTest,
    ::testing::Values(
        KeyCase{"plain", "aZ1", {'a', 'Z', '1'}}, KeyCase{"enter", "\r", {13}},
        KeyCase{"delete_is_backspace", "\x7f", {8}}, KeyCase{"ctrl_t", "\x14", {20}},
        KeyCase{"lone_esc", E, {27}}, KeyCase{"alt_x", E + "x", {256 + 45}}, KeyCase{"alt_X", E + "X", {256 + 45}},
        KeyCase{"alt_a", E + "a", {286}}, KeyCase{"alt_h", E + "h", {291}},
        KeyCase{"xterm_f1", E + "OP", {315}}, KeyCase{"xterm_f4", E + "OS", {318}},
        KeyCase{"xterm_f5", E + "[15~", {319}}, KeyCase{"xterm_f10", E + "[21~", {324}},
        KeyCase{"rxvt_f1", E + "[11~", {315}}, KeyCase{"linux_f1", E + "[[A", {315}},
        KeyCase{"linux_f5", E + "[[E", {319}}, KeyCase{"esc_digit_f1", E + "1", {315}},
        KeyCase{"esc_digit_f10", E + "0", {324}}, KeyCase{"up", E + "[A", {328}}, KeyCase{"down_app", E + "OB", {336}},
        KeyCase{"left", E + "[D", {331}}, KeyCase{"right", E + "[C", {333}}, KeyCase{"pgup", E + "[5~", {329}},
        KeyCase{"pgdn", E + "[6~", {337}}, KeyCase{"home", E + "[H", {327}}, KeyCase{"home_vt", E + "[1~", {327}},
        KeyCase{"end", E + "[F", {335}}, KeyCase{"end_vt", E + "[4~", {335}}, KeyCase{"ins", E + "[2~", {338}},
        KeyCase{"del", E + "[3~", {339}}, KeyCase{"shift_tab", E + "[Z", {271}},
        KeyCase{"alt_o_alone", E + "O", {256 + 24}},
        KeyCase{"unknown_csi_swallowed", E + "[1;5A" + "q", {'q'}},
        KeyCase{"esc_then_bracket", E + "[", {27, '['}}, KeyCase{"double_esc", E + E + "x", {27, 256 + 45}},
        KeyCase{"esc_then_punct", E + "!", {27, '!'}}, KeyCase{"keys_in_a_row", E + "[A" + E + "[B" + "z", {328, 336, 'z'}},
        KeyCase{"utf8_box_char", "\xe2\x95\x90", {0xCD}}, KeyCase{"utf8_unmapped_dropped", "\xe2\x82\xac" "a", {'a'}}),
    [](const auto& info) { return std::string(info.param.name); });

// The delay counts from the time of the ESC: fed at 1000 with a delay of 50, it is still held at
// 1049 and comes out at exactly 1050.
TEST(KeyDecoder, EscWaitsForTheDelayBeforeItCounts) {
  KeyDecoder d(50);
  std::vector<int> out;
  d.feed(0x1b, 1000, out);
  d.expire(1049, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.pending_deadline(), 1050);
  d.expire(1050, out);
  EXPECT_EQ(out, std::vector<int>{27});
  EXPECT_FALSE(d.pending());
}

// Esc then a letter typed by a person, a few hundred milliseconds apart, is
// still Alt + the letter with the built-in delay; after the delay it is Esc
// and the letter.
TEST(KeyDecoder, APersonsEscThenLetterIsAltWithinTheBuiltInDelay) {
  struct Case {
    int64_t gap_ms;
    std::vector<int> keys;
  };
  const Case cases[] = {{0, {key::alt('h')}},
                        {300, {key::alt('h')}},
                        {kEscDelayMs - 1, {key::alt('h')}},
                        {kEscDelayMs, {key::kEsc, 'h'}},
                        {1000, {key::kEsc, 'h'}}};
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<int> out;
    d.feed(0x1b, 1000, out);
    // Time moves on before the letter arrives, so at a gap of exactly kEscDelayMs the ESC is
    // already out as its own key when 'h' is fed.
    d.expire(1000 + c.gap_ms, out);
    d.feed('h', 1000 + c.gap_ms, out);
    EXPECT_EQ(out, c.keys) << c.gap_ms;
  }
}

TEST(KeyDecoder, TerminfoSequencesAreLearned) {
  KeyDecoder d(50);
  d.add_sequence("\x1b[M~", key::kF7);
  std::vector<int> out;
  // The bytes share one time and expire is not called, so the key has to come out on the last
  // byte.
  for (unsigned char c : std::string("\x1b[M~")) d.feed(c, 1, out);
  EXPECT_EQ(out, std::vector<int>{key::kF7});
}

TEST(KeyCodes, AltLetters) {
  EXPECT_EQ(key::alt('a'), 286);
  EXPECT_EQ(key::alt('H'), 291);
  EXPECT_EQ(key::alt('x'), 301);
  // A digit has no Alt code and gives 0.
  EXPECT_EQ(key::alt('1'), 0);
  EXPECT_EQ(key::F(1), 315);
  EXPECT_EQ(key::F(10), 324);
}

TEST(Cp437, GlyphsUsedByTheFrames) {
  EXPECT_EQ(cp437_to_unicode(0xC4), U'─');  // single horizontal, not ≡
  EXPECT_EQ(cp437_to_unicode(0xF0), U'≡');
  EXPECT_EQ(cp437_to_unicode(0xCD), U'═');
  EXPECT_EQ(cp437_to_unicode(0xC9), U'╔');
  EXPECT_EQ(cp437_to_unicode(0xBA), U'║');
  EXPECT_EQ(cp437_to_unicode(0xC7), U'╟');
  EXPECT_EQ(cp437_to_unicode(0xB6), U'╢');
  EXPECT_EQ(cp437_to_unicode(0x01), U'☺');
  EXPECT_EQ(cp437_to_unicode(0x06), U'♠');
  EXPECT_EQ(cp437_to_unicode(0x19), U'↓');
  EXPECT_EQ(cp437_to_utf8("A\xCD\n"), "A═\n");
  // Each code of the upper half must survive the trip to Unicode and back, which fails if two
  // codes share a glyph. The counter is an int because a uint8_t could never reach 0x100.
  for (int c = 0x80; c < 0x100; ++c) EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(uint8_t(c))), c) << c;
}

}  // namespace
}  // namespace rx
