// The fast ring buffer: screen 10 decoding, the setting command, the RIN
// request, the partial window, the first-block header, the summary block,
// and downloads against rxlink-sim whose bytes are checked against what
// the simulator itself says it sends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "screens/transfer_window.h"
#include "support/console_state.h"
#include "transfer/fast_buffer.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_sim.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// GPS weeks and seconds of week of the calendar times the cases use
// (computed from the calendar, independently of rxlink).
constexpr int16_t kW1999d066 = 1000;      // 1999 day 66 is the week's first day
// Day 66 opens its week, so the seconds are just the time of day: 17 x 3600 + 4 x 60 = 61440.
constexpr double kS1999d066 = 61440;      // 17:04:00
constexpr int16_t kW1999d123 = 1008;
// Day 123 is the second day of week 1008, so one whole day is added: 86400 + 30615 (08:30:15) =
// 117015.
constexpr double kS1999d123 = 117015;     // 08:30:15
constexpr int16_t kW2025d360 = 2398;      // 2025 day 360 00:00:00
// Five whole days, 5 x 86400: week 2398 began on day 355.
constexpr double kS2025d360 = 432000;
constexpr int16_t kW2026d005 = 2400;      // 2026 day 5 12:00:00
// One and a half days: week 2400 began on day 4 of 2026, so noon of day 5 is 86400 + 43200.
constexpr double kS2026d005 = 129600;

// Puts the site name straight into the project screen's bytes, without a query. The field is four
// bytes at offset 46: it is zeroed first so that a shorter name leaves nothing of the previous
// one, and a longer name is cut.
void set_site(Receiver& rcv, std::string_view site) {
  auto& p = rcv.screens.project;
  std::memset(p.data() + 46, 0, 4);
  std::memcpy(p.data() + 46, site.data(), std::min<size_t>(site.size(), 4));
}

// A screen 10 record with a given time span; the other values are fixed, and the tests below count
// on them: 1800 records of 24 words, 1 s interval, 5 s stop delay, 4 MB. An oldest week of -1
// stands for an empty buffer.
FastBufferRecord record(int16_t ow, double os, int16_t nw, double ns) {
  FastBufferRecord r;
  r.oldest_week = ow;
  r.oldest_seconds = os;
  r.newest_week = nw;
  r.newest_seconds = ns;
  r.records = 1800;
  r.record_words = 24;
  r.interval = 1.0f;
  r.stop_delay = 5.0f;
  r.buffer_mb = 4;
  r.power_failures = 0;
  return r;
}

// Decodes hand-made screen 10 records with no receiver attached. A test loads a record, may then
// edit the decoded values as an operator would, and checks what the encoders and window checks
// make of them.
class FastBufferTest : public ::testing::Test {
 protected:
  Receiver rcv;
  void SetUp() override {
    rcv.reset();
    reset_fast_buffer_state(xfer);
    set_site(rcv, "P307");
  }
  // Goes the same way as a real answer: the record is stored in the receiver first, then decoded
  // into rcv.fast_buffer. With name_flag set, decoding also overwrites the editable values, so a
  // test has to make its edits after this call.
  void load(const FastBufferRecord& r, bool name_flag = true) {
    set_fast_buffer_record(rcv, r);
    decode_fast_buffer(rcv, name_flag);
  }
  // A reference, not a copy: what a test assigns here is what the request and command functions
  // read from rcv.
  FastBufferValues& v() { return rcv.fast_buffer; }

 protected:
  rx::UiState ui_;

  TransferState xfer;
};

