#include "transfer/deletion.h"

#include <string>

#include "base/strformat.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "protocol/command.h"
#include "serial/uart.h"
#include "transfer/file_list.h"
#include "transfer/summary_file.h"

namespace rx {

namespace {

constexpr int kDeletionTries = 5;

}  // namespace

std::string unknown_active_file_message() {
  return " The receiver's file count points outside its file table: the file being recorded is unknown, "
         "nothing deleted. ";
}

int delete_receiver_file(int port, Notices& notices, int entry_index, int64_t wait_ms) {
  while (rx_ready(port)) com_getc(port);
  // Sent again only after a NAK. An ACK that was lost or spoilt on the line
  // may still mean the receiver took the command and is deleting: it has
  // then moved the entries behind up, and the same command sent again
  // would delete the next file. Only the receiver's 'C' can tell then.
  const std::string line = checked_sentence(strprintf("$PKVTS,FIL,D,%d", entry_index));
  CheckedReply reply = CheckedReply::kNak;
  for (int attempt = 0; attempt < kDeletionTries && reply == CheckedReply::kNak; ++attempt)
    reply = send_checked_once(port, line);
  if (reply == CheckedReply::kNak) return 0;

  std::string text = " Awaiting DELETION COMPLETE response for file ";
  text += strprintf(console_headless() ? "%d " : "%d: <Esc> to Abort ", entry_index + 1);
  HeldNotice awaiting(notices, {13, 5}, text, Tone::kError);

  // The receiver is deleting the file now: a stop request waits for its
  // answer with the rest, so the summary can say what happened.
  bool complete = false;
  const int64_t deadline = now_ms() + wait_ms;
  for (;;) {
    const bool keys = stop_signal() == 0;
    wait_until([&] { return rx_ready(port) || !com_alive(port); }, deadline, keys);
    while (!complete && rx_ready(port)) complete = com_getc(port) == 'C';
    if (complete || !com_alive(port)) break;
    if (keys && key_waiting() && stop_signal() == 0 && read_key() == key::kEsc) break;
    if (now_ms() >= deadline) break;
  }
  return complete ? 1 : 0;
}

int delete_tagged_files(int port, Notices& notices, bool include_active) {
  FileList& list = file_list();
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
    if (delete_receiver_file(port, notices, list.index[size_t(k)])) list.tag[size_t(k)] = kTagDeleted;
    else all = false;
  }
  if (counted == 0) return -1;
  return all ? 1 : 0;
}

int delete_selected_files(int port, Notices& notices) {
  const char answer = notices.ask({11, 27}, " DELETE all selected files <Y>/<N>? ", "YN", 'N');
  if (answer != 'Y') return 0;
  const int r = delete_tagged_files(port, notices, true);
  summary_open(notices, true);
  summary_deleted();
  summary_close();
  if (r == -1) notices.show({12, 30}, " NO File to be deleted. ", Tone::kError, 3500);
  else if (r == 0) notices.show({12, 30}, " Not all files deleted. ", Tone::kError, 3500);
  return r == -1 ? 0 : 1;
}

}  // namespace rx
