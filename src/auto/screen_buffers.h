// The receiver-type dependent screen buffers (screen 4 and the session
// table of screen 70).
//
// Their homes in ScreenRecords are sized for the larger (TYPE-08) layout,
// so nothing needs allocating: what is left of the step is the check that
// the identified type has these layouts at all.
#pragma once

namespace rx {

// True when receiver_type() is 1..8, the types whose screen 4 and session
// table layouts are known.
bool alloc_screen_buffers();

}  // namespace rx
