#include "modem/modem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/strformat.h"
#include "base/text.h"
#include "base/timer.h"
#include "modem/phone_list.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "serial/port_setup.h"
#include "serial/uart.h"

namespace rx {

namespace {

constexpr const char* kContinueOrQuit = " <C>ontinue Dial or <Q>uit? ";

// The character a "^c" pair stands for.
uint8_t control_char(char c) { return c == '^' ? uint8_t('^') : uint8_t(std::toupper(uint8_t(c)) - 64); }

// The text character at a match position (0 past the field).
char char_at(const ModemResponse& r, int pos) {
  const int i = pos - 2;
  return i >= 0 && size_t(i) < r.text.size() ? r.text[size_t(i)] : '\0';
}

void discard_waiting(Link& link) {
  while (rx_ready(link)) com_getc(link);
}

// Takes every waiting byte through the matchers; true if ERROR completed
// among them. The matchers start again after each completed response.
bool drain_watching_for_error(Link& link, ModemResponseTable& table) {
  bool error = false;
  while (rx_ready(link)) {
    const int r = modem_match_byte(table, com_getc(link));
    if (r == kRespError) error = true;
    if (r >= 0) modem_reset_responses(table);
  }
  return error;
}

std::string trimmed(std::string_view text) {
  std::string s(text);
  trim_right(s);
  return s;
}

// Asks the dialling question; true for Quit. Headless nobody can answer
// and the dial goes on.
bool operator_quits(DialView& view) { return view.notices().ask({18, 20}, kContinueOrQuit, "CQ", 'C') == 'Q'; }

// The wait of modem_wait_response against a timer armed by the caller, so
// a dial attempt keeps one deadline however many OKs arrive in it.
int wait_response_until(Link& link, DialView& view, const MsTimer& t, int32_t& elapsed, int16_t attempt,
                        ModemResponseTable& table) {
  modem_reset_responses(table);
  while (!timer_expired(t)) {
    const int32_t e = elapsed_s(t.start);
    if (e != elapsed) {
      elapsed = e;
      view.progress(elapsed, attempt);
    }
    if (key_waiting()) {
      // A stop request ends the dial as the operator's Quit would.
      if (stop_signal() != 0) return kWaitQuit;
      read_key();
      if (operator_quits(view)) return kWaitQuit;
    }
    if (rx_ready(link)) {
      const int r = modem_match_responses(link, table);
      if (r >= 0) return r;
      continue;
    }
    // Wake for a byte, a key, the next whole second (the window shows
    // it) or the end of the wait.
    const int64_t next_second = t.start + (int64_t(elapsed) + 1) * 1000;
    com_wait_rx(link, std::min(t.deadline, next_second), true);
  }
  return kWaitTimedOut;
}

// The redial pause after a dial that got no answer: a key opens the
// colours of the dialling window (Alt-A) or the continue-or-quit question.
// True when the operator chose Quit.
bool pause_before_redial(const ModemParams& mp, DialView& view) {
  MsTimer t;
  timer_start(int64_t(mp.redial_pause_s) * 1000, t);
  while (!timer_expired(t)) {
    if (!key_waiting()) {
      wait_until([] { return key_waiting(); }, t.deadline, true);
      continue;
    }
    if (stop_signal() != 0) return true;
    const int k = read_key();
    if (!view.take_key(k) && operator_quits(view)) return true;
  }
  return false;
}

// Sends the dial text and waits (bounded) until it has left the transmit
// ring, so that no later flush of the ring can take the dial back.
void send_dial(ModemSetup& modem, Link& link, const std::string& dial) {
  modem_send(modem, link, dial);
  MsTimer t;
  timer_start(int64_t(dial.size()) * char_ms(link) + 200, t);
  com_wait_tx(link, t.deadline);
}

// Up and straight down again: the redial pause that follows is the time
// it is seen for.
void flash_box(DialView& view, std::string_view text) {
  view.notices().hold({4, 26}, text, Tone::kError);
  view.notices().release();
}

}  // namespace

ModemParams default_modem_params() {
  ModemParams p;
  std::string init = "AT";
  init.resize(48, ' ');
  init += "^M@@@";
  set_text(p.init1, init);
  set_text(p.init2, init);
  set_text(p.name, "TELEBIT WORLDBLAZER      ");
  set_text(p.dial_prefix, "ATDT");
  set_text(p.dial_suffix, "^M");
  set_text(p.hang_up, "@@+++@@ATH0^M");
  set_text(p.spare_command, "@@+++@@ATS0=1^M");
  return p;
}


std::string_view modem_type_name(int type) {
  static constexpr std::array<std::string_view, 4> kNames{
      "TELEBIT WORLDBLAZER      ", "TELEBIT TRAILBLAZER      ", "TELEBIT CELLBLAZER       ",
      "USER DEFINED             "};
  return kNames[type >= 0 && type <= 2 ? size_t(type) : 3];
}

std::string modem_init_template(int type, int dial_wait_s) {
  static constexpr std::string_view kWorld = "AT&FS111=20S51=252S58=2S180=3S45=255S7=%d&D2&C1V1E0Q0X12^M@@@";
  static constexpr std::string_view kTrail = "AT~&FS111=20S95=2S52=4S58=2S51=252S66=1S131=1S45=255S7=%dV1X11E0Q0^M@@@";
  std::string_view t;
  if (type == 0) t = kWorld;
  else if (type == 1 || type == 2) t = kTrail;
  else return {};
  const size_t at = t.find("%d");
  return std::string(t.substr(0, at)) + std::to_string(dial_wait_s) + std::string(t.substr(at + 2));
}

int modem_send(ModemSetup& modem, Link& link, std::string_view text) {
  const ModemParams& mp = modem.params;
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size() && text[i + 1] != '\0') {
      com_putc(control_char(text[i + 1]), link);
      i += 2;
    } else if (c == mp.pause_char) {
      delay_ms(mp.pause_ms);
      ++i;
    } else {
      com_putc(uint8_t(c), link);
      ++i;
    }
  }
  return int(i);
}

