// The phone list screens in the screen model: the list's layout and
// scrolling, the entry form's checks, adding, editing, deleting and
// writing entries, and the entry a call is connected to surviving the
// renumbering.
#include "terminal/phone_list_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "modem/modem.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "serial/port_setup.h"
#include "support/console_state.h"
#include "support/testkit.h"
#include "ui/attrs.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// Screen column 3, where the entry rows begin, is offset 2 in a row's text. The checks on recorded
// rows further down use that offset directly.
std::string text_at(int col, int row, int n) { return screen().row_text(row).substr(size_t(col - 1), size_t(n)); }

// Runs the phone list screen on queued keys and keeps what it showed. A test fills phones_, calls
// run() with a script, and then examines the list, the recorded shots or the written file. Keys,
// console mode and environment belong to the whole process, so SetUp and TearDown put them in a
// known state around each test.
class PhoneListScreenTest : public ::testing::Test {
 protected:
  // RXLINK_HOME points to the test's own temporary directory, so the list written with W lands
  // there. The error delay is set in each attribute set, numbered from 1, because a message may be
  // drawn with a different set from the list's.
  void SetUp() override {
    console_force(ConsoleKind::kTerminal);
    rxtest::reset_console();
    for (int n = 1; n <= kAttrSetCount; ++n) ui_.attrs(n).error_delay = 10;
    phones_.clear();
    setenv("RXLINK_HOME", home_.path().c_str(), 1);
  }
  // Keys that a script left unread would otherwise be taken by the next test's screen.
  void TearDown() override {
    flush_keys();
    phones_.clear();
    unsetenv("RXLINK_HOME");
    console_force(ConsoleKind::kHeadless);
  }

  // The port the screen dials on (closed: nothing here dials) and the
  // modem's settings.
  Link com1_{0};
  ModemSetup modem_;
  // The list the screen edits.
  PhoneList phones_;

