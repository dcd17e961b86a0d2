#include "screens/session_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/keys.h"
#include "protocol/command.h"
#include "protocol/field_checks.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/screen_settings.h"
#include "screens/form_run.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/editor.h"
#include "ui/form.h"

namespace rx {

namespace {

constexpr int kRowsShown = 10;
constexpr int kFirstTableRow = 8;
constexpr int kPerRow = 14;  // prompts of one table row
constexpr int kMinSatsColumn = 12;  // the minimum satellite count's place in a row
constexpr int kDay = 86400;

// The prompts before the table, and the columns of one table row (j).
constexpr int kSwitchPrompt = 1, kRefDayPrompt = 2, kOffsetMinPrompt = 3, kOffsetSecPrompt = 4,
              kFirstTablePrompt = 5;
constexpr int kInUse = 0, kEndH = 4, kEndS = 6, kSpanH = 7, kInterval = 10, kMask = 11, kMinSats = 12, kDataType = 13;

constexpr const char* kBadSwitch = " Invalid entry for IN USE switch ";
constexpr const char* kBadDay = " Invalid Day Number. ";
constexpr const char* kBadOffset = " Invalid Offset Entry. ";
constexpr const char* kYesNo = " Entry must be Y or N. ";
constexpr const char* kBadTime = " Time entry out-of-range. ";
constexpr const char* kBadInterval = " Invalid Epoch Interval. ";
constexpr const char* kBadMask = " Invalid Mask Angle. ";
constexpr const char* kBadMinSats = " Mininum Number of SVs out-of-range. ";
constexpr const char* kBadDataType = " Invalid raw data type. ";
constexpr const char* kOverlap = " ERROR: sessions overlap.\a";
constexpr const char* kOver24 = " ERROR: Sessions over 24 Hours.\a";
constexpr const char* kRefDayWarning = " Warning!  Ref.Day = 0. Sess switch has no effect. ";
constexpr const char* kSleepQuestion = " Do you really want to turn on Sleep option? <Y>/<N>: ";

constexpr const char* kLetters[kSessionCount] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",
                                                 "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X"};
constexpr const char* kPrnLabels[kSatelliteCount] = {
    " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10", "11", "12", "13", "14", "15", "16",
    "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"};
// Items are numbered from 1 in the order they are added, so the legend that follows the 32
// satellites is item 33.
constexpr int kLegendItem = kSatelliteCount + 1;

// A page that starts at session 16 has only 24 - 16 = 8 rows.
int rows_shown(int first) { return std::clamp(kSessionCount - first, 0, kRowsShown); }
// This prompt follows the table, so its number moves with the row count: 5 + 14 * 10 = 145 on a
// full page, 117 with eight rows.
int auto_prompt(int rows) { return kFirstTablePrompt + kPerRow * rows; }

// Seconds from start to end, taking an end before the start as the next day's: 22:00:00 to
// 01:30:00 gives 5400 - 79200 = -73800, plus 86400 = 12600, or 3:30:00. Equal times give 0, so a
// session cannot last a full day.
int32_t length_of(const SessionEntry& e) {
  const int32_t d = session_end(e) - session_start(e);
  return d < 0 ? d + kDay : d;
}

bool real_session(const SessionEntry& e) { return session_end(e) != session_start(e); }

// The start in whole seconds plus the end as a fraction below 1, so the end decides only between
// equal starts. For times of day the key is 0 only when both are 00:00:00, which is how
// order_rank() finds the unprogrammed entries.
double order_key(const SessionEntry& e) { return session_start(e) + session_end(e) / double(kDay); }


// Real sessions first, then the empty ones, the unprogrammed 00:00-00:00
// ones last of all.
int order_rank(const SessionEntry& e) { return real_session(e) ? 0 : order_key(e) != 0 ? 1 : 2; }

}  // namespace

bool session_order(const SessionEntry& a, const SessionEntry& b) {
  // The rank is compared first because an empty entry may well start earlier than a real session.
  const int ra = order_rank(a), rb = order_rank(b);
  if (ra != rb) return ra < rb;
  return order_key(a) < order_key(b);
}