// ---- response matchers ----

ResponseState response_state(const ModemResponse& r) {
  if (r.last_pos != 0xFF && r.match_pos > r.last_pos) return ResponseState::kComplete;
  return r.match_pos > 2 ? ResponseState::kPartial : ResponseState::kIdle;
}

ResponseState modem_response_feed(ModemResponse& r, uint8_t byte) {
  if (r.last_pos == 0xFF || char_at(r, 2) == '\0') return ResponseState::kIdle;  // empty text
  if (response_state(r) == ResponseState::kComplete) r.match_pos = 2;
  int pos = r.match_pos;
  char c = char_at(r, pos);
  uint8_t want = uint8_t(c);
  if (c == '^') {
    // The pair is one character; the position moves onto its second half.
    ++pos;
    want = control_char(char_at(r, pos));
  }
  if (c != '\0' && want == byte) {
    r.match_pos = uint8_t(std::min(pos + 1, 0xFE));
    return response_state(r);
  }
  r.match_pos = 2;
  return ResponseState::kIdle;
}

int modem_match_byte(ModemResponseTable& table, uint8_t byte) {
  for (size_t i = 0; i < kModemResponsesMatched; ++i)
    if (modem_response_feed(table[i], byte) == ResponseState::kComplete) return int(i);
  return -1;
}

void modem_reset_responses(ModemResponseTable& table) {
  for (size_t i = 0; i < kModemResponsesMatched; ++i) {
    ModemResponse& r = table[i];
    const size_t len = r.text_view().size();
    r.match_pos = 2;
    r.last_pos = len == 0 ? 0xFF : uint8_t(len + 1);
  }
}

int modem_match_responses(Link& link, ModemResponseTable& table) {
  while (rx_ready(link)) {
    const int r = modem_match_byte(table, com_getc(link));
    if (r >= 0) return r;
  }
  return -1;
}

int modem_wait_response(Link& link, DialView& view, int seconds, int32_t& elapsed, int16_t attempt,
                        ModemResponseTable& table) {
  MsTimer t;
  timer_start(int64_t(std::max(seconds, 0)) * 1000, t);
  elapsed = 0;
  return wait_response_until(link, view, t, elapsed, attempt, table);
}

// ---- initialisation and hang-up ----

bool modem_init(ModemSetup& modem, Notices& notices, Link& link, bool settle) {
  static constexpr const char* kBox = "  Initializing Modem  ";
  const ModemParams& mp = modem.params;
  ModemResponseTable& table = modem.responses;
  notices.hold({10, 26}, kBox, Tone::kError);
  // The modem's answers are discarded, but an ERROR among them is noted:
  // the operator should hear that the modem refused its set-up.
  modem_reset_responses(table);
  bool error = false;
  if (mp.modem_type == kModemTypeUser) {
    const std::string first = trimmed(text_of(mp.init1));
    const std::string second = trimmed(text_of(mp.init2));
    if (!first.empty()) modem_send(modem, link, first);
    if (!second.empty()) {
      delay_ms(100);
      error |= drain_watching_for_error(link, table);
      modem_send(modem, link, second);
    }
  } else if (mp.modem_type <= 2) {
    modem_send(modem, link, modem_init_template(mp.modem_type, mp.dial_wait_s));
  }
  // The texts end with pauses, so the answer has arrived by now.
  error |= drain_watching_for_error(link, table);
  if (settle) delay_ms(500);
  notices.release();
  error |= drain_watching_for_error(link, table);
  if (error) {
    notices.show({12, 10}, "  ERROR Code returned from modem.", Tone::kError, Notices::kUsualDelay);
    discard_waiting(link);
  }
  modem_reset_responses(table);
  return true;
}

