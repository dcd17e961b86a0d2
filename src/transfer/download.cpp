#include "transfer/download.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <vector>

#include "base/program.h"
#include "base/run_options.h"
#include "base/strformat.h"
#include "base/timer.h"
#include "modem/modem.h"
#include "platform/console.h"
#include "platform/file_locks.h"
#include "platform/screen.h"
#include "protocol/screen_records.h"
#include "transfer/block_transfer.h"
#include "protocol/receiver.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "transfer/transfer_state.h"

namespace rx {

namespace {

constexpr int kCreateTries = 3;
// Session letters tried for one file before it is given up.
constexpr int kNameTries = 26 * 27;
// Where the header holds the memory descriptor, the file's directory entry
// and, in it, the session letter.
constexpr size_t kDescriptorSize = 150;
constexpr size_t kHeaderEntryOffset = 170;
constexpr size_t kHeaderSessionOffset = kHeaderEntryOffset + 24;
// The part of the memory descriptor that names the receiver (model and
// identification); the rest describes its memory as it was, and moves
// while the receiver records.
constexpr size_t kDescriptorNameSize = 40;

void message(Notices& notices, int row, int col, const std::string& text) {
  notices.show({row, col}, text, Tone::kError, Notices::kUsualDelay);
}

void write_error(Notices& notices, const File& file, const std::string& path) {
  if (!file.error().empty()) console_message(file.error());
  message(notices, 12, 10, strprintf(" ERROR: Cannot write file %s ", path.c_str()));
}

// Whether got begins with the header want, all but the memory descriptor
// and the session letter.
bool same_header(std::span<const uint8_t> got, const std::vector<uint8_t>& want) {
  if (got.size() < kFileHeaderSize) return false;
  for (size_t i = kDescriptorSize; i < kFileHeaderSize; ++i)
    if (i != kHeaderSessionOffset && got[i] != want[i]) return false;
  return true;
}

// Whether a part's header is the one a download of this entry writes into
// its part (part_header): the receiver's name and the whole directory
// entry, the memory's own figures not compared.
bool same_part_header(std::span<const uint8_t> got, const std::vector<uint8_t>& want) {
  if (got.size() < kFileHeaderSize) return false;
  return std::equal(got.begin(), got.begin() + kDescriptorNameSize, want.begin()) &&
         std::equal(got.begin() + kDescriptorSize, got.begin() + kFileHeaderSize, want.begin() + kDescriptorSize);
}

// What is at a download's name may be taken by this listed file: not
// another listed file's name, nothing there but this entry's own copy, and
// no NAME.part that another live run is writing.
bool name_free_for(TransferState& xfer, int k, const Text<14>& name, const std::string& dir) {
  const FileList& list = xfer.list;
  if (name_taken_by_another(list, k, name)) return false;
  const std::string path = build_output_path(std::string(text_of(name)), dir);
  return local_copy_state(xfer, path, list.index[size_t(k)]) != LocalCopy::kOther &&
         !locked_by_another(part_path(path));
}

// Gives the listed file at k the first free name from its own on
// (name_free_for), its session letter into the file's entry. False, with
// the name cleared, when none is free.
bool settle_local_name(TransferState& xfer, int k, const std::string& dir) {
  FileList& list = xfer.list;
  const int entry = list.index[size_t(k)];
  Text<14> name = list.name[size_t(k)];
  bool found = false;
  for (int tries = 0; tries < kNameTries && !found; ++tries) {
    found = name_free_for(xfer, k, name, dir);
    if (!found) next_session_name(name, name);
  }
  if (!found) {
    console_message(" No free name for the file named " + std::string(text_of(list.name[size_t(k)])) + " in " +
                    (dir.empty() ? std::string(".") : dir) + " ");
    set_text(list.name[size_t(k)], "");
    return false;
  }
  // A name that had to take another session letter gives it to the
  // entry, so the file's header carries the letter its name has; a name
  // left as it was (the list's, or one the operator typed) changes
  // nothing in the entry.
  if (!same_file_name(name, list.name[size_t(k)])) xfer.table.entry(entry).set_session(name[5]);
  list.name[size_t(k)] = name;
  return true;
}

// A resumed attempt asks again for the last kept block, which must come
// back as the file has it (TransferStatus::must_repeat): the file is set
// to go on one block before the end of the kept bytes, and the bytes it
// goes on from are returned (0, the file closed, when it keeps no more
// than that block and is better written from the start).
int64_t repeat_last_block(File& file, int64_t kept, int block, TransferStatus& status) {
  const int64_t from = kept - block;
  if (block <= 0 || from <= 0) {
    file.close();
    return 0;
  }
  std::vector<uint8_t> last(static_cast<size_t>(block));
  bool ok = file.seek(int64_t(kFileHeaderSize) + from);
  for (size_t have = 0; ok && have < last.size();) {
    const long n = file.read(std::span<uint8_t>(last).subspan(have));
    ok = n > 0;
    if (ok) have += size_t(n);
  }
  if (!ok || !file.seek(int64_t(kFileHeaderSize) + from)) {
    file.close();
    return 0;
  }
  status.must_repeat = std::move(last);
  return from;
}

// The unit in which a part's data is kept: a whole block of the size this
// receiver sends and of the size the data came in. The attempts of this
// run wrote theirs in blocks of the current size (written_in); what an
// earlier run left may have come in another (a TYPE-08's block size can be
// changed in between), so it is kept in whole blocks of the largest size,
// a whole number of blocks of every size. 0 (keep nothing) while the
// receiver's block size is not known.
int kept_block_unit(int block, int written_in) {
  if (block <= 0) return 0;
  return written_in > 0 ? std::max(block, written_in) : blk::kMaxBlockSize;
}

}  // namespace

bool resume_enabled() {
  std::string v = env(kResumeVariable);
  for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  return v != "0" && v != "no" && v != "off";
}

std::string build_output_path(const std::string& name, const std::string& dir) {
  return dir.empty() ? name : dir + name;
}

std::string part_path(const std::string& path) { return path + ".part"; }

int file_access_state(const std::string& path) {
  if (is_symlink(path)) return 1;
  if (!file_exists(path)) return 0;
  if (!is_regular_file(path) || is_write_protected(path)) return 2;
  File f;
  if (!f.open(path, File::Mode::kReadWrite)) return 2;
  f.close();
  return 1;
}

int prepare_target_file(const std::string& path, bool silent, Notices& notices) {
  const int state = file_access_state(path);
  if (state == 2) {
    if (!silent) message(notices, 12, 10, strprintf(" ERROR: File %s is write protected. ", path.c_str()));
    return 0;
  }
  if (state == 1 && !silent) {
    const char answer =
        notices.ask({12, 5}, strprintf("%s exists. [O]verwrite it or [A]bort operation? ", path.c_str()), "OA", 'A');
    if (answer != 'O') return 0;
  }
  // The download goes to NAME.part first, a new file in the directory.
  const std::string dir = path_dir(path).empty() ? "." : path_dir(path);
  if (!is_directory(dir) || is_write_protected(dir)) {
    if (!silent) message(notices, 12, 10, strprintf(" ERROR: Unable to open file %s. ", path.c_str()));
    return 0;
  }
  return 1;
}

File open_download_file(const std::string& path) {
  File f;
  // What is at the name is an earlier attempt's partial copy, or was put
  // there by someone else: it goes, and the file is made new. A name taken
  // again between the two tries again.
  for (int i = 0; i < kCreateTries && !f.is_open(); ++i) {
    remove_file(path);
    create_private_file(f, path);
  }
  if (!f.is_open()) {
    Screen& s = screen();
    s.window(1, 1, Screen::kCols, Screen::kRows);
    s.clrscr();
    const std::string text = "\n\nFatal file error while attempting to open file\n   " + path + "\n   " + f.error() + "\n";
    if (!console_headless()) {
      // Give the operator three seconds to read it.
      console_stdout(text);
      delay_ms(3000);
      s.clrscr();
    }
    fatal_exit(text);
  }
  return f;
}

namespace {

// The header of a download of the entry of xfer.table, behind the given
// memory descriptor (none: left zero, for the comparisons that skip it).
std::vector<uint8_t> header_with(TransferState& xfer, std::span<const uint8_t> descriptor, int entry_index) {
  std::vector<uint8_t> h(kFileHeaderSize, 0);
  std::copy_n(descriptor.begin(), std::min(descriptor.size(), kDescriptorSize), h.begin());
  h[169] = 1;
  std::array<uint8_t, kFileEntrySize> entry{};
  const auto source = xfer.table.entry(entry_index).bytes();
  std::copy(source.begin(), source.end(), entry.begin());
  RcvFileEntry(entry).set_start_address(kFileDataWord);
  convert_file_entry(entry);  // back to the receiver's byte order
  std::copy(entry.begin(), entry.end(), h.begin() + kHeaderEntryOffset);
  return h;
}

}  // namespace

std::vector<uint8_t> file_header(const Receiver& rcv, TransferState& xfer, int entry_index) {
  return header_with(xfer, rcv.memory_descriptor, entry_index);
}

std::vector<uint8_t> part_header(const Receiver& rcv, TransferState& xfer, int entry_index) {
  std::vector<uint8_t> h = file_header(rcv, xfer, entry_index);
  std::array<uint8_t, kFileEntrySize> entry{};
  const auto source = xfer.table.entry(entry_index).bytes();
  std::copy(source.begin(), source.end(), entry.begin());
  convert_file_entry(entry);
  std::copy(entry.begin(), entry.begin() + 4, h.begin() + kHeaderEntryOffset);
  return h;
}

bool write_file_header(const Receiver& rcv, TransferState& xfer, File& file, int entry_index) {
  return file.write(file_header(rcv, xfer, entry_index));
}

namespace {

// The largest file the receiver's memory can hold, with its header.
constexpr size_t kMaxDownloadBytes = kFileHeaderSize + (size_t(1) << 26);

// Whether the file at path, whose header reads as this entry's, holds data
// other than the new copy in part: then it is not this entry's own earlier
// copy (a closed file's data never change on the receiver) but the file of
// another receiver whose directory entry reads the same, as two receivers
// recording the same sessions have. A file that cannot be read counts as
// other data.
bool holds_other_data(const std::string& path, const std::string& part) {
  const std::optional<std::string> there = read_regular_file(path, kMaxDownloadBytes);
  const std::optional<std::string> ours = read_regular_file(part, kMaxDownloadBytes);
  if (!there || !ours || there->size() < kFileHeaderSize) return true;
  const std::string_view got = std::string_view(*there).substr(kFileHeaderSize);
  const std::string_view want = std::string_view(*ours).substr(std::min(ours->size(), kFileHeaderSize));
  return got.size() > want.size() || want.substr(0, got.size()) != got;
}

// Whether a complete copy may be renamed to path: nothing is there, or
// this entry's own earlier copy (its header and its data).
bool may_replace(TransferState& xfer, const std::string& path, const std::string& part, int entry_index) {
  const LocalCopy there = local_copy_state(xfer, path, entry_index);
  if (there == LocalCopy::kMissing) return true;
  return there != LocalCopy::kOther && !holds_other_data(path, part);
}

// The complete copy in part, of listed file k, found another receiver's
// file at its name: it takes the next free session letter instead, the
// letter going into the entry and the part's header. The new name's path,
// or "" when no name is free or the header cannot be written.
std::string rename_aside(const Receiver& rcv, TransferState& xfer, const std::string& part,
                         const std::string& taken_path, int entry_index) {
  FileList& list = xfer.list;
  int k = -1;
  for (int i = 0; i < list.count && k < 0; ++i)
    if (list.index[size_t(i)] == entry_index) k = i;
  if (k < 0) return "";
  Text<14> name = list.name[size_t(k)];
  // The directory as the name was put after it (build_output_path).
  const std::string_view taken = text_of(name);
  if (!taken_path.ends_with(taken)) return "";
  const std::string dir = taken_path.substr(0, taken_path.size() - taken.size());
  for (int tries = 0; tries < kNameTries; ++tries) {
    next_session_name(name, name);
    const std::string path = build_output_path(std::string(text_of(name)), dir);
    if (!name_free_for(xfer, k, name, dir) || (file_exists(path) && holds_other_data(path, part))) continue;
    const char session = xfer.table.entry(entry_index).session();
    xfer.table.entry(entry_index).set_session(name[5]);
    File f;
    if (!(f.open(part, File::Mode::kUpdate) && write_file_header(rcv, xfer, f, entry_index) && f.sync() &&
          f.close())) {
      xfer.table.entry(entry_index).set_session(session);
      return "";
    }
    list.name[size_t(k)] = name;
    return path;
  }
  return "";
}

}  // namespace

void finish_download(const Receiver& rcv, TransferState& xfer, File& file, TransferStatus& status,
                     const std::string& final_path, Notices& notices, int entry_index) {
  const std::string path = file.path();
  // The data must be on the disk before the attempt can count as complete.
  const bool had_error = !file.error().empty();
  const bool synced = file.sync();
  const bool closed = file.close();
  if (!had_error && !(synced && closed) && status.result != kResultAbortAll) {
    status.result = kResultTooMany;
    write_error(notices, file, path);
  }
  if (status.result == kResultComplete && !final_path.empty()) {
    std::string error;
    // Under the directory's lock, and only over nothing or this entry's
    // own earlier copy.
    std::optional<DirectoryLock> lock;
    if (entry_index >= 0) lock.emplace(path_dir(final_path));
    std::string target = final_path;
    if (entry_index >= 0 && local_copy_state(xfer, final_path, entry_index) != LocalCopy::kOther &&
        !may_replace(xfer, final_path, path, entry_index)) {
      // Another receiver's file of the same name and entry: this copy goes
      // beside it, under the next free session letter.
      target = rename_aside(rcv, xfer, path, final_path, entry_index);
      if (!target.empty()) {
        status.target_path = target;
        status.target_name = path_base(target);
      }
    }
    if (entry_index >= 0 && (target.empty() || local_copy_state(xfer, target, entry_index) == LocalCopy::kOther)) {
      status.result = kResultTooMany;
      console_message("cannot rename " + path + " to " + final_path + ": another file is at the name");
      message(notices, 12, 10, strprintf(" ERROR: Cannot write file %s ", final_path.c_str()));
    } else if (!rename_file(path, target, &error)) {
      status.result = kResultTooMany;
      console_message(error);
      message(notices, 12, 10, strprintf(" ERROR: Cannot write file %s ", final_path.c_str()));
    }
  }
  report_transfer_attempt(status);
}

void download_file(const Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports, int entry_index,
                   File& file, TransferStatus& status, int attempt, const std::string& final_path, LineNoise* noise) {
  const RcvFileEntry e = xfer.table.entry(entry_index);
  const int64_t whole = int64_t(e.size_words()) * 2;
  status.expected_bytes = whole;
  const int64_t kept = status.resumed_from;
  if (kept == 0 && !file.write(part_header(rcv, xfer, entry_index))) {
    // Nothing has been asked of the receiver yet.
    status.result = kResultTooMany;
    const std::string path = file.path();
    file.close();
    write_error(reports.notices, file, path);
    report_transfer_attempt(status);
    return;
  }
  // The data from the entry's address on; after kept bytes, kept / 2 words on.
  send_block_request(block_request_args(uint64_t(e.start_address()) + uint64_t(kept / 2), uint64_t(whole - kept)),
                     link);
  receive_blocks(rcv, xfer.params, link, &file, reports, {}, status, attempt, {}, noise);
  // The kept data proved wrong: the attempt ends for a new one from byte 0.
  // (The refused block is not counted as delivered.)
  if (status.kept_data_differs) {
    status.result = kResultRetry;
    status.byte_count = std::min(status.byte_count, status.resumed_from);
  }
  // The finished file carries the header this download writes, whatever
  // run began it.
  if (status.result == kResultComplete && !(file.seek(0) && write_file_header(rcv, xfer, file, entry_index))) {
    status.result = kResultTooMany;
    write_error(reports.notices, file, file.path());
  }
  finish_download(rcv, xfer, file, status, final_path, reports.notices, final_path.empty() ? -1 : entry_index);
}

LocalCopy local_copy_state(TransferState& xfer, const std::string& path, int entry_index) {
  if (is_symlink(path)) return LocalCopy::kOther;
  if (!file_exists(path)) return LocalCopy::kMissing;
  const std::optional<FileStart> start = read_regular_file_start(path, kFileHeaderSize);
  if (!start || start->bytes.size() < kFileHeaderSize) return LocalCopy::kOther;
  const std::string& got = start->bytes;
  const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(got.data()), got.size());
  // The memory descriptor is not compared: the header is built without it.
  if (!same_header(head, header_with(xfer, {}, entry_index))) return LocalCopy::kOther;
  const int64_t whole = int64_t(kFileHeaderSize) + int64_t(xfer.table.entry(entry_index).size_words()) * 2;
  return start->size == whole ? LocalCopy::kComplete : LocalCopy::kSameEntry;
}