// The sort brings the k real sessions to the front, so the checks need only compare neighbours
// among the first k. With no real session the array is left as it was.
int order_sessions(std::array<SessionEntry, kSessionCount>& sessions) {
  const int k = int(std::count_if(sessions.begin(), sessions.end(), real_session));
  if (k == 0) return 0;
  // Stable, so entries with the same times keep their relative order.
  std::stable_sort(sessions.begin(), sessions.end(), session_order);
  int32_t total = 0;
  for (int j = 1; j < k; ++j) {
    const SessionEntry& p = sessions[size_t(j - 1)];
    const SessionEntry& c = sessions[size_t(j)];
    // Touching counts as overlapping: a session that starts at 11:00:00 is refused after one that
    // ends at 11:00:00.
    if (session_start(c) <= session_end(p)) return -1;
    // A session that runs past midnight covers the rest of the day, so any
    // session starting after it overlaps it.
    if (session_start(p) > session_end(p)) return -1;
    total += session_start(c) - session_start(p);
  }
  // The steps from start to start add up to the last start minus the first, so with the last
  // length added the total runs from the first start to the last end. Sessions 02:00-03:00 and
  // 22:00-04:00 give 20 h + 6 h = 26 h: the last one reaches into the first one of the next day,
  // hence -2.
  total += length_of(sessions[size_t(k - 1)]);
  return total >= kDay ? -2 : k;
}

