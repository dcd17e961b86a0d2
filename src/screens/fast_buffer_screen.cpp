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
#include "protocol/parameters.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "screens/screen_keys.h"
#include "transfer/fast_buffer.h"
#include "screens/transfer_window.h"
#include "ui/box_notices.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "protocol/field_checks.h"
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
constexpr const char* kBadInterval = " Invalid Interval Entry ";
constexpr const char* kBadDelay = " Invalid Entry for Trigger delay";
constexpr const char* kBadWindow = " Partial download time out of range";
constexpr const char* kRingSizeQuestion = "  Data will be erased when ring size change, continue [Y/N]?  ";

enum Prompt : int {
  kReset = 1,
  kBufferMb = 2,
  kRecInterval = 3,
  kStopDelay = 4,
  kDownloadInterval = 5,
  kFileName = 6,
  kPartial = 7,
  kStartDay = 8,
  kEndSecond = 15,
};

// The largest ring size the receiver's memory allows, in MB.
int ring_size_limit() {
  const uint16_t kb = load<uint16_t>(std::span<const uint8_t>(screen_records().receiver_info), kMemorySizeKb);
  return int(trunc_i32(2.0 * kb * 0.001024));
}

// The download interval check: the recording interval of the last reply
// is always right; anything else must be a whole number of seconds, a
// multiple of it and in range, and only a buffer without power failures
// can be thinned out. range_ok tells whether the range test passed.
bool download_interval_ok(float interval, bool& range_ok) {
  const FastBufferRecord r = fast_buffer_record();
  range_ok = true;
  if (interval == r.interval) return true;
  range_ok = in_range(interval, 0.5, 999.5) != 0;
  if (!range_ok) return false;
  if (!(r.interval > 0) || std::fmod(double(interval), double(r.interval)) != 0) return false;
  if (trunc_i32(double(interval) * 10) % 10 != 0) return false;
  if (r.power_failures != 0 || r.oldest_week < 0) return false;
  return true;
}

// One run of the screen.
class FastBufferRun {
 public:
  FastBufferRun(int port, const FastBufferRequest* unattended) : port_(port), unattended_(unattended) {}

