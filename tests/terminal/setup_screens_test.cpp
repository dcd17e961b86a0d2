// The terminal's set-up screens in the screen model: the translation menu,
// the file naming screen, the transfer parameters window and the help.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/files.h"
#include "platform/keys.h"
#include "protocol/command.h"
#include "support/testkit.h"
#include "terminal/file_naming.h"
#include "terminal/help_window.h"
#include "terminal/transfer_options.h"
#include "terminal/translation.h"
#include "terminal_fixture.h"
#include "transfer/transfer_params.h"
#include "ui/ui_state.h"

namespace rx::termtest {
namespace {

using rxtest::slurp_file;
using rxtest::spit_file;

// Columns and rows count from 1 as on the screen, while the row's string counts from 0, hence col
// - 1: text_at(29, 6, 23) takes characters 28 to 50 of row 6. Near the right edge substr returns
// fewer than n characters, so the comparison fails. A column past the end of the row's string
// throws.
std::string text_at(int col, int row, int n) { return screen().row_text(row).substr(size_t(col - 1), size_t(n)); }

// ---------------------------------------------------------------- translation

TEST(TranslationWork, EnterStepsThroughTheChoices) {
  TranslationWork w;
  w.load(TermOptions{});
  EXPECT_EQ(w.echo, 'Y');
  EXPECT_EQ(w.line_end_shown[0], "CRLF");
  EXPECT_EQ(w.display_shown, "ASCII  ");
  std::vector<std::string> seen;
  // Four steps are one full round, CRLF to LF to Mask to CR and back, so the choice ends where it
  // began. The check of cr_on_send after store() relies on that.
  for (int i = 0; i < 4; ++i) {
    w.advance(2);
    seen.push_back(w.line_end_shown[0]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"LF  ", "Mask", "CR  ", "CRLF"}));
  // The shown words are padded to the length of DECIMAL, and the line ends to four characters, so
  // a shorter choice covers all of a longer one drawn before it.
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    w.advance(6);
    seen.push_back(w.display_shown);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"HEX    ", "DECIMAL", "ASCII  "}));
  w.advance(1);
  EXPECT_EQ(w.echo, 'N');
  // The argument is the number of the field: 1 is the echo, 2 to 5 are the four line ends and 6 is
  // the display. This single step follows the same round as the first line end.
  w.advance(5);  // received LF: Mask -> CR
  TermOptions o;
  w.store(o);
  EXPECT_EQ(o.local_echo, 0);
  EXPECT_EQ(o.lf_received, kLineEndCr);
  EXPECT_EQ(o.cr_on_send, kLineEndCrLf);
}

TEST_F(TerminalTest, TranslationMenuLayout) {
  TranslationWork w;
  w.load(term_.options);
  WindowPtr win = build_translation_window(ui_, w);
  window_draw(true, *win);
  EXPECT_EQ(text_at(29, 6, 23), "ASCII Translation Setup");
  EXPECT_EQ(text_at(24, 8, 11), "Local Echo:");
  EXPECT_EQ(text_at(51, 8, 1), "Y");
  EXPECT_EQ(text_at(24, 10, 31), "Translation of CR on Send: CRLF");
  EXPECT_EQ(text_at(24, 12, 31), "Translation of LF on Send: Mask");
  EXPECT_EQ(text_at(24, 14, 31), "Received CR Translation:   CRLF");
  EXPECT_EQ(text_at(24, 16, 31), "Received LF Translation:   Mask");
  EXPECT_EQ(text_at(24, 18, 34), "Incoming Data Display:     ASCII  ");
  EXPECT_EQ(text_at(22, 20, 35), " <F10> - Accept       <Esc> - Abort");
  // These are code page 437 frame characters: the corners 0xC9 and 0xBC put the box at columns 20
  // to 59 and rows 5 to 21, and the junctions 0xC7 and 0xB6 put dividing lines at rows 7 and 19.
  EXPECT_EQ(screen().cell(20, 5).ch, 0xC9);
  EXPECT_EQ(screen().cell(20, 7).ch, 0xC7);
  EXPECT_EQ(screen().cell(59, 19).ch, 0xB6);
  EXPECT_EQ(screen().cell(59, 21).ch, 0xBC);
  window_free(win);
}