namespace {

// What the check of one field sees.
struct SessionCheck {
  const Receiver& rcv;
  SessionValues& v;
  int key;
  int field;   // its prompt number
  int target;  // where the cursor goes
  SessionEntry* entry = nullptr;  // a table field's session
  int row_start = 0;              // the prompt number of its row's first field
  MenuPage* page = nullptr;
};
using SessionCheckFn = FieldOutcome (*)(SessionCheck&);
using SessionField = FormField<SessionValues, SessionCheckFn>;
using SessionColumn = FormField<SessionEntry, SessionCheckFn>;

FieldOutcome yes_no(char& c, char reset) {
  c = ascii_upper(c);
  if (char_in_set(c, "YN")) return {};
  c = reset;
  return refuse_field(kYesNo, 30);
}

// A number of 0..high; another is refused and reset.
FieldOutcome limit(int16_t& value, int high, int16_t reset, int col, const char* text) {
  if (in_range(value, 0, high)) return {};
  value = reset;
  return refuse_field(text, col);
}

FieldOutcome check_switch(SessionCheck& c) {
  static constexpr const char* kChoices[] = {kSwitchOff, kSwitchOn, kSwitchSleep};
  const int offered = c.rcv.session_switch_available ? 3 : 2;
  // The field as it shows: upper case, blank to its full width.
  std::string text(text_of(c.v.session_switch));
  for (char& ch : text) ch = ascii_upper(ch);
  text.resize(8, ' ');
  int found = -1;
  for (int i = 0; i < offered; ++i)
    if (text == kChoices[i]) found = i;
  if (found < 0) {
    set_text(c.v.session_switch, kSwitchOff);
    return refuse_field(kBadSwitch, 26);
  }
  FieldOutcome o;
  if (c.key == key::kEnter) {
    found = (found + 1) % offered;
    o = stay_in_field();
  }
  set_text(c.v.session_switch, kChoices[found]);
  return o;
}

FieldOutcome check_ref_day(SessionCheck& c) {
  if (in_range(c.v.ref_day, 0, 366)) return {};
  c.v.ref_day = 0;
  return refuse_field(kBadDay, 30);
}

FieldOutcome check_offset(SessionCheck& c) {
  return valid_time_of_day(0, c.v.offset_min, c.v.offset_sec) ? FieldOutcome{} : refuse_field(kBadOffset, 30);
}

FieldOutcome check_auto_tracking(SessionCheck& c) { return yes_no(c.v.auto_tracking, 'Y'); }

FieldOutcome check_in_use(SessionCheck& c) { return yes_no(c.entry->in_use, 'N'); }

// One of the three times of a session: hours, minutes, seconds. A good
// start or end puts the span right, a good span the end.
FieldOutcome check_time(SessionCheck& c) {
  SessionEntry& e = *c.entry;
  const int j = c.field - c.row_start;  // 1..9
  const int group = (j - 1) / 3;        // 0 start, 1 end, 2 span
  const int first_of_group = c.field - (j - 1) % 3;
  const bool valid = group == 0   ? valid_time_of_day(e.start_h, e.start_m, e.start_s)
                     : group == 1 ? valid_time_of_day(e.end_h, e.end_m, e.end_s)
                                  : valid_time_of_day(e.span_h, e.span_m, e.span_s);
  if (!valid) {
    // Typing on through the same time's fields is not an error yet.
    if (c.target != c.field && c.target >= first_of_group && c.target < first_of_group + 3) return {};
    return refuse_field(kBadTime, 28);
  }
  int derived = 0;
  if (group < 2) {
    split_time(length_of(e), e.span_h, e.span_m, e.span_s);
    derived = c.row_start + kSpanH;
  } else {
    const int32_t end = session_start(e) + hms_to_seconds(e.span_h, e.span_m, e.span_s);
    split_time(end, e.end_h, e.end_m, e.end_s);
    if (e.end_h >= 24) e.end_h = int16_t(e.end_h - 24);
    derived = c.row_start + kEndH;
  }
  redraw_prompts(*c.page, {derived, derived + 1, derived + 2});
  return {};
}

FieldOutcome check_interval(SessionCheck& c) {
  if (normalise_interval(c.entry->interval, c.rcv.type)) return {};
  c.entry->interval = 20;
  return refuse_field(kBadInterval, 28);
}

FieldOutcome check_mask(SessionCheck& c) { return limit(c.entry->mask, 89, 20, 28, kBadMask); }
constexpr int kMinSatsMessageCol = 22;
FieldOutcome check_min_sats(SessionCheck& c) {
  return limit(c.entry->min_sats, 9, 3, kMinSatsMessageCol, kBadMinSats);
}
FieldOutcome check_data_type(SessionCheck& c) { return limit(c.entry->data_type, 3, 0, 28, kBadDataType); }

using V = SessionValues;
using E = SessionEntry;

// The fields above the table.
constexpr SessionField kHeaderFields[] = {
    {kSwitchPrompt, {4, 6, "Sess. Prog. Switch:"}, 4, 26, 8, 0, [](V& v) -> ValueRef { return &v.session_switch; },
     check_switch, {}},
    {kRefDayPrompt, {4, 40, "Ref.Day: ___"}, 4, 49, 3, -1, [](V& v) -> ValueRef { return &v.ref_day; },
     check_ref_day, {}},
    {kOffsetMinPrompt, {4, 58, "Offset/Day: __:__"}, 4, 70, 2, -1, [](V& v) -> ValueRef { return &v.offset_min; },
     check_offset, {}},
    {kOffsetSecPrompt, {}, 4, 73, 2, -1, [](V& v) -> ValueRef { return &v.offset_sec; }, check_offset, {}},
};

// The field below the table (one row; its prompt follows the table's).
constexpr SessionField kTrackingField[] = {
    {1, {21, 8, "Auto Tracking Selection:"}, 21, 33, 1, 0, [](V& v) -> ValueRef { return &v.auto_tracking; },
     check_auto_tracking, {}},
};

// One row of the table, on the table's first row; the id is the column
// (kInUse + 1 ...).
std::array<SessionColumn, kPerRow> session_columns(bool t8) {
  return {{
      {1, {}, kFirstTableRow, 13, 1, 0, [](E& e) -> ValueRef { return &e.in_use; }, check_in_use, {}},
      {2, {}, kFirstTableRow, 18, 2, 0, [](E& e) -> ValueRef { return &e.start_h; }, check_time, {}},
      {3, {}, kFirstTableRow, 21, 2, -1, [](E& e) -> ValueRef { return &e.start_m; }, check_time, {}},
      {4, {}, kFirstTableRow, 24, 2, -1, [](E& e) -> ValueRef { return &e.start_s; }, check_time, {}},
      {5, {}, kFirstTableRow, 29, 2, 0, [](E& e) -> ValueRef { return &e.end_h; }, check_time, {}},
      {6, {}, kFirstTableRow, 32, 2, -1, [](E& e) -> ValueRef { return &e.end_m; }, check_time, {}},
      {7, {}, kFirstTableRow, 35, 2, -1, [](E& e) -> ValueRef { return &e.end_s; }, check_time, {}},
      {8, {}, kFirstTableRow, 40, 2, 0, [](E& e) -> ValueRef { return &e.span_h; }, check_time, {}},
      {9, {}, kFirstTableRow, 43, 2, -1, [](E& e) -> ValueRef { return &e.span_m; }, check_time, {}},
      {10, {}, kFirstTableRow, 46, 2, -1, [](E& e) -> ValueRef { return &e.span_s; }, check_time, {}},
      {11, {}, kFirstTableRow, 51, int8_t(t8 ? 5 : 3), int8_t(t8 ? 1 : 0), [](E& e) -> ValueRef { return &e.interval; },
       check_interval, {}},
      {12, {}, kFirstTableRow, 59, 2, 0, [](E& e) -> ValueRef { return &e.mask; }, check_mask, {}},
      {13, {}, kFirstTableRow, 63, 2, 0, [](E& e) -> ValueRef { return &e.min_sats; }, check_min_sats, {}},
      {14, {}, kFirstTableRow, 70, 1, 0, [](E& e) -> ValueRef { return &e.data_type; }, check_data_type, {}},
  }};
}

constexpr FormText kSessionTexts[] = {
    {2, 6, "SESSION PROGRAMMING PARAMETER SETTING:"},
    {6, 6, "Sess. In      Start      End       SPAN      Ep     Elev  Min  Data"},
    {7, 6, "Name  Use   Time(GMT)  Time(GMT)   TIME      Int    Mask  Svs  Type"},
};

constexpr FormText kTrackingTexts[] = {
    {20, 6, "TRACKING CONTROL."},
    {22, 60, "(Disp: ON;"},
    {22, 74, ")"},
};

}  // namespace

