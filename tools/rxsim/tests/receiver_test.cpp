// The receiver's answers to what the PC sends: fixed queries, checked
// commands with their checksum verification, settings that later screens
// show, block requests served from memory, and the fast buffer download.
#include <cmath>

#include "fast_buffer.h"
#include "memory_image.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

// Bench::take() hands back raw bytes; turning them into a string lets a failed comparison print
// readable sentences.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The three queries share one bench, so each take() must empty the output before the next query.
// DRP is the odd one: it produces no reply at all, and its only trace is a "drop" event.
TEST(Receiver, FixedQueries) {
  Bench b(demo_model());
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(text(b.take()), "$PKVTR,PRT,A,6\r\n");
  b.send("$PKVTQ,RID\r\n");
  EXPECT_EQ(text(b.take()), "$PKVTR,RID,J8,10,3.62,A,1.27\r\n");
  b.send("$PKVTQ,DRP\r\n");
  EXPECT_TRUE(b.take().empty());
  EXPECT_EQ(b.events("drop").size(), 1u);
}

TEST(Receiver, RidTextFollowsTheType) {
  const std::pair<int, std::string> cases[] = {{1, "J7,00"}, {2, "J7,01"}, {3, "J5,00"}, {4, "J6,00"},
                                               {5, "J4,00"}, {6, "J4,01"}, {7, "J4,12"}, {8, "J8,10"}};
  for (const auto& [type, code] : cases) {
    Bench b(demo_model({{"type", type}, {"rid", ""}}));
    b.send("$PKVTQ,RID\r\n");
    const std::string reply = text(b.take());
    // rfind with position 0 can match only at the start, so a result of 0 means that the reply
    // begins with this prefix. The comma after the code keeps a longer code from passing.
    EXPECT_EQ(reply.rfind("$PKVTR,RID," + code + ",", 0), 0u) << type << ": " << reply;
    EXPECT_GT(reply.size(), 16u);
  }
}

// The speed shown is the one belonging to the named port: for port C it is the third entry of
// bauds, 9. The length of 16 counts the closing CR LF.
TEST(Receiver, PrtReplyIsSixteenCharacters) {
  Bench b(demo_model({{"port", "C"}, {"bauds", {6, 6, 9, 5}}}));
  b.send("$PKVTQ,PRT\r\n");
  const std::string reply = text(b.take());
  EXPECT_EQ(reply, "$PKVTR,PRT,C,9\r\n");
  EXPECT_EQ(reply.size(), 16u);
}

// One sentence with the conditions it is received under. nak_faults is the number of commands the
// receiver refuses whatever they contain, and the length of answers decides how often the sentence
// is sent.
struct CheckedCase {
  const char* name;
  std::string sentence;
  bool require_checksum;
  int nak_faults;
  std::vector<std::uint8_t> answers;  // one per sending
};

TEST(Receiver, CheckedCommandsAreVerified) {
  const std::string good = body_checksum("PKVTS,SCRN,70,Y0670236");
  std::string wrong = good;
  // The sentence ends in CR LF, so the third character from the end is the last checksum digit.
  // Swapping '1' for '2', or anything else for '1', always yields a different digit, so the
  // checksum is wrong whatever the right value was.
  wrong[wrong.size() - 3] = wrong[wrong.size() - 3] == '1' ? '2' : '1';
  const CheckedCase cases[] = {
      {"good checksum", good, true, 0, {kAck}},
      {"wrong checksum", wrong, true, 0, {kNak}},
      {"no checksum where one is required", "$PKVTS,SCRN,70,Y0670236\r\n", true, 0, {kNak}},
      {"no checksum, not required", "$PKVTS,SCRN,70,Y0670236\r\n", false, 0, {kAck}},
      {"first two refused by the fault", good, true, 2, {kNak, kNak, kAck}},
      {"bad fields", body_checksum("PKVTS,SCRN,70,Y06702"), true, 0, {kNak}},
      {"screen without settings", body_checksum("PKVTS,SCRN,08,1234"), true, 0, {kNak}},
  };
  for (const auto& c : cases) {
    Model m = demo_model();
    m.require_checksum = c.require_checksum;
    m.faults.nak_commands = c.nak_faults;
    Bench b(std::move(m));
    // The same sentence goes out once per expected answer. With nak_faults at 2 the first two
    // sendings use up the fault, and the third, unchanged, is accepted.
    for (auto expected : c.answers) {
      b.send(c.sentence);
      EXPECT_EQ(b.take(), Bytes{expected}) << c.name;
    }
    const auto cmds = b.events("command");
    ASSERT_FALSE(cmds.empty()) << c.name;
    // The log must agree with the wire: the last command event is compared with the last answer
    // sent.
    EXPECT_EQ(cmds.back()["answer"], c.answers.back() == kAck ? "ACK" : "NAK") << c.name;
  }
}

