#include "screens/fast_buffer_screen.h"

#include <cmath>
#include <string>

#include "base/gps_time.h"
#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/field_checks.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "screens/screen_keys.h"
#include "screens/transfer_window.h"
#include "transfer/fast_buffer.h"
#include "transfer/transfer_state.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

constexpr size_t kProjectSite = 46;  // site name in screen 9, 4 characters
constexpr size_t kMemorySizeKb = 22;  // in screen 8
constexpr int kScreen9Tries = 3;
constexpr int64_t kRefreshMs = 1000;
constexpr int kRefreshRetries = 3;  // failures after which one query a second is made

constexpr const char* kYesNo = " Entry must be Y or N. ";
constexpr const char* kBadInterval = kFastBufferBadInterval;
constexpr const char* kBadDelay = " Invalid Entry for Trigger delay";
constexpr const char* kBadWindow = kFastBufferBadWindow;
constexpr const char* kRingSizeQuestion = "  Data will be erased when ring size change, continue [Y/N]?  ";

enum FastBufferField : int {
  kReset = 1,
  kBufferMb,
  kRecInterval,
  kStopDelay,
  kDownloadInterval,
  kFileName,
  kPartial,
  kStartDay,  // the partial window: day, hours, minutes, seconds of its start ...
  kStartHour,
  kStartMinute,
  kStartSecond,
  kEndDay,  // ... and of its end
  kEndHour,
  kEndMinute,
  kEndSecond,
};

// The largest ring size the receiver's memory allows, in MB.
int ring_size_limit(const Receiver& rcv) {
  const uint16_t kb = load<uint16_t>(std::span<const uint8_t>(rcv.screens.receiver_info), kMemorySizeKb);
  return int(trunc_i32(2.0 * kb * 0.001024));
}

// The download interval check: the recording interval of the last reply
// is always right; anything else must be a whole number of seconds, a
// multiple of it and in range, and only a buffer without power failures
// can be thinned out. range_ok tells whether the range test passed.
bool download_interval_ok(const Receiver& rcv, float interval, bool& range_ok) {
  const FastBufferRecord r = fast_buffer_record(rcv);
  range_ok = true;
  if (interval == r.interval) return true;
  range_ok = in_range(interval, 0.5, 999.5) != 0;
  if (!range_ok) return false;
  if (!(r.interval > 0) || std::fmod(double(interval), double(r.interval)) != 0) return false;
  if (trunc_i32(double(interval) * 10) % 10 != 0) return false;
  if (r.power_failures != 0 || r.oldest_week < 0) return false;
  return true;
}

// What the check of one field sees.
struct FastBufferCheck {
  const Receiver& rcv;
  FastBufferValues& v;
  int key;
  int limit;                         // the largest ring size, in MB
  const std::string& limit_message;  // its refusal
};
using FastBufferCheckFn = FieldOutcome (*)(FastBufferCheck&);
using FastBufferFormField = FormField<FastBufferValues, FastBufferCheckFn>;

// Y or N; Enter takes the other one.
FieldOutcome yes_no(char& c, int key) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (!char_in_set(c, "YN")) {
    c = 'N';
    return refuse_field(kYesNo);
  }
  if (key == key::kEnter) next_choice_char(c, "YN");
  return {};
}

FieldOutcome check_reset(FastBufferCheck& c) { return yes_no(c.v.reset_buffer, c.key); }
FieldOutcome check_partial(FastBufferCheck& c) { return yes_no(c.v.partial, c.key); }

FieldOutcome check_buffer_size(FastBufferCheck& c) {
  return in_range(c.v.buffer_mb, 0, c.limit) ? FieldOutcome{} : refuse_field(c.limit_message.c_str());
}

FieldOutcome check_recording_interval(FastBufferCheck& c) {
  return normalise_interval(c.v.rec_interval, c.rcv.type) ? FieldOutcome{} : refuse_field(kBadInterval);
}

FieldOutcome check_stop_delay(FastBufferCheck& c) {
  return in_range(c.v.stop_delay, 0.5, 999.5) ? FieldOutcome{} : refuse_field(kBadDelay);
}

// Out of range it is refused; in range but not one the buffer can be
// thinned to, it stands, and the cursor stays.
FieldOutcome check_download_interval(FastBufferCheck& c) {
  bool range_ok = true;
  if (download_interval_ok(c.rcv, c.v.download_interval, range_ok)) return {};
  return range_ok ? stay_in_field(kBadInterval) : refuse_field(kBadInterval);
}