WindowPtr build_session_page(UiState& ui, const Receiver& rcv, int first, SessionValues& v) {
  const int n = rows_shown(first);
  WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  w->attrs = &ui.attrs(kAttrSession);
  w->page = page_new(kPromptForm);
  MenuPage& p = *w->page;
  const bool t8 = rcv.type == kTypeEight;

  form_add_texts(p, kSessionTexts);
  form_add_fields(p, std::span<const SessionField>(kHeaderFields), v);
  for (int i = 0; i < n; ++i) {
    const int row = kFirstTableRow + i;
    page_add_text(p, row, 8, TextRef::c_str(kLetters[first + i]));
    for (int col : {20, 31, 42}) page_add_text(p, row, col, ":  :");
    if (t8) page_add_text(p, row, 54, ".");
  }
  if (first > 0) page_add_text(p, 18, 8, "<PgUp>");
  if (first < 14) page_add_text(p, 18, 65, "<PgDn>");
  form_add_texts(p, kTrackingTexts);

  const std::array<SessionColumn, kPerRow> columns = session_columns(t8);
  for (int i = 0; i < n; ++i) {
    SessionEntry& e = v.sessions[size_t(first + i)];
    form_add_fields(p, std::span<const SessionColumn>(columns), e, i);
    page_add_update(p, kFirstTableRow + i, 73, 2, 0, &e.marker);
  }
  form_add_fields(p, std::span<const SessionField>(kTrackingField), v);

  // With fewer than ten rows the links that would name the missing rows
  // name the automatic tracking prompt instead, so the cursor always lands
  // on a prompt of the page.
  const int a = auto_prompt(n);
  const int last_row = kFirstTablePrompt + kPerRow * (n - 1);
  page_link_prompt(p, kSwitchPrompt, kRefDayPrompt, a, a, kFirstTablePrompt);
  page_link_prompt(p, kRefDayPrompt, kOffsetMinPrompt, kSwitchPrompt, a, kFirstTablePrompt + kSpanH);
  page_link_prompt(p, kOffsetMinPrompt, kOffsetSecPrompt, kRefDayPrompt, a, kFirstTablePrompt + kMinSats);
  page_link_prompt(p, kOffsetSecPrompt, kFirstTablePrompt, kOffsetMinPrompt, a, kFirstTablePrompt);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < kPerRow; ++j) {
      const int q = kFirstTablePrompt + kPerRow * i + j;
      page_link_prompt(p, q, q + 1, q - 1, i == 0 ? kSwitchPrompt : q - kPerRow, i == n - 1 ? a : q + kPerRow);
    }
  page_link_prompt(p, a, kSwitchPrompt, a - 1, n > 0 ? last_row + kEndS : kOffsetSecPrompt, kSwitchPrompt);
  return w;
}

