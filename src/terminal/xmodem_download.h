// The terminal's XMODEM download (PgDn): asks for a target file and
// receives into it whatever the other end sends as a block transfer, with
// the transfer status window on screen. The file is kept whatever the
// outcome, so a partial transfer can still be looked at.
#pragma once

#include "serial/link.h"
#include "terminal/help_window.h"
#include "ui/window.h"

namespace rx {

struct Terminal;

// The name asked for last is offered again (the terminal keeps it).
struct TransferParams;

// limits: the transfer parameters.
void xmodem_download(Terminal& term, const TransferParams& limits, Link& link, UiWindow* parent,
                     const ShowHelp& help = {});

}  // namespace rx
