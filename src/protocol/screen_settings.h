// Sending a receiver page's edited settings back to the receiver.
//
// Each editing page owns a group of receiver screens (the same groups
// fetch_screen_group reads, screen_group.h). send_screen_settings encodes
// the group's setting commands ("$PKVTS,SCRN,nn,..."), sends each as a
// checked command that the receiver must acknowledge, in the group's
// order, under a "SENDING CURRENT SETTINGS" box, and then says whether the
// receiver took them. A group whose encoders are not here sends nothing
// and is reported as not accepted.
#pragma once

#include "base/notices.h"
#include "serial/link.h"

namespace rx {

struct Receiver;

inline constexpr const char* kSendingBox = "  SENDING CURRENT SETTINGS TO REMOTE SYSTEM  ";
inline constexpr const char* kSettingsAccepted = "  CURRENT SETTINGS ACCEPTED BY REMOTE SYSTEM  ";
inline constexpr const char* kSettingsRefused = "  Receiver did not accept settings. May try again ";

// 1 when every command of the group was acknowledged, 0 otherwise (also
// for a group this cannot encode). The settings are rcv's; notices: the
// page's (the box in progress and the closing message).
int send_screen_settings(Receiver& rcv, Notices& notices, Link& link, int group);

}  // namespace rx