int64_t reopen_partial_download(const Receiver& rcv, TransferState& xfer, const std::string& part, int entry_index,
                                int block_unit, File& file) {
  if (block_unit <= 0) return 0;
  File f;
  // Never through a link, only a regular file; read from the descriptor
  // that is written on, so the name cannot change in between.
  if (!f.open(part, File::Mode::kUpdate)) return 0;
  // Only what this user wrote, in a file nobody else may write.
  if (file_control(f) != FileControl::kOwn) return 0;
  std::vector<uint8_t> head(kFileHeaderSize);
  for (size_t have = 0; have < head.size();) {
    const long n = f.read(std::span<uint8_t>(head).subspan(have));
    if (n <= 0) return 0;
    have += size_t(n);
  }
  if (!same_part_header(head, part_header(rcv, xfer, entry_index))) return 0;
  const int64_t data = f.size() - int64_t(kFileHeaderSize);
  const int64_t whole = int64_t(xfer.table.entry(entry_index).size_words()) * 2;
  if (data <= 0 || data >= whole) return 0;
  const int64_t kept = data / block_unit * block_unit;
  if (kept == 0) return 0;
  const int64_t end = int64_t(kFileHeaderSize) + kept;
  if (!f.truncate(end) || !f.seek(end)) return 0;
  file = std::move(f);
  return kept;
}

