/*
 * Asks for a file name in a one-field form and hands back an open file, or reports that the
 * operator gave up. The form writes straight into the caller's name buffer; that text is then cut
 * down to the name that will really be opened, and this name is what gets probed, confirmed and
 * opened. A refused check or a failed open goes back to the same form, so the loop ends only with
 * an open file or with Esc.
 */
#include "terminal/file_naming.h"

#include <algorithm>

#include "platform/keys.h"
#include "terminal/help_window.h"
#include "transfer/download.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/menu.h"

namespace rx {

namespace {

std::string entered_text(const FileNameBuffer& name) {
  std::string s(name.data(), std::find(name.begin(), name.end(), '\0'));
  return s;
}

}  // namespace

WindowPtr build_file_naming_window(UiState& ui, FileNameBuffer& name, const std::string& title) {
  WindowPtr w = dialog_window(1, 80, 9, 15, ui.attrs(kAttrFileNaming), {}, kPromptForm);
  MenuPage& p = *w->page;
  // A 20-character title starts at column 43 - 10 = 33. From 86 characters on the result would
  // drop below 1, so it is held at column 1.
  const int col = 43 - int(title.size() / 2);
  page_add_text(p, 2, col < 1 ? 1 : col, title);
  page_add_text(p, 4, 4, "Filename:");
  page_add_text(p, 6, 4, "<Esc> - ABORT");
  page_add_text(p, 6, 57, "<CR> or <F10> - ACCEPT");
  page_add_prompt(p, 4, 13, 66, 0, kTypeString, &name);
  return w;
}

std::string file_name_to_open(std::string_view entered) {
  const size_t start = entered.find_first_not_of(' ');
  // An empty entry, or one of blanks only, gives an empty name.
  if (start == std::string_view::npos) return "";
  entered.remove_prefix(start);
  return std::string(entered.substr(0, entered.find(' ')));
}

bool file_naming_screen(UiState& ui, UiWindow* caller, std::string_view title, FileNameBuffer& name,
                        std::string_view mode, File& file, const ShowHelp& help) {
  const bool reading = !mode.empty() && mode[0] == 'r';
  const std::string title_text(title);
  WindowPtr w = build_file_naming_window(ui, name, title_text);
  const AttrSet& a = *w->attrs;
  bool opened = false;
  // The prompt is bound to this buffer, so clearing it before the editor runs opens the form
  // blank.
  name.fill('\0');
  {
    DialogFrame frame(caller, *w, "File Naming Screen");
    MenuPage& page = *w->page;
    for (;;) {
      int n = 0, k = 0;
      if (edit_prompts(ui, page, n, k, {key::alt('a'), key::alt('h'), key::kEnter, key::kF10, key::kEsc}) == 0) {
        // Enter comes back as a move of the single field onto itself.
        accept_move(page);
        // Enter falls through to the file checks; any other move just goes back to the editor.
        if (k != key::kEnter) continue;
      } else if (k == key::kEsc) {
        name.fill('\0');
        break;
      } else if (k == key::alt('a')) {
        attr_menu(35, 1, *w);
        continue;
      } else if (k == key::alt('h')) {
        if (help) help(w.get());
        continue;
      } else if (k != key::kEnter && k != key::kF10) {
        continue;
      }
      // The checks look at the file that will be opened, so an entry with
      // an embedded blank cannot truncate an existing file unasked.
      const std::string path = file_name_to_open(entered_text(name));
      const int state = file_access_state(path);
      if (reading && state == 0) {
        msg_box(20, 20, " Requested input file does not exist. ", a.error, a.error_delay);
        continue;
      }
      if (!reading && state == 1 &&
          confirm_prompt(20, 20, "  Requested file exists, overwite [Y/N]?  ", true, a.normal, a.box,
                         a.active_prompt, "YN", 'N') != 'Y')
        continue;
      if (!reading && state == 2) {
        msg_box(20, 20, " Requested output file is write protected. ", a.error, a.error_delay);
        continue;
      }
      if (!file.open(path, reading ? File::Mode::kRead : File::Mode::kWrite)) {
        msg_box(20, 20, " ERROR openning input file, Try Again. ", a.error, a.error_delay);
        continue;
      }
      opened = true;
      break;
    }
  }
  // The frame was given this window, so its block ends before the window is freed.
  window_free(w);
  return opened;
}

}  // namespace rx