// Shown as the download will write it.
FieldOutcome check_file_name(FastBufferCheck& c) {
  set_text(c.v.file_name, safe_fast_buffer_name(text_of(c.v.file_name)));
  return {};
}

using V = FastBufferValues;

// The setting and download form; the partial times are judged at download
// time.
constexpr FastBufferFormField kFastBufferFields[] = {
    {kReset, {12, 8, "Reset Buffer:                             Buffer Size(MB): "}, 12, 22, 1, 0,
     [](V& v) -> ValueRef { return &v.reset_buffer; }, check_reset, {kBufferMb, kBufferMb, kDownloadInterval, kRecInterval}},
    {kBufferMb, {}, 12, 67, 3, 0, [](V& v) -> ValueRef { return &v.buffer_mb; }, check_buffer_size,
     {kRecInterval, kReset, kFileName, kStopDelay}},
    {kRecInterval, {13, 8, "Recording Interval(Sec):                  Stop Delay(Sec): "}, 13, 33, 5, 1,
     [](V& v) -> ValueRef { return &v.rec_interval; }, check_recording_interval,
     {kStopDelay, kBufferMb, kReset, kDownloadInterval}},
    {kStopDelay, {}, 13, 67, 5, 1, [](V& v) -> ValueRef { return &v.stop_delay; }, check_stop_delay,
     {kDownloadInterval, kRecInterval, kBufferMb, kFileName}},
    {kDownloadInterval, {17, 8, "Download Interval(Sec): "}, 17, 32, 5, 1,
     [](V& v) -> ValueRef { return &v.download_interval; }, check_download_interval,
     {kFileName, kStopDelay, kRecInterval, kPartial}},
    {kFileName, {17, 46, "File Name: "}, 17, 57, 12, 0, [](V& v) -> ValueRef { return &v.file_name; },
     check_file_name, {kPartial, kDownloadInterval, kDownloadInterval, kPartial}},
    {kPartial, {18, 29, "Partial Download: "}, 18, 48, 1, 0, [](V& v) -> ValueRef { return &v.partial; },
     check_partial, {kStartDay, kFileName, kFileName, kStartDay}},
    {kStartDay, {}, 21, 14, 3, 0, [](V& v) -> ValueRef { return &v.partial_start[0]; }, nullptr,
     {kStartHour, kPartial, kPartial, kStartHour}},
    {kStartHour, {}, 21, 18, 2, 0, [](V& v) -> ValueRef { return &v.partial_start[1]; }, nullptr,
     {kStartMinute, kStartDay, kPartial, kStartMinute}},
    {kStartMinute, {}, 21, 21, 2, 0, [](V& v) -> ValueRef { return &v.partial_start[2]; }, nullptr,
     {kStartSecond, kStartHour, kPartial, kStartSecond}},
    {kStartSecond, {}, 21, 24, 2, 0, [](V& v) -> ValueRef { return &v.partial_start[3]; }, nullptr,
     {kEndDay, kStartMinute, kPartial, kEndDay}},
    {kEndDay, {}, 21, 49, 3, 0, [](V& v) -> ValueRef { return &v.partial_end[0]; }, nullptr,
     {kEndHour, kStartSecond, kPartial, kEndHour}},
    {kEndHour, {}, 21, 53, 2, 0, [](V& v) -> ValueRef { return &v.partial_end[1]; }, nullptr,
     {kEndMinute, kEndDay, kPartial, kEndMinute}},
    {kEndMinute, {}, 21, 56, 2, 0, [](V& v) -> ValueRef { return &v.partial_end[2]; }, nullptr,
     {kEndSecond, kEndHour, kPartial, kEndSecond}},
    {kEndSecond, {}, 21, 59, 2, 0, [](V& v) -> ValueRef { return &v.partial_end[3]; }, nullptr,
     {kReset, kEndMinute, kPartial, kReset}},
};

