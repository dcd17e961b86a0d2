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
#include "platform/screen.h"
#include "protocol/screen_records.h"
#include "transfer/block_transfer.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/summary_file.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/window.h"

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

const AttrSet& colours(UiWindow* parent) {
  return parent && parent->attrs ? *parent->attrs : screen_attrs(kAttrFiles);
}

void message(UiWindow* parent, int row, int col, const std::string& text) {
  const AttrSet& a = colours(parent);
  msg_box(row, col, text, a.error, a.error_delay);
}

void write_error(UiWindow* parent, const File& file, const std::string& path) {
  if (!file.error().empty()) console_message(file.error());
  message(parent, 12, 10, strprintf(" ERROR: Cannot write file %s ", path.c_str()));
}

// Whether got begins with the header want: all of it (exact), or all but
// the memory descriptor and the session letter.
bool same_header(std::span<const uint8_t> got, const std::vector<uint8_t>& want, bool exact) {
  if (got.size() < kFileHeaderSize) return false;
  for (size_t i = exact ? 0 : kDescriptorSize; i < kFileHeaderSize; ++i)
    if ((exact || i != kHeaderSessionOffset) && got[i] != want[i]) return false;
  return true;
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

int prepare_target_file(const std::string& path, bool silent, UiWindow* parent) {
  const int state = file_access_state(path);
  if (state == 2) {
    if (!silent) message(parent, 12, 10, strprintf(" ERROR: File %s is write protected. ", path.c_str()));
    return 0;
  }
  if (state == 1 && !silent) {
    const AttrSet& a = colours(parent);
    const uint8_t answer =
        confirm_prompt(12, 5, strprintf("%s exists. [O]verwrite it or [A]bort operation? ", path.c_str()), true,
                       a.normal, a.box, a.active_prompt, "OA", 'A');
    if (answer != 'O') return 0;
  }
  // The download goes to NAME.part first, a new file in the directory.
  const std::string dir = path_dir(path).empty() ? "." : path_dir(path);
  if (!is_directory(dir) || is_write_protected(dir)) {
    if (!silent) message(parent, 12, 10, strprintf(" ERROR: Unable to open file %s. ", path.c_str()));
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
    f.open(path, File::Mode::kCreateExclusive);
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

std::vector<uint8_t> file_header(int entry_index) {
  std::vector<uint8_t> h(kFileHeaderSize, 0);
  const auto& descriptor = memory_descriptor();
  std::copy(descriptor.begin(), descriptor.end(), h.begin());
  h[169] = 1;
  std::array<uint8_t, kFileEntrySize> entry{};
  const auto source = file_entry(entry_index).bytes();
  std::copy(source.begin(), source.end(), entry.begin());
  RcvFileEntry(entry).set_start_address(kFileDataWord);
  convert_file_entry(entry);  // back to the receiver's byte order
  std::copy(entry.begin(), entry.end(), h.begin() + kHeaderEntryOffset);
  return h;
}

bool write_file_header(File& file, int entry_index) { return file.write(file_header(entry_index)); }

void finish_download(File& file, TransferStatus& status, const std::string& final_path, UiWindow* parent) {
  const std::string path = file.path();
  // The data must be on the disk before the attempt can count as complete.
  const bool had_error = !file.error().empty();
  const bool synced = file.sync();
  const bool closed = file.close();
  if (!had_error && !(synced && closed) && status.result != kResultAbortAll) {
    status.result = kResultTooMany;
    write_error(parent, file, path);
  }
  if (status.result == kResultComplete && !final_path.empty()) {
    std::string error;
    if (!rename_file(path, final_path, &error)) {
      status.result = kResultTooMany;
      console_message(error);
      message(parent, 12, 10, strprintf(" ERROR: Cannot write file %s ", final_path.c_str()));
    }
  }
  report_transfer_attempt(status);
}

void download_file(int port, UiWindow* parent, int entry_index, File& file, TransferStatus& status, int attempt,
                   const std::string& final_path, LineNoise* noise) {
  const RcvFileEntry e = file_entry(entry_index);
  const int64_t whole = int64_t(e.size_words()) * 2;
  status.expected_bytes = whole;
  const int64_t kept = status.resumed_from;
  if (kept == 0 && !write_file_header(file, entry_index)) {
    // Nothing has been asked of the receiver yet.
    status.result = kResultTooMany;
    const std::string path = file.path();
    file.close();
    write_error(parent, file, path);
    report_transfer_attempt(status);
    return;
  }
  // The data from the entry's address on; after kept bytes, kept / 2 words on.
  send_block_request(block_request_args(uint64_t(e.start_address()) + uint64_t(kept / 2), uint64_t(whole - kept)),
                     port);
  receive_blocks(port, &file, true, {}, parent, status, attempt, {}, noise);
  finish_download(file, status, final_path, parent);
}

LocalCopy local_copy_state(const std::string& path, int entry_index) {
  if (is_symlink(path)) return LocalCopy::kOther;
  if (!file_exists(path)) return LocalCopy::kMissing;
  const std::optional<FileStart> start = read_regular_file_start(path, kFileHeaderSize);
  if (!start || start->bytes.size() < kFileHeaderSize) return LocalCopy::kOther;
  const std::string& got = start->bytes;
  const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(got.data()), got.size());
  if (!same_header(head, file_header(entry_index), false)) return LocalCopy::kOther;
  const int64_t whole = int64_t(kFileHeaderSize) + int64_t(file_entry(entry_index).size_words()) * 2;
  return start->size == whole ? LocalCopy::kComplete : LocalCopy::kSameEntry;
}

int64_t reopen_partial_download(const std::string& part, int entry_index, int block_unit, File& file) {
  if (block_unit <= 0) return 0;
  File f;
  // Never through a link, only a regular file; read from the descriptor
  // that is written on, so the name cannot change in between.
  if (!f.open(part, File::Mode::kUpdate)) return 0;
  std::vector<uint8_t> head(kFileHeaderSize);
  for (size_t have = 0; have < head.size();) {
    const long n = f.read(std::span<uint8_t>(head).subspan(have));
    if (n <= 0) return 0;
    have += size_t(n);
  }
  if (!same_header(head, file_header(entry_index), true)) return 0;
  const int64_t data = f.size() - int64_t(kFileHeaderSize);
  const int64_t whole = int64_t(file_entry(entry_index).size_words()) * 2;
  if (data <= 0 || data >= whole) return 0;
  const int64_t kept = data / block_unit * block_unit;
  if (kept == 0) return 0;
  const int64_t end = int64_t(kFileHeaderSize) + kept;
  if (!f.truncate(end) || !f.seek(end)) return 0;
  file = std::move(f);
  return kept;
}

bool settle_local_names(FileList& list, const std::string& dir) {
  bool all = true;
  for (int k = 0; k < list.count; ++k) {
    const int entry = list.index[size_t(k)];
    Text<14> name = list.name[size_t(k)];
    bool found = false;
    for (int tries = 0; tries < kNameTries && !found; ++tries) {
      const LocalCopy c = local_copy_state(build_output_path(std::string(text_of(name)), dir), entry);
      found = !name_taken_by_another(list, k, name) && c != LocalCopy::kOther;
      if (!found) next_session_name(name, name);
    }
    if (!found) {
      console_message(" No free name for the file named " + std::string(text_of(list.name[size_t(k)])) + " in " +
                      (dir.empty() ? std::string(".") : dir) + " ");
      set_text(list.name[size_t(k)], "");
      all = false;
      continue;
    }
    // A name that had to take another session letter gives it to the
    // entry, so the file's header carries the letter its name has; a name
    // left as it was (the list's, or one the operator typed) changes
    // nothing in the entry.
    if (!same_file_name(name, list.name[size_t(k)])) file_entry(entry).set_session(name[5]);
    list.name[size_t(k)] = name;
  }
  return all;
}

int download_listed_file(int port, UiWindow* parent, int list_position, const std::string& path,
                         const AttemptDone& after_attempt, FileCount count, LineNoise* noise) {
  FileList& list = file_list();
  const std::string name(text_of(list.name[size_t(list_position)]));
  const int entry = list.index[size_t(list_position)];
  const std::string part = part_path(path);
  const bool resume = resume_enabled();
  const int block = transfer_block_bytes();
  int written_in = 0;  // the block size this run's attempts wrote the part's data in
  int result = kResultRetry;
  for (int attempt = 0; attempt < kMaxDownloadAttempts; ++attempt) {
    TransferStatus status;
    status.target_name = name;
    status.target_path = path;
    status.file = count;
    // An attempt goes on from the whole blocks an earlier one (of this run
    // or another) left in NAME.part, or starts a new, empty NAME.part;
    // NAME itself is touched only by the rename of a complete copy.
    File file;
    if (resume) status.resumed_from = reopen_partial_download(part, entry, kept_block_unit(block, written_in), file);
    if (!file.is_open()) file = open_download_file(part);
    download_file(port, parent, entry, file, status, attempt, path, noise);
    if (status.block_size > 0) written_in = status.block_size;
    result = status.result;
    if (result == kResultComplete) list.downloaded[size_t(list_position)] = true;
    if (after_attempt) after_attempt(status);
    if (result == kResultComplete || result == kResultNone || result == kResultSkipFile ||
        result == kResultAbortAll || result == kResultTooMany)
      break;
  }
  // -s: what the file left goes once no attempt of this run will go on
  // from it, not before.
  if (run_options().delete_output_on_error && result != kResultNone && result != kResultComplete) remove_file(part);
  return result;
}

int download_tagged_files(int port, UiWindow* parent, LineNoise* noise) {
  FileList& list = file_list();
  const std::string& dir = run_options().download_dir;
  auto path_of = [&](int k) { return build_output_path(std::string(text_of(list.name[size_t(k)])), dir); };

  settle_local_names(list, dir);
  int tagged = 0;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    if (text_of(list.name[size_t(k)]).empty()) {
      list.tag[size_t(k)] = kTagNone;
      continue;
    }
    ++tagged;
    if (!prepare_target_file(path_of(k), false, parent)) return 0;
  }
  if (tagged == 0) {
    message(parent, 12, 30, " NO file to be downloaded! ");
    return 1;
  }

  summary_open(false);
  summary_site(modem_connected_entry());
  int number = 0;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    const FileCount file{++number, tagged};
    const int result = download_listed_file(
        port, parent, k, path_of(k), [&](const TransferStatus& status) { summary_file_line(status, k); }, file, noise);
    // A file keeps its tag only if it arrived whole.
    list.tag[size_t(k)] = result == kResultComplete ? kTagSelected : kTagNone;
    if (result == kResultAbortAll || result == kResultTooMany) {
      for (int i = 0; i < list.count; ++i) list.tag[size_t(i)] = kTagNone;
      summary_close();
      return 0;
    }
  }
  summary_close();
  return 1;
}

