// Checksums, sums and the big-endian writer, and the sentence lexer.
#include "sentence_lexer.h"
#include "test_support.h"
#include "wire.h"

namespace rxsim::test {
namespace {

struct ChecksumCase {
  std::string body;
  std::string expected;  // the whole sentence
};

// The first two rows are compared with the helper's own XOR. The others are spelled out, so an
// error shared by both routines would still show.
TEST(Checksum, CheckedSentenceHasTwoUpperCaseDigits) {
  const ChecksumCase cases[] = {
      {"PKVTS,FIL,D,3", body_checksum("PKVTS,FIL,D,3")},
      {"PKVTQ,RIN,00010,F,00000,0000000,00000,0000000", body_checksum("PKVTQ,RIN,00010,F,00000,0000000,00000,0000000")},
      {"\x0A", "$\x0A*0A\r\n"},  // below 0x10: leading zero
      {"AB", "$AB*03\r\n"},      // 0x41 ^ 0x42
      {"", "$*00\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_sentence(c.body), c.expected) << printable(c.body);
}

TEST(Sums, WrapAround) {
  const Bytes ff(300, 0xFF);
  // 300 * 0xFF is 76500, which leaves 212 in eight bits and 10964 in sixteen.
  EXPECT_EQ(sum8(ff), static_cast<std::uint8_t>(300 * 0xFF));
  EXPECT_EQ(sum16(ff), plain_sum16(ff, 0, ff.size()));
  // More bytes than a 16-bit counter can hold, and a total of 8,960,000 that wraps 136 times and
  // leaves 47104.
  const Bytes big(70000, 0x80);
  EXPECT_EQ(sum16(big), (70000u * 0x80u) & 0xFFFF);
}

// The fields fill the 24 bytes without a gap (2 + 4 + 4 + 8 + 2 + 4), so a wrong width or offset
// shows in a neighbour.
TEST(ByteWriter, MostSignificantByteFirst) {
  ByteWriter w(24);
  w.u16(0, 0x1234);
  w.u32(2, 0x89ABCDEF);
  w.f32(6, 1.0f);
  w.f64(10, -2.0);
  w.i16(18, -2);
  w.chars(20, "AB", 4, ' ');
  const Bytes expected = {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00,
                          0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 'A', 'B', ' ', ' '};
  EXPECT_EQ(w.bytes(), expected);
  EXPECT_EQ(w.overflows(), 0u);
}

TEST(ByteWriter, WritesPastTheEndAreDropped) {
  ByteWriter w(3);
  // Four bytes from offset 1 need offsets 1 to 4, but only 1 and 2 exist. The overflow count is in
  // lost bytes, here CC and DD, not in calls.
  w.u32(1, 0xAABBCCDD);
  EXPECT_EQ(w.bytes(), (Bytes{0, 0xAA, 0xBB}));
  EXPECT_EQ(w.overflows(), 2u);
}

// The two lists run in parallel. False stands for a missing checksum as well as for a wrong one.
struct LexCase {
  const char* name;
  std::string input;
  std::vector<std::string> bodies;  // sentences expected, in order
  std::vector<bool> checksum_ok;    // per sentence: has a good checksum
};

TEST(SentenceLexer, Cases) {
  const std::string good = body_checksum("PKVTS,ELM,15");  // checksum 0A: a letter
  std::string bad = good;
  // The third character from the end is the last hex digit, before CR and LF. It stays a valid
  // digit, so the sentence is well formed but its sum is wrong: 0A becomes 00.
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
  std::string lower = good;
  const auto star = lower.find('*');
  for (std::size_t i = star + 1; i < star + 3; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  // Fails if the body is ever changed to one whose checksum has no letter, since the lower-case
  // row would then test nothing.
  ASSERT_NE(lower, good);
  const LexCase cases[] = {
      {"clean", "$PKVTQ,RID\r\n", {"PKVTQ,RID"}, {false}},
      {"leading garbage", "xx\x15\x06$PKVTQ,PRT\r\n", {"PKVTQ,PRT"}, {false}},
      {"good checksum", good, {"PKVTS,ELM,15"}, {true}},
      {"bad checksum", bad, {"PKVTS,ELM,15"}, {false}},
      {"lower-case hex", lower, {"PKVTS,ELM,15"}, {true}},
      {"interrupted by a control byte", "$PKVTQ,R\x15ID\r\n$PKVTQ,PRT\r\n", {"PKVTQ,PRT"}, {false}},
      {"a new dollar restarts", "$PKVTQ,SC$PKVTQ,RID\r\n", {"PKVTQ,RID"}, {false}},
      {"CR alone ends", "$PKVTQ,RID\r$PKVTQ,PRT\r", {"PKVTQ,RID", "PKVTQ,PRT"}, {false, false}},
      {"LF alone ends", "$PKVTQ,RID\n", {"PKVTQ,RID"}, {false}},
      {"empty lines", "\r\n\r\n$\r\n", {}, {}},
      {"overlong", "$" + std::string(400, 'A') + "\r\n$PKVTQ,RID\r\n", {"PKVTQ,RID"}, {false}},
  };
  for (const auto& c : cases) {
    // A fresh lexer for each row, so an unfinished sentence cannot leak into the next one.
    SentenceLexer lx;
    std::vector<Sentence> got;
    for (char ch : c.input)
      if (auto s = lx.feed(static_cast<std::uint8_t>(ch))) got.push_back(*s);
    // Stops here on a different count, because the loop below indexes the expected lists by the
    // sentences received.
    ASSERT_EQ(got.size(), c.bodies.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].body, c.bodies[i]) << c.name;
      EXPECT_EQ(got[i].checksum_ok, c.checksum_ok[i]) << c.name;
    }
  }
}

TEST(SentenceLexer, ChecksumStarWithoutTwoDigitsIsBad) {
  for (const std::string raw : {"PKVTS,FIL,D,1*", "PKVTS,FIL,D,1*4", "PKVTS,FIL,D,1*4G", "PKVTS,FIL,D,1*123"}) {
    const Sentence s = split_checksum(raw);
    EXPECT_TRUE(s.has_checksum) << raw;
    EXPECT_FALSE(s.checksum_ok) << raw;
    // The body is cut at the last star even when what follows is not a valid checksum.
    EXPECT_EQ(s.body, raw.substr(0, raw.rfind('*')));
  }
}

}  // namespace
}  // namespace rxsim::test
