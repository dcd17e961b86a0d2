// The fast buffer screen in the process against rxlink-sim: layout, the
// field checks with their messages, F5 with the ring-size question, F10,
// Esc, and the unattended pass. Keys are queued before the screen runs;
// once they are used up the screen ends as Esc would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "screens/fast_buffer_screen.h"
#include "support/form_keys.h"
#include "support/screen_fixture.h"
#include "transfer/block_transfer.h"
#include "transfer/fast_buffer.h"
#include "transfer/transfer_sim.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/menu.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using namespace rxtest::form_keys;

// A TYPE-08 with 1000 KB of memory (ring size limit 2 MB) and a ring of
// 1800 one-second records from 2024 day 67 15:00:00.
std::string model(const std::string& ring_extra = "", int memory_kb = 1000) {
  // The defaults give 1800 records one second apart, so the newest is at 15:29:59, and 24 words a
  // record make the 43200 that the layout test looks for.
  std::string ring =
      "\"oldest\": \"2024-03-07 15:00:00\", \"records\": 1800, \"record_words\": 24, \"interval_s\": 1.0, "
      "\"stop_delay_s\": 5.0, \"buffer_mb\": 1, \"power_failures\": 0, \"seed\": 9";
  // Extra fields go after the defaults and may name one of them again, such as power_failures or
  // records. The cases below count on the later value taking effect.
  if (!ring_extra.empty()) ring += ", " + ring_extra;
  // The stored file belongs to site P101 and the project to P307. The default download name
  // RP307_24.067 is thus seen to follow the project's site, with the year and the day of the data.
  return rxtest::model_json(8, 8, {rxtest::SimFile{.site = "P101", .words = 100, .active = true}},
                            "\"memory_kb\": " + std::to_string(memory_kb) + ", \"fast_buffer\": {" + ring +
                                "}, \"project\": {\"site\": \"P307\"}");
}

class FastBufferScreen : public rxtest::ScreenOnSim {
 protected:
  std::string run_headless(const K& keys, int expect = 1) {
    return headless(keys, [&] { EXPECT_EQ(fast_buffer_screen(ui_, rcv_, xfer, sim_->com1()), expect); });
  }
  void run_terminal(const K& keys) {
    on_screen(keys, [&] { EXPECT_EQ(fast_buffer_screen(ui_, rcv_, xfer, sim_->com1()), 1); });
  }

  TransferState xfer;

  int settings_sent() { return sim_->count_in_log("\"event\":\"setting\""); }
  int ring_requests() { return sim_->count_in_log("\"event\":\"ring_request\""); }
  FastBufferValues& v() { return rcv_.fast_buffer; }

  // Must stay declared ahead of in_, whose initializer reads its path. Members are destroyed in
  // reverse order, so in_ also goes first at the end.
  rxtest::TempDir dir_;
  rxtest::InDirectory in_{dir_.path()};
};