TEST(Receiver, SentencesAreLoggedWithTheirRawText) {
  Bench b(demo_model());
  const std::string s = body_checksum("PKVTS,FIL,D,3");
  // Noise in front of the '$' must neither spoil the sentence nor show up in its logged text.
  b.send("garbage" + s);
  const auto ev = b.events("sentence");
  ASSERT_EQ(ev.size(), 1u);
  // Starting at 1 drops the '$', and the length of size - 3 also leaves out the closing CR LF, so
  // the log holds the body with its checksum.
  EXPECT_EQ(ev[0]["text"], s.substr(1, s.size() - 3));
  EXPECT_EQ(ev[0]["checksum"], "ok");
}

// Settings as the PC encodes them, and what a later query must show.
struct SettingCase {
  const char* name;
  int type;
  std::string body;
  int screen;
  std::function<void(const Bytes&)> check;
};

// Sentence and screen have different layouts: the PC sends fixed-width digits, while the screen
// holds big-endian numbers at fixed offsets. Each case therefore pins both the cutting of the text
// and the scaling of its numbers.
TEST(Receiver, AcceptedSettingsShowInLaterScreens) {
  const SettingCase cases[] = {
      {"project", 8, "PKVTS,SCRN,09,AB12CR09A770311JKLSOME CODE     12345N", 9,
       [](const Bytes& d) {
         // The order changes on the way: the first four characters of the sentence end up at
         // offset 46, and the fifth, 'C', opens the screen.
         EXPECT_EQ(std::string(d.begin() + 46, d.begin() + 50), "AB12");
         EXPECT_EQ(d[0], 'C');
         EXPECT_EQ(std::string(d.begin() + 1, d.begin() + 4), "R09");
         EXPECT_EQ(std::string(d.begin() + 11, d.begin() + 14), "JKL");
         // The five digits 12345 count thousandths, which gives 12.345.
         EXPECT_NEAR(be_f32(d, 28), 12.345f, 1e-4);
         EXPECT_EQ(d[51], 'N');
       }},
      {"position, TYPE-08", 8, "PKVTS,SCRN,04,0+79412480966+12982817080-00123400151Y410NNNN4Y", 4,
       [](const Bytes& d) {
         // Both angles are eleven digits behind a sign, scaled by 1e-11: +79412480966 becomes
         // 0.79412480966. The older layout below has two decimals fewer, so the type must be known
         // before the text can be cut.
         EXPECT_NEAR(be_f64(d, 0), 0.79412480966, 1e-12);
         EXPECT_NEAR(be_f64(d, 8), 0.12982817080, 1e-12);
         EXPECT_NEAR(be_f32(d, 16), -1.234f, 1e-4);
         // The digits 015 are tenths here and become the float 1.5. In the older layout 030 is a
         // whole number, kept as a 16-bit 30, which moves every later field to a lower offset.
         EXPECT_FLOAT_EQ(be_f32(d, 20), 1.5f);
         EXPECT_EQ(d[24], 1);
         EXPECT_EQ(d[25], 'Y');
         EXPECT_EQ(d[26], 4);
         EXPECT_EQ(d[27], 10);
         EXPECT_EQ(be16(d, 34), 4u);
         EXPECT_EQ(d[36], 'Y');
       }},
      {"position, older type", 3, "PKVTS,SCRN,04,0+794124810-1298281708+12345670302Y305NNNN", 4,
       [](const Bytes& d) {
         EXPECT_NEAR(be_f64(d, 0), 0.794124810, 1e-12);
         // The scale is 1e-9 here, so the ten digits 1298281708 have one digit before the decimal
         // point, and the minus sign applies to the whole value.
         EXPECT_NEAR(be_f64(d, 8), -1.298281708, 1e-12);
         EXPECT_NEAR(be_f32(d, 16), 1234.567f, 1e-3);
         EXPECT_EQ(be16(d, 20), 30u);
         EXPECT_EQ(d[22], 2);
         EXPECT_EQ(d[23], 'Y');
         EXPECT_EQ(d[24], 3);
         EXPECT_EQ(d[25], 5);
       }},
      {"system with port speeds", 8, "PKVTS,SCRN,99,+15588", 99,
       [](const Bytes& d) {
         EXPECT_EQ(d[0], 1);
         // The four digits after the signed first number, 5588, are the port speeds, stored one
         // byte each.
         EXPECT_EQ((Bytes{d[1], d[2], d[3], d[4]}), (Bytes{5, 5, 8, 8}));
         EXPECT_EQ(d[5], 'N');
       }},
      {"system through a modem", 8, "PKVTS,SCRN,99,-16666AY", 99,
       [](const Bytes& d) {
         // The byte is stored as 0xFF; without the cast to a signed type it would compare as 255
         // and not as -1.
         EXPECT_EQ(static_cast<std::int8_t>(d[0]), -1);
         EXPECT_EQ(d[5], 'Y');
       }},
      {"satellite selection", 8, "PKVTS,SCRN,07,N" + std::string(31, 'Y') + "N", 7,
       [](const Bytes& d) {
         // The body holds 33 flags. The first one is stored as a number at offset 32, here 0 for
         // 'N'; the other 32 fill offsets 0 to 31, so the last 'N' lands at 31.
         EXPECT_EQ(d[32], 0);
         EXPECT_EQ(d[0], 'Y');
         EXPECT_EQ(d[31], 'N');
       }},
      {"session header", 8, "PKVTS,SCRN,70,S1000125", 70,
       [](const Bytes& d) {
         // The letter is stored as a 16-bit number, hence be16 and not a single byte. The digits
         // split into 100 and 0125, and both come before the letter in the screen although they
         // follow it in the sentence.
         EXPECT_EQ(be16(d, 4), unsigned('S'));
         EXPECT_EQ(be16(d, 0), 100u);
         EXPECT_EQ(be16(d, 2), 125u);
       }},
      {"tenth session", 8, "PKVTS,SCRN,80,360007200000501561Y", 70,
       [](const Bytes& d) {
         // Screen 70 keeps the sessions by column, not by record. The tenth session is index 9 in
         // each column, so byte columns are read at start + 9 and four-byte columns at start + 36.
         // The four-byte columns begin 96 bytes apart, room for 24 sessions.
         EXPECT_EQ(d[6 + 9], 'Y');
         EXPECT_EQ(be32(d, 54 + 36), 36000u);
         EXPECT_EQ(be32(d, 150 + 36), 72000u);
         EXPECT_EQ(be32(d, 246 + 36), 36000u);
         // 0050 is in tenths, giving 5.0; the remaining digits 15, 6 and 1 go into three byte
         // columns, the last one as a character.
         EXPECT_FLOAT_EQ(be_f32(d, 342 + 36), 5.0f);
         EXPECT_EQ(d[438 + 9], 15);
         EXPECT_EQ(d[462 + 9], 6);
         EXPECT_EQ(d[486 + 9], '1');
       }},
      {"RTCM set-up", 8,
       "PKVTS,SCRN,45,1CN20101300500120NN1100" "0102030916000000" "0100000000000000" "201" "BASE STATION TEXT", 45,
       [](const Bytes& d) {
         EXPECT_EQ(d[0], 1);
         EXPECT_EQ(d[1], 'C');
         EXPECT_EQ(d[2], 2);
         // The fields have unequal widths: after "1CN2" come 0101, 3, 0050 and 0120, read as 101,
         // 3, 50 and 120.
         EXPECT_EQ(be16(d, 4), 101u);
         EXPECT_EQ(be16(d, 6), 3u);
         EXPECT_EQ(be16(d, 8), 50u);
         EXPECT_EQ(be16(d, 10), 120u);
         EXPECT_EQ(be16(d, 14), 1u);
         EXPECT_EQ(be16(d, 16), 100u);
         // Two lists of eight two-digit numbers follow, one byte per number. In 01 02 03 09 the
         // fourth is 9, at 18 + 3, and the second list starts at 18 + 8 = 26.
         EXPECT_EQ(d[18 + 3], 9);
         EXPECT_EQ(d[26], 1);
         EXPECT_EQ(be16(d, 34), 2u);
         EXPECT_EQ(d[37], 1);
         EXPECT_EQ(std::string(d.begin() + 38, d.begin() + 55), "BASE STATION TEXT");
       }},
      {"fast buffer", 8, "PKVTS,SCRN,10,N0020005016", 10,
       [](const Bytes& d) {
         // After the 'N' the digits are cut as 0020, 0050 and 16; the first two are tenths, giving
         // 2.0 and 5.0.
         EXPECT_FLOAT_EQ(be_f32(d, 24), 2.0f);
         EXPECT_FLOAT_EQ(be_f32(d, 28), 5.0f);
         EXPECT_EQ(be16(d, 32), 16u);
         EXPECT_EQ(be16(d, 20), 1800u);  // not reset
       }},
      {"fast buffer reset", 8, "PKVTS,SCRN,10,Y0010005004", 10,
       [](const Bytes& d) { EXPECT_EQ(be16(d, 0), 0xFFFFu); }},
  };
  for (const auto& c : cases) {
    Bench b(demo_model({{"type", c.type}, {"rid", ""}}));
    b.send(body_checksum(c.body));
    ASSERT_EQ(b.take(), Bytes{kAck}) << c.name << ": " << b.events("command").back().dump();
    b.send(strfmt("$PKVTQ,SCRN,%02d\r\n", c.screen));
    const auto r = parse_screen_reply(b.take(), false);
    ASSERT_TRUE(r.ok) << c.name;
    c.check(r.data);
    // One accepted command must log exactly one setting; the screen query that follows must not
    // add another.
    EXPECT_EQ(b.events("setting").size(), 1u) << c.name;
  }
}