bool settle_local_names(TransferState& xfer, const std::string& dir) {
  bool all = true;
  for (int k = 0; k < xfer.list.count; ++k) all = settle_local_name(xfer, k, dir) && all;
  return all;
}

int download_listed_file(const Receiver& rcv, TransferState& xfer, Link& link, TransferReports reports,
                         int list_position, const std::string& dir, bool remove_failed_part,
                         const AttemptDone& after_attempt, FileCount count, LineNoise* noise) {
  FileList& list = xfer.list;
  const int entry = list.index[size_t(list_position)];
  const bool resume = resume_enabled();
  const int block = transfer_block_bytes(rcv);
  int written_in = 0;     // the block size this run's attempts wrote the part's data in
  bool restart = false;   // the kept data proved wrong: the next attempt starts from byte 0
  int64_t single_copy = -1;  // the part's bytes this run's last attempt took on one copy; -1: none yet
  FileClaim claim;        // this run's lock on NAME.part, from its first attempt to the end
  std::string part;
  int result = kResultRetry;
  for (int attempt = 0; attempt < kMaxDownloadAttempts; ++attempt) {
    TransferStatus status;
    status.file = count;
    // An attempt goes on from the whole blocks an earlier one (of this run
    // or another) left in NAME.part, or starts a new, empty NAME.part;
    // NAME itself is touched only by the rename of a complete copy.
    File file;
    {
      // The name is settled again, and the part opened and claimed, under
      // the directory's lock: a run beside this one in the same directory
      // sees the claim and takes another name.
      DirectoryLock lock(dir);
      if (attempt == 0 && !settle_local_name(xfer, list_position, dir)) {
        result = kResultRetry;
        break;
      }
      status.target_name = std::string(text_of(list.name[size_t(list_position)]));
      status.target_path = build_output_path(status.target_name, dir);
      part = part_path(status.target_path);
      if (resume && !restart) {
        const int64_t kept =
            reopen_partial_download(rcv, xfer, part, entry, kept_block_unit(block, written_in), file);
        if (file.is_open()) status.resumed_from = repeat_last_block(file, kept, block, status);
      }
      if (!file.is_open()) file = open_download_file(part);
      if (!claim.hold(file)) {
        // Only a process that broke the directory's lock can hold it.
        console_message(" " + part + " is being written by another program ");
        result = kResultTooMany;
        break;
      }
    }
    restart = false;
    // Kept bytes that another run wrote count as taken on one copy: how
    // they came is not known here.
    if (status.resumed_from > 0)
      status.single_copy_bytes = single_copy < 0 ? status.resumed_from : std::min(single_copy, status.resumed_from);
    download_file(rcv, xfer, link, reports, entry, file, status, attempt, status.target_path, noise);
    single_copy = status.single_copy_bytes;
    if (status.block_size > 0) written_in = status.block_size;
    restart = status.kept_data_differs;
    result = status.result;
    if (result == kResultComplete) list.downloaded[size_t(list_position)] = true;
    if (after_attempt) after_attempt(status);
    if (result == kResultComplete || result == kResultNone || result == kResultSkipFile ||
        result == kResultAbortAll || result == kResultTooMany)
      break;
  }
  // -s: what the file left goes once no attempt of this run will go on
  // from it, not before.
  if (remove_failed_part && claim.held() && result != kResultNone && result != kResultComplete)
    remove_file(part);
  return result;
}

