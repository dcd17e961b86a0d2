/*
 * Shows the phone list as a scrolling menu from which entries are edited, added, deleted, saved
 * and dialled. The menu is bound straight to the fields of the list's entries, so a changed value
 * needs only a refresh, while adding, deleting or scrolling needs the window rebuilt from a
 * starting entry. The selection is found by counting from that starting entry, so it and the page
 * must be renewed together. Editing works on a copy that replaces the entry only on F10. A dial
 * that connects ends the screen; any other result returns to the list.
 */
#include "terminal/phone_list_screen.h"

#include <iterator>

#include "base/text.h"
#include "modem/baud_match.h"
#include "platform/keys.h"
#include "protocol/field_checks.h"
#include "screens/dialling_window.h"
#include "serial/port_setup.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/boxes.h"
#include "ui/choice.h"
#include "ui/cursor.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/menu.h"

namespace rx {

namespace {

constexpr const char* kListFull = " ERROR: The phone list is full (999 entries). ";
constexpr const char* kAttemptFailed = " Attempt failed, may try again ";

// The list screen's state: which entry the window starts at, and the
// window itself, rebuilt whenever the entries it shows change.
class ListScreen {
 public:
  ListScreen(UiState& ui, PhoneList& list, const std::string& switch_text)
      : ui_(ui), list_(list), switch_text_(switch_text) {
    // As a starting point, list.end() stands for the head of the list, here and in rebuild.
    build(list_.end());
  }
  UiWindow& window() { return *window_; }
  WindowPtr& window_ptr() { return window_; }
  MenuPage& page() { return *window_->page; }
  int shown() const { return shown_; }

  // The entry item `number` stands for.
  PhoneList::iterator entry(int number) { return std::next(first_, number - 1); }
  // The entry the selection is on.
  PhoneList::iterator selected() {
    // Without a current item the first entry shown is taken, and selected_row answers with row 3,
    // where that entry stands.
    const MenuItem* item = page().current_item;
    return entry(item ? item->number : 1);
  }
  int selected_row() {
    const MenuItem* item = page().current_item;
    return item ? item->row : 3;
  }

  // Builds the window from `from` (the head for list.end()), selects the
  // item of `select` when shown and draws it.
  void rebuild(PhoneList::iterator from, PhoneList::iterator select) {
    // This ends the life of the old window and its page, so a caller must fetch window() again
    // after a rebuild.
    window_free(window_);
    build(from);
    // Drawing the page makes its first item current.
    window_draw(true, *window_);
    // When select is list.end() no entry matches and the first item stays current.
    for (int k = 1; k <= shown_; ++k)
      if (entry(k) == select) page().current_item = page().find_item(k);
  }
  void rebuild_from_head() { rebuild(list_.end(), list_.end()); }

  // Down on the last row shown with an entry after it, or Up on the first
  // with one before it: the view moves by one entry and the entry that was
  // selected stays selected. True when it moved.
  bool scroll(int key, int number_before) {
    // If three rows showed entries 5, 6 and 7, Down on the third would rebuild the view from 6 and
    // keep 7 selected, now as item 2. The entry is noted before the rebuild because item numbers
    // count from first_, which then moves.
    const PhoneList::iterator was = entry(number_before);
    if (key == key::kDown && number_before == shown_ && std::next(entry(shown_)) != list_.end()) {
      rebuild(std::next(first_), was);
      return true;
    }
    if (key == key::kUp && number_before == 1 && first_ != list_.begin()) {
      rebuild(std::prev(first_), was);
      return true;
    }
    return false;
  }

 private:
  void build(PhoneList::iterator from) {
    if (list_.empty()) from = list_.end();
    window_ = build_phone_list_window(ui_, list_, from, switch_text_);
    // Worked out after the window is built, because building may add a default entry and begin()
    // has to take it in.
    first_ = from == list_.end() ? list_.begin() : from;
    // This is less than kPhoneRowsShown when the list ends early; scroll depends on it to know the
    // last row in use.
    shown_ = int(page().items.size());
  }