// A sentence must be checked to its end before any of it is stored, or a bad digit near the end
// would leave a half-changed screen. The sentences have valid checksums, so it is the fields that
// get refused: text cut short, a letter among digits, a value not accepted, three port speeds in
// place of four.
TEST(Receiver, RefusedSettingLeavesTheScreenAsItWas) {
  Bench b(demo_model());
  b.send("$PKVTQ,SCRN,09\r\n");
  const Bytes before = b.take();
  for (const std::string bad : {"PKVTS,SCRN,09,AB12CR09A770311", "PKVTS,SCRN,09,AB12CR09A770311JKLSOME CODE     1234xN",
                                "PKVTS,SCRN,04,5+79412480966+12982817080-00123400151Y410NNNN4Y",
                                "PKVTS,SCRN,04,0+79412480966+12982817080-00123400151Y410NNNN2Y",
                                "PKVTS,SCRN,99,+1558"}) {
    b.send(body_checksum(bad));
    EXPECT_EQ(b.take(), Bytes{kNak}) << bad;
  }
  b.send("$PKVTQ,SCRN,09\r\n");
  EXPECT_EQ(b.take(), before);
}

// Speed code 5 stands for 9600. SPD is accepted without a checksum, although this same model
// refuses a deletion that lacks one. The rate of the line follows only when the named port is the
// one in use, here A.
TEST(Receiver, SpeedCommandChangesThePortRate) {
  Bench b(demo_model());
  b.send("$PKVTS,SPD,A,5\r\n");
  EXPECT_EQ(b.take(), Bytes{kAck});
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(text(b.take()), "$PKVTR,PRT,A,5\r\n");
  EXPECT_EQ(b.rx().model().port_rate(), 9600);
  EXPECT_EQ(b.events("port_rate").size(), 1u);
  b.send("$PKVTS,SPD,B,9\r\n");  // another port: the line's rate stays
  b.take();
  EXPECT_EQ(b.events("port_rate").size(), 1u);
  b.send("$PKVTS,SPD,E,5\r\n");
  EXPECT_EQ(b.take(), Bytes{kNak});
}

