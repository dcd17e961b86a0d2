#include "transfer/deletion.h"

#include <algorithm>
#include <string>

#include "base/strformat.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "protocol/command.h"
#include "protocol/receiver.h"
#include "protocol/screen_records.h"
#include "serial/uart.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_state.h"

namespace rx {

namespace {

constexpr int kDeletionTries = 5;
// How long a 'C' may follow a NAK that was a spoilt ACK.
constexpr int64_t kRefusedSettleMs = 1000;
// Reads of screen 8 and the file table to find out what a deletion did.
constexpr int kRereadTries = 3;

}  // namespace

std::string unknown_active_file_message() {
  return " The receiver's file count points outside its file table: the file being recorded is unknown, "
         "nothing deleted. ";
}

FileIdentity file_identity(const RcvFileEntry& e, bool recording) {
  FileIdentity id;
  id.start = e.start_address();
  id.size_words = e.size_words();
  id.open_week = e.open_week();
  id.open_seconds = e.open_seconds();
  id.close_week = e.close_week();
  id.close_seconds = e.close_seconds();
  id.recording = recording;
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.start != b.start || a.open_week != b.open_week || a.open_seconds != b.open_seconds) return false;
  if (a.recording || b.recording) return true;
  return a.size_words == b.size_words && a.close_week == b.close_week && a.close_seconds == b.close_seconds;
}

int find_file(const std::vector<FileIdentity>& table, const FileIdentity& file) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].size_words != 0 && same_file(table[i], file)) return int(i);
  return -1;
}

DeletionReply send_deletion(Link& link, Notices& notices, int entry_index, int64_t wait_ms) {
  while (rx_ready(link)) com_getc(link);
  const std::string line = checked_sentence(strprintf("$PKVTS,FIL,D,%d", entry_index));
  const CheckedReply reply = send_checked_once(link, line);

  std::string text = " Awaiting DELETION COMPLETE response for file ";
  text += strprintf(console_headless() ? "%d " : "%d: <Esc> to Abort ", entry_index + 1);
  // After a NAK the line is given a moment to bring the 'C' of a spoilt
  // ACK or of a deletion still under way, so that the table read that
  // follows finds it quiet; after anything else the receiver may be
  // deleting.
  const bool refused = reply == CheckedReply::kNak;
  if (!refused) notices.hold({13, 5}, text, Tone::kError);

  // The receiver is deleting the file now: a stop request waits for its
  // answer with the rest, so the summary can say what happened.
  bool complete = false;
  bool abandoned = false;
  const int64_t deadline = now_ms() + (refused ? std::min(wait_ms, kRefusedSettleMs) : wait_ms);
  for (;;) {
    const bool keys = stop_signal() == 0 && !refused;
    wait_until([&] { return rx_ready(link) || !com_alive(link); }, deadline, keys);
    while (!complete && rx_ready(link)) complete = com_getc(link) == 'C';
    if (complete || !com_alive(link)) break;
    if (keys && key_waiting() && stop_signal() == 0 && read_key() == key::kEsc) {
      abandoned = true;
      break;
    }
    if (now_ms() >= deadline) break;
  }
  if (!refused) notices.release();
  // A 'C' behind a NAK may be the end of an earlier deletion that was still
  // running: it proves nothing about this command.
  if (refused) return DeletionReply::kRefused;
  if (complete) return DeletionReply::kDone;
  return abandoned ? DeletionReply::kAbandoned : DeletionReply::kUnknown;
}

int delete_receiver_file(Link& link, Notices& notices, int entry_index, int64_t wait_ms) {
  return send_deletion(link, notices, entry_index, wait_ms) == DeletionReply::kDone ? 1 : 0;
}

bool reread_file_identities(Receiver& rcv, TransferState& xfer, Notices& notices, Link& link,
                            std::vector<FileIdentity>& table, LineNoise* noise) {
  for (int attempt = 0; attempt < kRereadTries && stop_signal() == 0; ++attempt) {
    if (query_screen(rcv, link, 8, rcv.screens.receiver_info) != 1) continue;
    if (read_file_table(rcv, xfer.table, notices, link, kDrainLimitMs, noise) != kResultComplete) continue;
    FileTable& t = xfer.table;
    table.clear();
    const int last = t.last_index;
    for (int i = 0; i < t.count; ++i) table.push_back(file_identity(t.entry(i), i == last));
    return true;
  }
  return false;
}