  UiState& ui_;
  PhoneList& list_;
  // The page is bound to this same string, so the owner changes the text in place and must keep it
  // alive as long as the window.
  const std::string& switch_text_;
  WindowPtr window_;
  PhoneList::iterator first_;
  int shown_ = 0;
};

}  // namespace

WindowPtr build_phone_list_window(UiState& ui, PhoneList& list, PhoneList::iterator first,
                                  const std::string& switch_text) {
  phone_list_add_default(list);
  if (first == list.end()) first = list.begin();
  WindowPtr w = dialog_window(1, 80, 1, 24, ui.attrs(kAttrPhoneList), {21}, kSelectionMenu);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 8, "NAME");
  page_add_text(p, 2, 34, "NUMBER");
  page_add_text(p, 2, 61, "BAUD  P D S Dup");
  page_add_text(p, 22, 3, "<E> - Edit Entry   <D> - Dial Entry   <A> - Add Entry   <W> - Write List");
  page_add_text(p, 23, 3, "<Del> - Delete Entry   <F10> - Done   <F1> - ");
  page_add_update(p, 23, 48, 27, 0, kTypeString, &switch_text);
  int row = 3;
  // A start near the end of the list leaves the lower rows empty; the view does not wrap to the
  // head.
  for (auto it = first; it != list.end() && row < 3 + kPhoneRowsShown; ++it, ++row) {
    PhoneEntry& e = *it;
    // The item and the updates below refer to the entry itself, so once an entry is deleted this
    // page must be replaced before it is used again.
    page_add_item(p, row, 3, e.number, &e);
    page_add_update(p, row, 8, 20, 0, kTypeString, &e.name);
    page_add_update(p, row, 34, 20, 0, kTypeString, &e.phone);
    page_add_update(p, row, 60, 6, 0, kTypeLong, &e.baud);
    page_add_update(p, row, 67, 1, 0, kTypeChar, &e.parity);
    page_add_update(p, row, 69, 1, 0, kTypeInt, &e.data_bits);
    page_add_update(p, row, 71, 1, 0, kTypeInt, &e.stop_bits);
    page_add_update(p, row, 74, 1, 0, kTypeChar, &e.duplex);
  }
  return w;
}

WindowPtr build_phone_entry_window(UiState& ui, int row, PhoneEntry& e) {
  // Opened at row 18 the window would reach row 26, so it moves up to 18 - 10 = 8 and ends in row
  // 16, just above an entry in row 17. Opened at row 17 it ends exactly in row 25 and stays.
  const int top = row + 8 > 25 ? row - 10 : row;
  WindowPtr w = dialog_window(8, 72, top, top + 8, ui.attrs(kAttrPhoneEntry), {}, kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 8, "Name:");
  page_add_text(p, 3, 6, "Number:");
  page_add_text(p, 4, 8, "BAUD:");
  page_add_text(p, 5, 6, "Parity:");
  page_add_text(p, 6, 3, "Data Bits:");
  page_add_text(p, 7, 3, "Stop Bits:");
  page_add_text(p, 8, 6, "Duplex:");
  page_add_prompt(p, 2, 14, 50, 0, kTypeString, &e.name);
  page_add_prompt(p, 3, 14, 50, 0, kTypeString, &e.phone);
  page_add_prompt(p, 4, 14, 6, 0, kTypeLong, &e.baud);
  page_add_prompt(p, 5, 14, 1, 0, kTypeChar, &e.parity);
  page_add_prompt(p, 6, 14, 1, 0, kTypeInt, &e.data_bits);
  page_add_prompt(p, 7, 14, 1, 0, kTypeInt, &e.stop_bits);
  page_add_prompt(p, 8, 14, 1, 0, kTypeChar, &e.duplex);
  return w;
}

// Each setting is checked before it is stepped, so a step starts from a legal value. Letters are
// upper-cased in the entry even if they are then refused. The two text prompts ignore step, so
// Enter moves on from them.
EntryCheck phone_entry_check(PhoneEntry& e, int prompt, bool step) {
  switch (prompt) {
    case 1:
      trim_text(e.name);
      return {};
    case 2:
      trim_text(e.phone);
      return {};
    case 3: {
      const int index = baud_table_index(e.baud);
      if (index == 0) return {" Illegal Entry. ", 35};
      // The index counts from 1, with 0 for a rate not found, so used from 0 it already names the
      // next rate. The remainder takes the last rate back to the first.
      if (step) e.baud = baud_table[size_t(index) % baud_table.size()].rate;
      break;
    }
    case 4:
      e.parity = ascii_upper(e.parity);
      if (!char_in_set(e.parity, "EON")) return {" Entry Must Be <O>dd, <E>ven of <N>one. ", 29};
      if (step) next_choice_char(e.parity, "ENO");
      break;
    case 5:
      if (!in_range(e.data_bits, 7, 8)) return {" Entry Must Be 7 or 8. ", 29};
      // 15 - 7 = 8 and 15 - 8 = 7; the stop bits below swap 1 and 2 in the same way with 3.
      if (step) e.data_bits = int16_t(15 - e.data_bits);
      break;
    case 6:
      if (!in_range(e.stop_bits, 1, 2)) return {" Entry Must Be 1 or 2. ", 29};
      if (step) e.stop_bits = int16_t(3 - e.stop_bits);
      break;
    case 7:
      e.duplex = ascii_upper(e.duplex);
      if (!char_in_set(e.duplex, "FH")) return {" Entry Must Be <F>ull or <H>alf. ", 29};
      if (step) e.duplex = e.duplex == 'F' ? 'H' : 'F';
      break;
    default:
      return {};
  }
  return {nullptr, 0, step};
}

