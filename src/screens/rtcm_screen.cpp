#include "screens/rtcm_screen.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "protocol/baud_poll.h"
#include "protocol/command.h"
#include "protocol/screen_records.h"
#include "screens/receiver_menu.h"
#include "screens/screen_keys.h"
#include "serial/uart.h"
#include "ui/box_notices.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/editor.h"
#include "protocol/field_checks.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

constexpr int64_t kRefreshMs = 1000;
constexpr int kSetupTries = 6;
constexpr int kStatusRetries = 5;  // failures after which each second's query warns
constexpr size_t kMessageLength = 32;
constexpr size_t kSetupPortByte = 1, kSetupCodeByte = 2;  // in screen 45

constexpr int kPortPrompt = 1, kModePrompt = 2, kAutoDiffPrompt = 3, kCodePrompt = 4, kSpeedPrompt = 5,
              kMaxAgePrompt = 6, kStationPrompt = 7, kHealthPrompt = 8, kQualityPrompt = 9, kType6Prompt = 10,
              kResetPrompt = 11, kSeqPrompt = 12, kSecondPrompt = 13, kFourthPrompt = 14, kEotPrompt = 15,
              kFirstFreqPrompt = 16, kLastFreqPrompt = 23, kMessagePrompt = 24;

constexpr const char* kObtainingBox = "  OBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM  ";
constexpr const char* kSendingBox = "  SENDING CURRENT SETTINGS TO REMOTE SYSTEM  ";
constexpr const char* kAcceptedBox = "  CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM  ";
constexpr const char* kRefused = " ERROR: Receiver did not accept requested changes. Try again!\a";
constexpr const char* kWarning = " WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    ";
constexpr const char* kCommaMessage = " Character [,] and [*] not allowed here. ";
constexpr const char* kBadCharMessage = " Invalid Character Entry. ";

// A text field as it shows: upper case, blank to its full width. The
// field keeps that form.
template <size_t N>
std::string shown(Text<N>& t) {
  std::string s(text_of(t));
  for (char& c : s) c = ascii_upper(c);
  s.resize(N - 1, ' ');
  set_text(t, s);
  return s;
}

template <size_t N>
int find_choice(const std::string& s, const char* const (&list)[N], int count = int(N)) {
  for (int i = 0; i < count && i < int(N); ++i)
    if (s == list[i]) return i;
  return -1;
}

int speed_position(int16_t speed) {
  const auto* at = std::find(std::begin(kRtcmSpeeds), std::end(kRtcmSpeeds), speed);
  return int(at - std::begin(kRtcmSpeeds));  // kRtcmSpeedCount when not found
}

// The received message as the form shows and the encoder sends it: 99 for
// a ',' or '*', 0 for another character the sentence cannot carry, else 1.
int message_check(Text<33>& message) {
  const bool empty = text_of(message).empty();
  const int r = check_message_text(std::span<char>(message.data(), message.size()));
  if (r == 0 && empty) return 1;  // now 32 blanks: nothing to send
  return r == 99 ? 99 : r > 0 ? 1 : 0;
}

}  // namespace

std::string rtcm_screen_warning(const char* screen) { return std::string(kWarning).substr(0, 56) + screen; }