constexpr FormText kFastBufferTexts[] = {
    {2, 23, "RECEIVER FAST BUFFER INFO DISPLAY"},
    {4, 12, "DATA   NUM.       START             END           WORD"},
    {5, 12, "TYPE   RECORDS   DAY/TIME (GMT)   DAY/TIME (GMT)  SIZE"},
    {7, 12, "RANG 3"},
    {8, 12, "TOTAL NUMBER OF POWER FAILURES:"},
    {10, 26, "RECEIVER FAST BUFFER SETTING"},
    {15, 29, "DOWNLOAD FAST BUFFER"},
    {19, 8, "Partial Start Time (GMT)              Partial Ending Time (GMT)"},
    {20, 14, "DAY/HH:MM:SS                       DAY/HH:MM:SS"},
    {21, 17, "/  :  :                            /  :  :"},
    {23, 3, " <ESC>- Escape    <F5> - Send Settings   <F10> - Download Fast Buffer Data"},
};

// One run of the screen.
class FastBufferRun {
 public:
  FastBufferRun(UiState& ui, Receiver& rcv, TransferState& xfer, Link& link)
      : ui_(ui), rcv_(rcv), xfer_(xfer), link_(link) {}

  void run() {
    FastBufferValues& v = rcv_.fast_buffer;
    entry_mb_ = v.buffer_mb;
    limit_ = ring_size_limit(rcv_);
    limit_message_ = strprintf("Invalid Entry. EXMEM size: %d(MB)", limit_);
    w_ = build_fast_buffer_page(ui_, v);
    window_draw(true, *w_);
    timer_start(kRefreshMs, timer_);
    redraw_prompts(page(), {kReset});
    while (!leave_) {
      if (timer_expired(timer_)) refresh();
      if (key_waiting()) edit();
      // Without a keyboard nobody can leave the screen: it ends as Esc would.
      if (!leave_ && !keyboard_live()) break;
      if (!leave_ && !key_waiting() && !timer_expired(timer_)) wait_until([] { return false; }, timer_.deadline, true);
    }
    window_free(w_);
  }

 private:
  MenuPage& page() { return *w_->page; }
  const AttrSet& colours() const { return *w_->attrs; }

  void message(int row, int col, const std::string& text) {
    msg_box(row, col, text, colours().error, colours().error_delay);
  }

