// The setting commands of the position and parameter screen: screen 9
// (project package), screen 4 (fixed position and set-up) and screen 99
// (system), built field by field from ParameterSettings.
//
// Each command is "$PKVTS,SCRN,nn," and fixed fields without separators;
// send_checked_command adds the checksum and line end. The encoders apply
// the limits the receiver needs (a value out of range goes as the
// receiver's default) and never write a field wider or narrower than its
// place: texts are padded with blanks to their full widths, a missing
// character goes as a blank. send_screen_settings (screen_settings.h)
// sends the three as group 0; the form checks every field before that
// (screens/parameter_checks.h), so the limits here are a last guard.
//
// Also here: the look-ups of the receiver's ports that the baud change of
// the connected port needs.
#pragma once

#include <string>

#include "protocol/parameters.h"

namespace rx {

// "$PKVTS,SCRN,09," + site (4), session (1), receiver name (3), antenna
// number (3), month (2), day (2), operator (3), code (13), a blank, the
// antenna height in millimetres ("%05ld") and 'Y' or 'N' for recording.
std::string encode_project(const ParameterSettings& settings);

// "$PKVTS,SCRN,04,": memory reset digit, latitude and longitude in
// radians x 10^9 (x 10^11 for TYPE-08), altitude in millimetres, then the
// set-up fields. The switch rule is applied to the record itself (a
// memory reset of 1 or 3 sends and leaves reset receiver, save and
// retrieve all 'N'; otherwise only the first 'Y' of the three stays), so
// the form shows what was sent. memory_reset: the reset digit sent (0..3).
// The coordinates are read in rcv.position_mode.
std::string encode_position_setup(const Receiver& rcv, ParameterSettings& settings, int receiver_type,
                                  int& memory_reset);

// "$PKVTS,SCRN,99,": the code-mode switch ("%+2d", -1 when the receiver
// has none), the baud code of each port (A, B; A..D for TYPE-08), and
// behind a modem the modem port and 'Y'. On a direct link the command ends
// after the port speeds. A port rate outside the searched part of the baud
// table (the first eight rates for types 1 and 2) goes back as the code
// the receiver reported for that port; "" when that code is not a single
// digit either (the command could not carry it).
std::string encode_system(const Receiver& rcv, const ParameterSettings& settings, int receiver_type,
                          bool modem_link);

// The code the baud rate has in the part of the baud table a receiver
// type may use (the first eight rates for types 1 and 2), or -1.
int searched_baud_code(int32_t rate, int receiver_type);
// The baud code the last screen 4 reply (in rcv.screens) gave for port
// 0..3 (A..D; A and B below TYPE-08), or -1 for a port the type does not
// have.
int reported_baud_code(const Receiver& rcv, size_t port, int receiver_type);

// The position of a port letter among the receiver's ports ("ABCD" for
// TYPE-08, "AB" otherwise), or -1 for a letter the receiver has not.
int port_index(char letter, int receiver_type);
// The receiver's current baud code of the port the letter names, from the
// last screen 4 reply; -1 for a letter the receiver has not.
int port_baud_code(const Receiver& rcv, char letter, int receiver_type);

}  // namespace rx
