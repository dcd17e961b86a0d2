// The configuration file: the settings the operator changes in the set-up
// screens, kept from run to run in <program name>.CNF in the program
// directory.
//
// The file is 1160 bytes, little-endian, no gaps:
//
//   offset size  content
//      0    20   tag "CONFIGFILE" and 10 zero bytes
//     20     1   active port (0 = COM1, 1 = COM2)
//     21     8   baud rate of port 0, of port 1 (32-bit signed)
//     29     2   data bits of port 0, of port 1
//     31     2   parity of port 0, of port 1 (0 none, 1 odd, 2 even)
//     33     2   stop bits of port 0, of port 1
//     35    12   terminal options, six 16-bit words
//     47   419   modem parameters
//    466   450   modem response table, 15 entries of 30 bytes
//    916     6   block transfer limits, three 16-bit words
//    922   238   seventeen attribute sets of seven 16-bit words, in the
//                set order 1 2 3 4 12 13 11 5 6 7 8 15 9 10 16 17 14
//
// The tag is the only check of the format. A file longer than 1160 bytes
// is accepted (the rest is ignored) up to 64 KiB; a larger one, or anything
// but a regular file (a FIFO, a device), is not read at all and the
// built-in settings stay, with the message for a missing file; a short one keeps the fields read in
// full before the short one and resets the colours. Every value that the
// program uses as an index or a line setting is checked on reading and
// replaced by its built-in value when it is out of range; strings are
// always terminated within their fields.
//
// Read once at start-up (before the phone list and the serial port);
// written from the terminal's set-up menu and at the end of every
// unattended run, through a temporary file renamed into place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "modem/modem.h"
#include "serial/port_setup.h"
#include "terminal/term_options.h"
#include "ui/ui_state.h"

namespace rx {

struct TransferState;

// What loading the file fills: the records start-up owns.
struct ConfigTargets {
  UiState& ui;
  TermOptions& term;
  TransferState& xfer;
  CommParams& comm;
  ModemSetup& modem;
};

inline constexpr size_t kConfigFileSize = 1160;

// Offsets of the blocks in the file.
namespace config_offset {
inline constexpr size_t kTag = 0;
inline constexpr size_t kActivePort = 20;
inline constexpr size_t kBaud = 21;
inline constexpr size_t kDataBits = 29;
inline constexpr size_t kParity = 31;
inline constexpr size_t kStopBits = 33;
inline constexpr size_t kTermOptions = 35;
inline constexpr size_t kModemParams = 47;
inline constexpr size_t kModemResponses = 466;
inline constexpr size_t kTransferParams = 916;
inline constexpr size_t kAttrSets = 922;
}  // namespace config_offset

// <program home>/<program>.CNF (program: the program's name).
std::string config_file_path(std::string_view program);

// The settings as the file's bytes: the colour sets of ui, the terminal
// options term, the transfer limits from xfer, the line settings cp and the
// modem's modem.
std::string config_encode(const UiState& ui, const TermOptions& term, const TransferState& xfer, const CommParams& cp,
                          const ModemSetup& modem);

enum class ConfigLoad {
  kOk,
  kBadTag,  // tag wrong (or fewer than 20 bytes): nothing loaded
  kShort,   // ended inside a block: earlier blocks loaded, colours built-in
};
// Resets the colours, then loads the settings from the file's bytes (the
// transfer limits into xfer.params, the line settings into cp, the modem's
// into modem).
ConfigLoad config_decode(UiState& ui, TermOptions& term, TransferState& xfer, CommParams& cp, ModemSetup& modem,
                         std::string_view bytes);

// Start-up: reads config_file_path(program). Messages: no file, wrong
// format.
void config_read(UiState& ui, TermOptions& term, TransferState& xfer, std::string_view program, CommParams& cp,
                 ModemSetup& modem);
// The same for a given path; false when the file could not be opened.
bool config_read_from(UiState& ui, TermOptions& term, TransferState& xfer, CommParams& cp, ModemSetup& modem,
                      const std::string& path, ConfigLoad* outcome = nullptr);

// Writes the live settings, cp and modem; the window's attribute set
// colours the "writing" box (set 1 without a window). False when nothing
// was written.
bool config_write(const UiState& ui, const TermOptions& term, const TransferState& xfer, std::string_view program,
                  const CommParams& cp, const ModemSetup& modem, const UiWindow* window);
bool config_write_to(const UiState& ui, const TermOptions& term, const TransferState& xfer, const CommParams& cp,
                     const ModemSetup& modem, const std::string& path, int box_attr);

}  // namespace rx