// The modem link does not follow the new rate, so later input is lost until the line is reset. The
// reset ends the deafness but keeps the new speed: the last reply shows 5.
TEST(Receiver, BehindAModemARateChangeMakesItDeafUntilTheNextCall) {
  Bench b(demo_model());
  b.rx().set_behind_modem(true);
  b.send("$PKVTS,SPD,A,5\r\n");
  b.take();
  EXPECT_TRUE(b.rx().deaf());
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_TRUE(b.take().empty());
  b.rx().on_line_reset(b.now(), "call");
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(text(b.take()), "$PKVTR,PRT,A,5\r\n");
}

// The fault "sum,8,2" spoils the checksum of two replies of screen 8. The count belongs to the
// run: one is used before the model is exchanged and one after it, although the new model brings
// no faults of its own.
TEST(Receiver, AnotherModelKeepsTheFaultsOfTheRun) {
  Model m = demo_model();
  m.faults.screen.push_back(*parse_screen_fault("sum,8,2"));
  Bench b(std::move(m));
  auto screen8 = [&b] {
    // Drops output still waiting from earlier steps, so that the next take() holds the screen
    // reply alone.
    b.take();
    b.send("$PKVTQ,SCRN,08\r\n");
    return parse_screen_reply(b.take(), false);
  };
  EXPECT_FALSE(screen8().ok) << "the first of two spoiled replies";
  b.rx().replace_model(demo_model({{"type", 3}, {"rid", ""}, {"files", nlohmann::json::array()}}));
  const auto second = screen8();
  EXPECT_FALSE(second.ok) << "the second, from the other receiver";
  // A reply with a bad checksum still has its data filled in, which allows a look at whose screen
  // it was.
  EXPECT_EQ(std::string(second.data.begin() + 24, second.data.begin() + 29), "J5,00");
  EXPECT_EQ(be16(second.data, 0), 0xFFFFu) << "its own directory, empty";
  EXPECT_TRUE(screen8().ok) << "both have been used";
}

TEST(Receiver, NoAnswerHearsButSaysNothing) {
  Model m = demo_model();
  m.faults.no_answer = true;
  Bench b(std::move(m));
  b.send("$PKVTQ,RID\r\n");
  b.send(body_checksum("PKVTS,FIL,D,0"));
  EXPECT_TRUE(b.run(1000).empty());
  EXPECT_EQ(b.events("sentence").size(), 2u);
  // Commands are not carried out either: the deletion was logged as a sentence, but all 12 files
  // are still there.
  EXPECT_EQ(b.rx().model().files.size(), 12u);
}

