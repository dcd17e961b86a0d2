// Item selection and the field editor driven by key sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "ui/boxes.h"
#include "ui_fixture.h"

namespace rx::uitest {
namespace {

// The 256 lifts the code above every one-byte character, so it cannot be taken for typed text.
constexpr int kAltH = 256 + 35;

// A form of five fields: a string, an integer, a float, a character and a
// character buffer, on rows 2..6 at column 10 of the whole screen.
struct Form {
  // The prompts refer to these members, so a Form must stay where it was made: a copy's page would
  // still edit the first one's variables.
  std::string s = "ABC";
  int16_t n = 12;
  float f = 1.5f;
  char c = 'N';
  // Six characters, the width of its prompt, and the terminator.
  char buf[7] = "";
  // Declared last so that it is destroyed first, while the variables its prompts refer to still
  // exist.
  PagePtr page = page_new(kPromptForm);
  // The order of these calls gives the prompts their numbers 1 to 5, which the tests use, and the
  // ring that Tab and Shift-Tab follow.
  Form() {
    page_add_prompt(*page, 2, 10, 6, 0, kTypeString, &s);
    page_add_prompt(*page, 3, 10, 5, 0, kTypeInt, &n);
    page_add_prompt(*page, 4, 10, 8, 2, kTypeFloat, &f);
    page_add_prompt(*page, 5, 10, 1, 0, kTypeChar, &c);
    page_add_prompt(*page, 6, 10, 6, 0, kTypeString, &buf);
  }
  // Takes the same two steps as a move: name the target, then accept it. Without the second step
  // the next edit would stay in the old field.
  void start_at(int number) {
    seek_prompt(*page, number);
    accept_move(*page);
  }
};

// The -1 values match no prompt number, key or return value the tests expect, so a result the
// editor did not fill in shows up as a failure.
struct Result {
  int ret = -1, number = -1, key = -1;
};

// Queues all keys and then makes a single call. Keys behind the one that ends the call stay in the
// queue, where the checks after the case or in TearDown find them.
Result edit(UiState& ui, Form& form, const std::vector<int>& keys,
            std::initializer_list<int> exits = {key::kF10, kAltH}) {
  push_keys(keys);
  Result r;
  r.ret = edit_prompts(ui, *form.page, r.number, r.key, exits);
  return r;
}

class EditorTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The tests look for three of these: 0x0E on a normal item, 0x1E on the highlighted one and
    // 0x1F on a prompt that is not being edited.
    set_menu_attrs(0x0E, 0x1E, 0x1F, 0x1B, 0x0F, 0x9C);
  }
  void TearDown() override {
    EXPECT_FALSE(key_waiting()) << "keys left over: the editor returned early";
    UiTest::TearDown();
  }
};

// The last entry of keys must be the one that ends the call, because the loop compares it with the
// key the editor reports. A null check means that only the movement matters.
struct Case {
  const char* what;
  int start;  // prompt number
  std::function<void(Form&)> prepare;
  std::vector<int> keys;
  int ret;      // 1 exit key, 0 move
  int pending;  // after a move
  int tones;
  std::function<bool(const Form&)> check;
};

