#include "protocol/screen_settings.h"

#include <string>

#include "base/timer.h"
#include "protocol/command.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/parameters.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/settings_encoding.h"
#include "serial/link.h"
#include "protocol/sessions.h"

namespace rx {

namespace {

// One setting command; 1 when the receiver acknowledged it (send_checked_command
// tries up to five times).
int send_setting(Link& link, std::string command) { return send_checked_command(link, command); }

// Group 0, the position and parameter screen: screens 9, then 4, then 99.
// All three are encoded before the first goes out, so a command that
// cannot be built sends none. After a reset of the external memory the
// receiver needs time before it takes the system command.
int send_parameter_group(Receiver& rcv, Link& link) {
  ParameterSettings& ps = rcv.parameters;
  const int type = rcv.type;
  std::string project = encode_project(ps);
  int memory_reset = 0;
  std::string position = encode_position_setup(rcv, ps, type, memory_reset);
  std::string system = encode_system(rcv, ps, type, link.modem_link);
  if (system.empty()) return 0;
  if (!send_setting(link, std::move(project)) || !send_setting(link, std::move(position))) return 0;
  if (memory_reset == 2 || memory_reset == 3) delay_ms(type == kTypeEight ? 5500 : 4000);
  return send_setting(link, std::move(system));
}

// Group 5, the fast buffer screen: screen 10.
int send_fast_buffer_group(const Receiver& rcv, Link& link) { return send_setting(link, encode_fast_buffer(rcv)); }

// Group 1, the session programming screen: the satellite selection (7),
// the session header (70), then the 24 sessions (71-94), stopping at the
// first one the receiver refuses. A session whose start or end is no time
// of day is not encoded at all: nothing goes out.
int send_sessions_group(Receiver& rcv, Link& link) {
  SessionValues& v = rcv.sessions;
  for (const SessionEntry& e : v.sessions)
    if (!session_times_valid(e)) return 0;
  if (!send_setting(link, encode_sv_select(v))) return 0;
  if (!send_setting(link, encode_session_header(rcv, v))) return 0;
  for (int i = 0; i < kSessionCount; ++i)
    if (!send_setting(link, encode_session(rcv, v, i))) return 0;
  return 1;
}

}  // namespace

int send_screen_settings(Receiver& rcv, Notices& notices, Link& link, int group) {
  notices.hold({20, 16}, kSendingBox, Tone::kPlain);
  int result = 0;
  switch (group) {
    case kGroupParameters:
      result = send_parameter_group(rcv, link);
      break;
    case kGroupSessions:
      result = send_sessions_group(rcv, link);
      break;
    case kGroupFastBuffer:
      result = send_fast_buffer_group(rcv, link);
      break;
    default:
      // A group without encoders here sends nothing, and nothing may be
      // reported as taken that was not sent and acknowledged.
      break;
  }
  notices.release();
  notices.show({10, 12}, result ? kSettingsAccepted : kSettingsRefused, Tone::kError, Notices::kUsualDelay);
  return result;
}

}  // namespace rx