DeletionOutcome delete_file_by_identity(Receiver& rcv, TransferState& xfer, Link& link, Notices& notices,
                                        const FileIdentity& file, std::vector<FileIdentity>& table, LineNoise* noise,
                                        int64_t wait_ms) {
  int place = find_file(table, file);
  for (int attempt = 0; attempt < kDeletionTries; ++attempt) {
    if (place < 0) return DeletionOutcome::kDeleted;  // no longer there
    const DeletionReply r = send_deletion(link, notices, place, wait_ms);
    if (r == DeletionReply::kDone) {
      // The entries behind it move up one place.
      table.erase(table.begin() + place);
      return DeletionOutcome::kDeleted;
    }
    if (r == DeletionReply::kAbandoned) return DeletionOutcome::kNotDeleted;
    // A NAK, or no 'C': whether the receiver took the command, and which
    // file is now at that place, only its table can tell; a stop request
    // leaves no time to read it.
    if (stop_signal() != 0) return DeletionOutcome::kUnknown;
    // A table that cannot be read leaves it as open: the receiver may well
    // have deleted the file before its answer was spoilt.
    if (!reread_file_identities(rcv, xfer, notices, link, table, noise)) return DeletionOutcome::kUnknown;
    place = find_file(table, file);
  }
  return place < 0 ? DeletionOutcome::kDeleted : DeletionOutcome::kNotDeleted;
}

int delete_tagged_files(Receiver& rcv, TransferState& xfer, Link& link, Notices& notices, bool include_active,
                        LineNoise* noise) {
  FileList& list = xfer.list;
  int counted = 0;
  bool all = true;
  if (!list.active_known) {
    // The receiver's file count points past the table it sent: any file
    // may be the one it is recording.
    bool any = false;
    for (int k = 0; k < list.count; ++k) {
      any = any || list.tag[size_t(k)] == kTagSelected;
      if (list.tag[size_t(k)] == kTagSelected) list.tag[size_t(k)] = kTagNone;
    }
    if (!any) return -1;
    console_message(unknown_active_file_message());
    return 0;
  }
  // The table as the list was built from it, by place; the table reads on
  // the way change the records, which are put back at the end.
  const FileTable saved_table = xfer.table;
  const auto saved_info = rcv.screens.receiver_info;
  std::vector<FileIdentity> table;
  for (int i = 0; i < saved_table.count; ++i)
    table.push_back(file_identity(xfer.table.entry(i), i == saved_table.last_index));
  std::vector<FileIdentity> files(list.count);
  for (int k = 0; k < list.count; ++k)
    files[size_t(k)] = file_identity(xfer.table.entry(list.index[size_t(k)]), k == list.active);

  std::vector<int> deleted;
  for (int k = int(list.count) - 1; k >= 0; --k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    if (k == list.active && !include_active) continue;
    ++counted;
    // A stop request ends the deletions before the next command; the ones
    // done stay marked for the summary.
    if (stop_signal() != 0) {
      all = false;
      continue;
    }
    const DeletionOutcome outcome = delete_file_by_identity(rcv, xfer, link, notices, files[size_t(k)], table, noise);
    if (outcome == DeletionOutcome::kDeleted) {
      list.tag[size_t(k)] = kTagDeleted;
      deleted.push_back(k);
    } else {
      list.deletion_unknown[size_t(k)] = outcome == DeletionOutcome::kUnknown;
      all = false;
    }
  }

  // What the receiver confirmed, against what it lists now.
  if (!deleted.empty()) {
    if (reread_file_identities(rcv, xfer, notices, link, table, noise)) {
      for (int k : deleted) {
        if (find_file(table, files[size_t(k)]) < 0) continue;
        list.tag[size_t(k)] = kTagSelected;
        list.kept_by_receiver[size_t(k)] = true;
        all = false;
        console_message(" " + std::string(text_of(list.name[size_t(k)])) +
                        ": the receiver confirmed its deletion but still lists it: NOT deleted. ");
      }
    } else {
      list.deletions_unchecked = true;
      console_message(" The receiver's file table could not be read again to check the deletions. ");
    }
  }
  xfer.table = saved_table;
  rcv.screens.receiver_info = saved_info;
  if (counted == 0) return -1;
  return all ? 1 : 0;
}

int delete_selected_files(Receiver& rcv, TransferState& xfer, const RunOptions& options, Link& link, Notices& notices,
                          LineNoise* noise) {
  const char answer = notices.ask({11, 27}, " DELETE all selected files <Y>/<N>? ", "YN", 'N');
  if (answer != 'Y') return 0;
  const int r = delete_tagged_files(rcv, xfer, link, notices, true, noise);
  summary_open(xfer, options, notices, true);
  summary_deleted(xfer);
  summary_close(xfer);
  if (r == -1) notices.show({12, 30}, " NO File to be deleted. ", Tone::kError, 3500);
  else if (r == 0) notices.show({12, 30}, " Not all files deleted. ", Tone::kError, 3500);
  return r == -1 ? 0 : 1;
}

}  // namespace rx