TEST_F(EditorTest, KeySequencesStoreTheEditedValue) {
  const auto none = [](Form&) {};
  // Some counts worth tracing: in a field of width 6 five Rights reach the last column and the
  // sixth leaves. After 'Q' the cursor is on column 2, so the first Left only returns to column 1
  // and the second goes to field 5. "HELLO" cut by Ctrl-T behind the H, then two Rights and 'A',
  // puts the A in column 4: "H  A".
  const Case cases[] = {
      {"overwrite on the first column", 1, none, {'X', key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.s == "XBC   "; }},
      {"insert mode shifts right and cuts at the width", 1, none, {key::kIns, 'X', key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.s == "XABC  "; }},
      {"insert into a full field loses its last character", 1, [](Form& f) { f.s = "ABCDEF"; },
       {key::kIns, 'X', key::kF10}, 1, 0, 0, [](const Form& f) { return f.s == "XABCDE"; }},
      {"an edited string keeps its trailing blanks", 1, none, {key::kTab}, 0, 2, 0,
       [](const Form& f) { return f.s == "ABC   "; }},
      {"typing into the last column stores and moves on", 2, none, {'1', '2', '3', '4', '5'}, 0, 3, 0,
       [](const Form& f) { return f.n == 12345; }},
      {"a number typed at the start is scanned up to the blank", 2, [](Form& f) { f.n = 347; },
       {key::kCtrlT, '1', '2', key::kTab}, 0, 3, 0, [](const Form& f) { return f.n == 12; }},
      {"a letter in an integer field sounds and changes nothing", 2, none, {'A', key::kF10}, 1, 0, 1,
       [](const Form& f) { return f.n == 12; }},
      {"a blanked number field leaves the variable", 2, none, {key::kCtrlT, key::kTab}, 0, 3, 0,
       [](const Form& f) { return f.n == 12; }},
      {"a number beyond 16 bits is held at the limit", 2, none, {'9', '9', '9', '9', '9'}, 0, 3, 0,
       [](const Form& f) { return f.n == 32767; }},
      {"a minus sign is accepted", 2, none, {key::kCtrlT, '-', '4', key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.n == -4; }},
      {"Backspace on the first column does nothing, silently", 1, none, {key::kBackspace, key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.s == "ABC   "; }},
      {"Backspace removes the character before the cursor", 1, none,
       {key::kRight, key::kRight, key::kBackspace, key::kF10}, 1, 0, 0, [](const Form& f) { return f.s == "AC   "; }},
      {"Del removes the character under the cursor", 1, none, {key::kDel, key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.s == "BC   "; }},
      {"Ctrl-T ends the text at the cursor", 1, none, {key::kRight, key::kCtrlT, key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.s == "A"; }},
      {"typing past the end after Ctrl-T leaves blanks, not old text", 1, [](Form& f) { f.s = "HELLO"; },
       {key::kRight, key::kCtrlT, key::kRight, key::kRight, 'A', key::kF10}, 1, 0, 0,
       [](const Form& f) { return f.s == "H  A"; }},
      {"Right on the last column stores and goes to the next field", 1, none,
       {key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight}, 0, 2, 0,
       [](const Form& f) { return f.s == "ABC   "; }},
      {"Left on the first column goes to the previous field, wrapping", 1, none, {'Q', key::kLeft, key::kLeft}, 0,
       5, 0, [](const Form& f) { return f.s == "QBC   "; }},
      {"Tab on the last field wraps to the first", 5, none, {key::kTab}, 0, 1, 0,
       [](const Form& f) { return std::strcmp(f.buf, "      ") == 0; }},
      {"Shift-Tab goes to the previous field", 2, none, {key::kShiftTab}, 0, 1, 0, nullptr},
      {"Up follows the up link", 2, none, {key::kUp}, 0, 1, 0, nullptr},
      {"Down and Enter follow the down link", 2, none, {key::kDown}, 0, 3, 0, nullptr},
      {"Enter", 2, none, {key::kEnter}, 0, 3, 0, nullptr},
      {"Esc outside the exit list sounds", 1, none, {key::kEsc, key::kF10}, 1, 0, 1, nullptr},
      {"a float is scanned", 3, none, {key::kCtrlT, '2', '.', '5', key::kTab}, 0, 4, 0,
       [](const Form& f) { return f.f == 2.5f; }},
      {"a letter in a float field sounds", 3, none, {'e', key::kF10}, 1, 0, 1,
       [](const Form& f) { return f.f == 1.5f; }},
      {"one key fills a character field", 4, none, {'Y'}, 0, 5, 0, [](const Form& f) { return f.c == 'Y'; }},
      {"a character buffer is filled and terminated", 5, none, {'H', 'E', 'L', 'L', 'O', 'W'}, 0, 1, 0,
       [](const Form& f) { return std::strcmp(f.buf, "HELLOW") == 0; }},
  };
  for (const Case& c : cases) {
    Form form;
    // Before disp_menu, so that the screen shows the prepared value.
    c.prepare(form);
    form.start_at(c.start);
    // Insert mode lives in the shared state and outlasts a call; without this a case that presses
    // Ins would change the ones after it.
    ui_.editor.insert = false;
    disp_menu(*form.page);
    // The counter runs on through all cases, so only the difference belongs to this one.
    const int tones = ui_.editor.tones;
    Result r = edit(ui_, form, c.keys);
    EXPECT_EQ(r.ret, c.ret) << c.what;
    EXPECT_EQ(r.number, c.start) << c.what;
    EXPECT_EQ(r.key, c.keys.back()) << c.what;
    if (c.ret == 0) {
      EXPECT_EQ(pending_prompt_number(*form.page), c.pending) << c.what;
    }
    EXPECT_EQ(ui_.editor.tones - tones, c.tones) << c.what;
    if (c.check) {
      EXPECT_TRUE(c.check(form)) << c.what << " [" << form.s << "|" << form.n << "|" << form.f << "|" << form.c
                                 << "|" << form.buf << "]";
    }
    EXPECT_FALSE(key_waiting()) << c.what;
    // A failed expectation does not stop the loop, and keys left by one case would be read by the
    // next.
    flush_keys();
  }
}