PagePtr build_tracking_page(SessionValues& v) {
  PagePtr p = page_new(kSelectionMenu);
  for (int k = 0; k < kSatelliteCount; ++k)
    page_add_item(*p, k < 16 ? 22 : 23, 8 + 3 * (k % 16), TextRef::c_str(kPrnLabels[k]), &v.satellites[size_t(k)]);
  page_add_item(*p, 22, 67, "ON");
  // Right and left run in a ring through both rows: 16 leads to 17, and 32 back to 1. Up and down
  // both lead to the item in the other row. No link leads to the legend item, so the cursor does
  // not stop there.
  for (int i = 1; i <= 16; ++i) {
    page_link_item(*p, i, i + 1, i == 1 ? 32 : i - 1, i + 16, i + 16);
    page_link_item(*p, i + 16, i == 16 ? 1 : i + 17, i + 15, i, i);
  }
  return p;
}

// draw_item() works on the page's current item, so the loop moves current_item along the list and
// restores it at the end; otherwise the cursor would be left on the last item.
void show_tracking_marks(MenuPage& tracking, const SessionValues& v) {
  const MenuAttrs& a = menu_attrs();
  MenuItem* keep = tracking.current_item;
  for (MenuItem* i = tracking.first_item; i; i = i->next) {
    // The number is tested before it is used as an index, because the legend item has no entry in
    // satellites.
    const bool on = i->number == kLegendItem || (i->number <= kSatelliteCount && v.satellites[size_t(i->number - 1)] == 'Y');
    tracking.current_item = i;
    draw_item(tracking, on ? a.active_prompt : a.box);
  }
  tracking.current_item = keep;
  Screen& s = screen();
  s.textattr(a.box);
  s.gotoxy(71, 22);
  write_text("OFF");
  s.textattr(a.normal);
}

namespace {

// One visit of the screen.
class SessionRun {
 public:
  SessionRun(UiState& ui, Receiver& rcv, Link& link) : ui_(ui), rcv_(rcv), link_(link) {}

  int run() {
    w_ = build_session_page(ui_, rcv_, first_, copy_);
    tracking_ = build_tracking_page(copy_);
    BoxNotices notices(colours());
    if (!fetch_screen_group(rcv_, notices, link_, kGroupSessions)) {
      ui_.receiver_screen = kScreenLeave;
      free();
      return -1;
    }
    copy_ = rcv_.sessions;
    draw();
    int r = 2;
    bool table = true;
    for (;;) {
      r = table ? table_part() : tracking_part();
      if (r == 2) table = false;
      else if (r == 1) table = true;
      else break;
    }
    free();
    return r;
  }

 private:
  const AttrSet& colours() const { return *w_->attrs; }
  MenuPage& page() { return *w_->page; }
  int rows() const { return rows_shown(first_); }
  int auto_no() const { return auto_prompt(rows()); }
  bool table_prompt(int n) const { return n >= kFirstTablePrompt && n < auto_no(); }

  void free() {
    window_free(w_);
    page_free(tracking_);
  }

  void draw() {
    window_draw(true, *w_);
    show_tracking_marks(*tracking_, copy_);
  }

  void message(const MenuPrompt* at, int col, const char* text) {
    msg_box(field_message_row(*w_, at), col, text, colours().error, colours().error_delay);
  }

  // The session of a table prompt and its column.
  SessionEntry& session_of(int n) { return copy_.sessions[size_t(first_ + (n - kFirstTablePrompt) / kPerRow)]; }
  // Prompt 24 is (24 - 5) % 14 = 5, the end minutes; 19 / 14 = 1 makes it the second row shown.
  static int column_of(int n) { return (n - kFirstTablePrompt) % kPerRow; }

  // The fields the operator changed, kept across pages and the satellite
  // part: a header field by its prompt, a table field by its session and
  // column, the three fields of a time as one.
  size_t change_key(int n) const {
    if (!table_prompt(n)) return size_t(n);
    int col = column_of(n);
    if (col >= 1 && col <= 9) col = 1 + (col - 1) / 3 * 3;
    return size_t(1000 + (first_ + (n - kFirstTablePrompt) / kPerRow) * kPerRow + col);
  }
  void mark_changed(int n) {
    const size_t k = change_key(n);
    if (k >= changed_.size()) changed_.resize(k + 1, 0);
    changed_[k] = 1;
  }
  bool changed(int n) const {
    const size_t k = change_key(n);
    return k < changed_.size() && changed_[k] != 0;
  }