Evidence download_evidence(const FileList& list, int k, const std::string& dir, const CompleteDownloads& summary) {
  if (list.downloaded[size_t(k)]) return Evidence::kThisRun;
  const std::string name(text_of(list.name[size_t(k)]));
  if (name.empty()) return Evidence::kNone;
  const int entry = list.index[size_t(k)];
  const LocalCopy copy = local_copy_state(build_output_path(name, dir), entry);
  if (copy == LocalCopy::kComplete) return Evidence::kLocalCopy;
  // The summary speaks for a copy that was moved away, not against one
  // that is there and is not whole.
  if (copy != LocalCopy::kMissing) return Evidence::kNone;
  const int64_t bytes = int64_t(file_entry(entry).size_words()) * 2;
  if (summary.has(name, bytes, listed_start_text(list, k), listed_end_text(list, k))) return Evidence::kSummary;
  return Evidence::kNone;
}

int keep_unproven_files(FileList& list, const std::string& dir) {
  const CompleteDownloads summary = read_complete_downloads(summary_file_name());
  int kept = 0;
  std::string names;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
    if (download_evidence(list, k, dir, summary) != Evidence::kNone) continue;
    list.tag[size_t(k)] = kTagNone;
    ++kept;
    names += " " + std::string(text_of(list.name[size_t(k)]));
  }
  if (kept > 0) console_message(" Not deleted, not known to be downloaded completely:" + names + " ");
  return kept;
}

}  // namespace rx