void modem_hang_up(ModemSetup& modem, Notices& notices, Link& link) {
  static constexpr const char* kBox = "  Hang up the modem  ";
  notices.hold({12, 26}, kBox, Tone::kError);
  const ModemParams& mp = modem.params;
  // A TCP link to a serial server has no DTR line to drop: the modem
  // behind it hears its escape and hang-up string instead.
  if (mp.hang_up_dtr == 'Y' && com_can_drop_dtr(link)) {
    com_set_mcr(link, kMcrDtrOff);
    delay_ms(500);
    com_set_mcr(link, kMcrNormal);
  } else {
    const int n = modem_send(modem, link, text_of(mp.hang_up));
    delay_ms(int64_t(n) * char_ms(link) * 2);
  }
  com_flush_rx(link);
  link.modem_link = false;
  link_changed(link);
  set_modem_connected_entry(link, nullptr);
  notices.release();
}

void modem_disconnect(ModemSetup& modem, Notices& notices, Link& link) {
  const int64_t w = 30LL * char_ms(link);
  MsTimer t;
  timer_start(200, t);
  while (rx_ready(link) && !timer_expired(t)) com_getc(link);
  com_puts(link, "$PKVTQ,DRP\r\n");
  timer_start(w, t);
  com_wait_tx(link, t.deadline);
  modem_hang_up(modem, notices, link);
}

// ---- dialling ----

const PhoneEntry* modem_connected_entry(PhoneList& phones, Link& link) {
  if (link.call_entry_id == 0) return nullptr;
  const PhoneEntry* e = phone_entry_by_id(phones, link.call_entry_id);
  if (!e) link.call_entry_id = 0;
  return e;
}

void set_modem_connected_entry(Link& link, const PhoneEntry* entry) { link.call_entry_id = entry ? entry->id : 0; }

bool modem_dial(ModemSetup& modem, Link& link, PhoneEntry& entry, Notices& notices, DialView& view) {
  const ModemParams& mp = modem.params;
  // Only dial characters go into the dial command: anything else could
  // end it early and start a command of its own.
  if (!dial_characters_only(entry.phone_text())) {
    notices.show({8, 10}, " ERROR: The phone number holds characters that are not dial characters. ", Tone::kError,
                 Notices::kUsualDelay);
    return false;
  }
  const int parity = entry.parity == 'E' ? 2 : entry.parity == 'O' ? 1 : 0;
  port_setup(link, entry.baud, entry.data_bits, entry.stop_bits, parity, entry.duplex == 'F' ? 1 : 0);
  if (link.modem_link) modem_disconnect(modem, notices, link);
  modem_init(modem, notices, link, true);
  discard_waiting(link);

  const std::string dial =
      std::string(text_of(mp.dial_prefix)) + std::string(entry.phone_text()) + std::string(text_of(mp.dial_suffix));
  if (dial.empty()) return false;

  int32_t elapsed = 0;
  int16_t attempt = 0;
  view.open(entry);

  send_dial(modem, link, dial);
  discard_waiting(link);

  bool quit = false, connected = false;
  while (!quit && !connected && attempt < mp.dial_attempts) {
    if (attempt > 0) {
      modem_init(modem, notices, link, true);
      send_dial(modem, link, dial);
    }
    MsTimer t;
    timer_start(int64_t(std::max<int16_t>(mp.dial_wait_s, 0)) * 1000, t);
    elapsed = 0;
    bool done = false;
    while (!done && !quit) {
      view.progress(elapsed, attempt);
      const int r = wait_response_until(link, view, t, elapsed, attempt, modem.responses);
      switch (r) {
        case kWaitQuit: quit = true; break;
        case kWaitTimedOut:
          done = true;
          com_flush_rx(link);
          com_flush_tx(link);
          quit = pause_before_redial(mp, view);
          break;
        case kRespOk: break;  // an answer to the set-up; the dial goes on
        case kRespError:
          notices.show({8, 13}, " ERROR: Modem indicates that last command was in error, ", Tone::kError,
                       Notices::kUsualDelay);
          quit = true;
          break;
        case kRespNoCarrier:
        case kRespNoDialtone:
        case kRespBusy:
        case kRespNoAnswer: {
          static constexpr std::array<const char*, 4> kBoxes{"  CARRIER NOT DETECTED  ", "  NO DIALTONE DETECTED  ",
                                                             "  REMOTE BUSY  ", "  REMOTE DID NOT ANSWER  "};
          flash_box(view, kBoxes[size_t(r - kRespNoCarrier)]);
          done = true;
          com_flush_rx(link);
          com_flush_tx(link);
          delay_ms(int64_t(mp.redial_pause_s) * 1000);
          break;
        }
        default:  // one of the CONNECT texts
          done = true;
          connected = true;
          break;
      }
    }
    ++attempt;
  }

  view.close();
  if (quit) modem_disconnect(modem, notices, link);
  if (connected) {
    notices.show({8, 28}, strprintf(" Connected at %ld ", long(link.line_status.baud)), Tone::kError,
                 Notices::kUsualDelay);
    com_flush_tx(link);
    link.modem_link = true;
    // The call may reach another receiver than the last one.
    link_changed(link);
    set_modem_connected_entry(link, &entry);
    return true;
  }
  com_flush_tx(link);
  return false;
}

}  // namespace rx