TEST_F(TerminalTest, TranslationMenuStoresOnF10AndLeavesOptionsOnEsc) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    TermOptions want;
  };
  TermOptions lf_sent;
  lf_sent.cr_on_send = kLineEndLf;
  TermOptions no_echo;
  no_echo.local_echo = 0;
  TermOptions hex;
  hex.display_mode = kDisplayHex;
  // Each Enter steps the field under the cursor once. In "cr to lf", Down goes from the echo to CR
  // on send and one Enter turns CRLF into LF. In "esc" two Enters reach Mask, which Esc must drop.
  const Case cases[] = {
      {"esc", {key::kDown, key::kEnter, key::kEnter, key::kEsc}, TermOptions{}},
      {"cr to lf", {key::kDown, key::kEnter, key::kF10}, lf_sent},
      {"echo off", {key::kEnter, key::kF10}, no_echo},
      {"hex", {key::kUp, key::kEnter, key::kF10}, hex},  // Up from the first row wraps to the last
      {"changed then esc", {key::kEnter, key::kDown, key::kEnter, key::kEsc}, TermOptions{}},
  };
  for (const Case& c : cases) {
    // An F10 case changes the options for good, so each case has to start from the defaults again.
    term_.options = TermOptions{};
    const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
    // The keys must be queued before the call, because the menu runs to its end inside
    // terminal_key.
    push_keys(c.keys);
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('t'));
    const TermOptions& o = term_.options;
    EXPECT_EQ(o.local_echo, c.want.local_echo) << c.name;
    EXPECT_EQ(o.cr_on_send, c.want.cr_on_send) << c.name;
    EXPECT_EQ(o.lf_on_send, c.want.lf_on_send) << c.name;
    EXPECT_EQ(o.cr_received, c.want.cr_received) << c.name;
    EXPECT_EQ(o.lf_received, c.want.lf_received) << c.name;
    EXPECT_EQ(o.display_mode, c.want.display_mode) << c.name;
    EXPECT_EQ(screen().gettext(1, 1, 80, 25), before) << c.name;
    // The text area is checked apart from the cells: the picture could be right while later output
    // still went to the menu's area.
    EXPECT_EQ(screen().area(), (TextRect{2, 20, 79, 23})) << c.name;
  }
}

TEST_F(TerminalTest, NewTranslationActsOnTheNextTypedByte) {
  // Three Enters go from CRLF through LF and Mask to CR. Under the default CRLF the typed return
  // would be followed by a line feed.
  push_keys({key::kDown, key::kEnter, key::kEnter, key::kEnter, key::kF10});  // CR on send: CR
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('t'));
  type("Z\r");
  EXPECT_EQ(sent(2), "Z\r");
}

// ---------------------------------------------------------------- file naming

TEST(FileNameToOpen, TheNameEndsAtItsFirstBlank) {
  struct Case {
    std::string entered, opened;
  };
  // Leading blanks are skipped before the end is looked for, so "  lead" gives "lead" and not an
  // empty name. A name of blanks alone comes out empty.
  const Case cases[] = {{"A B", "A"}, {"log.txt", "log.txt"}, {"  lead", "lead"}, {"trail   ", "trail"},
                        {"", ""},     {"     ", ""},          {"/tmp/x y z", "/tmp/x"}};
  for (const Case& c : cases) EXPECT_EQ(file_name_to_open(c.entered), c.opened) << '"' << c.entered << '"';
}

TEST_F(TerminalTest, FileNamingLayoutCentresTheTitle) {
  FileNameBuffer name{};
  const std::string title = "Enter Name of LOG File";
  WindowPtr w = build_file_naming_window(ui_, name, title);
  window_draw(true, *w);
  EXPECT_EQ(text_at(32, 10, 22), title);
  EXPECT_EQ(text_at(4, 12, 9), "Filename:");
  EXPECT_EQ(text_at(4, 14, 13), "<Esc> - ABORT");
  EXPECT_EQ(text_at(57, 14, 22), "<CR> or <F10> - ACCEPT");
  EXPECT_EQ(screen().cell(1, 9).ch, 0xC9);
  EXPECT_EQ(screen().cell(80, 15).ch, 0xBC);
  window_free(w);
}