TEST(Receiver, ReplyDelayHoldsAnswersBack) {
  Model m = demo_model();
  m.faults.reply_delay_ms = 300;
  Bench b(std::move(m));
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_TRUE(b.take().empty());
  // 299 ms is one short of the delay and 1 more reaches it exactly, so the answer must be released
  // at 300 ms and not after it.
  b.advance(299);
  EXPECT_TRUE(b.take().empty());
  b.advance(1);
  EXPECT_EQ(text(b.take()), "$PKVTR,PRT,A,6\r\n");
}

TEST(Receiver, ChattyReceiverSendsValidNmea) {
  Model m = demo_model();
  m.faults.chatty_ms = 200;
  Bench b(std::move(m));
  const std::string out = text(b.run(1000));
  std::size_t count = 0, at = 0;
  while ((at = out.find("$GPGGA,", at)) != std::string::npos) {
    const auto end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    // Passes on what lies between the '$' and the CR LF.
    const auto s = split_checksum(out.substr(at + 1, end - at - 1));
    EXPECT_TRUE(s.checksum_ok) << s.raw;
    ++count;
    // Moves the search past this sentence; otherwise find would return the same position for ever.
    at = end;
  }
  // One sentence per 200 ms gives five in 1000 ms; sending one at the start as well would make
  // six.
  EXPECT_EQ(count, 5u);
}

// A small PC: sends the block request (twice, as the PC does), answers
// every frame, and returns the data of the good frames.
struct Download {
  Bytes data;
  int frames = 0;
  bool eot = false;
  bool can = false;
};

// A request with a checksum is sent once and must be answered by ACK; a plain one gets no ACK and
// is repeated after 100 ms. In both cases the first frame comes only after the NAK. The checks are
// EXPECT, since ASSERT cannot be used in a function that returns a value.
Download download(Bench& b, const std::string& request, int block_size, bool checked = false) {
  Download d;
  const std::string sentence = checked ? body_checksum(request) : "$" + request + "\r\n";
  b.send(sentence);
  if (checked) {
    EXPECT_EQ(b.take(), Bytes{kAck});
  } else {
    b.advance(100);
    b.send(sentence);
  }
  // Clears anything sent before the transfer, so that the first byte examined in the loop belongs
  // to a frame, EOT or CAN.
  b.take();
  b.send_bytes({kNak});
  // The bound only stops a receiver that never finishes; a normal transfer leaves the loop by one
  // of the breaks.
  for (int guard = 0; guard < 100000; ++guard) {
    const Bytes got = b.take();
    if (got.empty()) break;
    if (got[0] == kEot) {
      d.eot = true;
      b.send_bytes({kAck});
      break;
    }
    if (got[0] == kCan) {
      d.can = true;
      break;
    }
    // Each frame has three bytes in front of the data and one behind it, so 8192 bytes of data
    // make a frame of 8196. The copy below cuts these four off without checking them.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(block_size) + 4);
    d.data.insert(d.data.end(), got.begin() + 3, got.end() - 1);
    ++d.frames;
    b.send_bytes({kAck});
  }
  return d;
}

TEST(Receiver, FileTableAndFilesFromMemory) {
  Bench b(demo_model());
  const Model& m = b.rx().model();
  // The directory: 12 entries of 80 bytes at word 10.
  const Download dir = download(b, "PKVTQ,BLK,A,3C0", 8192);
  EXPECT_TRUE(dir.eot);
  ASSERT_EQ(dir.frames, 1);
  EXPECT_EQ(b.events("request_repeat").size(), 1u) << "the second request is the same transfer";
  EXPECT_EQ(b.events("transfer_start").size(), 1u);
  for (std::size_t i = 0; i < 12; ++i) {
    const std::size_t e = i * 80;
    EXPECT_EQ(be32(dir.data, e), m.files[i].address) << i;
    EXPECT_EQ(be32(dir.data, e + 4), m.files[i].size_words) << i;
    EXPECT_EQ(std::string(dir.data.begin() + static_cast<long>(e) + 8, dir.data.begin() + static_cast<long>(e) + 12), m.files[i].site);
    EXPECT_EQ(be16(dir.data, e + 14), static_cast<unsigned>(m.files[i].open.week));
    EXPECT_EQ(be32(dir.data, e + 16), static_cast<std::uint32_t>(m.files[i].open.sow));
    EXPECT_EQ(dir.data[e + 24], m.files[i].session);
    EXPECT_EQ(be32(dir.data, e + 60), static_cast<std::uint32_t>(m.files[i].close.sow));
  }
  EXPECT_EQ(be32(dir.data, 0), 4010u);  // 00 00 0F AA
  // Offset 964 lies beyond the 960 bytes requested but still inside the single 8192-byte frame.
  EXPECT_EQ(be32(dir.data, 12 * 80 + 4), 0u) << "entries past the last are empty";

  // A file of 21600 words: 43200 bytes in six 8 K frames.
  const auto& f = m.files[0];
  // The size is doubled because the directory counts words and the request counts bytes.
  const Download file = download(b, strfmt("PKVTQ,BLK,%X,%X", f.address, f.size_words * 2), 8192);
  EXPECT_EQ(file.frames, 6);
  const Bytes expected = file_data(f);
  ASSERT_GE(file.data.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.data.begin()));
  const auto end = b.events("transfer_end").back();
  EXPECT_EQ(end["result"], "complete");
  EXPECT_EQ(end["blocks"], 6);
  // The event counts the bytes requested, not the 6 * 8192 = 49152 that went over the line with
  // the last frame filled up.
  EXPECT_EQ(end["bytes"], 43200);
}