WindowPtr build_rtcm_pages(RtcmSetupValues& v, RtcmStatusText& st, PagePtr& status_page) {
  WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  w->attrs = &screen_attrs(kAttrRtcm);
  window_add_divider(*w, 3, 1, 80);
  window_add_box(*w, 14, 1, 14, 80, 0, 0, frame::kDoubleTeeRightDouble, frame::kDoubleTeeLeftDouble, 0,
                 frame::kDoubleHorizontal);
  window_add_divider(*w, 16, 1, 80);
  window_add_divider(*w, 22, 1, 80);
  window_add_double_frame(*w, 1, 1, 24, 80);

  status_page = page_new(kPromptForm);
  MenuPage& s = *status_page;
  page_add_text(s, 2, 29, "RTCM STATUS DISPLAY");
  page_add_text(s, 4, 5, "RTCM Mode:");
  page_add_text(s, 4, 26, "Type:");
  page_add_text(s, 4, 38, "St. ID:");
  page_add_text(s, 4, 57, "Ref.Health:");
  page_add_text(s, 5, 5, "Sequence NO:");
  page_add_text(s, 5, 38, "Z-Count:");
  page_add_text(s, 5, 57, "Frame Length:");
  page_add_text(s, 6, 66, "Age:");
  page_add_text(s, 7, 67, "QA:");
  page_add_text(s, 7, 77, "%");
  page_add_text(s, 8, 66, "Offset:");
  page_add_text(s, 7, 5, "SVPRN");
  page_add_text(s, 8, 5, "PRC");
  page_add_text(s, 9, 5, "RRC");
  page_add_text(s, 10, 5, "IODE");
  page_add_text(s, 11, 5, "S/UD");
  for (int i = 0; i < kRtcmRows; ++i) page_add_text(s, 11, 12 + 4 * i, "|");
  page_add_text(s, 12, 5, "Message:");
  page_add_update(s, 4, 16, 6, 0, kTypeString, &st.mode);
  page_add_update(s, 4, 32, 2, 0, kTypeLong, &st.message_type);
  page_add_update(s, 4, 47, 4, 0, kTypeLong, &st.station_id);
  page_add_update(s, 4, 71, 2, 0, kTypeLong, &st.health);
  page_add_update(s, 5, 20, 2, 0, kTypeLong, &st.sequence);
  page_add_update(s, 5, 26, 5, 0, kTypeString, &st.sync);
  page_add_update(s, 5, 32, 1, 0, kTypeChar, &st.port);
  page_add_update(s, 5, 47, 6, 1, kTypeFloat, &st.zcount);
  page_add_update(s, 5, 71, 2, 0, kTypeLong, &st.frame_length);
  page_add_update(s, 6, 71, 4, 0, kTypeLong, &st.age);
  page_add_update(s, 7, 71, 6, 2, kTypeFloat, &st.qa);
  page_add_update(s, 8, 75, 2, 0, kTypeLong, &st.offset);
  page_add_update(s, 12, 14, 64, 0, kTypeString, &st.text1);
  page_add_update(s, 13, 14, 32, 0, kTypeString, &st.text2);
  for (int i = 0; i < kRtcmRows; ++i) {
    RtcmSatelliteRow& r = st.rows[size_t(i)];
    page_add_update(s, 7, 12 + 4 * i, 2, 0, kTypeString, &r.prn);
    page_add_update(s, 8, 11 + 4 * i, 3, 0, kTypeString, &r.prc);
    page_add_update(s, 9, 11 + 4 * i, 3, 0, kTypeString, &r.rrc);
    page_add_update(s, 10, 12 + 4 * i, 2, 0, kTypeString, &r.iode);
    page_add_update(s, 11, 11 + 4 * i, 1, 0, kTypeChar, &r.s[0]);
    page_add_update(s, 11, 13 + 4 * i, 1, 0, kTypeChar, &r.ud[0]);
  }

  w->page = page_new(kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 15, 26, "RTCM PARAMETER SETTING MENU");
  page_add_text(p, 17, 3, "Output Port:");
  page_add_text(p, 17, 19, "RTCM Mode:");
  page_add_text(p, 17, 38, "Auto Diff:");
  page_add_text(p, 17, 54, "Code Switch:");
  page_add_text(p, 18, 3, "Speed:");
  page_add_text(p, 18, 19, "MAX Age:");
  page_add_text(p, 18, 38, "St. ID:");
  page_add_text(p, 18, 54, "Ref.Health:");
  page_add_text(p, 18, 69, "Quality:");
  page_add_text(p, 19, 71, "Type6:");
  page_add_text(p, 20, 71, "Reset:");
  page_add_text(p, 21, 71, "SEQNU:");
  page_add_text(p, 19, 5, "Type:");
  page_add_text(p, 19, 45, "/19");
  page_add_text(p, 19, 55, "EOT");
  page_add_text(p, 20, 5, "FREQ:");
  page_add_text(p, 20, 18, "/");
  page_add_text(p, 20, 28, "/");
  page_add_text(p, 21, 5, "Message:");
  page_add_text(p, 23, 3, "Mode,Port,Type6,Reset,Speed,SEQNU,EOT: PGUP/PGDN  Send:<F10>  Exit:<ESC>");
  static constexpr int kTypeCols[] = {13, 18, 23, 28, 33, 38, 43, 50};
  for (size_t i = 0; i < 8; ++i) page_add_update(p, 19, kTypeCols[i], 2, 0, kTypeInt, &v.msg_types[i]);

  page_add_prompt(p, 17, 15, 1, 0, kTypeChar, &v.port);
  page_add_prompt(p, 17, 29, 6, 0, kTypeString, &v.mode);
  page_add_prompt(p, 17, 48, 3, 0, kTypeString, &v.auto_diff);
  page_add_prompt(p, 17, 67, 8, 0, kTypeString, &v.code_switch);
  page_add_prompt(p, 18, 10, 4, 0, kTypeInt, &v.speed);
  page_add_prompt(p, 18, 29, 4, 0, kTypeInt, &v.max_age);
  page_add_prompt(p, 18, 46, 4, 0, kTypeInt, &v.station_id);
  page_add_prompt(p, 18, 65, 1, 0, kTypeInt, &v.health);
  page_add_prompt(p, 18, 77, 3, 0, kTypeInt, &v.quality);
  page_add_prompt(p, 19, 77, 3, 0, kTypeString, &v.type6);
  page_add_prompt(p, 20, 77, 1, 0, kTypeChar, &v.reset);
  page_add_prompt(p, 21, 77, 1, 0, kTypeChar, &v.seq_flag);
  page_add_prompt(p, 20, 19, 3, 0, kTypeString, &v.second_switch);
  page_add_prompt(p, 20, 29, 3, 0, kTypeString, &v.fourth_variant);
  page_add_prompt(p, 20, 55, 4, 0, kTypeString, &v.eot);
  static constexpr int kFreqCols[] = {13, 16, 23, 26, 33, 38, 43, 50};
  for (size_t i = 0; i < 8; ++i) page_add_prompt(p, 20, kFreqCols[i], 2, 0, kTypeInt, &v.msg_freq[i]);
  page_add_prompt(p, 21, 14, 32, 0, kTypeString, &v.message);

  struct Links {
    int next, prev, up, down;
  };
  static constexpr Links kLinks[] = {
      {2, 12, 24, 5},  {3, 1, 18, 6},   {4, 2, 20, 7},   {5, 3, 23, 8},   {6, 4, 1, 16},  {7, 5, 2, 18},
      {8, 6, 3, 20},   {9, 7, 4, 22},   {10, 8, 4, 10},  {16, 9, 9, 11},  {24, 15, 10, 12}, {1, 24, 11, 4},
      {18, 17, 6, 1},  {20, 19, 7, 2},  {11, 23, 10, 4}, {17, 10, 5, 24}, {13, 16, 5, 24}, {19, 13, 6, 1},
      {14, 18, 7, 2},  {21, 14, 7, 3},  {22, 20, 8, 3},  {23, 21, 8, 4},  {15, 22, 9, 4},  {12, 11, 16, 1},
  };
  for (int n = 1; n <= kMessagePrompt; ++n) {
    const Links& l = kLinks[n - 1];
    page_link_prompt(p, n, l.next, l.prev, l.up, l.down);
  }
  return w;
}

