#include "screens/files_screen.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "base/run_options.h"
#include "base/strformat.h"
#include "base/text.h"
#include "platform/keys.h"
#include "protocol/bytes.h"
#include "protocol/fast_buffer_values.h"
#include "protocol/receiver.h"
#include "protocol/screen_group.h"
#include "protocol/screen_records.h"
#include "protocol/status_text.h"
#include "screens/fast_buffer_screen.h"
#include "screens/form_run.h"
#include "screens/receiver_menu.h"
#include "screens/transfer_window.h"
#include "transfer/almanac.h"
#include "transfer/block_receiver.h"
#include "transfer/deletion.h"
#include "transfer/download.h"
#include "transfer/file_table.h"
#include "transfer/transfer_state.h"
#include "transfer/transfer_status.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/editor.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/terminal_windows.h"

namespace rx {

namespace {

constexpr int kLinesPerPage = 10;
constexpr int kPageBack = 9;
constexpr int kPageForward = 8;  // two lines of the old page stay
constexpr int kFileTableTries = 3;
constexpr size_t kInfoMemoryKb = 22;  // screen 8: memory size in KB

// The line numbers "%2d" the list shows, constants the pages refer to.
using LineNumber = std::array<char, 4>;
constexpr std::array<LineNumber, kMaxListedFiles> kLineNumbers = [] {
  std::array<LineNumber, kMaxListedFiles> a{};
  for (int i = 0; i < kMaxListedFiles; ++i) {
    const int n = i + 1;
    LineNumber& t = a[size_t(i)];
    if (n < 10) t = {' ', char('0' + n), 0, 0};
    else if (n < 100) t = {char('0' + n / 10), char('0' + n % 10), 0, 0};
    else t = {char('0' + n / 100 % 10), char('0' + n / 10 % 10), char('0' + n % 10), 0};
  }
  return a;
}();

const LineNumber& line_number(int k) { return kLineNumbers[size_t(std::clamp(k, 0, kMaxListedFiles - 1))]; }

void message(const UiState& ui, int row, int col, const char* text, int ms) {
  msg_box(row, col, text, ui.attrs(kAttrFiles).error, ms);
}

// Line i of the page holds the tag field 2i + 1 and the name field 2i + 2.
bool is_tag_field(int number) { return number % 2 == 1; }
int line_of_field(int number) { return (number - 1) / 2; }

void link_lines(MenuPage& p, int lines) {
  if (lines < 2) return;
  // Adding lines before the remainder keeps line -1 from going negative: with 10 lines it becomes
  // 9, so the links wrap from the first line to the last.
  auto tag = [&](int i) { return 2 * ((i + lines) % lines) + 1; };
  auto name = [&](int i) { return 2 * ((i + lines) % lines) + 2; };
  for (int i = 0; i < lines; ++i) {
    // right, left, up, down
    page_link_prompt(p, tag(i), name(i), name(i - 1), tag(i - 1), tag(i + 1));
    // Left and right run through the fields in reading order, up and down stay in their column. On
    // a page of 3 lines field 1 leads right to 2, left to 6, up to 5 and down to 3.
    page_link_prompt(p, name(i), tag(i + 1), tag(i), name(i - 1), name(i + 1));
  }
}

// One run of the prepared screen.
class FilesRun {
 public:
  FilesRun(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, PhoneList& phones, Link& link,
           WindowPtr window, int first)
      : ui_(ui), rcv_(rcv), xfer_(xfer), options_(options), phones_(phones), link_(link), w_(std::move(window)),
        first_(first) {}

  void run() {
    window_draw(true, *w_);
    static const int kExitKeys[] = {key::kPgUp, key::kPgDn, key::alt('a'), key::alt('h'), key::alt('s'),
                                    key::alt('p'), key::alt('f'), key::alt('r'), key::alt('e'), key::kF1,
                                    key::kF5,   key::kF6,   key::kF8,      key::kF10,     key::kEsc};
    Before before;
    FormLoop loop;
    loop.window = &w_;
    loop.keys = kExitKeys;
    loop.before_edit = [&] { before = remember(w_->page->current_prompt); };
    loop.check = [&](const FormStep& st) {
      settle_field(st.field, st.exit ? 0 : st.key, before);
      return FormVerdict{};
    };
    loop.after_check = [this](const FormStep& st, const FormVerdict&) {
      if (!st.exit) accept_move(*w_->page);
      return kFormGoOn;
    };
    // The keys that send on a form download the tagged files here.
    loop.send = [this](const FormStep& st) { return act_on(st.key); };
    loop.other = [this](const FormStep& st, const FormVerdict&) { return act_on(st.key) ? kFormSent : kFormGoOn; };
    if (run_form(ui_, loop) == kFormLeft) close();
  }

