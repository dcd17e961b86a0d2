// The program's shared records back to their start-up values, for test
// fixtures that reach beyond one module.
#pragma once

#include "base/run_options.h"

namespace rxtest {

// Changes the stored run options as the command line could have set them.
template <class Edit>
void edit_run_options(Edit edit) {
  rx::RunOptions o = rx::run_options();
  edit(o);
  rx::set_run_options(o);
}

// Run options, terminal options, the receiver screen to run (none) and
// its help (none), transfer limits, colours, the receiver's identity and
// screens with everything decoded from them, the file table and list, the
// fast buffer, the summary line counter and the program's name; an empty
// screen, the standard frame characters, the menu colours and the editor's
// overwrite mode; no key waiting. Leaves the console kind as it is. (The
// line settings, links, modem settings and phone list are objects a test
// builds for itself.)
void reset_program_state();

}  // namespace rxtest