TEST_F(FastBufferScreen, LayoutWithTheReceiversValues) {
  start(model());
  run_terminal({key::kEsc});
  const Screen& s = screen();
  expect_shown({
      {2, 23, "RECEIVER FAST BUFFER INFO DISPLAY"},
      {4, 12, "DATA   NUM.       START             END           WORD"},
      {5, 12, "TYPE   RECORDS   DAY/TIME (GMT)   DAY/TIME (GMT)  SIZE"},
      {7, 12, "RANG 3"},
      {8, 12, "TOTAL NUMBER OF POWER FAILURES:"},
      {10, 26, "RECEIVER FAST BUFFER SETTING"},
      {12, 8, "Reset Buffer:"},
      {12, 50, "Buffer Size(MB):"},
      {13, 8, "Recording Interval(Sec):"},
      {13, 50, "Stop Delay(Sec):"},
      {15, 29, "DOWNLOAD FAST BUFFER"},
      {17, 8, "Download Interval(Sec):"},
      {17, 46, "File Name:"},
      {18, 29, "Partial Download:"},
      {19, 8, "Partial Start Time (GMT)              Partial Ending Time (GMT)"},
      {20, 14, "DAY/HH:MM:SS                       DAY/HH:MM:SS"},
      {23, 3, " <ESC>- Escape    <F5> - Send Settings   <F10> - Download Fast Buffer Data"},
      // The receiver's values: update values and prompts.
      {7, 20, " 1800"},
      {7, 29, "067/15:00:00      067/15:29:59"},
      {7, 62, "     43200"},
      {8, 44, " 00"},
      {12, 22, "N"},
      {12, 67, "  1"},
      {13, 33, "  1.0"},
      {13, 67, "  5.0"},
      {17, 32, "  1.0"},
      {17, 57, "RP307_24.067"},
      {18, 48, "N"},
      {21, 14, "  0/ 0: 0: 0"},
      {21, 49, "  0/ 0: 0: 0"},
  });
  // Frames: dividing lines on rows 9, 14 and 22 inside the double box.
  for (int r : {9, 14, 22}) {
    EXPECT_EQ(s.cell(1, r).ch, 0xC7) << r;
    EXPECT_EQ(s.cell(40, r).ch, 0xC4) << r;
    EXPECT_EQ(s.cell(80, r).ch, 0xB6) << r;
  }
  EXPECT_EQ(s.cell(1, 1).ch, 0xC9);
  EXPECT_EQ(s.cell(80, 1).ch, 0xBB);
  EXPECT_EQ(s.cell(1, 24).ch, 0xC8);
  EXPECT_EQ(s.cell(80, 24).ch, 0xBC);
  EXPECT_EQ(s.cell(1, 12).ch, 0xBA);
  EXPECT_EQ(s.cell(40, 24).ch, 0xCD);
  EXPECT_EQ(s.cell(40, 2).attr, ui_.attrs(kAttrFiles).normal);
  EXPECT_EQ(settings_sent(), 0);
  EXPECT_EQ(ring_requests(), 0);
}

// Where Tab, Shift-Tab, Up and Down lead from each field: reset, buffer
// size, recording interval, stop delay, download interval, file name,
// partial download, then the start and the end of the window (day, hours,
// minutes, seconds each).
TEST(FastBufferPage, FieldLinks) {
  rx::UiState ui;
  static constexpr int kLinks[15][4] = {
      {2, 2, 5, 3},    {3, 1, 6, 4},    {4, 2, 1, 5},    {5, 3, 2, 6},    {6, 4, 3, 7},
      {7, 5, 5, 7},    {8, 6, 6, 8},    {9, 7, 7, 9},    {10, 8, 7, 10},  {11, 9, 7, 11},
      {12, 10, 7, 12}, {13, 11, 7, 13}, {14, 12, 7, 14}, {15, 13, 7, 15}, {1, 14, 7, 1},
  };
  FastBufferValues v{};
  WindowPtr w = build_fast_buffer_page(ui, v);
  int n = 0;
  for (const MenuPrompt* p = w->page->first_prompt; p; p = p->next) {
    ++n;
    SCOPED_TRACE(n);
    ASSERT_LE(n, 15);
    const int* l = kLinks[n - 1];
    EXPECT_EQ(p->next_field->number, l[0]);
    EXPECT_EQ(p->prev_field->number, l[1]);
    EXPECT_EQ(p->up->number, l[2]);
    EXPECT_EQ(p->down->number, l[3]);
  }
  EXPECT_EQ(n, 15);
  window_free(w);
}