// For type 8 the codes 1, 4 and 8 select the size in K, and the other codes tried, 0 and 2, fall
// back to 8192. Type 3 sends 1024 even with code 4. The request is for 80 bytes, so one full frame
// shows the size.
TEST(Receiver, BlockSizeFollowsTypeAndCode) {
  const std::tuple<int, int, int> cases[] = {{8, 1, 1024}, {8, 4, 4096}, {8, 8, 8192}, {8, 0, 8192}, {8, 2, 8192}, {3, 4, 1024}};
  for (const auto& [type, code, size] : cases) {
    Bench b(demo_model({{"type", type}, {"rid", ""}, {"setup", {{"block_size_code", code}}}}));
    const Download d = download(b, "PKVTQ,BLK,A,50", size);
    EXPECT_EQ(d.frames, 1) << type << "/" << code;
    EXPECT_EQ(d.data.size(), static_cast<std::size_t>(size));
  }
}

TEST(Receiver, AlmanacAtTheAddressOfScreenEight) {
  Bench b(demo_model());
  const Model& m = b.rx().model();
  // 8C0 is 2240 bytes: 32 records of 70 bytes, one per PRN. PRN 4 is therefore at 3 * 70.
  const Download d = download(b, strfmt("PKVTQ,BLK,%X,8C0", m.almanac_address), 8192);
  ASSERT_GE(d.data.size(), 2240u);
  const Bytes alm(d.data.begin(), d.data.begin() + 2240);
  EXPECT_EQ(alm, almanac_bytes(m));
  const GpsTime ref = *parse_calendar("2024-03-07 16:38:24");
  EXPECT_EQ(be16(alm, 62), static_cast<unsigned>(ref.week));
  EXPECT_EQ(be32(alm, 64), static_cast<std::uint32_t>(ref.sow));
  EXPECT_EQ(be16(alm, 3 * 70 + 62), 0u) << "PRN 4 has no record";
}

// The request itself gets no refusal; the receiver sends CAN in place of the first frame.
TEST(Receiver, RequestOutsideMemoryIsCancelled) {
  Bench b(demo_model());
  const Download d = download(b, "PKVTQ,BLK,FFFFFF,100", 8192);
  EXPECT_TRUE(d.can);
  EXPECT_EQ(b.events("transfer_end").back()["result"], "cancelled_by_receiver");
}

TEST(Receiver, NewCommandSupersedesAStalledTransfer) {
  Bench b(demo_model());
  b.send("$PKVTQ,BLK,A,50\r\n");
  b.send_bytes({kNak});
  // The first frame is out and stays unanswered on purpose, which leaves the transfer open when
  // the next query arrives.
  ASSERT_FALSE(b.take().empty());
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(text(b.take()), "$PKVTR,PRT,A,6\r\n");
  EXPECT_EQ(b.events("transfer_end").back()["result"], "superseded");
}

TEST(Receiver, DeletionAcknowledgedThenCompletedAndRenumbered) {
  Bench b(demo_model());
  // A reference to the live model, so the values needed for comparison must be copied before the
  // deletion is sent.
  const Model& m = b.rx().model();
  const int serial4 = m.files[4].serial;
  const int free_before = m.computed_free_kb();
  const std::uint32_t size3 = m.files[3].size_words;
  b.send(body_checksum("PKVTS,FIL,D,3"));
  EXPECT_EQ(b.take(), Bytes{kAck});
  // The ACK comes at once and the 'C' only after delete_ms. Watching until 20 ms before that time
  // and then for 40 ms more places the 'C' within 20 ms of it.
  EXPECT_TRUE(b.run(m.delete_ms - 20).empty()) << "no 'C' before the deletion time";
  EXPECT_EQ(b.run(40), Bytes{'C'});
  EXPECT_EQ(m.files.size(), 11u);
  EXPECT_EQ(m.files[3].serial, serial4) << "entries behind move up";
  // Words times 2 over 1024 gives KB; the tolerance of 1 allows for free memory being counted in
  // whole KB.
  EXPECT_NEAR(m.computed_free_kb() - free_before, size3 * 2 / 1024.0, 1.0) << "the file's memory is free again";
  b.send("$PKVTQ,SCRN,08\r\n");
  const auto r = parse_screen_reply(b.take(), false);
  // Screen 8 gives the index of the last entry, not the count: 11 files show as 10.
  EXPECT_EQ(be16(r.data, 0), 10u);
  const auto del = b.events("deletion");
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(del[0]["index"], 3);
  EXPECT_EQ(del[0]["site"], "P101");
  EXPECT_EQ(del[0]["session"], "B");
}

