/*
 * Queries receiver screens and decodes them into the Receiver, one at a time or as a group with
 * retries. Both public fetches go through fetch_one, which checks length and room, queries into
 * the screen's home record and decodes only after success. Screens of a group obtained before a
 * later one fails keep their new values.
 */
#include "protocol/screen_group.h"

#include <string>

#include "platform/keyboard.h"
#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "protocol/sessions.h"
#include "protocol/status_text.h"

namespace rx {

namespace {

// The number selects query and decoder, the name appears only in the warning, and the two may
// differ: screen 70 is announced as "80".
struct GroupScreen {
  int screen;
  const char* name;  // as the warning shows it
};

constexpr GroupScreen kGroup0[] = {{4, "4 "}, {9, "9 "}, {99, "99"}};
constexpr GroupScreen kGroup1[] = {{70, "80"}, {7, "7 "}};
constexpr GroupScreen kGroup4[] = {{4, "4 "}, {8, "8 "}};
constexpr GroupScreen kGroup5[] = {{10, "ring"}};

// An unknown group gives an empty span, for which fetch_screen_group runs no query and returns 1.
std::span<const GroupScreen> group_screens(int group) {
  switch (group) {
    case kGroupParameters: return kGroup0;
    case kGroupSessions: return kGroup1;
    case kGroupFiles: return kGroup4;
    case kGroupFastBuffer: return kGroup5;
    default: return {};
  }
}

// A screen without a case is left undecoded. Screens 5 and 45 have a length and a record, so
// fetch_one would store them and report success with their texts unchanged.
void decode(Receiver& rcv, int screen) {
  switch (screen) {
    case 0: decode_tracking(rcv); return;
    case 2: decode_nav(rcv); return;
    case 4: decode_position_setup(rcv); return;
    case 8: decode_receiver_info(rcv); return;
    case 9: decode_project(rcv); return;
    case 99: decode_system(rcv); return;
    // A group fetch is a fresh look at the ring: it names the file and
    // resets the editable values.
    case 10: decode_fast_buffer(rcv, true); return;
    case 70: decode_sessions(rcv); return;
    case 7: decode_sv_select(rcv); return;
    default: return;
  }
}

// One query of a group screen with its decoding; false when it failed.
bool fetch_one(Receiver& rcv, Link& link, int screen) {
  const int type = rcv.type;
  // On this type decode_sessions reads an option character from the screen 8 record, so the
  // options must be there before screen 70 is decoded.
  if (screen == 70 && type == kTypeEight && !ensure_receiver_options(rcv, link)) return false;
  const int length = screen_length(screen, type);
  if (length <= 0) return false;  // a receiver type without this layout
  std::span<uint8_t> home = screen_record(rcv, screen);
  // Must precede first(), which is undefined for a length greater than the span.
  if (size_t(length) > home.size()) return false;
  if (!query_screen(rcv, link, screen, home.first(size_t(length)))) return false;
  decode(rcv, screen);
  return true;
}

}  // namespace

int fetch_screen(Receiver& rcv, Link& link, int screen) { return fetch_one(rcv, link, screen) ? 1 : 0; }

std::string screen_group_warning(std::string_view name) {
  return std::string(" WARNING: 5 CONSECUTIVE BAD MESSAGES FOR RECEIVER MENU    ") + std::string(name);
}

int fetch_screen_group(Receiver& rcv, Notices& notices, Link& link, int group) {
  static constexpr const char* kBox = "  OBTAINING CURRENT SETTINGS FROM REMOTE SYSTEM  ";
  for (const GroupScreen& gs : group_screens(group)) {
    HeldNotice box(notices, {10, 14}, kBox, Tone::kPlain);
    int failures = 0;
    bool ok = false;
    // Failures 0 to 3 allow four attempts. The keyboard is looked at only after a failed one, so a
    // key never interrupts a fetch that succeeds, and a key found after the fourth failure ends it
    // without the warning.
    while (failures <= 3) {
      if (fetch_one(rcv, link, gs.screen)) {
        ok = true;
        break;
      }
      ++failures;
      if (key_waiting()) return 0;
    }
    box.release();
    if (!ok) {
      // Shown after the fourth failure, whatever the text says.
      notices.show({10, 12}, screen_group_warning(gs.name), Tone::kError, Notices::kUsualDelay);
      return 0;
    }
  }
  return 1;
}

}  // namespace rx