// The name buffer lives as long as the test, not as long as one run(). A test that runs the screen
// twice clears it in between, or the second run would start with the first one's name.
class FileNaming : public TerminalTest {
 protected:
  rxtest::TempDir dir;
  FileNameBuffer name{};
  // Runs the screen with the keys queued; when they run out the screen sees
  // Esc, as from a keyboard that went away.
  bool run(const std::vector<int>& keys, const char* mode, File& f) {
    push_keys(keys);
    const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
    const bool ok = file_naming_screen(ui_, ui_.terminal.command.get(), "Title", name, mode, f, {});
    // Checked here so that every run is held to it, whether the screen ended with a file or
    // without one.
    EXPECT_EQ(screen().gettext(1, 1, 80, 25), before);
    return ok;
  }
  // Turns text into one key per character and appends the closing keys: "ab" gives 'a', 'b',
  // Enter. The text should be plain ASCII, since a char above 0x7F can become a negative key code.
  static std::vector<int> keys_of(const std::string& text, std::vector<int> then = {key::kEnter}) {
    std::vector<int> k(text.begin(), text.end());
    k.insert(k.end(), then.begin(), then.end());
    return k;
  }
};

TEST_F(FileNaming, ANewFileIsCreatedAtItsNameUpToTheFirstBlank) {
  File f;
  // The whole path is typed, so the cut at the first blank falls inside "a b" only while the
  // temporary directory's own path has no blank.
  ASSERT_TRUE(run(keys_of(dir.file("a b")), "w+b", f));
  EXPECT_EQ(f.path(), dir.file("a"));
  EXPECT_TRUE(file_exists(dir.file("a")));
  EXPECT_FALSE(file_exists(dir.file("a b")));
}

TEST_F(FileNaming, AnExistingFileIsOverwrittenOnlyOnY) {
  struct Case {
    const char* name;
    std::string entered;
    int answer;
    bool opened;
  };
  const Case cases[] = {
      {"answered N", "old", 'n', false},
      {"answered Y", "old", 'Y', true},
      // The question looks at the file that would be opened.
      {"embedded blank, N", "old b", 'N', false},
      {"F10 accepts too", "old", 'y', true},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because an accepted overwrite leaves the file empty for the next
    // one.
    spit_file(dir.file("old"), "keep me");
    File f;
    // The accepting key is chosen by the case's name: rfind with position 0 tests whether it
    // starts with "F10". Renaming that case would silently turn it into another Enter case.
    const int accept = std::string(c.name).rfind("F10", 0) == 0 ? key::kF10 : key::kEnter;
    const bool ok = run(keys_of(dir.file(c.entered), {accept, c.answer}), "w+b", f);
    EXPECT_EQ(ok, c.opened) << c.name;
    f.close();
    // Opening with "w+b" truncates, so an accepted case leaves an empty file though nothing is
    // written. A refused one must leave every byte.
    EXPECT_EQ(slurp_file(dir.file("old")), c.opened ? "" : "keep me") << c.name;
  }
}

TEST_F(FileNaming, AWriteProtectedFileIsNotOpenedForWriting) {
  spit_file(dir.file("ro"), "protected");
  ::chmod(dir.file("ro").c_str(), 0444);
  File f;
  // The 'y' is there in case the screen asks about overwriting: even a yes must not open the file.
  EXPECT_FALSE(run(keys_of(dir.file("ro"), {key::kEnter, 'y'}), "w+b", f));
  EXPECT_EQ(slurp_file(dir.file("ro")), "protected");
  // Reading it is fine.
  name.fill('\0');
  ASSERT_TRUE(run(keys_of(dir.file("ro")), "r+t", f));
  std::array<uint8_t, 16> buf{};
  // The buffer is larger than the file, so the read returns the length of "protected", 9, and not
  // 16.
  EXPECT_EQ(f.read(buf), 9);
}