bool check_rtcm_field(UiWindow& w, int key, int n, int mode_limit, int& mode_index, RtcmCheckState& st) {
  RtcmSetupValues& v = rtcm_setup_values();
  const std::span<const uint8_t> last_reply(screen_records().rtcm_setup);
  MenuPage& page = *w.page;
  if (st.first_check) {
    st.first_check = false;
    st.saved_message.assign(kMessageLength, ' ');
    st.saved_speed = v.speed;
    st.valid_ports = receiver_type() == kTypeEight ? "ABCD" : "AB";
  }
  bool accept = true, move_on = true;
  const bool step = key == key::kPgUp || key == key::kPgDn;
  const bool remote = mode_index == kRtcmModeRemote, base = mode_index == kRtcmModeBase;
  MenuPrompt* at = page.find_prompt(n);
  const AttrSet& a = *w.attrs;
  auto show = [&](const char* text) { msg_box(field_message_row(w, at), 28, text, a.error, a.error_delay); };
  auto reject = [&](const char* text) {
    accept = move_on = false;
    show(text);
  };
  // A field of two texts: anything else is refused and reset; PgUp and
  // PgDn take the other one.
  auto two_texts = [&](auto& field, const char* one, const char* other, const char* reset_to, const char* text) {
    const std::string s = shown(field);
    if (s != one && s != other) {
      set_text(field, reset_to);
      reject(text);
    } else if (step) {
      set_text(field, s == one ? other : one);
      move_on = false;
    }
  };
  auto yes_no = [&](char& c, const char* text) {
    c = ascii_upper(c);
    if (!char_in_set(c, "YN")) {
      accept = move_on = false;
      c = 'N';
      show(text);
    }
    if (step) move_on = next_choice_char(c, "NY");
  };
  // A value its mode does not allow is set to 0 and the cursor stays.
  auto force_zero = [&](int16_t& value) {
    if (value != 0) {
      value = 0;
      move_on = false;
    }
  };
  auto in_limits = [&](int16_t value, int low, int high, const char* text) {
    if (!in_range(value, low, high)) reject(text);
  };

  switch (n) {
    case kPortPrompt: {
      v.port = ascii_upper(v.port);
      if (!char_in_set(v.port, st.valid_ports)) {
        accept = move_on = false;
        const char received = char(last_reply[kSetupPortByte]);
        v.port = char_in_set(received, st.valid_ports) ? received : st.valid_ports.front();
        show(" Invalid entry for Comm. port  ");
      }
      if (step) move_on = next_choice_char(v.port, st.valid_ports);
      break;
    }
    case kModePrompt: {
      int found = find_choice(shown(v.mode), kRtcmModes, mode_limit == 3 ? 3 : 2);
      if (found < 0) {
        set_text(v.mode, kRtcmModes[kRtcmModeOff]);
        found = kRtcmModeOff;
        reject(" Invalid entry for RTCM mode  ");
      } else if (step) {
        int16_t index = int16_t(found);
        step_choice_index(uint8_t(mode_limit == 3 ? 3 : 2), key, index);
        set_text(v.mode, kRtcmModes[index]);
        move_on = false;
      }
      mode_index = rtcm_mode_index(text_of(v.mode));
      break;
    }
    case kAutoDiffPrompt: {
      two_texts(v.auto_diff, "OFF", "ON ", "OFF", " Invalid entry for AUTO DIF. switch  ");
      if (base && text_of(v.auto_diff) == "ON ") {
        show("AUTO DIF. can't be set with BASE MODE ");
        set_text(v.auto_diff, "OFF");
      }
      break;
    }
    case kCodePrompt: {
      if (last_reply[kSetupCodeByte] == 0) {
        set_text(v.code_switch, "DISABLED");
        break;
      }
      two_texts(v.code_switch, "C/A CODE", "L1P CODE", "C/A CODE", " Invalid entry for Code Switch  ");
      break;
    }
    case kSpeedPrompt: {
      if (remote) {
        v.speed = st.saved_speed;
        break;
      }
      int16_t index = int16_t(speed_position(v.speed));
      if (index >= kRtcmSpeedCount) {
        v.speed = st.saved_speed;
        reject(" Invalid entry for RTCM speed  ");
      }
      if (step) {
        step_choice_index(uint8_t(kRtcmSpeedCount), key, index);
        v.speed = st.saved_speed = kRtcmSpeeds[index];
        move_on = false;
      }
      break;
    }
    case kMaxAgePrompt:
      if (base)
        force_zero(v.max_age);
      else
        in_limits(v.max_age, 0, 1199, " Invalid MAX age entry ");
      break;
    case kStationPrompt:
      in_limits(v.station_id, 0, 1023, " Invalid Station ID. ");
      break;
    case kHealthPrompt:
      if (remote) force_zero(v.health);
      in_limits(v.health, 0, 7, " Invalid Station Health ");
      break;
    case kQualityPrompt:
      if (base)
        force_zero(v.quality);
      else
        in_limits(v.quality, 0, 999, " Invalid Communication Quality ");
      break;
    case kType6Prompt: {
      if (remote) {
        set_text(v.type6, "OFF");
        break;
      }
      two_texts(v.type6, "OFF", "ON ", "OFF", " Invalid entry for type6 set  ");
      break;
    }
    case kResetPrompt:
      yes_no(v.reset, " Invalid entry for Reset  ");
      break;
    case kSeqPrompt:
      yes_no(v.seq_flag, " Invalid entry for Sequence number set  ");
      break;
    case kSecondPrompt:
      two_texts(v.second_switch, "OFF", "ON ", "ON ", " Invalid entry for EOT  ");
      break;
    case kFourthPrompt:
      two_texts(v.fourth_variant, "9-3", "9-1", "9-3", " Invalid entry for EOT  ");
      break;
    case kEotPrompt: {
      static constexpr const char* kEot[] = {"CRLF", "NONE", "CR  "};
      const int found = find_choice(shown(v.eot), kEot);
      if (found < 0) {
        set_text(v.eot, kEot[0]);
        reject(" Invalid entry for EOT  ");
      } else if (step) {
        set_text(v.eot, kEot[(found + 1) % 3]);
        move_on = false;
      }
      break;
    }
    case kMessagePrompt: {
      if (remote) {
        std::string s(text_of(v.message));
        s.resize(kMessageLength, ' ');
        if (s != st.saved_message) {
          set_text(v.message, st.saved_message);
          reject(" Can't send msg with REMOTE MODE.");
        }
        break;
      }
      const int r = message_check(v.message);
      if (r == 99) reject(kCommaMessage);
      else if (r == 0) reject(kBadCharMessage);
      break;
    }
    default:
      if (n >= kFirstFreqPrompt && n <= kLastFreqPrompt) {
        int16_t& f = v.msg_freq[size_t(n - kFirstFreqPrompt)];
        if (remote) {
          force_zero(f);
        } else if (n == kLastFreqPrompt) {
          if (f == 99) f = 0;
          in_limits(f, 0, 98, " Invalid Frequency. ");
        } else {
          in_limits(f, 0, 99, " Invalid Frequency. ");
        }
      }
      break;
  }
  if (n >= 1 && n <= kMessagePrompt) redraw_prompts(page, {n});
  if (accept && move_on) accept_move(page);
  if (page.current_prompt) draw_prompt(*page.current_prompt, menu_attrs().active_prompt);
  return accept;
}

