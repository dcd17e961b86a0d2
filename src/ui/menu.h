// The menu framework: pages of texts, selectable items, editable prompts and
// display-only update values, and how they are drawn.
//
// A layout routine builds a page once and attaches it to a window
// (window.h); the framework draws it on demand inside the current output
// area, node rows and columns being relative to that area. Nodes refer to
// the program's texts and variables, they never copy them: a screen rewrites
// the string or variable behind a node and redraws, and the new content
// shows. The interaction (item selection, the field editor) is editor.h.
//
// The page owns its nodes; links between them (the item ring, the prompt
// ring, current and pending prompt) are plain pointers into the page and
// stay valid for the page's life.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ui/attrs.h"

namespace rx {

// Kinds of page. Any other value is a fatal error when the page is drawn.
enum PageKind : uint8_t {
  kPromptForm = 1,
  kSelectionMenu = 2,
};

// The type of the variable behind a prompt or update value. Codes 7..12 are
// a second set for the same six kinds and behave exactly like 1..6.
enum ValueType : uint8_t {
  kTypeChar = 1,    // one character
  kTypeInt = 2,     // 16-bit signed
  kTypeLong = 3,    // 32-bit signed
  kTypeFloat = 4,   // single precision
  kTypeDouble = 5,  // double precision
  kTypeString = 6,  // character string
};
// The kind (1..6) a type code stands for, or 0 for a code outside 1..12.
constexpr int value_kind(int type) { return type >= 1 && type <= 12 ? (type - 1) % 6 + 1 : 0; }

// A text a node refers to: a literal, a character buffer (read up to its
// terminator at drawing time) or a std::string. The referenced storage must
// outlive the page.
class TextRef {
 public:
  TextRef() = default;
  template <size_t N>
  TextRef(const char (&text)[N]) : ptr_(text), cap_(N) {}
  template <size_t N>
  TextRef(const std::array<char, N>& text) : ptr_(text.data()), cap_(N) {}
  TextRef(const std::string& text) : str_(&text) {}
  TextRef(const std::string* text) : str_(text) {}
  TextRef(std::string&&) = delete;  // a temporary would be gone before drawing
  // A terminated character string that lives long enough.
  static TextRef c_str(const char* text) {
    TextRef t;
    t.ptr_ = text;
    t.cap_ = size_t(-1);
    return t;
  }
  std::string_view view() const;

 private:
  const std::string* str_ = nullptr;
  const char* ptr_ = nullptr;
  size_t cap_ = 0;
};

// The variable a prompt or update value shows (and a prompt edits): a typed
// pointer. Pass the variable's address: &ch, &int16, &int32, &f, &d, &str,
// &char_buffer (a char array or std::array<char, N>, kept terminated); a
// literal or const string is accepted for display-only update values.
class ValueRef {
 public:
  ValueRef() = default;
  ValueRef(char* v) : p_(v) {}
  ValueRef(int16_t* v) : p_(v) {}
  ValueRef(int32_t* v) : p_(v) {}
  ValueRef(float* v) : p_(v) {}
  ValueRef(double* v) : p_(v) {}
  ValueRef(std::string* v) : p_(v) {}
  ValueRef(const std::string* v) : p_(v) {}
  ValueRef(std::span<char> buffer) : p_(buffer) {}
  template <size_t N>
  ValueRef(char (*buffer)[N]) : p_(std::span<char>(*buffer, N)) {}
  template <size_t N>
  ValueRef(std::array<char, N>* buffer) : p_(std::span<char>(buffer->data(), N)) {}
  template <size_t N>
  ValueRef(const char (&literal)[N]) : p_(std::span<const char>(literal, N)) {}
  // A terminated character string that lives long enough (display only).
  static ValueRef c_str(const char* text) {
    ValueRef v;
    v.p_ = std::span<const char>(text, std::char_traits<char>::length(text) + 1);
    return v;
  }

  // 1..6 as ValueType, 0 when nothing is referred to.
  int kind() const;
  bool writable() const;
  bool empty() const { return p_.index() == 0; }

  // Reading and writing by kind; a call that does not match kind() reads
  // as zero / writes nothing.
  char get_char() const;
  int32_t get_int() const;  // kinds 2 and 3
  double get_double() const;  // kinds 4 and 5
  std::string_view get_string() const;
  void set_char(char c) const;
  void set_int(long v) const;  // clamped to the variable's range
  void set_double(double v) const;
  void set_string(std::string_view s) const;  // bounded by a buffer's size

