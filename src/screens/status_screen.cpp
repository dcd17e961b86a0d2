#include "screens/status_screen.h"

#include <array>
#include <span>
#include <string>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "screens/receiver_menu.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/cursor.h"
#include "ui/form.h"
#include "ui/menu.h"

namespace rx {

namespace {

// ---------------------------------------------------------------- layout

// A signal-to-noise or count row: where, its label, and which of the
// channel's three signals it shows.
struct SignalRow {
  int row;
  const char* label;
  int signal;
};

struct SignalLayout {
  int rows;  // signal rows in use (1..3)
  std::array<SignalRow, 3> snr;
  std::array<SignalRow, 3> count;
  int first_angle_row;  // ELV, then AZM, URA and HEL below it
};

SignalLayout signal_layout(int set) {
  switch (set) {
    case 2:
      return {2, {{{6, "L1  S/N", 0}, {7, "L2C S/N", 1}}}, {{{10, "CNT L1", 0}, {11, "CNT L2C", 1}}}, 12};
    case 3:
      return {3,
              {{{6, "L1C S/N", 0}, {7, "L1P S/N", 1}, {8, "L2P S/N", 2}}},
              {{{10, "CNT L1C", 0}, {11, "CNT L1P", 1}, {12, "CNT L2P", 2}}},
              13};
    case 5:
      return {2, {{{6, "L1C S/N", 0}, {7, "L1P S/N", 1}}}, {{{10, "CNT L1C", 0}, {11, "CNT L1P", 1}}}, 12};
    case 6:
      // The third signal in the second row.
      return {2, {{{6, "L1C S/N", 0}, {7, "L2P S/N", 2}}}, {{{10, "CNT L1C", 0}, {11, "CNT L2P", 2}}}, 12};
    default:
      return {1, {{{6, "L1  S/N", 0}}}, {{{10, "CNT L1", 0}}}, 11};
  }
}

// The characters of a text from position from on, for a field that shows
// only a piece of it.
template <size_t N>
ValueRef piece(Text<N>& text, size_t from) {
  return std::span<char>(text.data() + from, N - from);
}

int channel_col3(int c) { return 12 + 4 * c; }  // three-wide fields
int channel_col2(int c) { return 13 + 4 * c; }  // two-wide fields

void add_value(MenuPage& p, int row, int col, int width, ValueRef value) {
  page_add_prompt(p, row, col, width, 0, value);
}

// The texts of the status page, before the signal rows and after them.
constexpr FormText kStatusHeadTexts[] = {
    {2, 4, "RECEIVER STATUS."},
    {2, 31, "Station Name:"},
    {2, 61, "     000-xx:xx:xx"},
    {4, 4, "PRN"},
    {5, 4, "CHAN     1   2   3   4   5   6   7   8   9  10  11  12"},
};
constexpr FormText kStatusTexts[] = {
    {4, 61, "Recv Type:"},
    {5, 61, "NAV:"},
    {6, 61, "Channel:"},
    {7, 61, "CONFIG:"},
    {8, 61, "OPT:"},
    {10, 61, "Num Files:"},
    {11, 61, "Free Memory: __%"},
    {13, 61, "Baud Rate:"},
    {14, 61, "Comm. Port:"},
    {19, 12, "Fixed Position"},
    {20, 7, "LAT:"},
    {21, 7, "LON:"},
    {22, 7, "ALT:"},
    {19, 47, "Navigation Solution"},
    {20, 39, "LAT:"},
    {21, 39, "LON:"},
    {22, 39, "ALT:"},
    {23, 39, "SVS:"},
    {23, 49, "Count:"},
    {20, 66, "PDOP:"},
    {21, 66, "HDOP:"},
    {22, 66, "VDOP:"},
    {23, 66, "TDOP:"},
};

void build_text_page(UiWindow& w, const SignalLayout& l) {
  w.page = page_new(kPromptForm);
  MenuPage& p = *w.page;
  form_add_texts(p, kStatusHeadTexts);
  for (int i = 0; i < l.rows; ++i) {
    page_add_text(p, l.snr[size_t(i)].row, 4, TextRef::c_str(l.snr[size_t(i)].label));
    page_add_text(p, l.count[size_t(i)].row, 4, TextRef::c_str(l.count[size_t(i)].label));
  }
  const int r = l.first_angle_row;
  page_add_text(p, r, 4, "ELV");
  page_add_text(p, r + 1, 4, "AZM");
  page_add_text(p, r + 2, 4, "URA");
  page_add_text(p, r + 3, 4, "HEL");
  form_add_texts(p, kStatusTexts);
}

PagePtr build_channel_page(StatusText& st, const SignalLayout& l) {
  PagePtr page = page_new(kPromptForm);
  MenuPage& p = *page;
  page_add_update(p, 2, 61, 4, 0, &st.time_system);
  add_value(p, 2, 66, 3, piece(st.time_text, 0));
  add_value(p, 2, 70, 2, piece(st.time_text, 4));
  add_value(p, 2, 73, 2, piece(st.time_text, 7));
  add_value(p, 2, 76, 2, piece(st.time_text, 10));
  page_add_update(p, 16, 61, 16, 0, &st.tracking_mode);
  const int r = l.first_angle_row;
  for (int c = 0; c < kChannels; ++c) {
    const size_t i = size_t(c);
    for (int n = 0; n < l.rows; ++n) {
      const SignalRow& snr = l.snr[size_t(n)];
      const SignalRow& count = l.count[size_t(n)];
      add_value(p, snr.row, channel_col3(c), 3, &st.snr[i][size_t(snr.signal)]);
      add_value(p, count.row, channel_col2(c), 2, &st.count[i][size_t(count.signal)]);
    }
    add_value(p, r, channel_col2(c), 2, &st.elevation[i]);
    add_value(p, r + 1, channel_col3(c), 3, &st.azimuth[i]);
    add_value(p, r + 2, channel_col2(c), 2, &st.ura[i]);
    add_value(p, r + 3, channel_col2(c), 2, &st.health[i]);
  }
  return page;
}

PagePtr build_prn_page(StatusText& st) {
  PagePtr page = page_new(kPromptForm);
  for (int c = 0; c < kChannels; ++c) add_value(*page, 4, channel_col3(c), 3, &st.prn[size_t(c)]);
  return page;
}

// A coordinate text (hemisphere letter at 0, degrees, minutes at 6,
// seconds from 9) shown in four fields from column col; latitudes have two
// degree digits at 3, longitudes three at 2.
void add_coordinate(MenuPage& p, int row, int col, Text<24>& text, bool longitude, int seconds_width) {
  add_value(p, row, col, 1, piece(text, 0));
  if (longitude)
    add_value(p, row, col + 2, 3, piece(text, 2));
  else
    add_value(p, row, col + 3, 2, piece(text, 3));
  add_value(p, row, col + 6, 2, piece(text, 6));
  add_value(p, row, col + 9, seconds_width, piece(text, 9));
}

PagePtr build_position_page(StatusText& st) {
  PagePtr page = page_new(kPromptForm);
  MenuPage& p = *page;
  add_coordinate(p, 20, 12, st.fixed_lat, false, 6);
  add_coordinate(p, 21, 12, st.fixed_lon, true, 6);
  add_value(p, 22, 17, 8, &st.fixed_alt);
  add_coordinate(p, 20, 44, st.nav_lat, false, 9);
  add_coordinate(p, 21, 44, st.nav_lon, true, 9);
  add_value(p, 22, 49, 11, &st.nav_alt);
  add_value(p, 23, 44, 2, &st.sv_count);
  add_value(p, 23, 56, 6, &st.fix_count);
  Text<7>* dops[] = {&st.pdop, &st.hdop, &st.vdop, &st.tdop};
  for (int i = 0; i < 4; ++i) add_value(p, 20 + i, 72, 3, dops[i]);
  return page;
}

PagePtr build_port_page(StatusText& st) {
  PagePtr page = page_new(kPromptForm);
  add_value(*page, 13, 73, 6, &st.port_baud);
  page_add_prompt(*page, 14, 73, 1, 0, &st.port_letter);
  return page;
}

PagePtr build_receiver_page(StatusText& st, int type) {
  PagePtr page = page_new(kPromptForm);
  MenuPage& p = *page;
  add_value(p, 10, 74, 3, &st.file_count);
  add_value(p, 11, 74, 2, &st.free_memory);
  add_value(p, 2, 44, 4, &st.site_name);
  add_value(p, 4, 72, 8, &st.model_name);
  add_value(p, 5, 72, 4, &st.nav_version);
  add_value(p, 6, 72, 4, &st.channel_version);
  add_value(p, 7, 72, 3, &st.config);
  if (type == kTypeEight)
    add_value(p, 8, 72, 9, &st.options);
  else
    add_value(p, 8, 67, 12, &st.options);
  return page;
}

// ---------------------------------------------------------------- the loop

constexpr int kQueryCycle[] = {0, 2, 4, 8, 9};
constexpr int kWarnAfter = 3;  // failures in a row
constexpr int64_t kScreen4Ms = 10000;
constexpr int64_t kScreen8Ms = 30000;
constexpr int64_t kScreen9Ms = 10000;
constexpr int64_t kScreen0BoxMs = 500;
// The shortest time from the start of one pass over the screens to the
// next: on a line that answers at once the screen refreshes ten times a
// second, as often as anyone can read it, instead of as fast as the
// receiver answers. A slow line takes longer than this over a pass and
// never waits.
constexpr int64_t kMinPassMs = 100;
constexpr const char* kObtaining = " Obtaining Receiver screen %d ";
constexpr const char* kWarning = " WARNING: 3 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    ";
constexpr size_t kWarningDigit = 56;  // the third blank behind "MENU"

// One run of the screen: its counters, warnings and timers start afresh.
class StatusRun {
 public:
  StatusRun(UiState& ui, Receiver& rcv, StatusPages& pages, Link& link) : ui_(ui), rcv_(rcv), sp_(pages), link_(link) {}

