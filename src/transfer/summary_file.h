// The summary file: the plain-text log of every download and deletion run.
//
// <program name>.SUM in the current directory, appended to run after run.
// One run writes, in order: a header with the kind of run and the local
// date and time, the site line (and, except for a selective deletion, the
// column headings), one line per download attempt, the list of files
// deleted from the receiver, the unattended run's message if it ended with
// one, and a closing rule. The menu download and deletion (transfer/) and
// the unattended run call these in that order; the file stays open from
// summary_open to summary_close.
//
// The download line counter runs on across runs within one program start.
// A summary file that cannot be opened ends the program (status 1); a write
// that fails later is reported on standard error once per run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "transfer/transfer_status.h"

namespace rx {

struct PhoneEntry;

// Opens the file (appending) and writes the header. menu_delete: the
// interactive deletion writes it ("MENU-DELETE SUMMARY").
void summary_open(bool menu_delete);
// "   SITE: <entry name>" or "   SITE: DIRECT CONNECT" (entry null), then
// the column headings unless the run is a selective deletion (-ds).
void summary_site(const PhoneEntry* entry);
// One download attempt of the listed file at list_position. With -s, the
// local file of an attempt that did not complete is removed.
void summary_file_line(const TransferStatus& status, int list_position);
// The files of the list tagged as deleted.
void summary_deleted();
// "\n\n   <text>\n\n" (the unattended run's closing message).
void summary_message(std::string_view text);
// The closing rule; closes the file.
void summary_close();
bool summary_is_open();

// Download lines written since the program started.
uint16_t& summary_line_counter();

// The 24-character calendar text of a local time ("Thu Mar  7 15:30:00 2024").
std::string calendar_text(const LocalTime& t);
// Tests: where the header's local time comes from (default: the clock).
void summary_set_time_source(std::function<LocalTime()> source);

}  // namespace rx
