/*
 * Runs single steps of menu selection and field editing, leaving the surrounding loop to the
 * caller. In a form, the current prompt's value is formatted into ed.text, the keys change that
 * text, and on a move or an exit key store_edit_buffer parses it back into the value. A move only
 * proposes its target as pending_prompt; the field stays current until the caller runs
 * accept_move. While editing, the cursor's column and ed.index have to move together, and the
 * EditorState carries both over to the next call.
 */
#include "ui/editor.h"

#include <cstdlib>

#include "base/timer.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "ui/ui_state.h"

namespace rx {

namespace {

// Since a 0 ends the scan, key code 0 never counts as an exit key.
bool in_list(int k, ExitKeys keys) {
  for (int e : keys) {
    if (e == 0) break;
    if (e == k) return true;
  }
  return false;
}

// Checks the character alone, not its place: an int field takes 1-2 as typed, and scan_long later
// reads 1 from it.
bool type_accepts(int kind, int k) {
  if (k < 32 || k > 126) return false;
  const bool digit = k >= '0' && k <= '9';
  switch (kind) {
    case kTypeInt:
    case kTypeLong:
      return digit || k == '-' || k == ' ';
    case kTypeFloat:
    case kTypeDouble:
      return digit || k == '-' || k == '.' || k == ' ';
    default:
      return true;
  }
}

int field_width(const MenuPrompt& p) { return p.width < 0 ? -p.width : p.width; }

char char_at(const std::string& text, int index) {
  return index >= 0 && size_t(index) < text.size() ? text[size_t(index)] : ' ';
}

void put_char(char c) {
  const char s[1] = {c};
  write_text(std::string_view(s, 1));
}

// The number at the start of the text: blanks skipped, then at most width
// characters. False when there is none.
bool scan_long(const std::string& text, int width, long& out) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos || width <= 0) return false;
  // The width counts from the first non-blank, and strtol stops at the first character it can't
  // use: "  12 4" with width 4 is cut to "12 4" and gives 12.
  std::string part = text.substr(i, size_t(width));
  char* end = nullptr;
  long v = std::strtol(part.c_str(), &end, 10);
  if (end == part.c_str()) return false;
  out = v;
  return true;
}

bool scan_double(const std::string& text, int width, double& out) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos || width <= 0) return false;
  std::string part = text.substr(i, size_t(width));
  char* end = nullptr;
  double v = std::strtod(part.c_str(), &end);
  if (end == part.c_str()) return false;
  out = v;
  return true;
}

// The refusal tone: 50 Hz for 300 ms.
void sound_tone(EditorState& ed) {
  ++ed.tones;
  console_beep();
  delay_ms(300);
}

}  // namespace

// A move towards a missing neighbour leaves pending_prompt null, and the current prompt then
// stays.
void accept_move(MenuPage& page) {
  if (page.pending_prompt) page.current_prompt = page.pending_prompt;
}

int pending_prompt_number(const MenuPage& page) { return page.pending_prompt ? page.pending_prompt->number : 0; }

void seek_prompt(MenuPage& page, int number) { page.pending_prompt = page.find_prompt(number); }

void draw_edit_buffer(const MenuPrompt& p, const std::string& text) {
  Screen& s = screen();
  const size_t w = size_t(field_width(p));
  std::string shown = text.substr(0, std::min(text.size(), w));
  // Padding to the full width wipes characters left over from a longer text.
  shown.resize(w, ' ');
  s.textattr(menu_attrs().active_prompt);
  s.gotoxy(p.col, p.row);
  write_text(shown);
  s.textattr(menu_attrs().normal);
}

// The value is already in the variable when the screen checks it, and no copy of the old one is
// kept here.
int store_edit_buffer(MenuPrompt& p, const std::string& text) {
  const int w = field_width(p);
  switch (value_kind(p.type)) {
    case kTypeChar:
      p.value.set_char(text.empty() ? ' ' : text[0]);
      break;
    case kTypeInt:
    case kTypeLong: {
      long v;
      if (scan_long(text, w, v)) p.value.set_int(v);
      break;
    }
    case kTypeFloat:
    case kTypeDouble: {
      double v;
      if (scan_double(text, w, v)) p.value.set_double(v);
      break;
    }
    case kTypeString:
      p.value.set_string(text);
      break;
    default:
      break;  // drawing the field reports the unknown type
  }
  draw_prompt(p, menu_attrs().prompt);
  return 1;
}

// The highlight is drawn at the start of each call, so after an arrow the new item shows it only
// when the caller calls again.
int menu_select(MenuPage& page, int& number, bool refresh, int& key, ExitKeys exit_keys) {
  if (refresh) refresh_updates(page);
  MenuItem* cur = page.current_item;
  if (!cur) {
    number = 0;
    key = read_key();
    return in_list(key, exit_keys) ? 1 : 0;
  }
  number = cur->number;
  draw_item(page, menu_attrs().selection);
  key = read_key();
  MenuItem* to = key == key::kUp      ? cur->up
                 : key == key::kDown  ? cur->down
                 : key == key::kLeft  ? cur->left
                 : key == key::kRight ? cur->right
                                      : nullptr;
  // An arrow without a neighbour falls through and can still count as an exit key.
  if (to) {
    // draw_item is given only the page, so the old item must lose its highlight before
    // current_item changes.
    draw_item(page, menu_attrs().normal);
    page.current_item = to;
    return 0;
  }
  return in_list(key, exit_keys) ? 1 : 0;
}

int menu_select(MenuPage& page, int& number, bool refresh, int& key, std::initializer_list<int> exit_keys) {
  return menu_select(page, number, refresh, key, ExitKeys(exit_keys.begin(), exit_keys.size()));
}