TEST_F(FileNaming, AMissingInputFileKeepsTheScreenOpen) {
  File f;
  EXPECT_FALSE(run(keys_of(dir.file("missing")), "r+t", f));
  EXPECT_FALSE(f.is_open());
  // Corrected to an existing name, it opens.
  spit_file(dir.file("there"), "x");
  // The first run left its entry in the buffer, and the keys below are meant for an empty field.
  name.fill('\0');
  std::vector<int> keys = keys_of(dir.file("missing"));
  keys.push_back(key::kCtrlT);  // clear the field from the cursor
  // Ctrl-T clears from the cursor on and the backspaces clear what is before it, so together they
  // empty the field wherever the refused entry left the cursor. The count only has to be at least
  // the number of characters before the cursor.
  for (int i = 0; i < 70; ++i) keys.push_back(key::kBackspace);
  const std::vector<int> more = keys_of(dir.file("there"));
  keys.insert(keys.end(), more.begin(), more.end());
  EXPECT_TRUE(run(keys, "r+t", f));
  EXPECT_EQ(f.path(), dir.file("there"));
}

TEST_F(FileNaming, EscLeavesWithoutAFileAndAnEmptyName) {
  File f;
  EXPECT_FALSE(run(keys_of(dir.file("x"), {key::kEsc}), "w+b", f));
  // The path was typed in full before Esc, so an empty name shows that the abandoned entry is not
  // handed back to the caller.
  EXPECT_EQ(name[0], '\0');
  EXPECT_FALSE(file_exists(dir.file("x")));
}

TEST_F(FileNaming, AFileThatCannotBeCreatedKeepsTheScreenOpen) {
  File f;
  // The parent directories do not exist, so the open itself fails. The screen then stays until the
  // keys run out and it sees Esc.
  EXPECT_FALSE(run(keys_of(dir.file("no/such/dir")), "w+b", f));
  EXPECT_FALSE(f.is_open());
  // A directory is never offered for overwriting.
  name.fill('\0');
  EXPECT_FALSE(run(keys_of(dir.path(), {key::kEnter, 'y'}), "w+b", f));
  EXPECT_FALSE(f.is_open());
}

// ---------------------------------------------------------------- transfer limits

TEST(TransferLimits, OneTo9999AreAccepted) {
  struct Case {
    int32_t value;
    bool valid;
  };
  // Both ends are tested from each side: 1 and 9999 are the last values accepted, 0 and 10000 the
  // first refused.
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{15, true}, Case{9999, true}, Case{10000, false},
                        Case{-1, false}})
    EXPECT_EQ(transfer_limit_valid(c.value), c.valid) << c.value;
}

TEST_F(TerminalTest, TransferParametersWindow) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    TransferParams want;
  };
  const TransferParams builtin;
  TransferParams first25 = builtin;
  first25.max_startup_errors = 25;
  TransferParams all = builtin;
  all.max_startup_errors = 1;
  all.max_consecutive_errors = 9999;
  all.max_total_errors = 7;
  // Ctrl-T removes what is left of the old number behind the typed digits. In "every field", '1'
  // and Ctrl-T give 1 and Down moves on; four nines fill the second field, so the cursor passes to
  // the third by itself and '7' lands there. In "zero refused on F10" the window stays open, and
  // the Esc behind it closes it.
  const Case cases[] = {
      {"zero refused, then Esc", {'0', key::kDown, key::kEsc}, builtin},
      {"zero refused on F10", {'0', key::kCtrlT, key::kF10, key::kEsc}, builtin},
      {"25 accepted", {'2', '5', key::kCtrlT, key::kF10}, first25},
      {"edited then Esc", {'2', '5', key::kCtrlT, key::kDown, key::kEsc}, builtin},
      {"every field",
       {'1', key::kCtrlT, key::kDown, '9', '9', '9', '9', '7', key::kCtrlT, key::kF10},
       all},
  };
  for (const Case& c : cases) {
    xfer.params = TransferParams{};
    const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
    push_keys(c.keys);
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('o'));
    EXPECT_EQ(xfer.params.max_startup_errors, c.want.max_startup_errors) << c.name;
    EXPECT_EQ(xfer.params.max_consecutive_errors, c.want.max_consecutive_errors) << c.name;
    EXPECT_EQ(xfer.params.max_total_errors, c.want.max_total_errors) << c.name;
    EXPECT_EQ(screen().gettext(1, 1, 80, 25), before) << c.name;
  }
}