  void run() {
    StatusPages& sp = sp_;
    // The first pass reads every screen: the timers have run out already
    // (on a fast line a whole pass can take less than a millisecond).
    timer_start(0, timer4_);
    timer_start(0, timer8_);
    timer_start(0, timer9_);
    window_draw(true, *sp.window);
    show_status_pages(rcv_, sp);
    cursor_save_hide(ui_);
    for (size_t step = 0;; step = (step + 1) % std::size(kQueryCycle)) {
      if (step == 0) {
        // A key ends the wait at once; it is read below, after the pass's
        // first query.
        delay_ms_or_key(pass_.deadline - now_ms_clock());
        timer_start(kMinPassMs, pass_);
      }
      const int n = kQueryCycle[step];
      if (MsTimer* t = timer_of(n)) {
        // A slow screen is read when its time has come; its timer starts
        // again whether the query went well or not.
        if (timer_expired(*t)) {
          query_step(n);
          timer_start(period_of(n), *t);
        }
      } else {
        query_step(n);
      }
      warn_about_failures();
      if (key_waiting()) {
        if (act_on(read_key())) break;
      } else if (!keyboard_live()) {
        // Nobody can leave the screen: it ends as Esc would.
        ui_.receiver_screen = kScreenLeave;
        break;
      }
    }
    cursor_restore(ui_);
  }