 private:
  // The field's value before the editor had it.
  struct Before {
    char tag = kTagNone;
    Text<14> name{};
  };
  Before remember(const MenuPrompt* prompt) {
    Before b;
    if (!prompt) return b;
    const size_t k = size_t(first_ + line_of_field(prompt->number));
    b.tag = list().tag[k];
    b.name = list().name[k];
    return b;
  }

  FileList& list() { return xfer_.list; }

  // After every return of the editor: a tag changes only with Enter (what
  // was typed there is undone), a name is made one a file may have.
  // move_key: the key that left the field, 0 for an exit key.
  void settle_field(int number, int move_key, const Before& before) {
    MenuPrompt* prompt = w_->page->find_prompt(number);
    if (!prompt) return;
    const size_t k = size_t(first_ + line_of_field(number));
    FileList& l = list();
    if (is_tag_field(number)) {
      l.tag[k] = before.tag;
      if (move_key == key::kEnter) l.tag[k] = before.tag == kTagSelected ? kTagNone : kTagSelected;
    } else {
      const std::string name = safe_fast_buffer_name(text_of(l.name[k]));
      Text<14> safe{};
      set_text(safe, name);
      if (name.empty()) {
        l.name[k] = before.name;
      } else if (name_taken_by_another(l, int(k), safe)) {
        // Two files under one name: the second download would overwrite
        // the first, and F6 would then delete both on the receiver.
        l.name[k] = before.name;
        message(ui_, 12, 20, " Another file already has that name. ", ui_.attrs(kAttrFiles).error_delay);
      } else {
        l.name[k] = safe;
      }
    }
    draw_prompt(*prompt, menu_attrs().prompt);
  }

  void close() { window_free(w_); }

  void rebuild(int first) {
    first_ = first;
    close();
    w_ = build_files_page(ui_, rcv_, first_, list());
    window_draw(true, *w_);
  }

  // True when the key ends the screen (Esc, Alt-A and Alt-H are run_form's).
  bool act_on(int key) {
    if (key == key::kPgUp) {
      if (first_ > 0) rebuild(std::max(0, first_ - kPageBack));
      return false;
    }
    if (key == key::kPgDn) {
      if (list().count >= first_ + kLinesPerPage) rebuild(first_ + kPageForward);
      return false;
    }
    if (key == key::kF1) {
      BoxNotices notices(window_colours(ui_, w_.get(), kAttrFiles));
      download_almanac(rcv_, link_, notices, options_.download_dir);
      return false;
    }
    if (key == key::kF5) return delete_and_leave();
    if (key == key::kF8) {
      close();
      fast_buffer_screen(ui_, rcv_, xfer_, link_);
      ui_.receiver_screen = kScreenLeave;
      return true;
    }
    const uint8_t selected = selection_key_screen(key);
    if (selected == kScreenLeave && key != key::kF10 && key != key::kF6) return false;

    MenuPage& p = *w_->page;
    p.current_prompt = p.first_prompt;
    BoxNotices notices(window_colours(ui_, w_.get(), kAttrFiles));
    TransferWindow view(ui_, w_.get());
    if (!download_tagged_files(rcv_, xfer_, options_, phones_, link_, {notices, &view}, &noise_)) {
      window_draw(true, *w_);
      return false;
    }
    if (key != key::kF6) {
      ui_.receiver_screen = selected;  // kScreenLeave for F10
      close();
      return true;
    }
    // Only the files that arrived whole kept their tags, and of those only
    // the ones known to be on the PC whole go.
    keep_unproven_files(xfer_, options_.download_dir);
    if (delete_and_leave()) return true;
    window_draw(true, *w_);
    return false;
  }

  bool delete_and_leave() {
    BoxNotices notices(window_colours(ui_, w_.get(), kAttrFiles));
    if (!delete_selected_files(rcv_, xfer_, options_, link_, notices, &noise_)) return false;
    ui_.receiver_screen = kScreenLeave;
    close();
    return true;
  }