TEST(Receiver, DeletingLastToFirstRemovesExactlyTheTaggedFiles) {
  Bench b(demo_model());
  std::vector<int> kept;
  for (const auto& f : b.rx().model().files) kept.push_back(f.serial);
  // The order must be descending, because each deletion renumbers the entries behind it. Indexes
  // 8, 5 and 3 remove serials 9, 6 and 4; had 3 gone first, index 5 would have meant serial 7.
  for (int index : {8, 5, 3}) {
    b.send(body_checksum(strfmt("PKVTS,FIL,D,%d", index)));
    EXPECT_EQ(b.take(), Bytes{kAck});
    // The 'C' has to be awaited before the next command, since a deletion sent while another is
    // under way is refused.
    EXPECT_EQ(b.run(400), Bytes{'C'});
    kept.erase(kept.begin() + index);
  }
  std::vector<int> now;
  for (const auto& f : b.rx().model().files) now.push_back(f.serial);
  EXPECT_EQ(now, kept);
  EXPECT_EQ(now, (std::vector<int>{1, 2, 3, 5, 7, 8, 10, 11, 12}));
}

TEST(Receiver, DeletionRefusals) {
  Bench b(demo_model());
  b.send(body_checksum("PKVTS,FIL,D,12"));  // no such entry
  EXPECT_EQ(b.take(), Bytes{kNak});
  b.send("$PKVTS,FIL,D,1\r\n");  // checksum required
  EXPECT_EQ(b.take(), Bytes{kNak});
  b.send(body_checksum("PKVTS,FIL,D,1"));
  EXPECT_EQ(b.take(), Bytes{kAck});
  b.send(body_checksum("PKVTS,FIL,D,1"));  // the first is not done yet
  EXPECT_EQ(b.take(), Bytes{kNak});
  // The entry leaves the directory with the ACK, before the 'C' is due; the refused repeat has
  // removed nothing more.
  EXPECT_EQ(b.rx().model().files.size(), 11u);
}

TEST(Receiver, DeletingTheActiveFileMakesTheOneBeforeItActive) {
  Bench b(demo_model());
  // Index 11 is the last of the 12 files, the active one. Afterwards serial 11 is last and must
  // have taken over the mark.
  b.send(body_checksum("PKVTS,FIL,D,11"));
  EXPECT_EQ(b.take(), Bytes{kAck});
  EXPECT_TRUE(b.rx().model().files.back().active);
  EXPECT_EQ(b.rx().model().files.back().serial, 11);
}

TEST(Receiver, FastBufferRingDownload) {
  Bench b(demo_model());
  const FastBuffer& fb = b.rx().model().fast;
  // Whole buffer, every record.
  const Download all = download(b, "PKVTQ,RIN,00010,F,00000,0000000,00000,0000000", 8192, true);
  EXPECT_TRUE(all.eot);
  // A header of 4238 bytes, then 1800 records of 24 words, 48 bytes each: 86400 + 4238 = 90638.
  const std::size_t expect_all = 2 * 24 * 1800 + 4238;
  EXPECT_EQ(b.events("transfer_start").back()["bytes"], expect_all);
  ASSERT_GE(all.data.size(), expect_all);
  EXPECT_EQ(be16(all.data, 0), 1800u);
  EXPECT_EQ(be16(all.data, 4), 24u);
  // The time in the header is that of the newest record, number 1799, not of the first.
  const GpsTime last = fb.record_time(1799);
  EXPECT_EQ(be16(all.data, 6), static_cast<unsigned>(last.week));
  EXPECT_EQ(be32(all.data, 8), static_cast<std::uint32_t>(last.sow));

  // Partial: 15:10:00 to 15:10:59 at every 5 s: records 600, 605, ... 655.
  const GpsTime from = *parse_calendar("2024-03-07 15:10:00");
  const GpsTime to = *parse_calendar("2024-03-07 15:10:59");
  // The interval and the times of week are in tenths of a second: 00050 is 5 s, and sow is
  // multiplied by 10. Both ends are given as week and time, and record 660, at 15:11:00, is
  // already outside.
  const std::string req = strfmt("PKVTQ,RIN,00050,P,%05d,%07ld,%05d,%07ld", from.week,
                                 static_cast<long>(from.sow * 10), to.week, static_cast<long>(to.sow * 10));
  const Download part = download(b, req, 8192, true);
  EXPECT_EQ(be16(part.data, 0), 12u);
  EXPECT_EQ(b.events("transfer_start").back()["bytes"], 12 * 48 + 4238);
  // Each record carries its index in the buffer at offset 6, which proves that the right records
  // were picked and not just the right number.
  EXPECT_EQ(be16(part.data, 4238 + 6), 600u) << "first record's index";
  EXPECT_EQ(be16(part.data, 4238 + 48 + 6), 605u);

  Bench odd(demo_model({{"fast_buffer", {{"header_record_words", 0}}}}));
  const Download zero = download(odd, "PKVTQ,RIN,00010,F,00000,0000000,00000,0000000", 8192, true);
  EXPECT_EQ(be16(zero.data, 4), 0u) << "a header that leaves the record size to screen 10";
}