 private:
  UiWindow& window() { return *sp_.window; }
  int error_attr() { return window().attrs->error; }

  MsTimer* timer_of(int n) {
    switch (n) {
      case 4: return &timer4_;
      case 8: return &timer8_;
      case 9: return &timer9_;
      default: return nullptr;
    }
  }
  static int64_t period_of(int n) { return n == 4 ? kScreen4Ms : n == 8 ? kScreen8Ms : kScreen9Ms; }

  void query_step(int n) {
    const size_t i = size_t(n);
    const bool boxed = warned_[i];
    const std::string box = strprintf(kObtaining, n);
    if (boxed) msg_box_put(false, 10, 20, box, error_attr());
    const bool ok = fetch_screen(rcv_, link_, n) != 0;
    bad_[i] = ok ? 0 : bad_[i] + 1;
    if (boxed) {
      if (n == 0 && !ok && bad_[i] >= kWarnAfter) {
        // Left up until the warning replaces it.
        zero_box_open_ = true;
      } else {
        // A failing screen 0, the one the screen lives on, keeps its box
        // up a little longer.
        if (n == 0 && !ok) delay_ms(kScreen0BoxMs);
        msg_box_put(true, 10, 20, box, error_attr());
      }
    }
    if (!ok) return;
    warned_[i] = false;
    redisplay(n);
  }