  void run() {
    FastBufferValues& v = fast_buffer_values();
    entry_mb_ = v.buffer_mb;
    limit_ = ring_size_limit();
    limit_message_ = strprintf("Invalid Entry. EXMEM size: %d(MB)", limit_);
    w_ = build_fast_buffer_page(v);
    window_draw(true, *w_);
    timer_start(kRefreshMs, timer_);
    redraw_prompts(page(), {kReset});
    while (!leave_) {
      if (timer_expired(timer_)) refresh();
      if (key_waiting()) edit();
      if (unattended_) {
        unattended(*unattended_);
        break;
      }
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
    std::span<uint8_t> home(screen_records().fast_buffer);
    bool ok = false;
    do {
      ok = query_screen(port_, 10, home) != 0;
      if (!ok) ++failures_;
    } while (!ok && failures_ <= kRefreshRetries);
    if (ok) {
      failures_ = 0;
      const bool reload = first_decode_;
      decode_fast_buffer(reload);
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
        edit_prompts(page(), number, key, {key::kF5, key::kF10, key::kEsc, key::kEnter}) != 0;
    bool move_on = true;
    const bool accepted = check(number, key, move_on);
    if (!exit_key) return;
    if (key == key::kF5) send(accepted);
    else if (key == key::kF10) download(accepted && move_on);
    else if (key == key::kEsc) leave_ = true;
  }

  // Checks the field the editor reported; returns the acceptance flag.
  bool check(int number, int key, bool& move_on) {
    FastBufferValues& v = fast_buffer_values();
    MenuPage& p = page();
    bool accept = true;
    move_on = true;
    std::string text;
    switch (number) {
      case kReset:
      case kPartial: {
        char& c = number == kReset ? v.reset_buffer : v.partial;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!char_in_set(c, "YN")) {
          accept = move_on = false;
          text = kYesNo;
          c = 'N';
        } else if (key == key::kEnter) {
          next_choice_char(c, "YN");
        }
        break;
      }
      case kBufferMb:
        if (!in_range(v.buffer_mb, 0, limit_)) {
          accept = move_on = false;
          text = limit_message_;
        }
        break;
      case kRecInterval:
        if (!normalise_interval(v.rec_interval, receiver_type())) {
          accept = move_on = false;
          text = kBadInterval;
        }
        break;
      case kStopDelay:
        if (!in_range(v.stop_delay, 0.5, 999.5)) {
          accept = move_on = false;
          text = kBadDelay;
        }
        break;
      case kDownloadInterval: {
        bool range_ok = true;
        if (!download_interval_ok(v.download_interval, range_ok)) {
          move_on = false;
          accept = range_ok;
          text = kBadInterval;
        }
        break;
      }
      case kFileName:
        // Shown as the download will write it.
        set_text(v.file_name, safe_fast_buffer_name(text_of(v.file_name)));
        break;
      default:
        break;  // the partial times are judged at download time
    }
    if (!text.empty()) message(field_message_row(*w_, p.find_prompt(number)), 28, text);
    redraw_prompts(p, {number});
    if (accept && move_on) accept_move(p);
    if (p.current_prompt) draw_prompt(*p.current_prompt, menu_attrs().active_prompt);
    return accept;
  }

  void send(bool accepted) {
    if (!accepted) return;
    FastBufferValues& v = fast_buffer_values();
    if (v.buffer_mb != entry_mb_) {
      const AttrSet& a = colours();
      const uint8_t answer = confirm_prompt(20, 8, kRingSizeQuestion, true, a.normal, a.box, a.active_prompt, "YN", 'N');
      if (answer != 'Y') return;
      leave_ = true;
    }
    BoxNotices notices(colours());
    send_screen_settings(notices, port_, kGroupFastBuffer);
    if (leave_) return;
    v.reset_buffer = 'N';
    first_decode_ = true;
    window_save_cursor(*w_);
    disp_menu(page());
    window_restore_cursor(*w_);
  }

  void clear_partial_times() {
    FastBufferValues& v = fast_buffer_values();
    v.partial_start = {};
    v.partial_end = {};
    redraw_prompts(page(), {8, 9, 10, 11, 12, 13, 14, 15});
  }

  // F10. A field its check refused is not downloaded with: the operator
  // has just been told it is wrong.
  void download(bool field_ok) {
    if (!field_ok) return;
    if (fast_buffer_values().partial == 'Y' && !partial_window_valid()) {
      message(15, 20, kBadWindow);
      clear_partial_times();
      redraw_prompts(page(), {kStartDay});
      return;
    }
    BoxNotices notices(window_colours(w_.get(), kAttrFiles));
    TransferWindow view(w_.get());
    download_fast_buffer(port_, {notices, &view});
    leave_ = true;
  }

  // The unattended run: the request comes from the command line.
  void unattended(const FastBufferRequest& r) {
    FastBufferValues& v = fast_buffer_values();
    v.partial = r.mode == 1 ? 'Y' : 'N';
    v.partial_start = {r.start[0], r.start[1], r.start[2], 0};
    v.partial_end = {r.end[0], r.end[1], r.end[2], 0};
    const float recording = fast_buffer_record().interval;
    v.download_interval = r.interval != 0 ? r.interval : recording;
    const double dl = v.download_interval;
    if (!in_range(dl, 0.5, 999.5) || !(recording > 0) || std::fmod(dl, double(recording)) != 0) {
      message(15, 28, kBadInterval);
    } else if (v.partial == 'Y' && !partial_window_valid()) {
      message(15, 20, kBadWindow);
      clear_partial_times();
      redraw_prompts(page(), {kPartial});
    } else {
      redraw_prompts(page(), {8, 9, 10, 11, 12, 13, 14, 15});
      redraw_prompts(page(), {kPartial});
      BoxNotices notices(window_colours(w_.get(), kAttrFiles));
      TransferWindow view(w_.get());
      download_fast_buffer(port_, {notices, &view});
    }
    leave_ = true;
  }

  int port_;
  const FastBufferRequest* unattended_;
  WindowPtr w_;
  int16_t entry_mb_ = 0;
  int limit_ = 0;
  std::string limit_message_;
  // The entry fetch has just loaded the receiver's settings into the
  // fields; only a send asks for them again, so that what the operator
  // types in the first second is not taken back by the first refresh.
  bool first_decode_ = false;
  int failures_ = 0;
  bool leave_ = false;
  MsTimer timer_;
};

}  // namespace