// Width 5 shows 347 as "  347". Ctrl-T clears it, and 1 and 2 are typed into columns 10 and 11, so
// finding them in 13 and 14 proves that the field was drawn again from the stored number and not
// left as typed. The field above must be unchanged.
TEST_F(EditorTest, TheStoredFieldIsRedrawnInThePromptAttribute) {
  Form form;
  form.n = 347;
  disp_menu(*form.page);
  form.start_at(2);
  edit(ui_, form, {key::kCtrlT, '1', '2', key::kF10});
  EXPECT_EQ(text_at(10, 3, 5), "   12");  // right-justified after three blanks
  for (int c = 10; c < 15; ++c) EXPECT_EQ(at(c, 3).attr, 0x1F);
  EXPECT_EQ(text_at(10, 2, 6), "ABC   ");
}

// The movement keys are tested before the exit list, so a form cannot be ended with them.
// menu_select differs: there a listed Enter does choose.
TEST_F(EditorTest, EnterAndArrowsMoveEvenWhenListedAsExitKeys) {
  Form form;
  Result r = edit(ui_, form, {key::kEnter}, {key::kEnter, key::kDown, key::kF10});
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(pending_prompt_number(*form.page), 2);
}

TEST_F(EditorTest, LinksSetByNumberAreFollowed) {
  Form form;
  // The four targets are next, previous, up and down, in that order. Enter shares the down link,
  // while Right and Left use next and previous when they leave the field.
  page_link_prompt(*form.page, 2, 4, 5, 1, 5);
  const struct {
    int key, target;
  } moves[] = {{key::kTab, 4}, {key::kShiftTab, 5}, {key::kUp, 1}, {key::kDown, 5}, {key::kEnter, 5},
               {key::kRight, 4}, {key::kLeft, 5}};
  for (const auto& m : moves) {
    form.start_at(2);
    std::vector<int> keys;
    // The field is five wide: four Rights reach its last column, and the one added below leaves
    // it.
    if (m.key == key::kRight) keys.assign(4, key::kRight);  // to the last column first
    keys.push_back(m.key);
    EXPECT_EQ(edit(ui_, form, keys).ret, 0) << m.key;
    EXPECT_EQ(pending_prompt_number(*form.page), m.target) << m.key;
  }
}

// Two Rights put the cursor on column 3, so the Q typed in the second call replaces the C.
TEST_F(EditorTest, AfterAnExitKeyTheNextCallResumesAtTheSameColumn) {
  Form form;
  Result r = edit(ui_, form, {key::kRight, key::kRight, kAltH});
  EXPECT_EQ(r.ret, 1);
  EXPECT_EQ(r.key, kAltH);
  // A dialog runs meanwhile and puts the screen back.
  msg_box(10, 10, " help ", 0x1F, 0);
  r = edit(ui_, form, {'Q', key::kF10});
  EXPECT_EQ(r.ret, 1);
  EXPECT_EQ(form.s, "ABQ   ");
}

// Only the page edited last resumes where it was left: a page released and
// another made in its place (at whatever address), or another page edited
// in between, starts the field from its first character.
TEST_F(EditorTest, OnlyThePageEditedLastResumesAtItsColumn) {
  {
    // Ends before the next form is made, so that the new page may land at the same address. Had
    // the column been kept by address alone, the result would be "ABQ   ".
    Form released;
    edit(ui_, released, {key::kRight, key::kRight, kAltH});
  }
  Form next;
  edit(ui_, next, {'Q', key::kF10});
  EXPECT_EQ(next.s, "QBC   ");

  // Here both pages stay alive, and it is the call on b that makes the editor forget the column in
  // a.
  Form a, b;
  edit(ui_, a, {key::kRight, key::kRight, kAltH});
  edit(ui_, b, {kAltH});
  edit(ui_, a, {'Q', key::kF10});
  EXPECT_EQ(a.s, "QBC   ");
}

// The editor only proposes a target and leaves the current prompt alone. Until the caller accepts,
// the next call edits field 1 again, and from column 1, unlike the return after an exit key.
TEST_F(EditorTest, AfterARefusedMoveTheSameFieldIsEditedFromItsFirstCharacter) {
  Form form;
  Result r = edit(ui_, form, {key::kRight, key::kRight, key::kTab});
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(pending_prompt_number(*form.page), 2);
  // The screen does not accept the move.
  r = edit(ui_, form, {'Q', key::kF10});
  EXPECT_EQ(r.number, 1);
  EXPECT_EQ(form.s, "QBC   ");
  // Accepted, the next call edits the target.
  edit(ui_, form, {key::kTab});
  // This is what makes field 2 current; edit_prompts does not do it.
  accept_move(*form.page);
  r = edit(ui_, form, {key::kF10});
  EXPECT_EQ(r.number, 2);
}

// A ring of one links to itself. A return of 0 therefore does not promise that the target is a
// different field.
TEST_F(EditorTest, WithOnePromptTabComesBackToIt) {
  std::string s = "x";
  auto page = page_new(kPromptForm);
  page_add_prompt(*page, 1, 1, 4, 0, kTypeString, &s);
  int n, k;
  push_key(key::kTab);
  EXPECT_EQ(edit_prompts(ui_, *page, n, k, {key::kF10}), 0);
  EXPECT_EQ(pending_prompt_number(*page), 1);
}