int edit_prompts(UiState& ui, MenuPage& page, int& number, int& key, ExitKeys exit_keys) {
  EditorState& ed = ui.editor;
  Screen& s = screen();
  refresh_updates(page);
  MenuPrompt* p = page.current_prompt;
  if (!p) {
    // A form without fields only answers its exit keys.
    number = 0;
    key = read_key();
    if (in_list(key, exit_keys)) return 1;
    sound_tone(ed);
    return 0;
  }
  number = p->number;
  draw_prompt(*p, menu_attrs().active_prompt);
  // The text the field shows is what is edited.
  std::string& text = ed.text;
  text = format_value(p->type, p->value, p->width, p->decimals);
  const int w = field_width(*p);
  // Both must match: the pointer alone could equal a prompt of a newer page at a reused address,
  // and lock gives null once the earlier page's identity is gone.
  if (ed.last == p && ed.page.lock() == page.identity) {
    s.gotoxy(ed.col, ed.row);
  } else {
    ed.index = 0;
  }
  ed.last = p;
  ed.page = page.identity;

  // Forgets the resume position, so the next call starts the field afresh, even when the caller
  // refuses the move and the same field comes back.
  auto go_to = [&](MenuPrompt* target) {
    page.pending_prompt = target;
    ed.last = nullptr;
    ed.page.reset();
    return 0;
  };
  // Redraws the whole field because the text behind the gap shifts left, then returns the cursor
  // to ed.col, which Backspace sets beforehand.
  auto remove_at_index = [&] {
    if (size_t(ed.index) < text.size()) text.erase(size_t(ed.index), 1);
    draw_edit_buffer(*p, text);
    s.gotoxy(ed.col, ed.row);
  };

  for (;;) {
    const int x = s.wherex(), y = s.wherey();
    ed.col = x;
    ed.row = y;
    // The cursor cell: the character under the cursor in the error
    // attribute (blinking in the built-in colours).
    s.textattr(menu_attrs().error);
    put_char(char_at(text, ed.index));
    s.textattr(menu_attrs().active_prompt);
    s.gotoxy(x, y);

    const int k = read_key();
    key = k;
    const bool first_col = x <= p->col;
    switch (k) {
      case key::kBackspace:
        if (first_col) continue;
        --ed.index;
        ed.col = x - 1;
        s.gotoxy(x - 1, y);
        remove_at_index();
        continue;
      case key::kDel:
        remove_at_index();
        continue;
      case key::kCtrlT:
        if (size_t(ed.index) < text.size()) text.resize(size_t(ed.index));
        draw_edit_buffer(*p, text);
        s.gotoxy(x, y);
        continue;
      case key::kIns:
        ed.insert = !ed.insert;
        continue;
      case key::kLeft:
        if (!first_col) {
          // Paints over the cursor cell's error colour before the cursor leaves it.
          s.textattr(menu_attrs().active_prompt);
          put_char(char_at(text, ed.index));
          --ed.index;
          s.gotoxy(x - 1, y);
          continue;
        }
        store_edit_buffer(*p, text);
        return go_to(p->prev_field);
      case key::kRight:
        // With col 10 and width 5 the last column is 14: Right at 13 moves there, at 14 it leaves
        // the field. The cursor may stand on blanks past the text's end.
        if (x + 1 < p->col + w) {
          s.textattr(menu_attrs().active_prompt);
          put_char(char_at(text, ed.index));
          ++ed.index;
          s.gotoxy(x + 1, y);
          continue;
        }
        store_edit_buffer(*p, text);
        return go_to(p->next_field);
      case key::kTab:
        store_edit_buffer(*p, text);
        return go_to(p->next_field);
      case key::kShiftTab:
        store_edit_buffer(*p, text);
        return go_to(p->prev_field);
      case key::kUp:
        store_edit_buffer(*p, text);
        return go_to(p->up);
      case key::kDown:
      case key::kEnter:
        store_edit_buffer(*p, text);
        return go_to(p->down);
      default:
        break;
    }
    // The switch has already used up the editing and movement keys, so listing one of those as an
    // exit key has no effect.
    if (in_list(k, exit_keys)) {
      store_edit_buffer(*p, text);
      return 1;
    }
    if (!type_accepts(value_kind(p->type), k)) {
      if (!keyboard_live()) {
        // The keyboard went away (input closed): end as with an exit key
        // rather than refusing keys forever.
        store_edit_buffer(*p, text);
        return 1;
      }
      sound_tone(ed);
      continue;
    }
    const size_t i = size_t(ed.index);
    // Typing X at index 1 of "abc" in a field of width 3 makes "a bc", cut to "a b", then "aXb":
    // the last character drops out.
    if (ed.insert && i < text.size()) {
      text.insert(i, 1, ' ');
      if (text.size() > size_t(w)) text.resize(size_t(w));
    }
    // Past the end of the text the field is blank.
    if (i >= text.size()) text.resize(i + 1, ' ');
    if (text.size() > kDisplayMax) text.resize(kDisplayMax);
    // The cut to kDisplayMax may have removed position i, so it is checked again.
    if (i < text.size()) text[i] = char(k);
    s.textattr(menu_attrs().active_prompt);
    put_char(char(k));
    if (x + 1 < p->col + w) {
      ++ed.index;
      draw_edit_buffer(*p, text);
      s.gotoxy(x + 1, y);
      continue;
    }
    // The character filled the field's last column.
    store_edit_buffer(*p, text);
    return go_to(p->next_field);
  }
}

int edit_prompts(UiState& ui, MenuPage& page, int& number, int& key, std::initializer_list<int> exit_keys) {
  return edit_prompts(ui, page, number, key, ExitKeys(exit_keys.begin(), exit_keys.size()));
}

}  // namespace rx