int download_tagged_files(const Receiver& rcv, TransferState& xfer, const RunOptions& options, PhoneList& phones,
                          Link& link, TransferReports reports, LineNoise* noise) {
  FileList& list = xfer.list;
  const std::string& dir = options.download_dir;
  auto path_of = [&](int k) { return build_output_path(std::string(text_of(list.name[size_t(k)])), dir); };

  settle_local_names(xfer, dir);
  int tagged = 0;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    if (text_of(list.name[size_t(k)]).empty()) {
      list.tag[size_t(k)] = kTagNone;
      continue;
    }
    ++tagged;
    if (!prepare_target_file(path_of(k), false, reports.notices)) return 0;
  }
  if (tagged == 0) {
    message(reports.notices, 12, 30, " NO file to be downloaded! ");
    return 1;
  }

  summary_open(xfer, options, reports.notices, false);
  summary_site(xfer, link, modem_connected_entry(phones, link));
  int number = 0;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    const FileCount file{++number, tagged};
    const int result = download_listed_file(
        rcv, xfer, link, reports, k, dir, options.delete_output_on_error,
        [&](const TransferStatus& status) { summary_file_line(xfer, status, k); }, file, noise);
    // A file keeps its tag only if it arrived whole.
    list.tag[size_t(k)] = result == kResultComplete ? kTagSelected : kTagNone;
    if (result == kResultAbortAll || result == kResultTooMany) {
      for (int i = 0; i < list.count; ++i) list.tag[size_t(i)] = kTagNone;
      summary_close(xfer);
      return 0;
    }
  }
  summary_close(xfer);
  return 1;
}