int port_in_use(char output_port, int port, int attr) {
  discard_waiting(port);
  const std::optional<PrtReply> prt = ask_prt(port, 20LL * char_ms(port) + 100, 1000);
  if (!prt) {
    // Nothing goes out; the operator is told so rather than left guessing.
    msg_box(12, 10, kRefused, attr, 2000);
    return 1;
  }
  if (prt->port_letter != output_port) return 0;
  msg_box(15, 16, strprintf("Port %c already used to communicate with PC", output_port), attr, 2000);
  return 1;
}

namespace {

// One visit of the screen.
class RtcmRun {
 public:
  RtcmRun(int port, int mode_limit) : port_(port), mode_limit_(mode_limit) {}

  int run() {
    rtcm_setup_values() = RtcmSetupValues{};
    rtcm_status_text() = RtcmStatusText{};
    if (!read_setup()) {
      receiver_screen() = kScreenLeave;
      return -1;
    }
    w_ = build_rtcm_pages(rtcm_setup_values(), rtcm_status_text(), status_);
    window_draw(true, *w_);
    disp_menu(*status_);
    disp_menu(form());
    redraw_prompts(form(), {1});
    timer_start(kRefreshMs, timer_);
    int result = 0;
    for (;;) {
      if (timer_expired(timer_)) refresh();
      if (key_waiting()) {
        if (handle_key(result)) break;
        continue;
      }
      // Without a keyboard nobody can leave the screen: it ends as Esc would.
      if (!keyboard_live()) {
        receiver_screen() = kScreenLeave;
        result = -1;
        break;
      }
      wait_until([] { return false; }, timer_.deadline, true);
    }
    window_free(w_);
    page_free(status_);
    return result;
  }

