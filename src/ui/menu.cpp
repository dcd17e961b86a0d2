#include "ui/menu.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/program.h"
#include "base/strformat.h"
#include "platform/screen.h"

namespace rx {

namespace {

MenuAttrs g_attrs;

// A fatal error of the framework: the output area is cleared and the
// message is written in the error attribute before the program ends.
[[noreturn]] void fatal_menu(const std::string& message) {
  Screen& s = screen();
  s.clrscr();
  s.textattr(g_attrs.error);
  fatal_exit(message);
}

[[noreturn]] void fatal_unknown_type() {
  fatal_menu(
      "\r\nRequested display of unkown data type in routine\r\n"
      " display_val.  None recoverable error. \r\n"
      "\r\n\r\n\r\nProgram Aborted.\r\n");
}

// A layout that gives a variable of one kind under the type code of
// another would read or write memory of the wrong size; it is stopped at
// once rather than drawn.
[[noreturn]] void fatal_mismatch(const char* where, int type, int kind) {
  fatal_menu(strprintf("\r\nValue of type %d given a variable of type %d in routine\r\n %s.  None recoverable error.\r\n"
                       "\r\n\r\n\r\nProgram Aborted.\r\n",
                       type, kind, where));
}

// Prompts ask for a writable value because the editor stores into it; update values are only shown
// and may be read-only.
void check_value(const char* where, int type, const ValueRef& v, bool need_write) {
  const int k = value_kind(type);
  if (k == 0) return;  // an unknown code is reported when the field is drawn
  if (v.kind() != k) fatal_mismatch(where, type, v.kind());
  if (need_write && !v.writable())
    fatal_menu(strprintf("\r\nPrompt of type %d given a read-only value in routine\r\n %s.  None recoverable error.\r\n"
                         "\r\n\r\n\r\nProgram Aborted.\r\n",
                         type, where));
}

// C string semantics for formatted text: it ends at its first terminator.
void cut_at_nul(std::string& s) {
  size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
}

}  // namespace

// ---------------------------------------------------------------- TextRef

std::string_view TextRef::view() const {
  // A std::string is also read up to its first NUL, so characters stored behind one are not shown.
  if (str_) return std::string_view(str_->c_str());
  if (!ptr_) return {};
  // A capacity of size_t(-1) marks a text of unknown size, which must be NUL-terminated; with a
  // real capacity the search stays inside it.
  if (cap_ == size_t(-1)) return std::string_view(ptr_);
  const void* z = std::memchr(ptr_, '\0', cap_);
  return std::string_view(ptr_, z ? size_t(static_cast<const char*>(z) - ptr_) : cap_);
}

// --------------------------------------------------------------- ValueRef

int ValueRef::kind() const {
  // The case numbers are positions in the list of types p_ can hold, so reordering that list would
  // report wrong kinds. An empty reference gives 0, which matches no known type.
  switch (p_.index()) {
    case 1:
      return kTypeChar;
    case 2:
      return kTypeInt;
    case 3:
      return kTypeLong;
    case 4:
      return kTypeFloat;
    case 5:
      return kTypeDouble;
    case 6:
    case 7:
    case 8:
    case 9:
      return kTypeString;
    default:
      return 0;
  }
}

bool ValueRef::writable() const {
  return !empty() && !std::holds_alternative<const std::string*>(p_) &&
         !std::holds_alternative<std::span<const char>>(p_);
}

// The getters return zero or an empty text for a variable of another kind, and the setters then do
// nothing; format_value and check_value are what stop a mismatch.
char ValueRef::get_char() const {
  if (auto p = std::get_if<char*>(&p_)) return **p;
  return 0;
}

int32_t ValueRef::get_int() const {
  if (auto p = std::get_if<int16_t*>(&p_)) return **p;
  if (auto p = std::get_if<int32_t*>(&p_)) return **p;
  return 0;
}

double ValueRef::get_double() const {
  if (auto p = std::get_if<float*>(&p_)) return double(**p);
  if (auto p = std::get_if<double*>(&p_)) return **p;
  return 0;
}

std::string_view ValueRef::get_string() const {
  // A span filled to its last byte has no NUL; then the whole span is the text.
  auto bounded = [](const char* d, size_t n) {
    const void* z = std::memchr(d, '\0', n);
    return std::string_view(d, z ? size_t(static_cast<const char*>(z) - d) : n);
  };
  if (auto p = std::get_if<std::string*>(&p_)) return std::string_view((*p)->c_str());
  if (auto p = std::get_if<const std::string*>(&p_)) return std::string_view((*p)->c_str());
  if (auto p = std::get_if<std::span<char>>(&p_)) return bounded(p->data(), p->size());
  if (auto p = std::get_if<std::span<const char>>(&p_)) return bounded(p->data(), p->size());
  return {};
}

void ValueRef::set_char(char c) const {
  if (auto p = std::get_if<char*>(&p_)) **p = c;
}

// A number too large for the variable is held at its limit instead of wrapping: 40000 stored in an
// int16_t becomes 32767.
void ValueRef::set_int(long v) const {
  if (auto p = std::get_if<int16_t*>(&p_))
    **p = int16_t(std::clamp<long>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
  if (auto p = std::get_if<int32_t*>(&p_))
    **p = int32_t(std::clamp<long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ValueRef::set_double(double v) const {
  if (auto p = std::get_if<float*>(&p_)) **p = float(v);
  if (auto p = std::get_if<double*>(&p_)) **p = v;
}

void ValueRef::set_string(std::string_view s) const {
  if (auto p = std::get_if<std::string*>(&p_)) (*p)->assign(s);
  if (auto p = std::get_if<std::span<char>>(&p_)) {
    if (p->empty()) return;
    // One byte is kept for the NUL, so a span of 8 takes at most 7 characters and the rest is cut.
    const size_t n = std::min(s.size(), p->size() - 1);
    std::memcpy(p->data(), s.data(), n);
    (*p)[n] = '\0';
  }
}

// ------------------------------------------------------------------- page


MenuPrompt* MenuPage::find_prompt(int number) {
  for (MenuPrompt* p = first_prompt; p; p = p->next)
    if (p->number == number) return p;
  return nullptr;
}

MenuItem* MenuPage::find_item(int number) {
  for (MenuItem* i = first_item; i; i = i->next)
    if (i->number == number) return i;
  return nullptr;
}

const MenuAttrs& menu_attrs() { return g_attrs; }

void set_menu_attrs(int normal, int selection, int prompt, int active_prompt, int box, int error) {
  g_attrs = MenuAttrs{uint8_t(normal), uint8_t(selection), uint8_t(prompt),
                      uint8_t(active_prompt), uint8_t(box), uint8_t(error)};
}

void set_menu_attrs(const AttrSet& a) {
  set_menu_attrs(a.normal, a.selection, a.prompt, a.active_prompt, a.box, a.error);
}

PagePtr page_new(uint8_t kind) { return std::make_unique<MenuPage>(kind); }

void page_add_text(MenuPage& page, int row, int col, TextRef text) {
  page.texts.push_back(MenuText{uint8_t(row), uint8_t(col), text});
}

void page_add_own_text(MenuPage& page, int row, int col, std::string text) {
  page_add_text(page, row, col, page.own_texts.emplace_back(std::move(text)));
}

// Appends an item and closes the ring again: after three items, right from 3 leads to 1 and left
// from 1 leads to 3. The links are plain pointers into page.items, so that container must keep its
// elements in place as it grows.
MenuItem& page_add_item(MenuPage& page, int row, int col, TextRef text, const void* setting) {
  MenuItem& n = page.items.emplace_back();
  n.row = uint8_t(row);
  n.col = uint8_t(col);
  n.text = text;
  n.setting = setting;
  if (!page.first_item) {
    n.number = 1;
    n.right = n.left = n.up = n.down = &n;
    page.first_item = page.current_item = &n;
    return n;
  }
  // The last item is the left neighbour of the current one, which is the
  // first item while the page is being built.
  MenuItem* last = page.current_item->left;
  MenuItem* first = page.first_item;
  n.number = int16_t(last->number + 1);
  n.right = n.down = first;
  n.left = n.up = last;
  // next takes no part in the ring, so loops that follow it end at the last item.
  last->right = last->down = last->next = &n;
  first->left = first->up = &n;
  return n;
}

MenuPrompt& page_add_prompt(MenuPage& page, int row, int col, int width, int decimals, int type,
                            ValueRef value) {
  check_value("page_add_prompt", type, value, true);
  MenuPrompt& n = page.prompts.emplace_back();
  n.row = uint8_t(row);
  n.col = uint8_t(col);
  n.width = int8_t(width);
  n.decimals = int8_t(decimals);
  n.type = uint8_t(type);
  n.value = value;
  if (!page.first_prompt) {
    n.number = 1;
    n.next_field = n.prev_field = n.up = n.down = &n;
    page.first_prompt = page.current_prompt = page.pending_prompt = &n;
    return n;
  }
  // The prompt added before this one: the last but one in storage (the
  // first prompt's Shift-Tab link may already name another one).
  MenuPrompt* last = &page.prompts[page.prompts.size() - 2];
  MenuPrompt* first = page.first_prompt;
  n.number = int16_t(last->number + 1);
  n.next_field = n.down = first;
  n.prev_field = n.up = last;
  last->next_field = last->down = last->next = &n;
  first->prev_field = first->up = &n;
  return n;
}

UpdateValue& page_add_update(MenuPage& page, int row, int col, int width, int decimals, int type,
                             ValueRef value) {
  check_value("page_add_update", type, value, false);
  UpdateValue& u = page.updates.emplace_back();
  u.row = uint8_t(row);
  u.col = uint8_t(col);
  u.width = int8_t(width);
  u.decimals = int8_t(decimals);
  u.type = uint8_t(type);
  u.value = value;
  return u;
}

MenuPrompt& page_add_prompt(MenuPage& page, int row, int col, int width, int decimals, ValueRef value) {
  return page_add_prompt(page, row, col, width, decimals, value.kind(), value);
}

UpdateValue& page_add_update(MenuPage& page, int row, int col, int width, int decimals, ValueRef value) {
  return page_add_update(page, row, col, width, decimals, value.kind(), value);
}

// Call this after the last page_add_prompt: adding a prompt rewrites the links of the first and
// last ones, and a target must already exist to be found. A number the page lacks, such as 0,
// leaves that link as it was.
void page_link_prompt(MenuPage& page, int number, int next_field, int prev_field, int up, int down) {
  MenuPrompt* p = page.find_prompt(number);
  if (!p) return;
  if (MenuPrompt* t = page.find_prompt(next_field)) p->next_field = t;
  if (MenuPrompt* t = page.find_prompt(prev_field)) p->prev_field = t;
  if (MenuPrompt* t = page.find_prompt(up)) p->up = t;
  if (MenuPrompt* t = page.find_prompt(down)) p->down = t;
}

void page_link_item(MenuPage& page, int number, int right, int left, int up, int down) {
  MenuItem* i = page.find_item(number);
  if (!i) return;
  if (MenuItem* t = page.find_item(right)) i->right = t;
  if (MenuItem* t = page.find_item(left)) i->left = t;
  if (MenuItem* t = page.find_item(up)) i->up = t;
  if (MenuItem* t = page.find_item(down)) i->down = t;
}

void page_free(PagePtr& page) { page.reset(); }

// ---------------------------------------------------------------- display


std::string format_value(int type, const ValueRef& value, int width, int decimals) {
  const int kind = value_kind(type);
  if (kind == 0) fatal_unknown_type();
  if (value.kind() != kind) fatal_mismatch("display_val", type, value.kind());
  const bool left = width < 0;
  const int w = left ? -width : width;
  const int d = decimals < 0 ? -decimals : decimals;
  const bool zero = decimals < 0;
  std::string s;
  switch (kind) {
    case kTypeChar:
      // With a positive width the character is not padded, so the result is one character however
      // wide the field is.
      s = left ? strprintf("%-*c", w, value.get_char()) : strprintf("%c", value.get_char());
      break;
    case kTypeInt:
    case kTypeLong:
      s = left ? strprintf("%-*d", w, value.get_int())
               : zero ? strprintf("%0*d", w, value.get_int()) : strprintf("%*d", w, value.get_int());
      break;
    case kTypeFloat:
    case kTypeDouble:
      s = left ? strprintf("%-*.*f", w, d, value.get_double())
               : zero ? strprintf("%0*.*f", w, d, value.get_double()) : strprintf("%*.*f", w, d, value.get_double());
      break;
    default: {
      std::string_view v = value.get_string();
      // Strings are left-justified for either sign of the width. The precision is needed because
      // the view may come from a span without a NUL, and printing must stop at its end.
      s = strprintf("%-*.*s", w, int(std::min(v.size(), kDisplayMax)), v.data());
      break;
    }
  }
  // A char variable holding 0 puts a NUL into the formatted text; the cut turns that into an empty
  // field.
  cut_at_nul(s);
  // A value wider than its field loses its right-hand characters; a
  // left-justified (negative width) field is not cut.
  if (!left && s.size() > size_t(w)) s.resize(size_t(w));
  // Whatever the field, the text is never longer than kDisplayMax.
  if (s.size() > kDisplayMax) s.resize(kDisplayMax);
  return s;
}

void display_val(int type, const ValueRef& value, int width, int decimals) {
  write_text(format_value(type, value, width, decimals));
}

void write_text(std::string_view text) {
  Screen& s = screen();
  // Taken as unsigned so that codes above 127 reach the screen as they are, not as negative
  // values.
  for (unsigned char c : text) {
    const TextRect& a = s.area();
    // Once the bottom right cell is written the rest of the text is dropped, and the cursor stays
    // on that cell.
    if (s.cursor_col() == a.right && s.cursor_row() == a.bottom) {
      // The last cell of the area: write it, but do not scroll.
      s.set_cell(s.cursor_col(), s.cursor_row(), Cell{c, s.attr()});
      return;
    }
    s.putch(c);
  }
}

void draw_text(const MenuText& text) {
  Screen& s = screen();
  s.textattr(g_attrs.normal);
  s.gotoxy(text.col, text.row);
  write_text(text.text.view());
  s.textattr(g_attrs.normal);
}

void draw_item(MenuPage& page, int attr) {
  Screen& s = screen();
  if (!page.current_item) return;
  s.textattr(uint8_t(attr));
  s.gotoxy(page.current_item->col, page.current_item->row);
  write_text(page.current_item->text.view());
  s.textattr(g_attrs.normal);
}

// Leaves the cursor on the field's first cell, where edit_prompts starts, and the normal attribute
// selected.
void draw_prompt(const ValueField& field, int attr) {
  Screen& s = screen();
  s.textattr(uint8_t(attr));
  s.gotoxy(field.col, field.row);
  display_val(field.type, field.value, field.width, field.decimals);
  s.gotoxy(field.col, field.row);
  s.textattr(g_attrs.normal);
}

void refresh_updates(MenuPage& page) {
  // Goes from the last value added to the first, so where two overlap the one added first ends on
  // top.
  for (auto it = page.updates.rbegin(); it != page.updates.rend(); ++it) draw_prompt(*it, g_attrs.prompt);
  screen().textattr(g_attrs.normal);
}

// Finds all the fields in one pass down the list, so the numbers must be in page order: for 3, 1
// only field 3 is drawn, because the search for 1 starts behind it and runs off the end.
void redraw_prompts(MenuPage& page, std::initializer_list<int> numbers) {
  refresh_updates(page);
  MenuPrompt* p = page.first_prompt;
  for (int n : numbers) {
    if (n == 0) break;
    while (p && p->number != n) p = p->next;
    if (!p) break;
    draw_prompt(*p, g_attrs.prompt);
    p = p->next;
  }
}

// Returns the number of the last item or prompt drawn, or 0 for a page that has none.
int disp_menu(MenuPage& page) {
  Screen& s = screen();
  for (const MenuText& t : page.texts) draw_text(t);
  int last = 0;
  switch (page.kind) {
    case kSelectionMenu:
      for (MenuItem* i = page.first_item; i; i = i->next) {
        // draw_item draws only the current item, so the current item is walked down the list and
        // set back to the first afterwards; a selection made earlier is lost.
        page.current_item = i;
        draw_item(page, g_attrs.normal);
        last = i->number;
      }
      page.current_item = page.first_item;
      break;
    case kPromptForm:
      for (MenuPrompt* p = page.first_prompt; p; p = p->next) {
        draw_prompt(*p, g_attrs.prompt);
        last = p->number;
      }
      if (page.current_prompt) draw_prompt(*page.current_prompt, g_attrs.prompt);
      break;
    default:
      fatal_menu(
          "\r\nRequested display of unkown menu type in routine\r\n"
          " disp_menu.  None recoverable error.\r\n"
          "\n\n\nProgram Aborted.\n");
  }
  refresh_updates(page);
  s.gotoxy(80, 25);
  s.textattr(g_attrs.normal);
  return last;
}

void clear_screen_normal() {
  Screen& s = screen();
  s.clrscr();
  s.textattr(g_attrs.normal);
  s.normvideo();
}

}  // namespace rx