namespace {

// Reads the first bytes of the entry's data from the receiver into data,
// every block on two copies. A memory read gives up after a few bad frames
// in a row, which a noisy line brings now and then: it is tried again, up
// to kReadTries times; a stop or a key ends the tries.
bool read_confirmed(const Receiver& rcv, TransferState& xfer, Link& link, Notices& notices, int entry_index,
                    const std::string& name, std::vector<uint8_t>& data, LineNoise* noise) {
  constexpr int kReadTries = 6;
  const RcvFileEntry e = xfer.table.entry(entry_index);
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    TransferStatus status;
    status.target_name = name;
    status.expected_bytes = int64_t(data.size());
    send_block_request(block_request_args(e.start_address(), data.size()), link);
    receive_blocks(rcv, kMemoryReadLimits, link, nullptr, {notices}, data, status, attempt, {}, noise, true);
    if (status.result == kResultComplete) return status.byte_count == int64_t(data.size());
    if (status.result != kResultRetry && status.result != kResultTooMany) return false;
  }
  return false;
}

}  // namespace

SingleCopyCheck recheck_single_copy_data(const Receiver& rcv, TransferState& xfer, Link& link, Notices& notices,
                                         int entry_index, const std::string& path, int64_t bytes, LineNoise* noise) {
  const int64_t whole = int64_t(xfer.table.entry(entry_index).size_words()) * 2;
  // Whole words, no more than the file.
  bytes = std::min(whole, (std::max<int64_t>(bytes, 0) + 1) / 2 * 2);
  if (bytes == 0) return SingleCopyCheck::kConfirmed;
  if (local_copy_state(xfer, path, entry_index) != LocalCopy::kComplete) return SingleCopyCheck::kUnproven;
  std::vector<uint8_t> fresh(static_cast<size_t>(bytes));
  if (!read_confirmed(rcv, xfer, link, notices, entry_index, path_base(path), fresh, noise))
    return SingleCopyCheck::kUnproven;

  DirectoryLock lock(path_dir(path));
  if (local_copy_state(xfer, path, entry_index) != LocalCopy::kComplete) return SingleCopyCheck::kUnproven;
  const std::optional<FileStart> got = read_regular_file_start(path, kFileHeaderSize + size_t(whole));
  if (!got || int64_t(got->bytes.size()) != int64_t(kFileHeaderSize) + whole) return SingleCopyCheck::kUnproven;
  std::string copy = std::move(got->bytes);
  const auto data = copy.begin() + kFileHeaderSize;
  if (std::equal(fresh.begin(), fresh.end(), data, [](uint8_t a, char b) { return a == uint8_t(b); }))
    return SingleCopyCheck::kConfirmed;
  std::copy(fresh.begin(), fresh.end(), data);
  // A new file renamed over the old one: a reader never sees it torn.
  std::string error;
  if (write_file_atomic(path, copy, &error)) return SingleCopyCheck::kCorrected;
  console_message(error);
  return SingleCopyCheck::kUnproven;
}