  // The check of the field the editor reported, from its row of the form.
  FieldOutcome check(int n, int key, int target) {
    SessionCheck c{rcv_, copy_, key, n, target};
    c.page = &page();
    SessionCheckFn fn = nullptr;
    if (n >= 1 && n < kFirstTablePrompt) {
      fn = kHeaderFields[n - 1].check;
    } else if (n == auto_no()) {
      fn = kTrackingField[0].check;
    } else if (table_prompt(n)) {
      c.entry = &session_of(n);
      c.row_start = n - column_of(n);
      fn = columns_[size_t(column_of(n))].check;
    }
    return fn ? fn(c) : FieldOutcome{};
  }

  // The order check; false (after its message) when the sessions overlap
  // or exceed 24 hours.
  bool check_order(int edited) {
    // The new order stays even when the check fails, so the edited row may now hold another
    // session. That is why the whole form is drawn again, with the cursor kept in place.
    const int r = order_sessions(copy_.sessions);
    window_save_cursor(*w_);
    disp_menu(page());
    window_restore_cursor(*w_);
    if (r >= 0) return true;
    message(page().find_prompt(edited), 28, r == -1 ? kOverlap : kOver24);
    return false;
  }

  // The send of both parts: every check that guards it, then group 1.
  // True when the receiver took the settings.
  bool send() {
    for (const SessionEntry& e : copy_.sessions)
      if (!session_times_valid(e)) {
        message(nullptr, 28, kBadTime);
        return false;
      }
    if (!min_sats_sendable()) return false;
    const std::string_view sw = text_of(copy_.session_switch);
    if (copy_.ref_day == 0 && sw != kSwitchOff) {
      msg_box(10, 15, kRefDayWarning, colours().error, 2000);
      return false;
    }
    if (rcv_.session_switch_available && sw == kSwitchSleep && received_session_switch(rcv_) != 'S') {
      beep(3, 1000, 500, 300);
      const AttrSet& a = colours();
      if (confirm_prompt(15, 10, kSleepQuestion, true, a.normal, a.box, a.active_prompt, "YN", 'N') != 'Y')
        return false;
    }
    rcv_.sessions = copy_;
    BoxNotices notices(colours());
    return send_screen_settings(rcv_, notices, link_, kGroupSessions) == 1;
  }

  // The command carries a session's minimum satellite count as one digit.
  // A count of 10 to 12 that the receiver gave and nobody changed cannot go
  // back as it is, and sending another would change the receiver behind
  // the operator's back: the send is refused with the field's message and
  // the cursor on that count (the page turned to it), for the operator to
  // set it.
  bool min_sats_sendable() {
    for (int i = 0; i < kSessionCount; ++i) {
      if (copy_.sessions[size_t(i)].min_sats <= 9) continue;
      while (i >= first_ + rows() && first_ + kRowsShown <= kSessionCount) page_move(key::kPgDn);
      while (i < first_ && first_ > 0) page_move(key::kPgUp);
      const int n = kFirstTablePrompt + (i - first_) * kPerRow + kMinSatsColumn;
      MenuPage& p = page();
      message(p.find_prompt(n), kMinSatsMessageCol, kBadMinSats);
      seek_prompt(p, n);
      accept_move(p);
      if (p.current_prompt) draw_prompt(*p.current_prompt, menu_attrs().active_prompt);
      return false;
    }
    return true;
  }

  // Leaves for the screen the key names after a good send.
  int sent(int key) {
    ui_.receiver_screen = selection_key_screen(key);
    return 0;
  }

