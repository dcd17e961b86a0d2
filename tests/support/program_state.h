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

// Run options, line settings and status line, terminal options, modem
// settings and responses, the link (no modem link, the built-in
// turnaround, no receiver identified), the receiver screen to run (none)
// and its help (none), the connected entry, transfer limits, colours, the
// file table and list, the last fast buffer download, the summary line
// counter and the program's name; an empty screen, the standard frame characters, the
// menu colours and the editor's overwrite mode; no key waiting. Leaves the
// console kind and the ports as they are.
void reset_program_state();

}  // namespace rxtest