Evidence download_evidence(TransferState& xfer, int k, const std::string& dir, const CompleteDownloads& summary) {
  const FileList& list = xfer.list;
  if (list.downloaded[size_t(k)]) return Evidence::kThisRun;
  const std::string name(text_of(list.name[size_t(k)]));
  if (name.empty()) return Evidence::kNone;
  const int entry = list.index[size_t(k)];
  const LocalCopy copy = local_copy_state(xfer, build_output_path(name, dir), entry);
  // Only a copy nobody but this user (or root) can have written.
  if (copy == LocalCopy::kComplete)
    return file_control(build_output_path(name, dir)) != FileControl::kOther ? Evidence::kLocalCopy : Evidence::kNone;
  // The summary speaks for a copy that was moved away, not against one
  // that is there and is not whole.
  if (copy != LocalCopy::kMissing) return Evidence::kNone;
  const int64_t bytes = int64_t(xfer.table.entry(entry).size_words()) * 2;
  if (summary.has(name, bytes, listed_start_text(list, k), listed_end_text(list, k))) return Evidence::kSummary;
  return Evidence::kNone;
}

int keep_unproven_files(TransferState& xfer, const std::string& dir) {
  FileList& list = xfer.list;
  const CompleteDownloads summary = read_complete_downloads(xfer.summary.path);
  int kept = 0;
  std::string names;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    if (download_evidence(xfer, k, dir, summary) != Evidence::kNone) continue;
    list.tag[size_t(k)] = kTagNone;
    ++kept;
    names += " " + std::string(text_of(list.name[size_t(k)]));
  }
  if (kept > 0) console_message(" Not deleted, not known to be downloaded completely:" + names + " ");
  return kept;
}

}  // namespace rx