  // The table form. -1 leave, 0 sent, 2 the satellite part.
  int table_part() {
    static const int kKeys[] = {key::alt('a'), key::alt('s'), key::alt('h'), key::alt('p'), key::alt('f'),
                                key::alt('e'), key::alt('r'), key::kEsc,     key::kF10,     key::kPgUp,
                                key::kPgDn,    key::kEnter};
    bool to_tracking = false;
    FormLoop loop;
    loop.window = &w_;
    loop.keys = kKeys;
    loop.send_from = kSwitchPrompt;
    loop.colours_need_accept = true;
    loop.check = [&](const FormStep& st) {
      const int n = st.field;
      // Enter steps the session switch through its choices.
      if (st.edited || (st.key == key::kEnter && n == kSwitchPrompt)) mark_changed(n);
      // The entry rules judge what the operator typed; a value nobody
      // touched stays as the receiver gave it.
      FieldOutcome o = changed(n) ? check(n, st.key, st.target) : FieldOutcome{};
      if (o.message) message(page().find_prompt(n), o.col, o.message);
      // Leaving the table, or sending, puts the sessions in order.
      if ((table_prompt(n) && !table_prompt(st.target)) || st.sending) {
        if (!check_order(n)) o.accepted = o.move_on = false;
      }
      redraw_prompts(page(), {n});
      if (o.move_on) accept_move(page());
      to_tracking = o.accepted && (n == auto_no() || st.target == auto_no());
      return FormVerdict{o.accepted, o.accepted};
    };
    loop.after_check = [&](const FormStep& st, const FormVerdict&) { return !st.exit && to_tracking ? 2 : kFormGoOn; };
    loop.redisplay = [this] { redisplay(); };
    loop.after_dialog = [&](const FormStep&, const FormVerdict&) { return to_tracking ? 2 : kFormGoOn; };
    loop.other = [this](const FormStep& st, const FormVerdict& v) {
      if ((st.key == key::kPgUp || st.key == key::kPgDn) && v.accepted) page_move(st.key);
      return kFormGoOn;
    };
    loop.send = [this](const FormStep& st) {
      form_restore_cursor(page(), st, kSwitchPrompt);
      if (!send()) return false;
      sent(st.key);
      return true;
    };
    return run_form(ui_, loop);
  }

  void redisplay() {
    window_save_cursor(*w_);
    draw();
    window_restore_cursor(*w_);
  }

  void page_move(int key) {
    int first = first_;
    if (key == key::kPgUp) {
      if (first == 0) return;
      first = std::max(0, first - 9);
    } else {
      if (first + kRowsShown > kSessionCount) return;
      first += 8;
    }
    first_ = first;
    window_free(w_);
    w_ = build_session_page(ui_, rcv_, first_, copy_);
    draw();
  }

  // The satellite toggles. -1 leave, 0 sent or restart, 1 back to the table.
  int tracking_part() {
    static const int kKeys[] = {key::alt('a'), key::alt('h'), key::alt('s'), key::alt('p'), key::alt('f'),
                                    key::alt('r'), key::alt('e'), key::kF10,     key::kEnter,   key::kEsc};
    MenuPage& t = *tracking_;
    disp_menu(t);
    for (;;) {
      show_tracking_marks(t, copy_);
      int n = 0, key = 0;
      const bool exit = menu_select(t, n, true, key, kKeys) != 0;
      if ((key == key::kUp && n >= 1 && n <= 16) || (key == key::kDown && n >= 17 && n <= kSatelliteCount)) {
        show_tracking_marks(t, copy_);
        return 1;
      }
      if (!exit) continue;
      if (key == key::kEnter) {
        if (n >= 1 && n <= kSatelliteCount) {
          char& c = copy_.satellites[size_t(n - 1)];
          c = c == 'Y' ? 'N' : 'Y';
        }
        if (t.current_item) t.current_item = t.current_item->right;
      } else if (key == key::kEsc) {
        ui_.receiver_screen = kScreenLeave;
        return -1;
      } else if (sends_settings(key)) {
        if (send()) return sent(key);
      } else if (key == key::alt('a')) {
        attr_menu(35, 1, *w_);
        redisplay();
        disp_menu_keep(t);
      } else if (key == key::alt('h')) {
        receiver_help(ui_, w_.get());
      }
    }
  }

  // Redraws the satellite page without moving its current item.
  static void disp_menu_keep(MenuPage& t) {
    MenuItem* keep = t.current_item;
    disp_menu(t);
    t.current_item = keep;
  }

  UiState& ui_;
  Receiver& rcv_;
  Link& link_;
  int first_ = 0;
  std::vector<uint8_t> changed_;  // by change_key: the operator changed it
  const std::array<SessionColumn, kPerRow> columns_ = session_columns(rcv_.type == kTypeEight);
  WindowPtr w_;
  PagePtr tracking_;
  SessionValues copy_;
};

}  // namespace

int session_screen(UiState& ui, Receiver& rcv, Link& link) { return SessionRun(ui, rcv, link).run(); }

}  // namespace rx
