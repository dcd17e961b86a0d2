#include "transfer/download.h"

#include <array>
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

}  // namespace

std::string build_output_path(const std::string& name, const std::string& dir) {
  return dir.empty() ? name : dir + name;
}

int file_access_state(const std::string& path) {
  if (!file_exists(path)) return 0;
  if (is_directory(path) || is_write_protected(path)) return 2;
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
  if (state == 1) {
    if (!silent) {
      const AttrSet& a = colours(parent);
      const uint8_t answer =
          confirm_prompt(12, 5, strprintf("%s exists. [O]verwrite it or [A]bort operation? ", path.c_str()), true,
                         a.normal, a.box, a.active_prompt, "OA", 'A');
      if (answer != 'O') return 0;
    }
    if (!remove_file(path)) {
      if (!silent) message(parent, 12, 25, " Cannot access that file to overwrite. ");
      return 0;
    }
  }
  File f;
  if (!f.open(path, File::Mode::kWrite)) {
    if (!silent) message(parent, 12, 10, strprintf(" ERROR: Unable to open file %s. ", path.c_str()));
    return 0;
  }
  f.close();
  return 1;
}

File open_download_file(const std::string& path) {
  File f;
  if (!f.open(path, File::Mode::kAppend)) {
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

bool write_file_header(File& file, int entry_index) {
  std::vector<uint8_t> h(kFileHeaderSize, 0);
  const auto& descriptor = memory_descriptor();
  std::copy(descriptor.begin(), descriptor.end(), h.begin());
  h[169] = 1;
  std::array<uint8_t, kFileEntrySize> entry{};
  const auto source = file_entry(entry_index).bytes();
  std::copy(source.begin(), source.end(), entry.begin());
  RcvFileEntry(entry).set_start_address(kFileDataWord);
  convert_file_entry(entry);  // back to the receiver's byte order
  std::copy(entry.begin(), entry.end(), h.begin() + 170);
  return file.write(h);
}

void download_file(int port, UiWindow* parent, int entry_index, File& file, TransferStatus& status, int attempt) {
  const RcvFileEntry e = file_entry(entry_index);
  status.expected_bytes = int64_t(e.size_words()) * 2;
  const std::string path = file.path();
  if (!write_file_header(file, entry_index)) {
    // Nothing has been asked of the receiver yet.
    status.result = kResultTooMany;
    file.close();
    write_error(parent, file, path);
    report_transfer_attempt(status);
    return;
  }
  send_block_request(block_request_args(e.start_address(), uint64_t(e.size_words()) * 2), port);
  receive_blocks(port, &file, true, {}, parent, status, attempt);
  // The data must be on the disk before the attempt can count as complete.
  const bool had_error = !file.error().empty();
  const bool synced = file.sync();
  const bool closed = file.close();
  if (!had_error && !(synced && closed) && status.result != kResultAbortAll) {
    status.result = kResultTooMany;
    write_error(parent, file, path);
  }
  report_transfer_attempt(status);
}

int download_listed_file(int port, UiWindow* parent, int list_position, const std::string& path,
                         const AttemptDone& after_attempt, FileCount file) {
  const FileList& list = file_list();
  const std::string name(text_of(list.name[size_t(list_position)]));
  int result = kResultRetry;
  for (int attempt = 0; attempt < kMaxDownloadAttempts; ++attempt) {
    TransferStatus status;
    status.target_name = name;
    status.target_path = path;
    status.file = file;
    // Every attempt starts from an empty file, never behind the pieces of
    // the one before.
    remove_file(path);
    File file = open_download_file(path);
    download_file(port, parent, list.index[size_t(list_position)], file, status, attempt);
    result = status.result;
    if (after_attempt) after_attempt(status);
    if (result == kResultComplete || result == kResultNone || result == kResultSkipFile ||
        result == kResultAbortAll || result == kResultTooMany)
      break;
  }
  return result;
}

int download_tagged_files(int port, UiWindow* parent) {
  FileList& list = file_list();
  const std::string& dir = run_options().download_dir;
  auto path_of = [&](int k) { return build_output_path(std::string(text_of(list.name[size_t(k)])), dir); };

  int tagged = 0;
  for (int k = 0; k < list.count; ++k) {
    if (list.tag[size_t(k)] != kTagSelected) continue;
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
        port, parent, k, path_of(k), [&](const TransferStatus& status) { summary_file_line(status, k); }, file);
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

}  // namespace rx
