// Modem control: the Hayes-style modem on the active port.
//
// A remote receiver is reached by dialling a phone list entry through the
// modem. This module initialises the modem (a built-in command template
// for each of the three known models, or the two user-defined strings),
// dials with redials and a progress window, recognises the modem's result
// texts with one incremental matcher per entry of the response table
// (modem_responses.h), hangs up (DTR drop or the escape and hang-up
// string) and keeps the link's modem_link (serial/link.h), the flag that
// tells the rest of the program a dialled connection is up, and the phone
// list entry the call is connected to. What it works from is a ModemSetup
// (the parameters and the response table) that start-up owns.
//
// Modem texts use a small command notation: "^^" is '^', "^c" the control
// character of c (upper case of c minus 64, so "^M" is a carriage return),
// and in texts that are sent the pause character (built-in '@') is a pause
// of pause_ms instead of a character.
//
// Callers: the unattended run and the phone list screen dial, the
// unattended run disconnects; the terminal initialises and hangs up on the
// operator's keys; the baud matcher hangs up after telling the receiver a
// new rate. Every wait here is bounded by a timer; none spins.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/notices.h"
#include "modem/modem_responses.h"
#include "serial/link.h"

namespace rx {

struct PhoneEntry;
struct PhoneList;

// The modem's settings (kept in the configuration file as one block).
// Strings are NUL-terminated inside their fields.
struct ModemParams {
  std::array<char, 60> init1{};        // first initialisation string (user-defined modem)
  std::array<char, 60> init2{};        // second initialisation string
  std::array<char, 40> name{};         // modem name shown in the parameters window
  std::array<char, 60> dial_prefix{};  // "ATDT"
  std::array<char, 60> dial_suffix{};  // "^M"
  std::array<char, 60> hang_up{};      // sent when hang_up_dtr is not 'Y', or on a TCP link
  std::array<char, 60> spare_command{};  // stored, not used
  uint8_t modem_type = 0;              // 0..2 built-in models, 3 user defined
  int16_t dial_wait_s = 60;            // per attempt; also S7 of the built-in templates
  // The turnaround time, the extra wait after commands (ms, kept between
  // dial_wait_s and redial_pause_s in the file). Start-up and the modem
  // form set it on the links (Link::turnaround_ms), whose waits use it.
  int32_t turnaround_ms = kDefaultTurnaroundMs;
  int16_t redial_pause_s = 5;
  char spare1 = 'Y';
  int16_t dial_attempts = 5;
  char spare2 = 'P';
  char hang_up_dtr = 'Y';              // 'Y': hang up by dropping DTR
  char pause_char = '@';               // stands for a pause in sent texts
  int32_t pause_ms = 550;
};
// The built-in values.
ModemParams default_modem_params();

// The modem's settings and its response table (the configuration file
// keeps both). Start-up owns it; the modem form edits it; every
// initialisation, dial and hang-up works from it.
struct ModemSetup {
  ModemParams params = default_modem_params();
  ModemResponseTable responses = default_modem_responses();
};

inline constexpr int kModemTypeUser = 3;
// The display name of a modem type (25 characters, blank padded); the
// user-defined name for any other value.
std::string_view modem_type_name(int type);
// The initialisation text of a built-in model (types 0..2) with the dial
// wait in place of its "%d"; "" for any other type.
std::string modem_init_template(int type, int dial_wait_s);

// Sends a modem text in the command notation. Returns the number of text
// positions processed (a "^c" pair counts 2).
int modem_send(ModemSetup& modem, Link& link, std::string_view text);

// Initialises the modem: the built-in template of the modem type, or the
// user-defined strings, then discards the modem's answer; an ERROR among
// it is reported in a message box. settle: wait 500 ms more before the
// answer is looked at. Always true.
bool modem_init(ModemSetup& modem, Notices& notices, Link& link, bool settle);

// Hangs the modem up (DTR drop or the hang-up string; the string also when
// hang-up by DTR is chosen but the link has no DTR, as a TCP link to a
// serial server), discards what the modem sent and clears modem_link.
void modem_hang_up(ModemSetup& modem, Notices& notices, Link& link);

// Tells the receiver the call is ending (the DRP query, no reply read),
// then hangs up.
void modem_disconnect(ModemSetup& modem, Notices& notices, Link& link);

// The response matchers.
//
// Each entry of the table is matched on its own, one received byte at a
// time. Its state is its match position (counted from the entry's first
// byte, so the text's first character is position 2): at 2 nothing is
// matched yet; above 2 a prefix is matched; past the last position the
// response is complete. A byte that continues the text advances the
// position (a "^c" pair is one character: the control character of c, or
// '^' for "^^"); any other byte puts the entry back to 2 and is not tried
// again as the text's first character, so "OOK" + CR does not complete
// "OK^M". An entry with an empty text never completes.
enum class ResponseState { kIdle, kPartial, kComplete };
ResponseState response_state(const ModemResponse& r);
// Feeds one byte to one entry.
ResponseState modem_response_feed(ModemResponse& r, uint8_t byte);
// Feeds one byte to the first fourteen entries in index order; returns the
// index of the first that completed on it (the later entries do not see
// the byte), or -1.
int modem_match_byte(ModemResponseTable& table, uint8_t byte);
// Puts every matched entry back to its start (match position 2, last
// position the text's length + 1, or 0xFF for an empty text).
void modem_reset_responses(ModemResponseTable& table);
// Takes the bytes that are waiting on the port, one by one, until a
// response completes (its index) or none is left (-1).
int modem_match_responses(Link& link, ModemResponseTable& table);

// Waits up to seconds for a response: its index 0..13, -1 when the time
// ran out, -2 when the operator pressed a key and chose Quit. elapsed is
// kept at the whole seconds waited and shown in the view as it changes,
// beside attempt.
inline constexpr int kWaitTimedOut = -1;
inline constexpr int kWaitQuit = -2;
class DialView;
int modem_wait_response(Link& link, DialView& view, int seconds, int32_t& elapsed, int16_t attempt,
                        ModemResponseTable& table);

// What a dial shows while it goes on (the terminal's dialling window): the
// entry, the seconds waited in the attempt and the attempts made.
class DialView {
 public:
  virtual ~DialView() = default;
  // Up from the first dial until the call is made or given up.
  virtual void open(const PhoneEntry& entry) = 0;
  virtual void progress(int32_t elapsed_s, int16_t attempt) = 0;
  // A key in the redial pause: true when the view took it (Alt-A, its
  // colours), false for a key that asks continue or quit.
  virtual bool take_key(int key) = 0;
  // Gives the screen back to whoever dialled.
  virtual void close() = 0;
  // The continue-or-quit question and the short result messages, over the
  // view in its colours.
  virtual Notices& notices() = 0;
};

// Dials the entry: line settings from the entry, modem initialisation,
// dial prefix + number + suffix, then up to dial_attempts attempts, each
// waiting up to the dial wait for a result, with the dialling window on
// the screen. Busy, no carrier, no dial tone and no answer redial after
// the redial pause; ERROR or the operator's Quit end the dial (and
// disconnect). True when connected: modem_link is then set and the
// message " Connected at <PC rate> " shown. notices: the messages of the
// phone list (an error, the connection); view: what is shown while the dial
// goes on. A number that holds anything but dial
// characters (phone_list.h) is not dialled: false at once, with a message.
// A stop request (events.h) ends the dial as Quit does.
bool modem_dial(ModemSetup& modem, Link& link, PhoneEntry& entry, Notices& notices, DialView& view);

// The phone list entry the link's call is connected to, or null: on a
// direct line, after a hang-up, and once the entry has left the phone
// list. The link keeps the entry's id (Link::call_entry_id), never a
// pointer a list edit could leave dangling, and it is looked up in phones
// at every call.
const PhoneEntry* modem_connected_entry(PhoneList& phones, Link& link);
// modem_dial sets it when a call connects (null clears it).
void set_modem_connected_entry(Link& link, const PhoneEntry* entry);

}  // namespace rx