// The flag belongs to the shared editor state, not to a page or field, so Ins pressed in field 1
// still holds in field 2.
TEST_F(EditorTest, InsertModeIsSharedAndSurvivesBetweenFields) {
  Form form;
  edit(ui_, form, {key::kIns, key::kTab});
  accept_move(*form.page);
  EXPECT_TRUE(ui_.editor.insert);
  edit(ui_, form, {'7', key::kF10});  // "   12" with 7 inserted at the start
  EXPECT_EQ(form.n, 7);          // "7   1" is cut at the width: 7
}

// Esc from an empty queue ends the call with 1 although it is not listed, whereas a typed Esc in
// the table above only sounds. A caller must therefore be ready for this key whatever its exit
// list says.
TEST_F(EditorTest, WithoutAKeyboardTheEditorDoesNotWaitForever) {
  Form form;
  int n, k;
  // No keys queued: read_key answers Esc, which this form does not list.
  EXPECT_EQ(edit_prompts(ui_, *form.page, n, k, {key::kF10}), 1);
  EXPECT_EQ(k, key::kEsc);
}

// --------------------------------------------------------- menu_select

class SelectTest : public EditorTest {
 protected:
  // The items get the numbers 1 to 3 in this order, with the first one current, and are drawn at
  // once so that the tests can look at their attributes.
  void SetUp() override {
    EditorTest::SetUp();
    page_add_item(*page, 2, 5, "One");
    page_add_item(*page, 3, 5, "Two");
    page_add_item(*page, 4, 5, "Six");
    disp_menu(*page);
  }
  // One call handles one key, even a key that does nothing, so the tests pass a single key and
  // call again for the next step.
  Result select(const std::vector<int>& keys, bool refresh = true) {
    push_keys(keys);
    Result r;
    r.ret = menu_select(*page, r.number, refresh, r.key, {key::kEnter, key::kEsc});
    return r;
  }
  PagePtr page = page_new(kSelectionMenu);
};

TEST_F(SelectTest, ArrowsMoveTheHighlightAndAnExitKeyChooses) {
  Result r = select({key::kDown});
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(r.number, 1);  // the item current when the key was read
  EXPECT_EQ(page->current_item->number, 2);
  EXPECT_EQ(at(5, 2).attr, 0x0E);  // the old item back in normal
  r = select({key::kEnter});
  EXPECT_EQ(r.ret, 1);
  EXPECT_EQ(r.number, 2);
  EXPECT_EQ(page->current_item->number, 2);
  EXPECT_EQ(at(5, 3).attr, 0x1E);  // chosen and still highlighted
}

// From item 1, Up wraps to 3, Right wraps back to 1 and Left to 3 again. An ignored key also
// returns 0, and without a tone, so only current_item tells whether the highlight moved.
TEST_F(SelectTest, RingWrapsAndOtherKeysDoNothing) {
  EXPECT_EQ(select({key::kUp}).ret, 0);
  EXPECT_EQ(page->current_item->number, 3);
  EXPECT_EQ(select({key::kRight}).ret, 0);
  EXPECT_EQ(page->current_item->number, 1);
  EXPECT_EQ(select({key::kLeft}).ret, 0);
  EXPECT_EQ(page->current_item->number, 3);
  const int tones = ui_.editor.tones;
  Result r = select({'x'});
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(page->current_item->number, 3);
  EXPECT_EQ(ui_.editor.tones, tones);
}

// Next and previous both lead back to the only item, which must not lose its place as the current
// one.
TEST_F(SelectTest, OneItemStaysCurrentWhateverTheArrow) {
  auto one = page_new(kSelectionMenu);
  page_add_item(*one, 1, 1, "Only");
  for (int k : {key::kUp, key::kDown, key::kLeft, key::kRight}) {
    int n, key;
    push_key(k);
    menu_select(*one, n, false, key, {key::kEnter});
    EXPECT_EQ(one->current_item, one->first_item);
  }
}

// The update is added after SetUp has drawn the page, so its cells are still blank and stay so
// without a refresh. With one, 42 appears and not 1: the value is read from the variable at
// drawing time.
TEST_F(SelectTest, RefreshRedrawsUpdateValues) {
  int32_t count = 1;
  page_add_update(*page, 6, 5, 3, 0, kTypeLong, &count);
  count = 42;
  select({key::kEsc}, false);
  EXPECT_EQ(text_at(5, 6, 3), "   ");
  select({key::kEsc}, true);
  EXPECT_EQ(text_at(5, 6, 3), " 42");
}

}  // namespace
}  // namespace rx::uitest