TEST_F(TerminalTest, TransferParametersLayout) {
  TransferLimitsWork work{15, 30, 100};
  WindowPtr w = build_transfer_params_window(ui_, work);
  window_draw(true, *w);
  EXPECT_EQ(text_at(31, 9, 19), "Transfer Parameters");
  EXPECT_EQ(text_at(23, 12, 29), "Max Start-up Errors:         ");
  EXPECT_EQ(text_at(23, 13, 29), "Max Consecutive Block Errors:");
  // Numbers are right-aligned in four columns, the width of the largest limit, 9999: 15 shows as
  // two blanks and "15".
  EXPECT_EQ(text_at(54, 12, 4), "  15");
  EXPECT_EQ(text_at(54, 13, 4), "  30");
  EXPECT_EQ(text_at(54, 14, 4), " 100");
  EXPECT_EQ(text_at(21, 16, 38), "<Esc>-Abort Edit  <F10>-Accept Changes");
  EXPECT_EQ(screen().cell(20, 15).ch, 0xC7);
  window_free(w);
}

// ---------------------------------------------------------------- help

TEST_F(TerminalTest, HelpLayoutsForTypeEightAndTheOthers) {
  struct Case {
    int type;
    int col;
    std::string value;
  };
  // The templates are right-aligned to column 79. Type 8's has 16 characters and starts at 64; the
  // others' has 14 and starts at 66.
  for (const Case& c : {Case{8, 64, "$PKVTS,RCI,ddd.d"}, Case{3, 66, "$PKVTS,RCI,ddd"}}) {
    // The screen is cleared for each type, so text left by the first layout cannot satisfy a check
    // on the second.
    screen().reset();
    WindowPtr w = build_help_window(ui_, c.type);
    window_draw(true, *w);
    EXPECT_EQ(text_at(c.col, 7, int(c.value.size())), c.value) << c.type;
    EXPECT_EQ(text_at(33, 7, 22), "Data Recoding Interval");
    // Every command template ends in column 79.
    for (int row : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23})
      EXPECT_NE(screen().cell(79, row).ch, ' ') << "row " << row;
    EXPECT_EQ(text_at(30, 2, 21), "Remote  Command  Menu");
    EXPECT_EQ(text_at(2, 5, 30), "Auto Poll Recv. Baud Rate  F10");
    EXPECT_EQ(text_at(2, 16, 30), "Exit the program         ALT-X");
    EXPECT_EQ(text_at(2, 19, 30), "Receiver Parameter Set   ALT-E");
    EXPECT_EQ(text_at(33, 23, 47), "Port & Baud Rate Being Used ...      $PKVTQ,PRT");
    // Values stand out in the prompt attribute.
    EXPECT_EQ(screen().cell(29, 5).attr, ui_.attrs(kAttrHelp).prompt);
    EXPECT_EQ(screen().cell(2, 5).attr, ui_.attrs(kAttrHelp).normal);
    // Junctions of the dividing lines.
    EXPECT_EQ(screen().cell(32, 3).ch, 0xC2);
    EXPECT_EQ(screen().cell(32, 24).ch, 0xCF);
    EXPECT_EQ(screen().cell(1, 17).ch, 0xC7);
    EXPECT_EQ(screen().cell(80, 17).ch, 0xB6);
    EXPECT_EQ(screen().cell(32, 10).ch, 0xB3);
    // The two legends lie in the bottom border side by side: 23 characters fill columns 46 to 68
    // and the next 11 fill 69 to 79, just before the corner at 80. Lengthening either one moves or
    // overwrites its neighbour.
    EXPECT_EQ(text_at(46, 24, 23), " Esc 1..9, 0 = F1..F10 ");
    EXPECT_EQ(text_at(69, 24, 11), " PgDn=Form ");
    EXPECT_EQ(screen().cell(80, 24).ch, 0xBC);
    window_free(w);
  }
}