 private:
  MenuPage& form() { return *w_->page; }
  const AttrSet& colours() const { return *w_->attrs; }

  // Screen 45, up to six queries, under the "obtaining" box.
  bool read_setup() {
    const AttrSet& c = terminal_colours();
    msg_box_put(false, 10, 14, kObtainingBox, c.error);
    bool ok = false;
    for (int i = 0; i < kSetupTries && !ok; ++i) ok = query_screen(port_, 45, screen_records().rtcm_setup) == 1;
    msg_box_put(true, 10, 14, kObtainingBox, c.error);
    if (!ok) {
      msg_box(10, 12, rtcm_screen_warning("45"), c.error, c.error_delay);
      return false;
    }
    mode_index_ = decode_rtcm_setup();
    return true;
  }

  // The once-a-second reading of screen 5. Once five queries in a row have
  // failed, each failed one warns, until one succeeds.
  void refresh() {
    bool ok = false;
    do {
      ok = query_screen(port_, 5, screen_records().rtcm_status) == 1;
      if (!ok) ++failures_;
    } while (!ok && failures_ <= kStatusRetries);
    if (ok) {
      failures_ = 0;
      decode_rtcm_status();
      window_save_cursor(*w_);
      disp_menu(*status_);
      window_restore_cursor(*w_);
    } else {
      msg_box(10, 12, rtcm_screen_warning("5"), colours().error, colours().error_delay);
    }
    timer_start(kRefreshMs, timer_);
  }