// The cursor starts on Reset Buffer, and tabs(n) counts from there: 1 is the ring size, 2 the
// recording interval, 3 the stop delay, 4 the download interval, 5 the file name and 6 Partial
// Download. A Y or N moves on by itself, while the typed values in this table are left with Tab.
TEST_F(FastBufferScreen, FieldChecksAndTheirMessages) {
  struct Case {
    const char* name;
    // Appended to the default ring, for the cases where the download interval depends on the data:
    // with 2 s records 3 is refused and 4 passes, and with a power failure or an empty ring even 5
    // on 1 s records is refused.
    std::string ring;  // more ring model fields
    K keys;
    // Refusals that must appear; an empty list means that none may appear.
    std::vector<std::string> messages;
    // Looks at the values after the screen has ended. For instance 2.3 must have become 2.5, the
    // nearest half, while 0.4 is refused although its nearest half is 0.5.
    std::function<void(FastBufferValues&)> expect;
  };
  // Each refused value is followed by a good one typed without moving:
  // it lands in the same field only if the refusal kept the cursor there.
  const Case cases[] = {
      {"reset y upper-cased", "", text("y"), {},
       [](FastBufferValues& v) { EXPECT_EQ(v.reset_buffer, 'Y'); EXPECT_EQ(v.buffer_mb, 1); }},
      {"reset refused", "", text("x") + text("Y"), {" Entry must be Y or N. "},
       [](FastBufferValues& v) { EXPECT_EQ(v.reset_buffer, 'Y'); }},
      {"enter toggles reset and moves down", "", text("Y") + K{key::kShiftTab, key::kEnter} + type("2.0") + K{key::kTab},
       {}, [](FastBufferValues& v) { EXPECT_EQ(v.reset_buffer, 'N'); EXPECT_FLOAT_EQ(v.rec_interval, 2.0f); }},
      {"ring size over the limit", "", tabs(1) + type("3") + K{key::kTab} + type("2") + K{key::kTab},
       {"Invalid Entry. EXMEM size: 2(MB)"}, [](FastBufferValues& v) { EXPECT_EQ(v.buffer_mb, 2); EXPECT_FLOAT_EQ(v.rec_interval, 1.0f); }},
      {"recording interval rounded to a half", "", tabs(2) + type("2.3") + K{key::kTab}, {},
       [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.rec_interval, 2.5f); }},
      {"recording interval refused", "", tabs(2) + type("0.4") + K{key::kTab} + type("3") + K{key::kTab},
       {" Invalid Interval Entry "}, [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.rec_interval, 3.0f); EXPECT_FLOAT_EQ(v.stop_delay, 5.0f); }},
      {"stop delay refused", "", tabs(3) + type("0.4") + K{key::kTab} + type("9") + K{key::kTab},
       {" Invalid Entry for Trigger delay"}, [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.stop_delay, 9.0f); }},
      {"download interval 5 of 1", "", tabs(4) + type("5") + K{key::kTab}, {},
       [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.download_interval, 5.0f); }},
      {"download interval 2.5 not whole", "", tabs(4) + type("2.5") + K{key::kTab} + type("4") + K{key::kTab},
       {" Invalid Interval Entry "}, [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.download_interval, 4.0f); }},
      {"download interval 0.25 out of range", "", tabs(4) + type("0.25") + K{key::kTab} + type("1") + K{key::kTab},
       {" Invalid Interval Entry "}, [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.download_interval, 1.0f); }},
      {"download interval 3 of 2", "\"interval_s\": 2.0", tabs(4) + type("3") + K{key::kTab} + type("4") + K{key::kTab},
       {" Invalid Interval Entry "}, [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.download_interval, 4.0f); }},
      {"power failure: only the recording interval", "\"power_failures\": 1",
       tabs(4) + type("5") + K{key::kTab} + type("1") + K{key::kTab}, {" Invalid Interval Entry "},
       [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.download_interval, 1.0f); }},
      {"empty ring: only the recording interval", "\"records\": 0",
       tabs(4) + type("5") + K{key::kTab} + type("1") + K{key::kTab}, {" Invalid Interval Entry "},
       [](FastBufferValues& v) { EXPECT_FLOAT_EQ(v.download_interval, 1.0f); }},
      {"file name upper-cased and made safe", "", tabs(5) + type("a/b c.x") + K{key::kTab}, {},
       [](FastBufferValues& v) { EXPECT_EQ(text_of(v.file_name), "A_B_C.X"); }},
      {"partial refused", "", tabs(6) + text("q") + text("Y"), {" Entry must be Y or N. "},
       [](FastBufferValues& v) { EXPECT_EQ(v.partial, 'Y'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator for each case, so the two counts at the end of the loop start from zero and
    // no value carries over from the case before.
    start(model(c.ring));
    const std::string err = run_headless(c.keys);
    // Compared without the outer blanks, so the padding of a message is not part of the check.
    for (const std::string& m : c.messages) EXPECT_NE(err.find(trimmed(m)), std::string::npos) << err;
    // These two fragments cover the wording of every refusal in the table: "Invalid" the number
    // fields, "Entry must" the Y or N fields.
    if (c.messages.empty()) {
      EXPECT_EQ(err.find("Invalid"), std::string::npos) << err;
      EXPECT_EQ(err.find("Entry must"), std::string::npos) << err;
    }
    c.expect(v());
    // Checking a field is local: without F5 or F10 nothing may reach the receiver, whatever was
    // typed.
    EXPECT_EQ(settings_sent(), 0);
    EXPECT_EQ(ring_requests(), 0);
  }
}

std::string descriptor(const Receiver& rcv) {
  const auto& md = rcv.memory_descriptor;
  return std::string(md.begin(), md.end());
}

// The ring as the blocks bring it: the last frame is kept whole (the size
// of the ring is only estimated from its first block).
std::string whole_frames(const Receiver& rcv, const std::string& ring) {
  const size_t block = size_t(transfer_block_bytes(rcv));
  return ring + std::string((block - ring.size() % block) % block, '\0');
}

TEST_F(FastBufferScreen, F5SendsTheSettingsAndAsksBeforeAChangedRingSize) {
  start(model());
  // Size unchanged: sent at once, Reset Buffer back to N, the screen stays.
  run_terminal(text("Y") + K{key::kF5, key::kEsc});
  EXPECT_EQ(settings_sent(), 1);
  EXPECT_EQ(sim_->count_in_log("\"reset\":\"Y\""), 1) << sim_->log();
  // Back at N, so that a second F5 would not reset the buffer again.
  EXPECT_EQ(v().reset_buffer, 'N');
  // An empty queue shows that Esc was read by the screen, so F5 had not closed it.
  EXPECT_FALSE(key_waiting());

  // A new size and N: nothing goes out, the new size stays on the screen.
  run_terminal(tabs(1) + type("2") + K{key::kF5, 'n', key::kEsc});
  // Still the one setting from the first run, since the answer n held this one back.
  EXPECT_EQ(settings_sent(), 1);
  EXPECT_EQ(v().buffer_mb, 2);
  EXPECT_FALSE(key_waiting());

  // A new size and Y: sent, and the screen closes (the next key is left).
  run_terminal(tabs(1) + type("2") + K{key::kF5, 'y', 'Z'});
  EXPECT_EQ(settings_sent(), 2);
  EXPECT_EQ(sim_->count_in_log("\"buffer_mb\":2"), 1) << sim_->log();
  // Z was queued behind the y. Had the screen stayed open it would have read Z as well, so finding
  // it here proves that the screen closed.
  ASSERT_TRUE(key_waiting());
  // Taking Z out also keeps it from becoming the first key of the next run.
  EXPECT_EQ(read_key(), 'Z');

  // A refused field is not sent.
  run_headless(tabs(1) + type("5") + K{key::kF5, key::kEsc});
  // 5 MB is over the 2 MB limit, and F5 is pressed while the cursor is still in the field, so the
  // check has to run on F5 as well as on Tab.
  EXPECT_EQ(settings_sent(), 2);
}

TEST_F(FastBufferScreen, SettingsTheReceiverRefusesAreReported) {
  // Five refusals are as many as a checked command has tries, as the protocol tests show, so no
  // later try can succeed.
  start(model(), {"--nak-commands", "5"});
  const std::string err = run_headless(K{key::kF5, key::kEsc});
  EXPECT_NE(err.find("SENDING CURRENT SETTINGS TO REMOTE SYSTEM"), std::string::npos) << err;
  EXPECT_NE(err.find("Receiver did not accept settings. May try again"), std::string::npos) << err;
  // The simulator logs a setting only when it accepts one, so refused sentences do not count here.
  EXPECT_EQ(settings_sent(), 0);
  start(model());
  const std::string ok = run_headless(K{key::kF5, key::kEsc});
  EXPECT_NE(ok.find("CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM"), std::string::npos) << ok;
}

TEST_F(FastBufferScreen, F10DownloadsOrRefusesAnInvalidWindow) {
  start(model());
  // Whole buffer: downloaded at once.
  run_headless(K{key::kF10});
  EXPECT_EQ(ring_requests(), 1);
  EXPECT_TRUE(rxtest::slurp_file(dir_.file("RP307_24.067")) ==
              descriptor(rcv_) + whole_frames(rcv_, sim_->dump_request("RIN,00010,F,00000,0000000,00000,0000000")));

  // Partial, starting before the buffered data: refused, both times
  // cleared, the screen stays.
  const K partial = tabs(6) + text("Y");
  // Two typed digits fill a two-digit field and move on by themselves.
  const std::string err = run_headless(partial + type("66") + K{key::kTab} + type("15") + K{key::kTab, key::kTab} +
                                       type("67") + K{key::kTab} + type("15") + type("20") + K{key::kF10, key::kEsc});
  EXPECT_NE(err.find("Partial download time out of range"), std::string::npos) << err;
  EXPECT_EQ(v().partial_start, (std::array<int16_t, 4>{}));
  EXPECT_EQ(v().partial_end, (std::array<int16_t, 4>{}));
  EXPECT_EQ(ring_requests(), 1);
  EXPECT_FALSE(key_waiting());

  // Partial inside the data, every second record kept.
  run_headless(tabs(4) + type("2") + K{key::kTab, key::kTab} + text("Y") + type("67") + K{key::kTab} + type("15") +
               type("10") + K{key::kTab} + type("67") + K{key::kTab} + type("15") + type("20") + K{key::kF10});
  EXPECT_EQ(ring_requests(), 2);
  EXPECT_EQ(v().partial_start, (std::array<int16_t, 4>{67, 15, 10, 0}));
  EXPECT_EQ(v().partial_end, (std::array<int16_t, 4>{67, 15, 20, 0}));
  EXPECT_TRUE(rxtest::slurp_file(dir_.file("RP307_24.067")) ==
              descriptor(rcv_) + whole_frames(rcv_, sim_->dump_request("RIN,00020,P,02304,4002000,02304,4008000")));

  // A download interval its check refuses is not downloaded with.
  const std::string refused = run_headless(tabs(4) + type("2.5") + K{key::kF10, key::kEsc});
  EXPECT_NE(refused.find("Invalid Interval Entry"), std::string::npos) << refused;
  EXPECT_EQ(ring_requests(), 2);
}

TEST_F(FastBufferScreen, UnattendedPassTakesItsRequestFromTheCommandLine) {
  struct Case {
    const char* name;
    int16_t mode;
    std::array<int16_t, 4> start, end;
    float interval;
    const char* message;  // "" when the download runs
    const char* request;  // what the simulator must have been asked
  };
  const Case cases[] = {
      {"whole buffer at the recording interval", 2, {}, {}, 0.0f, "", "RIN,00010,F,00000,0000000,00000,0000000"},
      {"whole buffer every 10 s", 2, {}, {}, 10.0f, "", "RIN,00100,F,00000,0000000,00000,0000000"},
      {"partial", 1, {67, 15, 10, 0}, {67, 15, 20, 0}, 5.0f, "", "RIN,00050,P,02304,4002000,02304,4008000"},
      {"interval not a multiple", 2, {}, {}, 2.5f, "Invalid Interval Entry", ""},
      {"interval out of range", 2, {}, {}, 1000.0f, "Invalid Interval Entry", ""},
      {"window outside the data", 1, {67, 14, 0, 0}, {67, 15, 20, 0}, 0.0f, "Partial download time out of range", ""},
  };
  start(model());
  int requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(dir_.file("RP307_24.067").c_str());
    FastBufferRequest request;
    request.mode = int16_t(c.mode);
    request.start = c.start;
    request.end = c.end;
    request.interval = c.interval;
    console_force(ConsoleKind::kHeadless);
    testing::internal::CaptureStderr();
    const FastBufferAutoOutcome out = fast_buffer_auto_step(ui_, rcv_, xfer, sim_->com1(), request);
    const bool complete = out.complete;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.window_set);
    if (*c.message) {
      EXPECT_FALSE(complete);
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_FALSE(file_exists(dir_.file("RP307_24.067")));
    } else {
      EXPECT_TRUE(complete) << err;
      ++requests;
      EXPECT_TRUE(rxtest::slurp_file(dir_.file("RP307_24.067")) ==
                  descriptor(rcv_) + whole_frames(rcv_, sim_->dump_request(c.request)));
    }
    EXPECT_EQ(ring_requests(), requests);
    if (c.mode == 1) {
      // The window of a following deletion: the requested days, whole.
      EXPECT_DOUBLE_EQ(out.window_start, 2304 * 168.0 + 4 * 24);
      EXPECT_DOUBLE_EQ(out.window_end, 2304 * 168.0 + 5 * 24);
    } else {
      EXPECT_DOUBLE_EQ(out.window_start, 2304 * 168.0 + 4 * 24);  // day 67 of 2024 is a Thursday
      EXPECT_DOUBLE_EQ(out.window_end, 2304 * 168.0 + 5 * 24);
    }
  }
}

}  // namespace
}  // namespace rx