  UiState& ui_;
  Receiver& rcv_;
  TransferState& xfer_;
  const RunOptions& options_;
  PhoneList& phones_;
  Link& link_;
  WindowPtr w_;
  int first_;
  // What the line has shown while the screen is open, for each of its
  // downloads and deletions.
  LineNoise noise_;
};

}  // namespace

int open_files_screen(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, Link& link,
                      WindowPtr& window) {
  window.reset();
  BoxNotices notices(terminal_colours(ui));
  if (!fetch_screen_group(rcv, notices, link, kGroupFiles)) return 0;
  const std::span<const uint8_t> info = rcv.screens.receiver_info;
  if (load<uint16_t>(info, kInfoMemoryKb) == 0) {
    message(ui, 12, 15, " Receiver does not have external memory!!! ", 2000);
    return 0;
  }
  if (load<int16_t>(info, 0) == -1) return -1;

  static constexpr const char* kReading = " One moment!! Receiver FAT being downloaded. ";
  msg_box_put(false, 12, 20, kReading, ui.attrs(kAttrFiles).error);
  bool read = false;
  for (int i = 0; i < kFileTableTries && !read; ++i) {
    BoxNotices files_notices(ui.attrs(kAttrFiles));
    const int r = read_file_table(rcv, xfer.table, files_notices, link);
    read = r == kResultComplete || r == kResultAbortAll;
  }
  msg_box_put(true, 12, 20, kReading, ui.attrs(kAttrFiles).error);
  if (!read) {
    message(ui, 12, 20, " ERROR: Cannot obtain receiver FAT. ", 3500);
    return 0;
  }
  if (build_file_list(xfer, options.name_by_open_time) == 0) {
    message(ui, 12, 30, " NO File to be downloaded. ", 3500);
    return 0;
  }
  // The names shown are the ones the downloads will use: a name whose file
  // on the PC is another's takes its next session letter now, not only
  // when the download starts.
  settle_local_names(xfer, options.download_dir);
  window = build_files_page(ui, rcv, 0, xfer.list);
  return 1;
}

namespace {

constexpr FormText kFilesTexts[] = {
    {2, 36, "RECEIVER FILES"},
    {4, 35, "Total Files:"},
    {6, 11, "DESTINATION"},
    {6, 26, "DATA"},
    {6, 42, "START"},
    {6, 60, "END"},
    {6, 72, "SIZE"},
    {7, 6, "TAG  FILE NAME      TYPE  SESS  DAY/TIME (GMT)  DAY/TIME (GMT)    WORDS"},
    {19, 34, "Free Memory:   %"},
    {22, 5, "<CR>-Toggle Tag   <F5>-Delete Tagged Files   <F10>-Download Tagged Files"},
    {23, 5, "<F1>-Dnld Almanac <F6>-Dnld & Del Tagged Files <F8>- Dnld Fast Mem Menu"},
};

}  // namespace

WindowPtr build_files_page(UiState& ui, Receiver& rcv, int first, FileList& list) {
  WindowPtr w = window_new(1, 80, 1, 24, 1, 80, 1, 24);
  w->attrs = &ui.attrs(kAttrFiles);
  w->page = page_new(kPromptForm);
  MenuPage& p = *w->page;
  form_add_texts(p, kFilesTexts);
  // The count as the list had it when the page was made.
  page_add_update(p, 4, 48, 3, 0, kTypeString, &p.own_texts.emplace_back(strprintf("%3d", int(list.count))));
  page_add_update(p, 19, 47, 2, 0, &rcv.status.free_memory);
  if (first > 0) page_add_text(p, 19, 3, "<PgUp>");
  if (first + kLinesPerPage < list.count) page_add_text(p, 19, 72, "<PgDn>");
  const int lines = std::clamp(int(list.count) - first, 0, kLinesPerPage);
  for (int i = 0; i < lines; ++i) {
    const size_t k = size_t(first + i);
    page_add_text(p, 8 + i, 2, line_number(int(k)));
    page_add_prompt(p, 8 + i, 7, 1, 0, &list.tag[k]);
    page_add_prompt(p, 8 + i, 11, 12, 0, &list.name[k]);
    page_add_text(p, 8 + i, 27, list.display[k]);
  }
  link_lines(p, lines);
  return w;
}

void files_screen(UiState& ui, Receiver& rcv, TransferState& xfer, const RunOptions& options, PhoneList& phones,
                  Link& link, WindowPtr window) {
  if (!window) {
    ui.receiver_screen = kScreenLeave;
    return;
  }
  FilesRun(ui, rcv, xfer, options, phones, link, std::move(window), 0).run();
}

}  // namespace rx