  // The once-a-second reading of screen 10.
  void refresh() {
    std::span<uint8_t> home(rcv_.screens.fast_buffer);
    bool ok = false;
    do {
      ok = query_screen(rcv_, link_, 10, home) != 0;
      if (!ok) ++failures_;
    } while (!ok && failures_ <= kRefreshRetries);
    if (ok) {
      failures_ = 0;
      const bool reload = first_decode_;
      decode_fast_buffer(rcv_, reload);
      first_decode_ = false;
      window_save_cursor(*w_);
      refresh_updates(page());
      // Freshly reloaded settings show in their fields too.
      if (reload) redraw_prompts(page(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
      window_restore_cursor(*w_);
    }
    timer_start(kRefreshMs, timer_);
  }

  void edit() {
    int number = 0, key = 0;
    const bool exit_key =
        edit_prompts(ui_, page(), number, key, {key::kF5, key::kF10, key::kEsc, key::kEnter}) != 0;
    bool move_on = true;
    const bool accepted = check(number, key, move_on);
    if (!exit_key) return;
    if (key == key::kF5) send(accepted);
    else if (key == key::kF10) download(accepted && move_on);
    else if (key == key::kEsc) leave_ = true;
  }

  // Runs the check of the field the editor reported; returns the
  // acceptance flag.
  bool check(int number, int key, bool& move_on) {
    FastBufferCheck c{rcv_, rcv_.fast_buffer, key, limit_, limit_message_};
    const FastBufferFormField* f = form_field(std::span<const FastBufferFormField>(kFastBufferFields), number);
    const FieldOutcome o = f && f->check ? f->check(c) : FieldOutcome{};
    apply_field_outcome(*w_, number, o);
    move_on = o.move_on;
    return o.accepted;
  }

  void send(bool accepted) {
    if (!accepted) return;
    FastBufferValues& v = rcv_.fast_buffer;
    if (v.buffer_mb != entry_mb_) {
      const AttrSet& a = colours();
      const uint8_t answer = confirm_prompt(20, 8, kRingSizeQuestion, true, a.normal, a.box, a.active_prompt, "YN", 'N');
      if (answer != 'Y') return;
      leave_ = true;
    }
    BoxNotices notices(colours());
    send_screen_settings(rcv_, notices, link_, kGroupFastBuffer);
    if (leave_) return;
    v.reset_buffer = 'N';
    first_decode_ = true;
    window_save_cursor(*w_);
    disp_menu(page());
    window_restore_cursor(*w_);
  }

  void clear_partial_times() {
    FastBufferValues& v = rcv_.fast_buffer;
    v.partial_start = {};
    v.partial_end = {};
    redraw_prompts(page(), {8, 9, 10, 11, 12, 13, 14, 15});
  }

  // F10. A field its check refused is not downloaded with: the operator
  // has just been told it is wrong.
  void download(bool field_ok) {
    if (!field_ok) return;
    if (rcv_.fast_buffer.partial == 'Y' && !partial_window_valid(rcv_)) {
      message(15, 20, kBadWindow);
      clear_partial_times();
      redraw_prompts(page(), {kStartDay});
      return;
    }
    BoxNotices notices(window_colours(ui_, w_.get(), kAttrFiles));
    TransferWindow view(ui_, w_.get());
    download_fast_buffer(rcv_, xfer_, link_, {notices, &view});
    leave_ = true;
  }

  UiState& ui_;
  Receiver& rcv_;
  TransferState& xfer_;
  Link& link_;
  WindowPtr w_;
  int16_t entry_mb_ = 0;
  int limit_ = 0;
  std::string limit_message_;
  // The entry fetch has just loaded the receiver's settings into the
  // fields; only a send asks for them again, so that what the operator
  // types in the first second is not taken back by the first refresh.
  bool first_decode_ = false;
  // Failed queries since the last good one, counted across refreshes.
  int failures_ = 0;
  bool leave_ = false;
  MsTimer timer_;
};

}  // namespace

WindowPtr build_fast_buffer_page(UiState& ui, FastBufferValues& v) {
  WindowPtr w = dialog_window(1, 80, 1, 24, ui.attrs(kAttrFiles), {9, 14, 22}, kPromptForm);
  MenuPage& p = *w->page;
  form_add_texts(p, kFastBufferTexts);
  page_add_update(p, 7, 20, 5, 0, &v.records);
  page_add_update(p, 7, 29, 30, 0, &v.span_text);
  page_add_update(p, 7, 62, 10, 0, &v.size_words);
  page_add_update(p, 8, 44, 3, 0, &v.power_failures);
  form_add_fields(p, std::span<const FastBufferFormField>(kFastBufferFields), v);
  return w;
}

int prepare_fast_buffer_screen(UiState& ui, Receiver& rcv, Link& link) {
  // The group fetch is a fresh look at the ring: it names the file and
  // resets the editable values.
  std::span<uint8_t> project(rcv.screens.project);
  if (field_chars(project.data() + kProjectSite, 4).empty()) {
    bool ok = false;
    for (int i = 0; i < kScreen9Tries && !ok; ++i) ok = query_screen(rcv, link, 9, project) != 0;
    if (!ok) return 0;
    decode_project(rcv);
  }
  BoxNotices notices(terminal_colours(ui));
  return fetch_screen_group(rcv, notices, link, kGroupFastBuffer);
}

int fast_buffer_screen(UiState& ui, Receiver& rcv, TransferState& xfer, Link& link) {
  if (!prepare_fast_buffer_screen(ui, rcv, link)) return 0;
  FastBufferRun(ui, rcv, xfer, link).run();
  return 1;
}

FastBufferAutoOutcome fast_buffer_auto_step(UiState& ui, Receiver& rcv, TransferState& xfer, Link& link,
                                            const FastBufferRequest& request) {
  FastBufferAutoOutcome out;
  if (request.mode == 0) return out;
  rcv.fast_buffer = FastBufferValues{};
  rcv.fast_buffer_span = FastBufferSpan{};
  reset_fast_buffer_state(xfer);
  // The same fetch as the screen's, then the download without the screen:
  // there is nobody to edit its fields.
  const int prepared = prepare_fast_buffer_screen(ui, rcv, link);
  if (prepared) {
    BoxNotices notices(ui.attrs(kAttrFiles));
    TransferWindow view(ui);
    download_fast_buffer_request(rcv, xfer, link, {notices, &view}, request);
  }
  out.window_set = true;
  fast_buffer_window_hours(rcv, xfer, request, out.window_start, out.window_end);
  const FastBufferDownload& d = xfer.fast_buffer;
  out.complete = prepared && d.ran && d.status.result == kResultComplete;
  return out;
}

}  // namespace rx