WindowPtr build_fast_buffer_page(FastBufferValues& v) {
  WindowPtr w = dialog_window(1, 80, 1, 24, kAttrFiles, {9, 14, 22}, kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 23, "RECEIVER FAST BUFFER INFO DISPLAY");
  page_add_text(p, 4, 12, "DATA   NUM.       START             END           WORD");
  page_add_text(p, 5, 12, "TYPE   RECORDS   DAY/TIME (GMT)   DAY/TIME (GMT)  SIZE");
  page_add_text(p, 7, 12, "RANG 3");
  page_add_text(p, 8, 12, "TOTAL NUMBER OF POWER FAILURES:");
  page_add_text(p, 10, 26, "RECEIVER FAST BUFFER SETTING");
  page_add_text(p, 12, 8, "Reset Buffer:                             Buffer Size(MB): ");
  page_add_text(p, 13, 8, "Recording Interval(Sec):                  Stop Delay(Sec): ");
  page_add_text(p, 15, 29, "DOWNLOAD FAST BUFFER");
  page_add_text(p, 17, 8, "Download Interval(Sec): ");
  page_add_text(p, 17, 46, "File Name: ");
  page_add_text(p, 18, 29, "Partial Download: ");
  page_add_text(p, 19, 8, "Partial Start Time (GMT)              Partial Ending Time (GMT)");
  page_add_text(p, 20, 14, "DAY/HH:MM:SS                       DAY/HH:MM:SS");
  page_add_text(p, 21, 17, "/  :  :                            /  :  :");
  page_add_text(p, 23, 3, " <ESC>- Escape    <F5> - Send Settings   <F10> - Download Fast Buffer Data");

  page_add_update(p, 7, 20, 5, 0, kTypeInt, &v.records);
  page_add_update(p, 7, 29, 30, 0, kTypeString, &v.span_text);
  page_add_update(p, 7, 62, 10, 0, kTypeLong, &v.size_words);
  page_add_update(p, 8, 44, 3, 0, kTypeString, &v.power_failures);

  page_add_prompt(p, 12, 22, 1, 0, kTypeChar, &v.reset_buffer);
  page_add_prompt(p, 12, 67, 3, 0, kTypeInt, &v.buffer_mb);
  page_add_prompt(p, 13, 33, 5, 1, kTypeFloat, &v.rec_interval);
  page_add_prompt(p, 13, 67, 5, 1, kTypeFloat, &v.stop_delay);
  page_add_prompt(p, 17, 32, 5, 1, kTypeFloat, &v.download_interval);
  page_add_prompt(p, 17, 57, 12, 0, kTypeString, &v.file_name);
  page_add_prompt(p, 18, 48, 1, 0, kTypeChar, &v.partial);
  static constexpr int kStartCols[] = {14, 18, 21, 24};
  static constexpr int kEndCols[] = {49, 53, 56, 59};
  static constexpr int kWidths[] = {3, 2, 2, 2};
  for (size_t i = 0; i < 4; ++i) page_add_prompt(p, 21, kStartCols[i], kWidths[i], 0, kTypeInt, &v.partial_start[i]);
  for (size_t i = 0; i < 4; ++i) page_add_prompt(p, 21, kEndCols[i], kWidths[i], 0, kTypeInt, &v.partial_end[i]);

  page_link_prompt(p, 1, 2, 2, 5, 3);
  page_link_prompt(p, 2, 3, 1, 6, 4);
  page_link_prompt(p, 3, 4, 2, 1, 5);
  page_link_prompt(p, 4, 5, 3, 2, 6);
  page_link_prompt(p, 5, 6, 4, 3, 7);
  page_link_prompt(p, 6, 7, 5, 5, 7);
  page_link_prompt(p, 7, 8, 6, 6, 8);
  for (int n = 8; n < kEndSecond; ++n) page_link_prompt(p, n, n + 1, n - 1, kPartial, n + 1);
  page_link_prompt(p, kEndSecond, 1, 14, kPartial, 1);
  return w;
}

int prepare_fast_buffer_screen(int port) {
  // The group fetch is a fresh look at the ring: it names the file and
  // resets the editable values.
  std::span<uint8_t> project(screen_records().project);
  if (field_chars(project.data() + kProjectSite, 4).empty()) {
    bool ok = false;
    for (int i = 0; i < kScreen9Tries && !ok; ++i) ok = query_screen(port, 9, project) != 0;
    if (!ok) return 0;
    decode_project();
  }
  BoxNotices notices(terminal_colours());
  return fetch_screen_group(notices, port, kGroupFastBuffer);
}

int fast_buffer_screen(int port, const FastBufferRequest* unattended) {
  if (!prepare_fast_buffer_screen(port)) return 0;
  FastBufferRun(port, unattended).run();
  return 1;
}

FastBufferAutoOutcome fast_buffer_auto_step(int port, const FastBufferRequest& request) {
  FastBufferAutoOutcome out;
  if (request.mode == 0) return out;
  reset_fast_buffer_state();
  const int shown = fast_buffer_screen(port, &request);
  out.window_set = true;
  fast_buffer_window_hours(request, out.window_start, out.window_end);
  const FastBufferDownload& d = last_fast_buffer_download();
  out.complete = shown && d.ran && d.status.result == kResultComplete;
  return out;
}

}  // namespace rx
