// Forms declared as tables: one row per field, naming the field, its label,
// where its value shows, the variable behind it, the check that runs when
// the cursor leaves it and, where the cursor's order is not the page's
// row-major order, the fields its keys lead to.
//
// A screen declares its form once:
//
//   enum Field : int { kPort = 1, kMode, ... };  // in table order
//   constexpr FormField<Values, Check> kFields[] = {
//       {kPort, {17, 3, "Output Port:"}, 17, 15, 1, 0, [](Values& v) -> ValueRef { return &v.port; },
//        check_port, {kMode, kMessage, kMessage, kSpeed}},
//       ...
//   };
//
// and form_add_fields turns the table into the page's labels and prompts:
// the labels in table order, the prompts in table order (so a field's id is
// its prompt number), then the links. The check is whatever the screen
// calls with its own context (a function pointer is usual); the table only
// carries it, and form_field finds a field's row by id.
//
// A check reports a FieldOutcome; apply_field_outcome shows its message,
// redraws the field and moves the cursor on when it may.
#pragma once

#include <cstdint>
#include <span>

#include "base/program.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace rx {

// A text of the page that belongs to no one field.
struct FormText {
  uint8_t row = 0, col = 0;
  const char* text = nullptr;
};

// A field's label; no text: the field has none of its own.
using FormLabel = FormText;

// The fields the cursor goes to from a field: Tab (and Right at the end),
// Shift-Tab (Left at the start), Up, Down (and Enter). 0: as the fields
// were added (the next and the previous field of the table, in a ring).
struct FieldLinks {
  int next = 0, prev = 0, up = 0, down = 0;
};

// What a field's check decided.
struct FieldOutcome {
  bool accepted = true;  // the value may stand
  bool move_on = true;   // the cursor may go to its target
  const char* message = nullptr;  // shown in a box below the field
  int col = 28;                   // of that box
};

// A refused value: its message, and the cursor stays.
constexpr FieldOutcome refuse_field(const char* message, int col = 28) { return {false, false, message, col}; }
// A value that stands but keeps the cursor (a value corrected or stepped
// in place).
constexpr FieldOutcome stay_in_field(const char* message = nullptr, int col = 28) {
  return {true, false, message, col};
}

template <class Values, class Check>
struct FormField {
  int id = 0;  // the field's name; the n-th row of a table has id n
  FormLabel label;
  uint8_t row = 0, col = 0;
  int8_t width = 0;     // as ValueField
  int8_t decimals = 0;  // as ValueField
  ValueRef (*value)(Values&) = nullptr;
  Check check{};
  FieldLinks links;
};

// The texts of a table, in order.
inline void form_add_texts(MenuPage& page, std::span<const FormText> texts) {
  for (const FormText& t : texts) page_add_text(page, t.row, t.col, TextRef::c_str(t.text));
}

// Adds the table's labels, prompts and links to the page. The n-th row of
// the table has id n and becomes the prompt after the page's existing ones
// (a page of one table: prompt n), its links counted the same way; a row
// whose id is not its position is a layout error the program cannot run
// with. Returns the number of prompts the page had before (what to add to
// an id for its prompt number). down: rows to add to every row of the
// table (a table repeated line after line, as the rows of a list). Each
// prompt added joins the ring between the last prompt and the page's first
// one, so a link an earlier table named for those two ends is the ring's
// again: a page of several tables names such links after its last table.
template <class Values, class Check>
int form_add_fields(MenuPage& page, std::span<const FormField<Values, Check>> fields, Values& values,
                    int down = 0) {
  const int before = int(page.prompts.size());
  for (const auto& f : fields)
    if (f.label.text) page_add_text(page, f.label.row + down, f.label.col, TextRef::c_str(f.label.text));
  int n = 0;
  for (const auto& f : fields) {
    if (f.id != ++n) fatal_exit("form table out of order\n");
    page_add_prompt(page, f.row + down, f.col, f.width, f.decimals, f.value(values));
  }
  auto at = [before](int id) { return id ? before + id : 0; };
  for (const auto& f : fields) {
    const FieldLinks& l = f.links;
    if (l.next || l.prev || l.up || l.down)
      page_link_prompt(page, at(f.id), at(l.next), at(l.prev), at(l.up), at(l.down));
  }
  return before;
}

// The row of the field with that id, or null.
template <class Values, class Check>
const FormField<Values, Check>* form_field(std::span<const FormField<Values, Check>> fields, int id) {
  for (const auto& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

// After the check of field `id` on the window's page: its message (in the
// window's error colours, below the field), the field redrawn, the cursor
// moved to the pending field when the outcome allows it, and the current
// field drawn active.
void apply_field_outcome(UiWindow& window, int id, const FieldOutcome& outcome);

// The row of a field's message box: two rows below the field, four rows
// higher near the window's bottom, never above its top. Without a field,
// the middle of the window.
int field_message_row(const UiWindow& w, const MenuPrompt* field);

}  // namespace rx