  void redisplay(int n) {
    StatusPages& sp = sp_;
    switch (n) {
      case 0:
        if (build_status_pages(ui_, rcv_, sp, rcv_.signal_set)) {
          // New pages on a cleared window: every page is drawn again, the
          // port page too, which screen 4 may not refresh for 10 s.
          window_draw(true, window());
          show_status_pages(rcv_, sp);
        } else {
          disp_menu(*sp.channel);
          show_prn_row(rcv_, sp);
        }
        break;
      case 2:
        disp_menu(*sp.position);
        break;
      case 4:
        disp_menu(*sp.position);
        disp_menu(*sp.port);
        break;
      default:
        disp_menu(*sp.receiver);
        break;
    }
  }

  void warn_about_failures() {
    for (size_t n = 0; n < bad_.size(); ++n) {
      if (bad_[n] != kWarnAfter) continue;
      if (n == 0 && zero_box_open_) {
        msg_box_put(true, 10, 20, strprintf(kObtaining, 0), error_attr());
        zero_box_open_ = false;
      }
      std::string text = kWarning;
      text[kWarningDigit] = char('0' + n);
      msg_box(10, 12, text, error_attr(), window().attrs->error_delay);
      bad_[n] = 0;
      warned_[n] = true;
    }
  }

  // True when the key ends this run of the screen.
  bool act_on(int key) {
    if (key == key::kEsc || key == key::kF10) {
      ui_.receiver_screen = kScreenLeave;
      return true;
    }
    if (key == key::alt('h')) {
      cursor_restore(ui_);
      receiver_help(ui_, &window());
      ui_.receiver_screen = kScreenStatus;
      return true;
    }
    if (key == key::alt('a')) {
      attr_menu(35, 1, window());
      show_status_pages(rcv_, sp_);
      ui_.receiver_screen = kScreenStatus;
      return true;
    }
    if (const uint8_t s = selection_key_screen(key)) {
      // Alt-S too: the screen starts again and reads everything at once.
      ui_.receiver_screen = s;
      return true;
    }
    return false;
  }

  UiState& ui_;
  Receiver& rcv_;
  StatusPages& sp_;
  Link& link_;
  std::array<int, 10> bad_{};
  std::array<bool, 10> warned_{};
  bool zero_box_open_ = false;
  MsTimer timer4_, timer8_, timer9_;
  MsTimer pass_;  // since the start of the current pass
};

}  // namespace

bool build_status_pages(UiState& ui, Receiver& rcv, StatusPages& sp, int set) {
  const int type = rcv.type;
  StatusText& st = rcv.status;
  if (set == sp.last_set) {
    if (type == sp.last_type) return false;
    sp.receiver = build_receiver_page(st, type);
    sp.last_type = type;
    return true;
  }
  const SignalLayout l = signal_layout(set);
  sp.window = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  sp.window->attrs = &ui.attrs(kAttrReceiverStatus);
  build_text_page(*sp.window, l);
  sp.channel = build_channel_page(st, l);
  sp.prn = build_prn_page(st);
  sp.position = build_position_page(st);
  sp.port = build_port_page(st);
  sp.receiver = build_receiver_page(st, type);
  sp.last_set = set;
  sp.last_type = type;
  return true;
}

void show_prn_row(Receiver& rcv, StatusPages& sp) {
  const auto& tracking = rcv.screens.tracking;
  const uint8_t mode = tracking[13];
  if (rcv.type != kTypeEight || mode < 1) {
    disp_menu(*sp.prn);
    return;
  }
  const AttrSet& a = *sp.window->attrs;
  const int highlight = a.prompt >= 112 ? 31 : 113;
  Screen& s = screen();
  for (int c = 0; c < kChannels; ++c) {
    const bool flagged = (tracking[size_t(26 + c)] & 0x80) != 0;
    s.textattr(uint8_t(flagged ? highlight : a.prompt));
    s.gotoxy(channel_col3(c), 4);
    display_val(kTypeString, &rcv.status.prn[size_t(c)], 3, 0);
  }
  s.textattr(menu_attrs().normal);
}

void show_status_pages(Receiver& rcv, StatusPages& sp) {
  disp_menu(*sp.channel);
  show_prn_row(rcv, sp);
  disp_menu(*sp.position);
  disp_menu(*sp.receiver);
  disp_menu(*sp.port);
}

void status_screen(UiState& ui, Receiver& rcv, Link& link) {
  StatusPages sp;
  build_status_pages(ui, rcv, sp, rcv.signal_set);
  StatusRun(ui, rcv, sp, link).run();
}

}  // namespace rx