  // One return of the field editor; true when the screen is done.
  bool handle_key(int& result) {
    static const int kKeys[] = {key::alt('a'), key::alt('h'), key::alt('s'), key::alt('p'), key::alt('f'), key::alt('r'),
                                key::alt('e'), key::kF10,     key::kEsc,     key::kPgUp,    key::kPgDn};
    int n = 0, key = 0;
    const bool exit = edit_prompts(form(), n, key, kKeys) != 0;
    const bool sending = exit && sends_settings(key);
    int remembered = 0;
    if (sending) {
      remembered = pending_prompt_number(form());
      seek_prompt(form(), 1);
    }
    const bool accept = check_rtcm_field(*w_, key, n, mode_limit_, mode_index_, check_);
    if (!exit) return false;
    if (key == key::kEsc) {
      receiver_screen() = kScreenLeave;
      result = -1;
      return true;
    }
    if (key == key::alt('a')) {
      attr_menu(35, 1, *w_);
      redisplay();
    } else if (key == key::alt('h')) {
      receiver_help(w_.get());
    } else if (sending && accept && send(remembered)) {
      const uint8_t next = selection_key_screen(key);
      receiver_screen() = next == kScreenLeave ? uint8_t(kScreenRtcm) : next;  // F10 reads the settings afresh
      result = 0;
      return true;
    }
    return false;
  }

  void redisplay() {
    window_save_cursor(*w_);
    disp_menu(*status_);
    window_restore_cursor(*w_);
  }

  // The one set-up command. True when the receiver acknowledged it.
  bool send(int remembered) {
    RtcmSetupValues& v = rtcm_setup_values();
    const AttrSet& a = colours();
    if (mode_index_ != kRtcmModeOff && port_in_use(v.port, port_, a.error)) return false;
    if (pending_prompt_number(form()) == 1) {
      seek_prompt(form(), remembered);
      accept_move(form());
    }
    // A message the receiver sent is sent back only if a sentence can carry it.
    const int m = message_check(v.message);
    if (m != 1) {
      msg_box(field_message_row(*w_, form().find_prompt(kMessagePrompt)), 28,
              m == 99 ? kCommaMessage : kBadCharMessage, a.error, a.error_delay);
      return false;
    }
    msg_box_put(false, 20, 16, kSendingBox, a.error);
    std::string command = encode_rtcm_setup(v);
    const bool ok = send_checked_command(port_, command) == 1;
    msg_box_put(true, 20, 16, kSendingBox, a.error);
    if (!ok) {
      msg_box(12, 10, kRefused, a.error, a.error_delay);
      return false;
    }
    msg_box(4, 16, kAcceptedBox, a.selection, a.error_delay);
    return true;
  }

  int port_;
  int mode_limit_;
  int mode_index_ = 0;
  int failures_ = 0;
  RtcmCheckState check_;
  WindowPtr w_;
  PagePtr status_;
  MsTimer timer_;
};

}  // namespace

int rtcm_screen(int port) {
  int mode_limit = 0;
  BoxNotices notices(screen_attrs(kAttrTerminal));
  if (!check_differential_option(notices, port, mode_limit)) {
    receiver_screen() = kScreenLeave;
    return -1;
  }
  return RtcmRun(port, mode_limit).run();
}

}  // namespace rx