// Times are rounded to whole seconds before they are split up, so a carry reaches the minutes:
// 61440 + 59.6 = 61499.6 becomes 61500, shown as 17:05:00. A negative power failure count reads
// n/a, whatever its value; others are zero-padded to two digits in a field of three.
TEST_F(FastBufferTest, DecodingShowsSpanRecordsAndPowerFailures) {
  struct Case {
    const char* name;
    FastBufferRecord r;
    int16_t power_failures;
    const char* span;
    const char* failures;
  };
  const Case cases[] = {
      {"both times", record(kW1999d066, kS1999d066, kW1999d123, kS1999d123), 2, "066/17:04:00      123/08:30:15",
       " 02"},
      {"empty buffer", record(-1, 0, kW1999d123, kS1999d123), 0, "Not Available     123/08:30:15", " 00"},
      {"seconds rounded", record(kW1999d066, kS1999d066 + 59.6, kW1999d123, kS1999d123 - 0.4), -1,
       "066/17:05:00      123/08:30:15", "n/a"},
      {"power failures not available", record(kW1999d066, kS1999d066, kW1999d123, kS1999d123), -5,
       "066/17:04:00      123/08:30:15", "n/a"},
      {"many power failures", record(kW1999d066, kS1999d066, kW1999d123, kS1999d123), 123,
       "066/17:04:00      123/08:30:15", "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FastBufferRecord r = c.r;
    // record() sets no power failures, so the case's own count has to go in before the load.
    r.power_failures = c.power_failures;
    load(r);
    EXPECT_EQ(text_of(v().span_text), c.span);
    EXPECT_EQ(text_of(v().power_failures), c.failures);
    EXPECT_EQ(v().records, 1800);
    EXPECT_EQ(v().size_words, 1800 * 24);
  }
}

// The name is R, the site right-aligned in four characters, the two-digit year and the day of the
// buffer's end. AB thus gives R, __AB, _99 and .123. Lower case letters and '-' stay as they are.
TEST_F(FastBufferTest, FileNameFromSiteAndEndDay) {
  struct Case {
    const char* site;
    const char* name;
  };
  // The end time is day 123 of 1999. Blanks of a short site and characters
  // a file name may not hold become '_'.
  const Case cases[] = {
      {"P307", "RP307_99.123"}, {"AB", "R__AB_99.123"},  {"A?B", "R_A_B_99.123"},
      {"../", "R_____99.123"},   {"a-z", "R_a-z_99.123"}, {"", "R_____99.123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    // The site has to be in place before the load, because the name is composed while decoding.
    set_site(rcv, c.site);
    load(record(kW1999d066, kS1999d066, kW1999d123, kS1999d123));
    EXPECT_EQ(text_of(v().file_name), c.name);
  }
}

// Measured values, such as the record count, follow every decode; values the operator can edit go
// back to their defaults only when the flag is set. Without that split, a periodic refresh would
// wipe out what is being typed.
TEST_F(FastBufferTest, NameFlagResetsTheEditableValuesOnlyWhenSet) {
  load(record(kW1999d066, kS1999d066, kW1999d123, kS1999d123));
  EXPECT_EQ(v().reset_buffer, 'N');
  EXPECT_EQ(v().partial, 'N');
  EXPECT_FLOAT_EQ(v().download_interval, 1.0f);
  EXPECT_FLOAT_EQ(v().rec_interval, 1.0f);
  EXPECT_FLOAT_EQ(v().stop_delay, 5.0f);
  EXPECT_EQ(v().buffer_mb, 4);

  // The operator's edits survive a refresh without the flag ...
  v().reset_buffer = 'Y';
  v().rec_interval = 2;
  v().buffer_mb = 2;
  v().partial = 'Y';
  v().partial_start = {66, 18, 0, 0};
  set_text(v().file_name, "MINE");
  FastBufferRecord r = record(kW1999d066, kS1999d066, kW1999d123, kS1999d123);
  // A count other than the 1800 of the first load shows that the refresh really took place
  // although the edits stay.
  r.records = 10;
  load(r, false);
  EXPECT_EQ(v().records, 10);
  EXPECT_EQ(v().reset_buffer, 'Y');
  EXPECT_FLOAT_EQ(v().rec_interval, 2);
  EXPECT_EQ(v().buffer_mb, 2);
  EXPECT_EQ(text_of(v().file_name), "MINE");
  // ... and go with it.
  load(r, true);
  EXPECT_EQ(v().reset_buffer, 'N');
  EXPECT_FLOAT_EQ(v().rec_interval, 1);
  EXPECT_EQ(v().buffer_mb, 4);
  EXPECT_EQ(v().partial, 'N');
  // The window goes back to all zeros, which the partial window check refuses, so a partial
  // download needs new times after a reset.
  EXPECT_EQ(v().partial_start, (std::array<int16_t, 4>{}));
  EXPECT_EQ(text_of(v().file_name), "RP307_99.123");
}

// The field is made upper case, trailing blanks are dropped and characters outside the allowed set
// become '_'. Of several dots only the last survives, and not even that one at the start of the
// name: in ../../etc/x the fifth character is the last dot, which gives ____._ETC_X. A blank field
// gives an empty name, which stops a download before any request.
TEST_F(FastBufferTest, SafeNameOfTheNameField) {
  struct Case {
    const char* field;
    const char* file;
  };
  const Case cases[] = {
      {"RP307_99.123", "RP307_99.123"}, {"rp307_99.123   ", "RP307_99.123"}, {"../../etc/x", "____._ETC_X"},
      {"A B.C.D", "A_B_C.D"},           {".HIDDEN", "_HIDDEN"},            {"   ", ""},
      {"R$(RM)", "R__RM_"},             {"OK-1", "OK-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_fast_buffer_name(c.field), c.file) << c.field;
}

TEST_F(FastBufferTest, SettingCommand) {
  struct Case {
    char reset;
    float interval, delay;
    int16_t mb;
    const char* command;
  };
  const Case cases[] = {
      {'N', 1.0f, 5.0f, 4, "$PKVTS,SCRN,10,N0010005004"},
      {'Y', 0.5f, 999.5f, 16, "$PKVTS,SCRN,10,Y0005999516"},
      {'N', 15.0f, 0.5f, 100, "$PKVTS,SCRN,10,N01500005100"},
      {'N', 2.27f, 1.0f, 0, "$PKVTS,SCRN,10,N0022001000"},  // tenths cut, not rounded
  };
  for (const Case& c : cases) {
    v().reset_buffer = c.reset;
    v().rec_interval = c.interval;
    v().stop_delay = c.delay;
    v().buffer_mb = c.mb;
    EXPECT_EQ(encode_fast_buffer(rcv), c.command);
  }
}

// The request carries the interval in tenths of a second, F or P for whole or partial, then week
// and tenths of a second of the week for start and end. Day 70 is four days into week 1000: 4 x
// 86400 s = 345600 s, sent as 3456000. For a whole download the window is sent as zeros even when
// times are entered.
TEST_F(FastBufferTest, RingRequestText) {
  struct Case {
    const char* name;
    FastBufferRecord buffer;
    char partial;
    float interval;
    std::array<int16_t, 4> start, end;
    const char* request;
  };
  const Case cases[] = {
      {"whole buffer", record(kW1999d066, kS1999d066, kW1999d123, kS1999d123), 'N', 1.0f, {70, 1, 2, 3},
       {80, 0, 0, 0}, "$PKVTQ,RIN,00010,F,00000,0000000,00000,0000000"},
      {"whole buffer every 5 s", record(kW1999d066, kS1999d066, kW1999d123, kS1999d123), 'N', 5.0f, {}, {},
       "$PKVTQ,RIN,00050,F,00000,0000000,00000,0000000"},
      // 1999 day 70 00:00:00 = week 1000 + 4 days; day 123 08:30:15 as the end.
      {"partial", record(kW1999d066, kS1999d066, kW1999d123, kS1999d123), 'Y', 2.0f, {70, 0, 0, 0},
       {123, 8, 30, 15}, "$PKVTQ,RIN,00020,P,01000,3456000,01008,1170150"},
      // Buffer from 2025 day 360 to 2026 day 5: day 362 belongs to 2025
      // (week 2399, 37230 s), day 3 to 2026 (week 2399, 522123 s).
      {"across the change of year", record(kW2025d360, kS2025d360, kW2026d005, kS2026d005), 'Y', 1.0f,
       {362, 10, 20, 30}, {3, 1, 2, 3}, "$PKVTQ,RIN,00010,P,02399,0372300,02399,5221230"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading resets the partial flag, the interval and the window, so the case's values are set
    // after it.
    load(c.buffer);
    v().partial = c.partial;
    v().download_interval = c.interval;
    v().partial_start = c.start;
    v().partial_end = c.end;
    EXPECT_EQ(fast_buffer_request(rcv), c.request);
  }
}

// The window may touch the buffer's first and last second but not pass them. A window of no length
// at either edge is refused, as is one whose end lies before its start.
TEST_F(FastBufferTest, PartialWindowInsideOutsideAndOnTheEdges) {
  struct Case {
    const char* name;
    std::array<int16_t, 4> start, end;
    int valid;
  };
  // Buffer: 1999 day 66 17:04:00 to day 123 08:30:15.
  const Case cases[] = {
      {"inside", {70, 0, 0, 0}, {100, 12, 0, 0}, 1},
      {"start on the buffer start", {66, 17, 4, 0}, {100, 0, 0, 0}, 1},
      {"end on the buffer end", {70, 0, 0, 0}, {123, 8, 30, 15}, 1},
      {"the whole buffer", {66, 17, 4, 0}, {123, 8, 30, 15}, 1},
      {"start a second early", {66, 17, 3, 59}, {100, 0, 0, 0}, 0},
      {"end a second late", {70, 0, 0, 0}, {123, 8, 30, 16}, 0},
      {"start on the buffer end", {123, 8, 30, 15}, {123, 8, 30, 15}, 0},
      {"end on the buffer start", {66, 17, 4, 0}, {66, 17, 4, 0}, 0},
      {"start after end", {100, 0, 0, 0}, {90, 0, 0, 0}, 0},
      {"before the buffer", {10, 0, 0, 0}, {20, 0, 0, 0}, 0},
      {"after the buffer", {200, 0, 0, 0}, {210, 0, 0, 0}, 0},
      {"all zero", {}, {}, 0},
  };
  load(record(kW1999d066, kS1999d066, kW1999d123, kS1999d123));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v().partial_start = c.start;
    v().partial_end = c.end;
    EXPECT_EQ(partial_window_valid(rcv), c.valid);
  }
}

// The entered times hold a day but no year, so the year has to come from the buffer's span: with a
// buffer from day 360 to day 5, day 362 is taken as last year and day 3 as this year. Comparing
// bare day numbers would refuse the first case, as 362 is greater than 3.
TEST_F(FastBufferTest, PartialWindowAcrossTheChangeOfYearAndOnAnEmptyBuffer) {
  load(record(kW2025d360, kS2025d360, kW2026d005, kS2026d005));
  struct Case {
    std::array<int16_t, 4> start, end;
    int valid;
  };
  const Case cases[] = {
      {{362, 10, 20, 30}, {3, 1, 2, 3}, 1},  // late last year to early this year
      {{360, 0, 0, 0}, {5, 12, 0, 0}, 1},    // the whole span
      {{2, 0, 0, 0}, {4, 0, 0, 0}, 1},       // inside the new year
      {{359, 23, 59, 59}, {3, 0, 0, 0}, 0},  // a second before the start
      {{3, 0, 0, 0}, {362, 0, 0, 0}, 0},     // end before start
      {{100, 0, 0, 0}, {3, 0, 0, 0}, 0},     // day 100 of this year is after the buffer
  };
  for (const Case& c : cases) {
    v().partial_start = c.start;
    v().partial_end = c.end;
    EXPECT_EQ(partial_window_valid(rcv), c.valid) << c.start[0] << " .. " << c.end[0];
  }
  // With no oldest time there is no span to lie in, so even a window that ends before the newest
  // time is refused.
  load(record(-1, 0, kW2026d005, kS2026d005));
  v().partial_start = {1, 0, 0, 0};
  v().partial_end = {5, 0, 0, 0};
  EXPECT_EQ(partial_window_valid(rcv), 0);
}

// The size is 2 bytes x words per record x records, plus 4238. Records are the big-endian bytes 0
// and 1, words per record bytes 4 and 5: 2 x 12 x 100 + 4238 = 6638. The largest counts give more
// than 8.5 billion, so the product must be formed in 64 bits.
TEST_F(FastBufferTest, ExpectedSizeFromTheFirstBlockHeader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    int64_t expected;
  };
  const Case cases[] = {
      {"100 records of 12 words", {0, 100, 0xAA, 0xBB, 0, 12, 0x09, 0x00, 0x00, 0x06, 0x1F, 0xF7}, 6638},
      {"record size 0 takes screen 10's (24)", {0, 100, 0, 0, 0, 0, 0x09, 0x00, 0x00, 0x06, 0x1F, 0xF7}, 9038},
      {"large counts", {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 2LL * 65535 * 65535 + 4238},
      {"shorter than the header", {0, 100, 0, 0, 0, 12, 0x09, 0x00, 0x00, 0x06, 0x1F}, 0},
  };
  // Supplies the 24 words per record used when the header says 0: 2 x 24 x 100 + 4238 = 9038.
  load(record(kW1999d066, kS1999d066, kW1999d123, kS1999d123));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferStatus st;
    std::vector<uint8_t> block = c.header;
    // Full headers get a block's worth of filler behind them, which must not affect the result.
    // The 11-byte case stays short, since padding would complete its header.
    if (block.size() == 12) block.resize(1024, 0x55);
    fast_buffer_expected_size(rcv, xfer.fast_buffer, block, st);
    EXPECT_EQ(st.expected_bytes, c.expected);
  }
}

// The window is widened to whole days: the start goes back to 0:00 of its day, the end forward to
// the next 0:00. A buffer that ends on day 123 at 08:30:15 therefore gives 0:00 of day 124.
TEST_F(FastBufferTest, DeletionWindowAfterAnUnattendedRingDownload) {
  // GPS hours of 0:00 of a day, from the calendar: 1999 day 66 is week
  // 1000's first day; day 124 is 58 days later.
  const double day66 = 1000.0 * 168;
  const double day124 = day66 + 58 * 24;
  load(record(kW1999d066, kS1999d066, kW1999d123, kS1999d123));
  double start = 0, end = 0;
  FastBufferRequest whole;
  whole.mode = 2;
  fast_buffer_window_hours(rcv, xfer, whole, start, end);
  EXPECT_DOUBLE_EQ(start, day66);
  EXPECT_DOUBLE_EQ(end, day124);

  // In mode 1 the times come from the request itself, not from the buffer's span. Day 70 10:00
  // goes back to 0:00, 4 days after day 66; day 80 11:30 goes forward to day 81, 15 days after it.
  FastBufferRequest part;
  part.mode = 1;
  part.start = {70, 10, 0, 0};
  part.end = {80, 11, 30, 0};
  fast_buffer_window_hours(rcv, xfer, part, start, end);
  EXPECT_DOUBLE_EQ(start, day66 + 4 * 24);
  EXPECT_DOUBLE_EQ(end, day66 + 15 * 24);
}

// ------------------------------------------------------------ the summary

class FastBufferSummary : public FastBufferTest {
 protected:
  // The clock is fixed because the summary's heading holds the local time. As in struct tm, the
  // day of the year counts from 0 (66 is 7 March in a leap year) and weekday 4 is Thursday.
  void SetUp() override {
    FastBufferTest::SetUp();
    console_force(ConsoleKind::kHeadless);
    fast_buffer_set_time_source(xfer, [] { return LocalTime{2024, 3, 7, 16, 5, 9, 66, 4}; });
  }
  // Reads the whole file, so a test compares everything written since it began, not just the
  // latest entry.
  std::string summary() { return rxtest::slurp_file(dir_.file("rxlink.SUM")); }

  // Must be declared before in_, which is built from its path. Members are destroyed in reverse
  // order, so in_ also ends while the directory still exists.
  rxtest::TempDir dir_;
  rxtest::InDirectory in_{dir_.path()};
};

// Every entry repeats this full heading, so the expected text grows by heading and line together.
// The date is the fixed clock's.
constexpr const char* kSummaryHead =
    "\n ----------------------------------------"
    "\n  RECEIVER FAST BUFFER-DOWNLOAD SUMMARY: Thu Mar  7 16:05:09 2024\n"
    "\n      FILE      SIZE    DATA  NUMBER     END"
    "\n      NAME     (Bytes)  TYPE  RECORDS  DAY/TIME(GMT)  STATUS\n";

// Each call appends an entry, so the file is compared once, after the loop, with all the entries
// in order. Results outside 0 to 6 read UNKNOWN instead of failing.
TEST_F(FastBufferSummary, LinesForEveryResult) {
  load(record(kW1999d066, kS1999d066, kW1999d123, kS1999d123));
  struct Case {
    int result;
    const char* word;
  };
  const Case cases[] = {{0, "NORMAL"},           {1, "COMPLETE"},         {2, "LOCALLY ABORTED"},
                        {3, "REMOTELY ABORTED"}, {4, "ABORTED BY ERROR"}, {5, "CANCELED LOCALLY"},
                        {6, "ERRORS, RESTART"},  {7, "UNKNOWN"},          {-1, "UNKNOWN"}};
  std::string expected;
  for (const Case& c : cases) {
    TransferStatus st;
    st.target_name = "RP307_99.123";
    st.byte_count = 90638;
    st.block_number = 12;
    st.result = int16_t(c.result);
    write_fast_buffer_summary(rcv, xfer, st);
    // No header arrived: the end is the buffer's end.
    expected += std::string(kSummaryHead) + " RP307_99.123   90638      3     12    123/08:30:15  " + c.word + "\n";
  }
  EXPECT_EQ(summary(), expected);

  // A partial download names its requested end.
  v().partial = 'Y';
  // Differs from the buffer's end on day 123, so the line shows which of the two times was taken.
  v().partial_end = {100, 7, 8, 9};
  TransferStatus st;
  st.target_name = "X";
  st.block_number = -1;
  st.result = kResultAbortAll;
  write_fast_buffer_summary(rcv, xfer, st);
  EXPECT_EQ(summary(), expected + kSummaryHead + " X   0          3     -1    100/07:08:09  CANCELED LOCALLY\n");
}

// ------------------------------------------------- against rxlink-sim

std::string ring_model(const std::string& fast_buffer, const std::string& site = "P307") {
  // The receiver also holds one active file of its own, from another site, next to the ring and
  // the project data.
  return rxtest::model_json(8, 8, {rxtest::SimFile{.site = "P101", .words = 100, .active = true}},
                            "\"fast_buffer\": {" + fast_buffer + "}, \"project\": {\"site\": \"" + site + "\"}");
}
// 1800 records one second apart from 15:00:00 end at 15:29:59. By the size formula that is 2 x 24
// x 1800 + 4238 = 90638 bytes, or 12 frames of 8192, the last one mostly padding.
constexpr const char* kDemoRing =
    "\"oldest\": \"2024-03-07 15:00:00\", \"records\": 1800, \"record_words\": 24, \"interval_s\": 1.0, "
    "\"stop_delay_s\": 5.0, \"buffer_mb\": 4, \"power_failures\": 0, \"seed\": 9";

// Runs the same download code over a serial link to the simulator. start() has to come first in
// each test: it fills rcv with the simulator's own descriptor and screens in place of the
// hand-made ones.
class FastBufferSim : public FastBufferSummary {
 protected:
  void SetUp() override {
    FastBufferSummary::SetUp();
    rxtest::reset_run_state("");
    ui_.attrs(kAttrTransferStatus).error_delay = 0;
  }

  // Connects, identifies the receiver, then reads screens 9 and 10. Both have to be there before
  // the decode, because the file name takes its site from the one and its date from the other. The
  // caller must hold on to the returned simulator for as long as the link is used.
  std::unique_ptr<rxtest::SimReceiver> start(const std::string& model, std::vector<std::string> args = {}) {
    auto sim = std::make_unique<rxtest::SimReceiver>(model, std::move(args));
    EXPECT_TRUE(sim->ready()) << sim->err();
    sim->connect();
    EXPECT_TRUE(sim->identify(ui_, rcv));
    std::span<uint8_t> project(rcv.screens.project);
    EXPECT_EQ(query_screen(rcv, sim->com1(), 9, project), 1);
    EXPECT_EQ(query_screen(rcv, sim->com1(), 10, std::span<uint8_t>(rcv.screens.fast_buffer)), 1);
    decode_fast_buffer(rcv, true);
    return sim;
  }

  // The receiver's memory descriptor as a string: a fast buffer file begins with these bytes,
  // ahead of the ring data.
  std::string descriptor() {
    const auto& md = rcv.memory_descriptor;
    return std::string(md.begin(), md.end());
  }
};

// All cases write to the same name, so the second and third also show that a finished download
// replaces an earlier file. The end time in the summary is that of the data received: at every
// fifth second the last record is 15:29:55, not the buffer's 15:29:59.
TEST_F(FastBufferSim, WholeAndPartialDownloadsHoldTheDescriptorAndTheRingBytes) {
  struct Case {
    const char* name;
    char partial;
    float interval;
    std::array<int16_t, 4> start, end;
    const char* request;  // as the simulator's dump takes it
    const char* line;     // summary line after the name
  };
  // The ring holds 2024 day 67 15:00:00 .. 15:29:59, one record a second.
  const Case cases[] = {
      {"whole", 'N', 1.0f, {}, {}, "RIN,00010,F,00000,0000000,00000,0000000", "067/15:29:59  COMPLETE"},
      {"every fifth", 'N', 5.0f, {}, {}, "RIN,00050,F,00000,0000000,00000,0000000", "067/15:29:55  COMPLETE"},
      {"partial", 'Y', 1.0f, {67, 15, 10, 0}, {67, 15, 20, 0}, "RIN,00010,P,02304,4002000,02304,4008000",
       "067/15:20:00  COMPLETE"},
  };
  auto sim = start(ring_model(kDemoRing));
  EXPECT_EQ(text_of(rcv.fast_buffer.file_name), "RP307_24.067");
  std::string summary_text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FastBufferValues& v = rcv.fast_buffer;
    v.partial = c.partial;
    v.download_interval = c.interval;
    v.partial_start = c.start;
    v.partial_end = c.end;
    if (c.partial == 'Y') {
      EXPECT_EQ(partial_window_valid(rcv), 1);
    }
    // The simulator gives the bytes for the same request outside the link, so the file is checked
    // against a source the download code has no part in.
    const std::string ring = sim->dump_request(c.request);
    // The header is 12 bytes and is read below, so a shorter answer has to end the test here.
    ASSERT_GT(ring.size(), 12u);
    BoxNotices notices(ui_.attrs(kAttrFiles));
    TransferWindow view(ui_);
    EXPECT_EQ(download_fast_buffer(rcv, xfer, sim->com1(), {notices, &view}), 1);
    const TransferStatus& st = xfer.fast_buffer.status;
    EXPECT_EQ(st.result, kResultComplete);
    // 2 x record words x records (from the ring's own header) + 4238.
    const int64_t records = (uint8_t(ring[0]) << 8) | uint8_t(ring[1]);
    EXPECT_EQ(st.expected_bytes, 2 * 24 * records + 4238);
    EXPECT_EQ(int64_t(ring.size()), st.expected_bytes);
    // Every frame is kept: the estimate does not cut the last one.
    const std::string frames = ring + std::string((8192 - ring.size() % 8192) % 8192, '\0');
    EXPECT_EQ(st.byte_count, int64_t(frames.size()));
    const std::string file = rxtest::slurp_file(dir_.file("RP307_24.067"));
    EXPECT_TRUE(file == descriptor() + frames) << "file " << file.size() << " bytes, expected " << 150 + frames.size();
    // The data was collected under the .part name, which must be gone once the download is
    // complete.
    EXPECT_FALSE(file_exists(dir_.file("RP307_24.067.part")));
    summary_text += std::string(kSummaryHead) + " RP307_24.067   " + std::to_string(st.byte_count);
    // The size column is 11 wide with at least one blank after the number: 98304 gets six.
    summary_text += std::string(std::max<size_t>(1, 11 - std::to_string(st.byte_count).size()), ' ');
    summary_text += "3     " + std::to_string(st.block_number) + "    " + c.line + "\n";
    // Frames are counted rounded up: 90638 bytes make 12, since 11 frames hold only 90112.
    EXPECT_EQ(st.block_number, int32_t((ring.size() + 8191) / 8192));
  }
  EXPECT_EQ(summary(), summary_text);
  EXPECT_EQ(sim->count_in_log("\"event\":\"ring_request\""), 3) << sim->log();
}

// The model repeats the key "records"; the later 300 takes effect, as the expected size below
// shows.
TEST_F(FastBufferSim, RecordSizeZeroInTheHeaderTakesScreen10s) {
  auto sim = start(ring_model(std::string(kDemoRing) + ", \"header_record_words\": 0, \"records\": 300"));
  const std::string ring = sim->dump_request("RIN,00010,F,00000,0000000,00000,0000000");
  // Makes sure the simulator really sent a zero record size; otherwise the test would pass without
  // using screen 10's value.
  ASSERT_EQ(uint8_t(ring[4]) | uint8_t(ring[5]), 0);
  BoxNotices notices(ui_.attrs(kAttrFiles));
  TransferWindow view(ui_);
  EXPECT_EQ(download_fast_buffer(rcv, xfer, sim->com1(), {notices, &view}), 1);
  const TransferStatus& st = xfer.fast_buffer.status;
  EXPECT_EQ(st.expected_bytes, 2 * 24 * 300 + 4238);
  EXPECT_EQ(st.result, kResultComplete);
  // Only the descriptor and the ring's own bytes are compared, as the file goes on with the
  // padding of the last frame.
  EXPECT_TRUE(rxtest::slurp_file(dir_.file("RP307_24.067")).substr(0, 150 + ring.size()) == descriptor() + ring);
}

// The descriptor is written before the request goes out, so a refused request leaves a .part file
// of just those bytes. As no transfer began, ran stays false and no summary entry is written.
TEST_F(FastBufferSim, UnacknowledgedRequestLeavesOnlyTheDescriptorAndNoSummary) {
  auto sim = start(ring_model(kDemoRing), {"--nak-commands", "5"});
  BoxNotices notices(ui_.attrs(kAttrFiles));
  TransferWindow view(ui_);
  EXPECT_EQ(download_fast_buffer(rcv, xfer, sim->com1(), {notices, &view}), 0);
  // Not a download: only the partial file holds it.
  EXPECT_EQ(rxtest::slurp_file(dir_.file("RP307_24.067.part")), descriptor());
  EXPECT_FALSE(file_exists(dir_.file("RP307_24.067")));
  EXPECT_FALSE(xfer.fast_buffer.ran);
  EXPECT_EQ(summary(), "");
  EXPECT_EQ(sim->count_in_log("\"event\":\"transfer_start\""), 0);
  // The file is closed: nothing of this process holds it.
  EXPECT_FALSE(rxtest::process_has_open(getpid(), dir_.file("RP307_24.067.part")));
}

// The target is checked before anything is sent. Unlike a refused request, this failure does get a
// summary entry: 0 bytes, 0 blocks and, with no data received, the buffer's end time.
TEST_F(FastBufferSim, TargetThatCannotBePreparedSendsNoRequest) {
  auto sim = start(ring_model(kDemoRing));
  // A directory of that name cannot be replaced by the download.
  ASSERT_EQ(mkdir(dir_.file("RP307_24.067").c_str(), 0755), 0);
  BoxNotices notices(ui_.attrs(kAttrFiles));
  TransferWindow view(ui_);
  EXPECT_EQ(download_fast_buffer(rcv, xfer, sim->com1(), {notices, &view}), 0);
  EXPECT_EQ(summary(), std::string(kSummaryHead) + " RP307_24.067   0          3     0    067/15:29:59  CANCELED LOCALLY\n");
  EXPECT_EQ(sim->count_in_log("RIN"), 0);

  // An empty name field gives no path at all.
  set_text(rcv.fast_buffer.file_name, "   ");
  // Three blanks are trimmed to an empty name, so the call fails before it sends a request.
  EXPECT_EQ(download_fast_buffer(rcv, xfer, sim->com1(), {notices, &view}), 0);
  EXPECT_EQ(sim->count_in_log("RIN"), 0);
}

}  // namespace
}  // namespace rx
