// The receiver's binary screens: one record per screen number, built from
// the model at the moment of the query, and the reply that carries it.
//
// A reply is the record followed by its 16-bit sum, both most significant
// byte first; screens 1 and 5 carry a 2-byte length in front, and their sum
// covers the length bytes too.
#pragma once

#include <cstdint>
#include <optional>

#include "gps_time.h"
#include "model.h"
#include "wire.h"

namespace rxsim {

// True for the screens the receiver answers (0 is answered as 1).
bool screen_known(int screen);
bool screen_length_prefixed(int screen);
// The record of a screen; empty for an unknown screen. `now` is the
// receiver's GPS time, `running_s` the whole seconds since the simulator
// started.
//
// Screen 5 is live: the model's values are those at 0 s, and each second
// brings one correction message, so the age of the corrections counts up
// by one (held at 65535), the sequence number advances by one, 7 wrapping
// to 0 (a model value above 7 counts on as a 16-bit number), and the
// z-count by one second, 3599 wrapping to 0 (a model value of 3600 or more
// counts on).
std::optional<Bytes> screen_record(const Model& m, int screen, const GpsTime& now, std::int64_t running_s);
// Length prefix (when the screen has one), the record, and the sum.
Bytes frame_screen_reply(int screen, const Bytes& record);

// Screen 8's first word: index of the last directory entry in use.
std::uint16_t last_entry_index(const Model& m);

}  // namespace rxsim