// The help's second page: the form editor's keys, inside the frame.
TEST_F(TerminalTest, HelpFormKeysPage) {
  screen().reset();
  WindowPtr w = build_form_keys_window(ui_);
  window_draw(true, *w);
  EXPECT_EQ(text_at(31, 2, 19), "Form  Editing  Keys");
  const std::pair<int, std::string> rows[] = {
      {5, "A character     Is typed over the one under the cursor (overwrite)"},
      {6, "Ins             Switches to insert and back, for every field"},
      {7, "Ctrl-T          Clears the field from the cursor to its end"},
      {8, "Del             Deletes the character under the cursor"},
      {9, "Backspace       Deletes the character before the cursor"},
      {10, "Full field      A character typed in a field's last column"},
      {19, "F10             Sends the form (or keeps what it holds)"},
      {20, "Esc             Leaves the form without sending it"},
  };
  // Only the start of each row is compared, over the length of the expected text, so what follows
  // it in the row is not checked.
  for (const auto& [row, text] : rows) EXPECT_EQ(text_at(4, row, int(text.size())), text) << row;
  EXPECT_EQ(screen().cell(4, 7).attr, ui_.attrs(kAttrHelp).prompt);
  EXPECT_EQ(text_at(68, 24, 11), " PgUp=Menu ");
  EXPECT_EQ(screen().cell(80, 24).ch, 0xBC);
  EXPECT_EQ(screen().cell(1, 3).ch, 0xC7);
  window_free(w);
}

TEST_F(TerminalTest, HelpAsksTheReceiverTypeOnceAndGivesTheScreenBack) {
  line().serve([](rxtest::FakeLine& l, std::string& pending) {
    // The answer waits until the whole query with its CR LF is there, so a query arriving in
    // pieces is not missed. Clearing the pending text keeps the same query from being answered
    // twice.
    if (pending.find("$PKVTQ,RID\r\n") != std::string::npos) {
      pending.clear();
      l.reply("$PKVTR,RID,J5,10,3.62,A,1.27\r\n");
    }
  });
  // Type 0 stands for a receiver not yet known, which is what makes the help send its query.
  rcv_.type = 0;
  const std::vector<Cell> before = screen().gettext(1, 1, 80, 25);
  // No key queued: the help sees Esc at once (a waiting key would also end
  // the wait for the reply early).
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('h'));
  EXPECT_EQ(rcv_.type, 3);
  EXPECT_EQ(screen().gettext(1, 1, 80, 25), before);
  EXPECT_EQ(screen().area(), (TextRect{2, 20, 79, 23}));
  // Known now: no second query.
  line().clear_sent();
  // A waiting key does no harm this time, as there is no reply to wait for; it just closes the
  // help.
  push_key(key::kF10);
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('h'));
  // Gives a query sent by mistake time to reach the fake line; checked at once, an empty line
  // would prove little.
  rxtest::sleep_ms(50);
  EXPECT_EQ(line().sent(), "");
  rcv_.type = 0;
}

// Alt-H in each set-up screen opens the terminal's help over it: the
// first Esc closes the help, the second the screen. Without the help the
// first Esc would close the screen and the second would stay queued.
TEST_F(TerminalTest, EverySetUpScreenOpensTheHelp) {
  struct Case {
    const char* name;
    int key;
  };
  const Case cases[] = {
      {"translation", key::alt('t')},   {"line settings", key::alt('c')}, {"transfer limits", key::alt('o')},
      {"modem settings", key::alt('m')}, {"capture file", key::alt('l')}, {"upload file", key::kPgUp},
      {"XMODEM target", key::kPgDn},
  };
  rcv_.type = 3;  // known: the help asks nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    push_keys({key::alt('h'), key::kEsc, key::kEsc});
    terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), c.key);
    // An empty queue shows that both Esc keys were used, one by the help and one by the screen
    // under it.
    EXPECT_FALSE(key_waiting());
    // If a case fails, its leftover keys must not run into the next screen.
    flush_keys();
  }
  EXPECT_EQ(line().sent(), "");
}

TEST_F(TerminalTest, HelpWithASilentReceiverKeepsTheTypeUnknown) {
  rcv_.type = 0;
  terminal_key(term_, rcv_, xfer, options, comm(), ports(), modem(), phones(), key::alt('h'));
  EXPECT_EQ(rcv_.type, 0);
  // No handler is set on the line, so the query stays unanswered. The exact text also shows that
  // it was sent once and not repeated. With the type still 0, the next help can ask again.
  EXPECT_EQ(line().sent(), "$PKVTQ,RID\r\n");
}

}  // namespace
}  // namespace rx::termtest
