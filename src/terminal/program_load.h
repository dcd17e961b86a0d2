// Program load (Alt-V): hands the serial line to the external receiver
// program loader "qrvx" and takes it back afterwards.
//
// The operator picks the loader's block size (K: 1024 bytes, X: 128, E:
// nothing happens). The loader's parameter file "qrvx.dat" in the current
// directory gets three bytes: the port (1 COM1, 2 COM2), the receiver's
// code for the port's rate and the block size. The port is closed so the
// loader can open and lock it, without dropping DTR (a modem call stays
// up for the loader); the loader is started from PATH without a shell and
// without arguments, with RXLINK_COM1 and RXLINK_COM2 naming the devices,
// while the text screen is handed to it. Afterwards the port is opened
// again with its settings, the modem is hung up, the terminal windows are
// built and drawn anew and the parameter file is removed. The loader's
// exit status is not looked at; a loader that cannot be started is
// reported.
#pragma once

#include <cstdint>
#include <string>

#include "ui/ui_state.h"

#include "modem/modem.h"
#include "serial/link.h"

namespace rx {

inline constexpr const char* kLoaderName = "qrvx";
inline constexpr const char* kLoaderParamFile = "qrvx.dat";

// The three bytes of qrvx.dat. The rate code is the receiver's port speed
// code for 9600 (5) to 115200 (9), 99 for any other rate.
std::string loader_params(Link& link, int32_t baud, bool blocks_1k);

// Alt-V.
void program_load(UiState& ui, ModemSetup& modem, Link& link);

}  // namespace rx