 private:
  std::variant<std::monostate, char*, int16_t*, int32_t*, float*, double*, std::string*, const std::string*,
               std::span<char>, std::span<const char>>
      p_;
};

struct MenuText {
  uint8_t row = 1, col = 1;
  TextRef text;
};

struct MenuItem {
  int16_t number = 0;
  uint8_t row = 1, col = 1;
  TextRef text;
  MenuItem* right = nullptr;
  MenuItem* left = nullptr;
  MenuItem* next = nullptr;  // insertion order; null after the last
  MenuItem* up = nullptr;
  MenuItem* down = nullptr;
  // The variable or group the item stands for; kept for the screen, never
  // used by the framework. Items of one radio group share it.
  const void* setting = nullptr;
};

// What a prompt and an update value have in common: a formatted field.
struct ValueField {
  uint8_t row = 1, col = 1;
  int8_t width = 0;     // negative: left-justified in -width columns, no cut
  int8_t decimals = 0;  // floats: decimals; negative: zero filling (-decimals decimals)
  uint8_t type = kTypeString;
  ValueRef value;
};

struct MenuPrompt : ValueField {
  int16_t number = 0;
  MenuPrompt* next = nullptr;        // insertion order; null after the last
  MenuPrompt* next_field = nullptr;  // Tab, Right at the end, a completely typed field
  MenuPrompt* prev_field = nullptr;  // Shift-Tab, Left at the start
  MenuPrompt* up = nullptr;
  MenuPrompt* down = nullptr;  // Down and Enter
};

struct UpdateValue : ValueField {};

struct MenuPage {
  explicit MenuPage(uint8_t k) : kind(k) {}
  MenuPage(const MenuPage&) = delete;
  MenuPage& operator=(const MenuPage&) = delete;

  uint8_t kind;
  MenuItem* first_item = nullptr;
  MenuItem* current_item = nullptr;
  MenuPrompt* first_prompt = nullptr;
  MenuPrompt* current_prompt = nullptr;
  MenuPrompt* pending_prompt = nullptr;
  std::deque<MenuText> texts;  // drawn in insertion order
  std::deque<MenuItem> items;  // storage; the order is the next links
  std::deque<MenuPrompt> prompts;
  std::deque<UpdateValue> updates;  // in the order added; drawn newest first
  std::deque<std::string> own_texts;  // texts made for the page, which it keeps
  // Who the page is, for the field editor: a page made later at the same
  // address is another page.
  std::shared_ptr<const void> identity = std::make_shared<const char>(0);

  MenuPrompt* find_prompt(int number);
  MenuItem* find_item(int number);
};
using PagePtr = std::unique_ptr<MenuPage>;

// The framework's six attributes, set from the window being drawn or
// entered.
struct MenuAttrs {
  uint8_t normal = 0x0E;
  uint8_t selection = 0x1E;
  uint8_t prompt = 0x1E;
  uint8_t active_prompt = 0x1E;
  uint8_t box = 0x0F;
  uint8_t error = 0x8E;
};
const MenuAttrs& menu_attrs();
void set_menu_attrs(int normal, int selection, int prompt, int active_prompt, int box, int error);
void set_menu_attrs(const AttrSet& set);

// Construction.
PagePtr page_new(uint8_t kind);
void page_add_text(MenuPage& page, int row, int col, TextRef text);
// A text made for this page (a formatted one): the page keeps it.
void page_add_own_text(MenuPage& page, int row, int col, std::string text);
MenuItem& page_add_item(MenuPage& page, int row, int col, TextRef text, const void* setting = nullptr);
MenuPrompt& page_add_prompt(MenuPage& page, int row, int col, int width, int decimals, int type, ValueRef value);
UpdateValue& page_add_update(MenuPage& page, int row, int col, int width, int decimals, int type,
                             ValueRef value);
// The same with the type the value reference knows.
MenuPrompt& page_add_prompt(MenuPage& page, int row, int col, int width, int decimals, ValueRef value);
UpdateValue& page_add_update(MenuPage& page, int row, int col, int width, int decimals, ValueRef value);
// Sets the four links of the node with the given number to the nodes with
// the other numbers. A number the page does not have leaves that link as it
// was.
void page_link_prompt(MenuPage& page, int number, int next_field, int prev_field, int up, int down);
void page_link_item(MenuPage& page, int number, int right, int left, int up, int down);
void page_free(PagePtr& page);

// The longest text a value is shown as, and the field editor edits.
constexpr size_t kDisplayMax = 99;

// The text display_val shows for a value (at most kDisplayMax characters).
std::string format_value(int type, const ValueRef& value, int width, int decimals);
// Formats the value and writes it at the cursor.
void display_val(int type, const ValueRef& value, int width, int decimals);

// Drawing. Each selects the framework's normal attribute when it is done.
int disp_menu(MenuPage& page);
void draw_text(const MenuText& text);
void draw_item(MenuPage& page, int attr);
// Draws the field and leaves the cursor on its first character.
void draw_prompt(const ValueField& field, int attr);
void refresh_updates(MenuPage& page);
// Refreshes the update values, then redraws the listed prompts (ascending
// numbers; the walk stops at a number not found further along).
void redraw_prompts(MenuPage& page, std::initializer_list<int> numbers);
// Clears the output area in the current attribute, then selects the
// framework's normal attribute and the screen's normal video.
void clear_screen_normal();

// Writes text at the cursor in the current attribute like console output,
// except that it never scrolls: writing stops at the output area's last
// cell.
void write_text(std::string_view text);

}  // namespace rx