TEST(Receiver, RingPayloadMatchesItsDumpForm) {
  const Model m = demo_model();
  const RingRequest rq = *parse_ring_request("00020,F,00000,0000000,00000,0000000");
  const RingPayload p(m.fast, rq);
  // 00020 is 2 s, so every second one of the 1800 records is taken, 900 in all.
  EXPECT_EQ(p.selected().size(), 900u);
  EXPECT_EQ(p.size(), 4238u + 900 * 48);
  // One defect each: an interval of four digits, an unknown mode letter, a missing last field, and
  // a time beyond the 6048000 tenths of a week.
  for (const std::string bad : {"0010,F,00000,0000000,00000,0000000", "00010,X,00000,0000000,00000,0000000",
                                "00010,F,00000,0000000,00000", "00010,P,00000,9999999,00000,0000000"})
    EXPECT_FALSE(parse_ring_request(bad).has_value()) << bad;
}

TEST(MemoryImage, LayoutOfTheWholeImage) {
  const Model m = demo_model();
  const MemoryImage img(m);
  Bytes head(8020 + 16);
  img.read(0, head);
  // The directory starts at byte 20, word 10. The ten words before it are zero except for the last
  // byte, 19, which holds 1.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(head[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_EQ(head[19], 1);
  EXPECT_EQ((Bytes{head[20], head[21], head[22], head[23]}), (Bytes{0x00, 0x00, 0x0F, 0xAA}));
  EXPECT_EQ(Bytes(head.begin() + 20, head.begin() + 100), encode_directory_entry(m, m.files[0]));
  const Bytes f0 = file_data(m.files[0]);
  EXPECT_TRUE(std::equal(head.begin() + 8020, head.end(), f0.begin())) << "file data at word 4010";
  // Reading across the end of one file into the next.
  const auto& f1 = m.files[1];
  Bytes seam(32);
  // read() takes byte offsets, hence the doubling of the word address, done in 64 bits so that it
  // cannot wrap. Starting 16 bytes early makes the 32-byte read take half from each file.
  img.read(std::uint64_t{f1.address} * 2 - 16, seam);
  EXPECT_TRUE(std::equal(seam.begin(), seam.begin() + 16, f0.end() - 16));
  const Bytes f1d = file_data(f1);
  EXPECT_TRUE(std::equal(seam.begin() + 16, seam.end(), f1d.begin()));
}

TEST(Model, RefusesWhatCannotBeSimulated) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"type", 9}}, "type"},
      {{{"port", "C"}, {"type", 3}, {"rid", ""}}, "port"},
      {{{"setup", {{"lat_deg", 1}, {"colour", 2}}}}, "unknown key"},
      {{{"files", {{{"site", "TOOLONG"}}}}}, "site"},
      {{{"files", {{{"size_words", 100000000}}}}}, "does not fit"},
      {{{"files", {{{"size_words", 10}, {"address", 4010}}, {{"size_words", 10}, {"address", 4015}}}}}, "overlap"},
      {{{"time", "yesterday"}}, "time"},
  };
  for (const auto& [patch, what] : cases) {
    nlohmann::json j = nlohmann::json::parse(demo_model_text());
    // A merge patch changes single keys of an object but replaces an array whole, so a "files"
    // patch discards the demo's own files. The overlap case thus has just two: words 4010 to 4019,
    // and one starting at 4015.
    j.merge_patch(patch);
    Model m;
    const std::string err = load_model_text(j.dump(), m);
    // An empty error text, meaning that the model was accepted, also fails here, because nothing
    // can be found in it.
    EXPECT_NE(err.find(what), std::string::npos) << patch.dump() << " -> " << err;
  }
}

}  // namespace
}  // namespace rxsim::test