  // Entries "Site 1" ... "Site n".
  void fill(int n) {
    // A new entry goes in behind the position passed, so the last entry is given to append in
    // order. An empty list has no last entry, and std::prev must not be applied to its end, hence
    // the separate case. fill(2) gives Site 1 with 555-1001 and Site 2 with 555-1002, both at
    // 19200,N,8,1,F.
    PhoneList& list = phones_;
    for (int k = 1; k <= n; ++k)
      phone_entry_new(list, "Site " + std::to_string(k), "555-" + std::to_string(1000 + k), 19200, 'N', 8, 1, 'F',
                      list.empty() ? list.end() : std::prev(list.end()));
  }
  // Copies the names in list order, so the result stays usable after entries are deleted.
  std::vector<std::string> names() {
    std::vector<std::string> v;
    for (const PhoneEntry& e : phones_) v.emplace_back(e.name_text());
    return v;
  }
  // Runs the screen on the keys; Alt-H among them records the screen's
  // rows at that moment.
  void run(const std::vector<int>& keys) {
    // The script must end with the key that leaves the list, since the screen runs to its end
    // inside the next call. The selection starts on the first entry in each run.
    push_keys(keys);
    phone_list_screen(ui_, modem_, phones_, com1_, nullptr, [this](UiWindow*) {
      // Rows are read from 1 but stored from 0: screen row 3, the first entry row, is element 2 of
      // a shot. The attribute is sampled in column 3, where an entry's number begins, and is what
      // later tells the highlighted row from the others.
      std::vector<std::string> rows;
      std::vector<uint8_t> item_attrs;
      for (int r = 1; r <= 25; ++r) {
        rows.push_back(screen().row_text(r));
        item_attrs.push_back(screen().cell(3, r).attr);
      }
      shots_.push_back(rows);
      shot_attrs_.push_back(item_attrs);
    });
  }
  static std::vector<int> repeat(int key, int n) { return std::vector<int>(size_t(n), key); }
  static std::vector<int> join(std::vector<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  static std::vector<int> typed(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }
  // The row (1-based) a shot shows highlighted among the entry rows.
  int highlighted_row(size_t shot) const {
    // A shot that was not recorded makes at() throw. Rows 3 to 20 are the 18 entry rows; 0 means
    // that none of them is highlighted, as no screen row has that number.
    const auto& a = shot_attrs_.at(shot);
    for (int r = 3; r <= 20; ++r)
      if (a[size_t(r - 1)] == ui_.attrs(kAttrPhoneList).selection) return r;
    return 0;
  }

  rxtest::TempDir home_;
  // Shots add up over several runs in one test. They share their index with shot_attrs_, so the
  // two have to be cleared together.
  std::vector<std::vector<std::string>> shots_;
  std::vector<std::vector<uint8_t>> shot_attrs_;

 protected:
  rx::UiState ui_;
};

TEST_F(PhoneListScreenTest, ListLayoutWithTheDefaultEntry) {
  const std::string off(kMatchOffText);
  // Building the window on an empty list changes the list: it gains the default entry, which is
  // why the list's end is acceptable as the first entry to show.
  WindowPtr w = build_phone_list_window(ui_, phones_, phones_.end(), off);
  ASSERT_EQ(phones_.size(), 1u);  // the empty list got its default entry
  window_draw(true, *w);
  EXPECT_EQ(text_at(8, 2, 4), "NAME");
  EXPECT_EQ(text_at(34, 2, 6), "NUMBER");
  EXPECT_EQ(text_at(61, 2, 15), "BAUD  P D S Dup");
  // The number takes five columns from column 3, so the name starts in column 8, right under its
  // heading.
  EXPECT_EQ(text_at(3, 3, 72), "1    name                      555-0147                    2400 N 8 1  F");
  EXPECT_EQ(text_at(3, 22, 72), "<E> - Edit Entry   <D> - Dial Entry   <A> - Add Entry   <W> - Write List");
  EXPECT_EQ(text_at(3, 23, 72), "<Del> - Delete Entry   <F10> - Done   <F1> - OFF: Don't Change Recv Baud");
  EXPECT_EQ(screen().cell(1, 1).ch, 0xC9);
  EXPECT_EQ(screen().cell(1, 21).ch, 0xC7);
  EXPECT_EQ(screen().cell(80, 21).ch, 0xB6);
  EXPECT_EQ(screen().cell(80, 24).ch, 0xBC);
  window_free(w);
}

TEST_F(PhoneListScreenTest, EighteenOfTwentyEntriesAreShown) {
  fill(20);
  const std::string off(kMatchOffText);
  // The view starts at the third entry, so 3 to 20 make exactly the 18 that fit, and entry n
  // happens to stand on screen row n.
  WindowPtr w = build_phone_list_window(ui_, phones_, std::next(phones_.begin(), 2), off);
  EXPECT_EQ(w->page->items.size(), 18u);
  window_draw(true, *w);
  EXPECT_EQ(text_at(3, 3, 12), "3    Site 3 ");
  EXPECT_EQ(text_at(3, 20, 12), "20   Site 20");
  window_free(w);
}

// The form is nine rows high. From row 17 it ends on 17 + 8 = 25, the last screen row; from 18 it
// would need row 26, so it starts ten rows higher instead, at 8, and ends on 16.
TEST_F(PhoneListScreenTest, EntryFormSitsBelowTheRowOrAboveNearTheBottom) {
  PhoneEntry e;
  for (auto [row, top] : std::vector<std::pair<int, int>>{{5, 5}, {17, 17}, {18, 8}, {21, 11}}) {
    WindowPtr w = build_phone_entry_window(ui_, row, e);
    EXPECT_EQ(w->outer_top, top) << row;
    EXPECT_EQ(w->outer_bottom, top + 8) << row;
    EXPECT_EQ(w->outer_left, 8);
    EXPECT_EQ(w->outer_right, 72);
    window_free(w);
  }
}

TEST(PhoneEntryCheck, Table) {
  // The check edits the entry in place, so a row gives the whole entry expected afterwards, for
  // refusals too. With step set, a valid choice field moves on to its next value; without it the
  // value is just checked and put into upper case.
  struct Case {
    const char* name;
    int prompt;
    bool step;
    PhoneEntry in;
    const char* message;  // null: valid
    int col;
    PhoneEntry out;
    bool stepped;
  };
  auto entry = [](int32_t baud, char parity, int16_t data, int16_t stop, char duplex) {
    PhoneEntry e;
    e.baud = baud;
    e.parity = parity;
    e.data_bits = data;
    e.stop_bits = stop;
    e.duplex = duplex;
    return e;
  };
  const PhoneEntry plain = entry(2400, 'N', 8, 1, 'F');
  // Parity goes round N, O, E and back to N, and the rate wraps from 115200 to 300. Lower case is
  // raised before stepping, so o becomes E. A refused value stays as typed and is not stepped even
  // when that was asked for, so 2500 is neither corrected nor moved to a neighbouring rate.
  const Case cases[] = {
      {"rate kept", 3, false, plain, nullptr, 0, plain, false},
      {"rate steps", 3, true, entry(9600, 'N', 8, 1, 'F'), nullptr, 0, entry(19200, 'N', 8, 1, 'F'), true},
      {"115200 steps to 300", 3, true, entry(115200, 'N', 8, 1, 'F'), nullptr, 0, entry(300, 'N', 8, 1, 'F'), true},
      {"rate not in the table", 3, true, entry(2500, 'N', 8, 1, 'F'), " Illegal Entry. ", 35,
       entry(2500, 'N', 8, 1, 'F'), false},
      {"parity upper-cased", 4, false, entry(2400, 'e', 8, 1, 'F'), nullptr, 0, entry(2400, 'E', 8, 1, 'F'), false},
      {"parity E steps to N", 4, true, entry(2400, 'E', 8, 1, 'F'), nullptr, 0, plain, true},
      {"parity N steps to O", 4, true, plain, nullptr, 0, entry(2400, 'O', 8, 1, 'F'), true},
      {"parity O steps to E", 4, true, entry(2400, 'o', 8, 1, 'F'), nullptr, 0, entry(2400, 'E', 8, 1, 'F'), true},
      {"parity refused", 4, false, entry(2400, 'M', 8, 1, 'F'), " Entry Must Be <O>dd, <E>ven of <N>one. ", 29,
       entry(2400, 'M', 8, 1, 'F'), false},
      {"5 data bits refused", 5, false, entry(2400, 'N', 5, 1, 'F'), " Entry Must Be 7 or 8. ", 29,
       entry(2400, 'N', 5, 1, 'F'), false},
      {"data bits toggle", 5, true, plain, nullptr, 0, entry(2400, 'N', 7, 1, 'F'), true},
      {"stop bits toggle", 6, true, plain, nullptr, 0, entry(2400, 'N', 8, 2, 'F'), true},
      {"3 stop bits refused", 6, true, entry(2400, 'N', 8, 3, 'F'), " Entry Must Be 1 or 2. ", 29,
       entry(2400, 'N', 8, 3, 'F'), false},
      {"duplex toggles", 7, true, entry(2400, 'N', 8, 1, 'h'), nullptr, 0, plain, true},
      {"duplex refused", 7, false, entry(2400, 'N', 8, 1, 'X'), " Entry Must Be <F>ull or <H>alf. ", 29,
       entry(2400, 'N', 8, 1, 'X'), false},
  };
  for (const Case& c : cases) {
    // Works on a copy and then compares the five settings, so a check that disturbed a field other
    // than its own would show up.
    PhoneEntry e = c.in;
    const EntryCheck r = phone_entry_check(e, c.prompt, c.step);
    if (c.message) {
      EXPECT_STREQ(r.message, c.message) << c.name;
    } else {
      EXPECT_EQ(r.message, nullptr) << c.name;
    }
    EXPECT_EQ(r.col, c.col) << c.name;
    EXPECT_EQ(r.stepped, c.stepped) << c.name;
    EXPECT_EQ(e.baud, c.out.baud) << c.name;
    EXPECT_EQ(e.parity, c.out.parity) << c.name;
    EXPECT_EQ(e.data_bits, c.out.data_bits) << c.name;
    EXPECT_EQ(e.stop_bits, c.out.stop_bits) << c.name;
    EXPECT_EQ(e.duplex, c.out.duplex) << c.name;
  }
  // Name and number are free text with nothing to step through. Checking them trims trailing
  // blanks, and a number made of blanks alone becomes empty.
  PhoneEntry e;
  e.set_name("Base camp   ");
  e.set_phone("   ");
  EXPECT_EQ(phone_entry_check(e, 1, true).stepped, false);  // Enter moves on from a text
  phone_entry_check(e, 2, false);
  EXPECT_EQ(e.name_text(), "Base camp");
  EXPECT_EQ(e.phone_text(), "");
}

TEST_F(PhoneListScreenTest, AddAfterTheSelectedEntryWithTheLineSettings) {
  fill(2);
  // These settings all differ from the 19200,N,8,1,F that fill() uses, so the new entry can only
  // have them from the line. Duplex is a number here, and 0 turns into H in the entry.
  LineStatus& ls = com1_.line_status;
  ls.baud = 9600;
  ls.parity = 'E';
  ls.data_bits = 7;
  ls.stop_bits = 2;
  ls.duplex = 0;
  run(join({{'a', key::kCtrlT}, typed("Ridge"), {key::kDown, key::kCtrlT}, typed("555-0123"), {key::kF10, key::kEsc}}));
  // The new entry goes behind the selected first one, not to the end of the list, and Site 2 is
  // renumbered from 2 to 3.
  ASSERT_EQ(names(), (std::vector<std::string>{"Site 1", "Ridge", "Site 2"}));
  const PhoneEntry& e = *std::next(phones_.begin());
  EXPECT_EQ(e.number_text(), "2");
  EXPECT_EQ(e.phone_text(), "555-0123");
  EXPECT_EQ(e.baud, 9600);
  EXPECT_EQ(e.parity, 'E');
  EXPECT_EQ(e.data_bits, 7);
  EXPECT_EQ(e.stop_bits, 2);
  EXPECT_EQ(e.duplex, 'H');
  EXPECT_EQ(phones_.back().number_text(), "3");
}

TEST_F(PhoneListScreenTest, EscOutOfAnAddOrAnEditChangesNothing) {
  fill(2);
  const std::string before = phone_list_format(phones_);
  // Both forms are left with Esc after typing. In the edit, Enter has already moved on from the
  // changed name, so the entry must come back as it was although that field was finished. The last
  // Esc leaves the list.
  run(join({{'A', key::kCtrlT}, typed("Gone"), {key::kEsc}, {'e', key::kCtrlT}, typed("Changed"),
            {key::kEnter, key::kEsc, key::kEsc}}));
  EXPECT_EQ(phone_list_format(phones_), before);
}

TEST_F(PhoneListScreenTest, EditStepsTheRateWithEnterAndKeepsItWithF10) {
  fill(2);
  // Down on the list, then in the form Down, Down to the rate: Enter twice
  // steps it twice and the cursor stays; Down to the parity, Enter.
  run({key::kDown, 'e', key::kDown, key::kDown, key::kEnter, key::kEnter, key::kDown, key::kEnter, key::kF10,
       key::kEsc});
  const PhoneEntry& e = *std::next(phones_.begin());
  // Two Enters step the rate from 19200 to 38400 and then to 57600. The Down that leaves the field
  // and the F10 that accepts the form do not step anything further.
  EXPECT_EQ(e.baud, 57600);
  EXPECT_EQ(e.parity, 'O');
  // The first entry started with the same rate, so this shows that the edit went to the selected
  // entry alone.
  EXPECT_EQ(phones_.front().baud, 19200);
}

TEST_F(PhoneListScreenTest, DeleteRenumbersAndTheCallsEntryIsFoundByIdentity) {
  fill(3);
  PhoneEntry& third = phones_.back();
  // The call is tied to the entry itself, not to its number, which changes as soon as an entry
  // before it is deleted.
  set_modem_connected_entry(com1_, &third);
  run({key::kDown, key::kDel, key::kEsc});  // entry 2 goes
  ASSERT_EQ(names(), (std::vector<std::string>{"Site 1", "Site 3"}));
  ASSERT_NE(modem_connected_entry(phones_, com1_), nullptr);
  EXPECT_EQ(modem_connected_entry(phones_, com1_)->name_text(), "Site 3");
  EXPECT_EQ(modem_connected_entry(phones_, com1_)->number_text(), "2");  // number 3 now names nothing
  EXPECT_EQ(phone_entry_find(phones_, "3"), nullptr);
  run({key::kDown, key::kDel, key::kEsc});  // the call's entry goes
  // The lookup has to notice that the entry has left the list and answer null. The reference third
  // no longer refers to a live entry at this point and must not be used.
  EXPECT_EQ(modem_connected_entry(phones_, com1_), nullptr);
  // The last entry deleted: the list gets its default entry.
  run({key::kDel, key::kEsc});
  EXPECT_EQ(names(), (std::vector<std::string>{"name"}));
}

TEST_F(PhoneListScreenTest, ScrollingMovesTheViewAndKeepsTheSelectedEntry) {
  fill(30);
  // Down on the last row shown: the view moves by one, entry 18 stays
  // selected (now one row up); Down again selects entry 19.
  run(join({repeat(key::kDown, 17), {key::alt('h'), key::kDown, key::alt('h'), key::kDown, key::alt('h'), key::kDel,
                                     key::kEsc}}));
  // The three Alt-H keys give three shots; without them the indexing below would run past the end.
  ASSERT_EQ(shots_.size(), 3u);
  EXPECT_EQ(shots_[0][2].substr(2, 12), "1    Site 1 ");
  // Seventeen Downs go from entry 1 on row 3 to entry 18 on row 20, with the view not yet moved.
  EXPECT_EQ(highlighted_row(0), 20);
  EXPECT_EQ(shots_[1][2].substr(2, 12), "2    Site 2 ");
  EXPECT_EQ(shots_[1][19].substr(2, 12), "19   Site 19");
  EXPECT_EQ(highlighted_row(1), 19);  // entry 18
  EXPECT_EQ(highlighted_row(2), 20);  // entry 19
  auto n = names();
  EXPECT_EQ(n.size(), 29u);
  // Deleting afterwards proves that the entry the screen acts on is the highlighted one, 19, and
  // not its neighbour 18.
  EXPECT_EQ(std::find(n.begin(), n.end(), "Site 19"), n.end());
  EXPECT_NE(std::find(n.begin(), n.end(), "Site 18"), n.end());

  // Up on the first row with an entry before it: the view moves back.
  phones_.clear();
  // Starts again with 30 entries, as the first half deleted one.
  fill(30);
  shots_.clear();
  shot_attrs_.clear();
  // The eighteenth Down just scrolls, leaving entry 18 selected on row 19 with the view starting
  // at entry 2. Sixteen Ups then reach entry 2 on row 3. The next Up scrolls back to entry 1, and
  // entry 2 stays selected, now on row 4.
  run(join({repeat(key::kDown, 18), repeat(key::kUp, 16), {key::alt('h'), key::kUp, key::alt('h'), key::kDel,
                                                          key::kEsc}}));
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_EQ(shots_[0][2].substr(2, 12), "2    Site 2 ");
  EXPECT_EQ(highlighted_row(0), 3);  // entry 2
  EXPECT_EQ(shots_[1][2].substr(2, 12), "1    Site 1 ");
  EXPECT_EQ(highlighted_row(1), 4);  // still entry 2
  n = names();
  EXPECT_EQ(std::find(n.begin(), n.end(), "Site 2"), n.end());
}

TEST_F(PhoneListScreenTest, F1SwitchesTheBaudMatchingText) {
  run({key::kF1, key::alt('h'), key::kF1, key::alt('h'), key::kEsc});
  ASSERT_EQ(shots_.size(), 2u);
  // Offset 47 of element 22 is column 48 of row 23, where the text after the F1 label begins. The
  // ON text is filled with blanks to the 27 characters of the OFF text, so nothing of the longer
  // one stays on the screen.
  EXPECT_EQ(shots_[0][22].substr(47, 27), "ON: Change Recv Baud       ");
  EXPECT_EQ(shots_[1][22].substr(47, 27), "OFF: Don't Change Recv Baud");
}

TEST_F(PhoneListScreenTest, WriteGivesTheFileTheListsLines) {
  fill(2);
  run({'w', key::kEsc});
  // An entry takes three lines: its number and name, the phone number, and the line settings, the
  // last two indented by five blanks.
  EXPECT_EQ(rxtest::slurp_file(home_.file("PHONENUM.LST")),
            "1 Site 1\n     555-1001\n     19200,N,8,1,F\n2 Site 2\n     555-1002\n     19200,N,8,1,F\n");
}

TEST_F(PhoneListScreenTest, MessagesForAFullListAndAFailedWrite) {
  // Replaces the terminal mode chosen in SetUp, so that the messages can be captured from stderr.
  console_force(ConsoleKind::kHeadless);
  fill(int(kMaxPhoneEntries));
  // A directory under the list's own file name makes the write fail with a predictable system
  // error.
  ASSERT_EQ(mkdir(home_.file("PHONENUM.LST").c_str(), 0755), 0);  // nothing can replace it
  testing::internal::CaptureStderr();
  // The full list refuses A before a form opens, so the W that follows is read as a command of the
  // list and not typed into a name.
  run({'a', 'W', key::kEsc});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(phones_.size(), kMaxPhoneEntries);
  EXPECT_NE(err.find("ERROR: The phone list is full (999 entries).\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: Cannot write phone list file.\n"), std::string::npos) << err;
  // The failed write is reported twice: a general message, and a line with the path and the
  // system's own reason.
  EXPECT_NE(err.find("cannot write " + home_.file("PHONENUM.LST") + ": Is a directory\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace rx