bool phone_entry_edit(UiState& ui, UiWindow* caller, int row, PhoneEntry& entry, const ShowHelp& help) {
  PhoneEntry work = entry;
  WindowPtr w = build_phone_entry_window(ui, row, work);
  const AttrSet& a = *w->attrs;
  bool accepted = false;
  {
    DialogFrame frame(caller, *w, "Phone Entry Menu");
    MenuPage& page = *w->page;
    for (;;) {
      int n = 0, k = 0;
      const bool exit_key =
          edit_prompts(ui, page, n, k, {key::alt('a'), key::alt('h'), key::kEnter, key::kF10, key::kEsc}) != 0;
      if (exit_key && k == key::alt('a')) {
        attr_menu(35, 1, *w);
        continue;
      }
      if (exit_key && k == key::alt('h')) {
        if (help) help(w.get());
        continue;
      }
      if (exit_key && k == key::kEsc) break;
      // Enter moves like Down in the editor; on a setting it steps the
      // value and the cursor stays.
      const EntryCheck check = phone_entry_check(work, n, k == key::kEnter);
      if (MenuPrompt* p = page.find_prompt(n)) draw_prompt(*p, menu_attrs().prompt);
      if (check.message) {
        msg_box(5, check.col, check.message, a.error, a.error_delay);
        // The cursor stays on the refused field, also after F10, so nothing is stored until that
        // field passes.
        continue;
      }
      if (!exit_key) {
        if (!check.stepped) accept_move(page);
      } else if (k == key::kF10) {
        // This is the only write to the caller's entry. After Esc it is unchanged, and the false
        // result lets the caller drop an entry it had just added.
        entry = work;
        accepted = true;
        break;
      }
    }
  }
  window_free(w);
  return accepted;
}

void phone_list_screen(UiState& ui, ModemSetup& modem, PhoneList& list, Link& link, UiWindow* caller,
                       const ShowHelp& help) {
  // Declared before the screen, so it outlives the window bound to it.
  std::string switch_text(kMatchOffText);
  bool match = false;
  ListScreen screen(ui, list, switch_text);
  const AttrSet& a = ui.attrs(kAttrPhoneList);
  BoxNotices notices(a);
  {
    DialogFrame frame(caller, screen.window(), "Phone List Menu");
    for (bool done = false; !done;) {
      int number = 0, k = 0;
      const int selected_key = menu_select(
          screen.page(), number, true, k,
          {key::kEsc, key::alt('a'), key::alt('h'), key::kF10, key::kF1, 'E', 'e', 'A', 'a', 'D', 'd', 'W', 'w',
           key::kDel});
      if (!selected_key) {
        // A move inside the page needs nothing more; the view is rebuilt only at an edge with
        // further entries beyond it.
        screen.scroll(k, number);
        continue;
      }
      // Fetched anew on each pass, because a rebuild replaces the window.
      UiWindow& w = screen.window();
      switch (k) {
        case key::kEsc:
        case key::kF10:
          done = true;
          break;
        case 'E':
        case 'e':
          // One row below the selected entry, so the entry stays visible above the form; near the
          // bottom the form opens above it instead.
          if (phone_entry_edit(ui, &w, screen.selected_row() + 1, *screen.selected(), help)) window_refresh(w);
          break;
        case 'A':
        case 'a': {
          if (list.size() >= kMaxPhoneEntries) {
            msg_box(15, 17, kListFull, a.error, a.error_delay);
            break;
          }
          // A new entry starts with the line settings the link has now.
          const LineStatus& ls = link.line_status;
          const auto added = phone_entry_new(list, "", " ", ls.baud, ls.parity, ls.data_bits,
                                             ls.stop_bits, ls.duplex ? 'F' : 'H', screen.selected());
          // The entry joins the list before it is edited and is taken out again if the edit is
          // left with Esc. The rebuild follows in both cases, since the list has changed under the
          // page, and puts the selection back on the first entry.
          if (!phone_entry_edit(ui, &w, screen.selected_row() + 1, *added, help)) phone_entry_delete(list, added);
          screen.rebuild_from_head();
          break;
        }
        case key::kDel:
          // The modem finds its call's entry by identity: once the entry
          // has gone, no other site can be taken for it.
          phone_entry_delete(list, screen.selected());
          // Has to follow the delete directly: the page, and first_ if it was the top entry, still
          // refer to what was removed.
          screen.rebuild_from_head();
          break;
        case 'W':
        case 'w':
          phone_list_write(list, notices);
          break;
        case 'D':
        case 'd': {
          cursor_save_hide(ui);
          DiallingWindow view(ui, &w);
          const DialResult r = dial_matching_baud(modem, notices, link, *screen.selected(), view, match);
          if (r == DialResult::kNotMatched) msg_box(8, 20, kAttemptFailed, a.error, a.error_delay);
          cursor_restore(ui);
          // Only a connection leaves the list; after any other result the operator can choose
          // again.
          done = r == DialResult::kConnected;
          break;
        }
        case key::kF1:
          match = !match;
          // The page shows this string, so a refresh is enough. The setting is local and starts
          // switched off each time the list is opened.
          switch_text = match ? kMatchOnText : kMatchOffText;
          window_refresh(w);
          break;
        default:
          if (k == key::alt('a')) attr_menu(35, 1, w);
          if (k == key::alt('h') && help) help(&w);
          break;
      }
    }
  }
  // Frees the window left by the last rebuild, after the frame's block has ended.
  window_free(screen.window_ptr());
}

}  // namespace rx
