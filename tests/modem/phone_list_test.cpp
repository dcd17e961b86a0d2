// The phone list: the file's lines as they are read and written, the list
// operations, and the file that may not be opened or written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "modem/phone_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/testkit.h"
#include "ui/attrs.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

// Checks the phone list from its text form to its file: parsing and formatting, the list
// operations that insert, find, delete and renumber entries, and the notices when a file or an
// entry is refused. An Expect holds what one entry should contain, and its defaults are the
// settings 2400,N,8,1,F, so a case spells out only what differs. Text goes through
// phone_list_parse into a list, expect_list compares that list entry by entry, and
// phone_list_format often turns it back into text. The file tests go through phone_list_read_from
// and phone_list_write_to instead, and look for the failure notices on stderr.
struct Expect {
  std::string name, phone;
  int32_t baud = 2400;
  char parity = 'N';
  int16_t data_bits = 8, stop_bits = 1;
  char duplex = 'F';
};

// Compares the whole list in order, and also that each entry's number is its place counted from 1.
// The size is asserted first because want is indexed without a bounds check. A failed ASSERT
// leaves only this helper, so the calling test runs on.
void expect_list(const PhoneList& list, const std::vector<Expect>& want) {
  ASSERT_EQ(list.size(), want.size());
  size_t i = 0;
  for (const PhoneEntry& e : list) {
    // The increment makes i count from 1 from here on, as the trace and the number check need.
    const Expect& w = want[i++];
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(e.number_text(), std::to_string(i));
    EXPECT_EQ(e.name_text(), w.name);
    EXPECT_EQ(e.phone_text(), w.phone);
    EXPECT_EQ(e.baud, w.baud);
    EXPECT_EQ(e.parity, w.parity);
    EXPECT_EQ(e.data_bits, w.data_bits);
    EXPECT_EQ(e.stop_bits, w.stop_bits);
    EXPECT_EQ(e.duplex, w.duplex);
  }
}

TEST(PhoneListFile, LinesAsTheyAreRead) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expect> want;
  };
  // An entry is three lines: number and name, phone number, settings. The number token ends at a
  // blank, which is dropped, or after four characters: "  12 Base camp" uses up "  12", so the
  // blank that follows stays in the name as " Base camp". The numbers 7 and 123 come out as 1 and
  // 2, since the place in the list decides.
  const std::vector<Case> cases = {
      {"two entries", "1 North\n     555-1000\n     9600,E,7,2,H\n2 South\n     555-2000\n     19200,N,8,1,F\n",
       {{"North", "555-1000", 9600, 'E', 7, 2, 'H'}, {"South", "555-2000", 19200, 'N', 8, 1, 'F'}}},
      {"written by hand without indentation", "1 base-camp\n555-0147\n19200,N,8,1,F\n",
       {{"base-camp", "555-0147", 19200}}},
      {"indented by other blanks, letters in lower case", "1 X\n\t 555\n  \t9600,e,7,2,h\n",
       {{"X", "555", 9600, 'E', 7, 2, 'H'}}},
      {"blanks after the settings", "1 X\n 555\n 4800,O,8,1,F  \t\n", {{"X", "555", 4800, 'O'}}},
      {"blank lines between entries", "\n1 A\n 1\n 300,N,8,1,F\n\n  \n2 B\n 2\n 600,N,8,1,F\n",
       {{"A", "1", 300}, {"B", "2", 600}}},
      {"number token ends at the fourth character", "  12 Base camp\n     0\n     2400,N,8,1,F\n",
       {{" Base camp", "0"}}},
      {"numbers in the file are not kept", "7 X\n     5\n     2400,N,8,1,F\n123 Y\n     6\n     2400,N,8,1,F\n",
       {{"X", "5"}, {"Y", "6"}}},
      {"an empty number line gives an empty number", "1 Site\n\n     2400,N,8,1,F\n", {{"Site", ""}}},
      {"a number line of blanks", "1 Site\n      \n     2400,N,8,1,F\n", {{"Site", ""}}},
      {"DOS line ends", "1 Dos\r\n     555-3\r\n     9600,N,8,1,F\r\n", {{"Dos", "555-3", 9600}}},
      {"last line without its line end", "1 End\n     9\n     57600,N,8,1,F", {{"End", "9", 57600}}},
      {"names and numbers are cut to 50 characters",
       "1 " + std::string(60, 'n') + "\n     " + std::string(60, '5') + "\n     2400,N,8,1,F\n",
       {{std::string(50, 'n'), std::string(50, '5')}}},
      {"a line with the number only", "5\n     1\n     2400,N,8,1,F\n", {{"", "1"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhoneList list;
    std::vector<PhoneListRefusal> refused;
    // The return value is the count of entries added to the list.
    EXPECT_EQ(phone_list_parse(c.text, list, &refused), c.want.size());
    expect_list(list, c.want);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(refused.empty()) << refused.front().what;
  }
}

// An entry whose lines do not parse is refused: it keeps its place, so
// the later entries keep their numbers, its number holds a '?' so it is
// never dialled, and the refusal names the line and the entry.
TEST(PhoneListFile, EntriesWhoseLinesDoNotParseAreRefused) {
  struct Case {
    const char* what;
    std::string text;       // the refused entry is the second of three
    Expect want;            // what it holds
    size_t line;            // the line refused
    const char* refused;    // what of it
  };
  const std::string before = "1 A\n 1\n 300,N,8,1,F\n";
  // The entry after the refused one shows that parsing finds its place again: C must still be
  // number 3.
  const std::string after = "3 C\n 3\n 600,N,8,1,F\n";
  const auto bad_settings = [&](const std::string& line) { return before + "2 B\n 555\n" + line + "\n" + after; };
  const std::vector<Case> cases = {
      {"settings cut short", bad_settings("19200,N,8"), {"B", "?555"}, 6, "settings"},
      {"settings missing", bad_settings("     "), {"B", "?555"}, 6, "settings"},
      {"settings that are no numbers", bad_settings("fast"), {"B", "?555"}, 6, "settings"},
      {"characters after the settings", bad_settings("19200,N,8,1,F x"), {"B", "?555"}, 6, "settings"},
      {"no such parity", bad_settings("19200,X,8,1,F"), {"B", "?555"}, 6, "settings"},
      {"nine data bits", bad_settings("19200,N,9,1,F"), {"B", "?555"}, 6, "settings"},
      {"three stop bits", bad_settings("19200,N,8,3,F"), {"B", "?555"}, 6, "settings"},
      {"no such duplex", bad_settings("19200,N,8,1,Q"), {"B", "?555"}, 6, "settings"},
      {"a rate of 0", bad_settings("0,N,8,1,F"), {"B", "?555"}, 6, "settings"},
      {"a negative rate", bad_settings("-9600,N,8,1,F"), {"B", "?555"}, 6, "settings"},
      {"the five characters once skipped unread",
       before + "2 B\nxxxxx555\n 1200,O,8,1,F\n" + after, {"B", "?????555", 1200, 'O'}, 5, "number"},
      {"a first line without its number", before + "base-camp\n 555\n 1200,N,8,1,F\n" + after,
       {"base-camp", "?555", 1200}, 4, "first line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhoneList list;
    std::vector<PhoneListRefusal> refused;
    // The refused entry is counted as well, because it stays in the list.
    EXPECT_EQ(phone_list_parse(c.text, list, &refused), 3u);
    expect_list(list, {{"A", "1", 300}, c.want, {"C", "3", 600}});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].line, c.line);
    EXPECT_EQ(refused[0].entry, 2u);
    EXPECT_EQ(refused[0].what, c.refused);
    EXPECT_EQ(refused[0].name, c.want.name);
    EXPECT_FALSE(dial_characters_only(std::next(list.begin())->phone_text()));
    // Written back and read again it stays refused, the same entry.
    PhoneList again;
    std::vector<PhoneListRefusal> still;
    // The text written back has a proper first line and valid settings, so the '?' left in the
    // phone number is what gets the entry refused this time. The reason and line may therefore
    // differ from the first refusal, and only the entry is compared.
    phone_list_parse(phone_list_format(list), again, &still);
    EXPECT_EQ(phone_list_format(again), phone_list_format(list));
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].entry, 2u);
  }
}

TEST(PhoneListFile, AnEntryCutOffByTheEndOfTheFileIsDroppedAndSaidSo) {
  // The file ends after the first or the second line of the third entry.
  for (const std::string& tail : {std::string("3 East\n"), std::string("3 East\n 555\n")}) {
    PhoneList list;
    std::vector<PhoneListRefusal> refused;
    EXPECT_EQ(phone_list_parse("1 North\n 1\n 9600,N,8,1,F\n2 South\n 2\n 9600,N,8,1,F\n" + tail, list, &refused),
              2u);
    expect_list(list, {{"North", "1", 9600}, {"South", "2", 9600}});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].line, 7u);
    // Entry numbers start at 1; 0 marks an entry that has no place in the list, and the notice
    // then says "last entry" instead of a number.
    EXPECT_EQ(refused[0].entry, 0u);
    EXPECT_EQ(phone_list_refusal_text(refused[0]), " Phone list: last entry (East): incomplete, not read ");
  }
}

TEST(PhoneListFile, RefusalsFitOneLineOfTheScreen) {
  const PhoneListRefusal r{6, 2, "base-camp", "settings", "the line must be ..."};
  EXPECT_EQ(phone_list_refusal_text(r), " Phone list entry 2 (base-camp): settings refused, never dialled ");
  EXPECT_EQ(phone_list_refusal_place(r, "/home/u/PHONENUM.LST"), "/home/u/PHONENUM.LST line 6: the line must be ...");
  // The widest case is a three-digit number with a name of 50 characters. " Phone list entry 999
  // (" is 23 characters, and with the full name 73, which leaves one for the rest, so the text has
  // to shorten something to stay within 74.
  for (const char* what : {"first line", "number", "settings", "incomplete"}) {
    const PhoneListRefusal longest{1, 999, std::string(50, 'n'), what, ""};
    EXPECT_LE(phone_list_refusal_text(longest).size(), 74u) << what;
  }
}

TEST(PhoneListFile, DefaultEntryIsWrittenAsThreeLines) {
  PhoneList list;
  phone_list_add_default(list);
  // The phone number and the settings are indented by five blanks, the number line by none.
  EXPECT_EQ(phone_list_format(list), "1 name\n     555-0147\n     2400,N,8,1,F\n");
  // Only an empty list gets it.
  phone_list_add_default(list);
  EXPECT_EQ(list.size(), 1u);
}

TEST(PhoneListFile, LineBreaksInANameCannotShiftTheEntries) {
  PhoneList list;
  // A raw line break would add a line and shift the three-line grouping of all that follows. Each
  // one comes out as a single blank.
  phone_entry_new(list, "two\nlines", "5\r5", 2400, 'N', 8, 1, 'F', list.end());
  EXPECT_EQ(phone_list_format(list), "1 two lines\n     5 5\n     2400,N,8,1,F\n");
}

// The example list of docs/fleet.md (its indented lines from "1 Base camp"
// to the blank line) reads as the text there says and is what rxlink
// writes for it.
TEST(PhoneListFile, TheFleetGuidesExampleIsWhatRxlinkReadsAndWrites) {
  const std::string doc = rxtest::slurp_file(std::string(rxtest::source_dir()) + "/docs/fleet.md");
  const size_t from = doc.find("\n    1 Base camp\n");
  ASSERT_NE(from, std::string::npos);
  // Finds the newline that ends the last example line, directly before the blank line.
  const size_t to = doc.find("\n\n", from + 1);
  ASSERT_NE(to, std::string::npos);
  std::string example;
  // Takes one line per turn; the last has its newline at to, which moves at past it and ends the
  // loop. Each line needs its four characters of indentation, since nl - at - 4 is unsigned.
  for (size_t at = from + 1; at <= to;) {
    const size_t nl = doc.find('\n', at);
    example += doc.substr(at + 4, nl - at - 4) + "\n";  // the Markdown code indentation off
    at = nl + 1;
  }
  PhoneList list;
  // No refusals are collected here; a refused entry would carry a '?' in its number and fail
  // expect_list.
  EXPECT_EQ(phone_list_parse(example, list), 2u);
  expect_list(list, {{"Base camp", "555-0147", 19200}, {"Ridge", "+1 (555) 010-2030", 9600}});
  EXPECT_EQ(phone_list_format(list), example);
}

// Gives each test its own directory and a path in it at which no file exists yet.
class PhoneListFiles : public ::testing::Test {
 protected:
  // With a headless console the notices come out as text on stderr, where the tests capture them.
  void SetUp() override { console_force(ConsoleKind::kHeadless); }
  // Must stay declared before path, whose initializer uses it.
  rxtest::TempDir dir;
  std::string path = dir.file("PHONENUM.LST");

 protected:
  rx::UiState ui_;
};

TEST_F(PhoneListFiles, WrittenAndReadBackUnchanged) {
  PhoneList list;
  // A new entry goes in after the position given, so passing a and then b keeps the three in the
  // order written.
  auto a = phone_entry_new(list, std::string(50, 'A'), std::string(50, '9'), 115200, 'E', 7, 2, 'H', list.end());
  // Only one blank separates number and name, so this one is written as "2  leading and trailing "
  // and its own leading blank survives the reading.
  auto b = phone_entry_new(list, " leading and trailing ", "ATDT,,123", 1200, 'O', 5, 1, 'F', a);
  phone_entry_new(list, "", " ", 2400, 'N', 8, 1, 'F', b);
  BoxNotices notices(ui_.attrs(kAttrPhoneList));
  ASSERT_TRUE(phone_list_write_to(notices, path, list));
  // ls -A lists hidden names too, so a temporary file starting with a dot would show up.
  EXPECT_EQ(rxtest::sh("ls -A " + dir.path()), "PHONENUM.LST\n");  // no temporary file left

  PhoneList back;
  BoxNotices notices_terminal(ui_.attrs(kAttrTerminal));
  ASSERT_TRUE(phone_list_read_from(notices_terminal, path, back));
  expect_list(back, {{std::string(50, 'A'), std::string(50, '9'), 115200, 'E', 7, 2, 'H'},
                     {" leading and trailing ", "ATDT,,123", 1200, 'O', 5, 1, 'F'},
                     // A number line is read without its leading blanks: the
                     // blank number a new entry starts with comes back empty.
                     {"", "", 2400, 'N', 8, 1, 'F'}});
}

TEST_F(PhoneListFiles, ReadAppendsToTheList) {
  ASSERT_TRUE(write_file_atomic(path, "1 Far\n     1\n     9600,N,8,1,F\n"));
  PhoneList list;
  phone_list_add_default(list);
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  ASSERT_TRUE(phone_list_read_from(notices, path, list));
  // The file calls its entry 1, but it is appended behind the default entry and becomes number 2.
  expect_list(list, {{"name", "555-0147"}, {"Far", "1", 9600}});
}

// A number that is not only dial characters never reaches the modem: a CR
// in it would send a command line of its own. The entry keeps its place,
// so the numbers of the later ones do not change.
TEST_F(PhoneListFiles, ANumberWithOtherThanDialCharactersIsRefused) {
  ASSERT_TRUE(write_file_atomic(path,
                                "1 Good\n     9,555-0100\n     9600,N,8,1,F\n"
                                "2 Injected\n     555\rATH;ATZ\n     9600,N,8,1,F\n"
                                "3 Notation\n     555^M0100\n     9600,N,8,1,F\n"
                                "4 Also good\n     +41 (31) 555.01/47 *#W,P T@!;\n     9600,N,8,1,F\n"));
  PhoneList list;
  ::testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  ASSERT_TRUE(phone_list_read_from(notices, path, list));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Each character that cannot be dialled is replaced by one '?'. In 555, CR, ATH;ATZ these are
  // the CR, the H and the Z, while A, T and ';' are kept. The ^M of entry 3 is two plain
  // characters and gives two marks.
  expect_list(list, {{"Good", "9,555-0100", 9600},
                     {"Injected", "555?AT?;AT?", 9600},
                     {"Notation", "555??0100", 9600},
                     {"Also good", "+41 (31) 555.01/47 *#W,P T@!;", 9600}});
  EXPECT_NE(err.find("Phone list entry 2 (Injected): number refused, not dial characters\n" + path + " line 5: only"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Phone list entry 3 (Notation): number refused"), std::string::npos) << err;
  EXPECT_NE(err.find(path + " line 8: "), std::string::npos) << err;
  EXPECT_EQ(err.find("entry 1 "), std::string::npos) << err;
  EXPECT_EQ(err.find("entry 4 "), std::string::npos) << err;
  std::vector<bool> dialled;
  // The '?' is itself no dial character, so a refused number keeps failing this check.
  for (const PhoneEntry& e : list) dialled.push_back(dial_characters_only(e.phone_text()));
  EXPECT_EQ(dialled, (std::vector<bool>{true, false, false, true}));
}

TEST_F(PhoneListFiles, WhatIsNoFileIsNotReadAndTheListKept) {
  // Nothing opens the other end, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  PhoneList list;
  ::testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_FALSE(phone_list_read_from(notices, path, list));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Cannot open phone list file."), std::string::npos);
  EXPECT_NE(err.find("not a regular file (a FIFO)"), std::string::npos) << err;
  EXPECT_TRUE(list.empty());
  ::unlink(path.c_str());
  // More than 999 entries of the longest lines can hold.
  ASSERT_TRUE(write_file_atomic(path, std::string(999 * 3 * 128 + 1, '\n')));
  ::testing::internal::CaptureStderr();
  // The file is 999 * 3 * 128 + 1 = 383617 newlines. Blank lines between entries are skipped, so
  // without a size limit this would read as a valid empty list.
  EXPECT_FALSE(phone_list_read_from(notices, path, list));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("File too large"), std::string::npos);
}

TEST_F(PhoneListFiles, MissingFileIsReportedAndTheListKept) {
  PhoneList list;
  ::testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_FALSE(phone_list_read_from(notices, path, list));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Cannot open phone list file."), std::string::npos);
  // A failed read adds nothing, not even the default entry; that takes a call of
  // phone_list_add_default.
  EXPECT_TRUE(list.empty());
}

TEST_F(PhoneListFiles, ReadOnlyFileCannotBeOpenedNorReplaced) {
  const std::string text = "1 Kept\n     1\n     9600,N,8,1,F\n";
  ASSERT_TRUE(write_file_atomic(path, text));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  PhoneList list;
  ::testing::internal::CaptureStderr();
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  // Mode 0444 allows reading, yet the read is refused: the list is taken only from a file that may
  // be written as well.
  EXPECT_FALSE(phone_list_read_from(notices, path, list));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Cannot open phone list file."), std::string::npos);
  EXPECT_TRUE(list.empty());

  // Writing the default list back must not replace the protected file.
  phone_list_add_default(list);
  ::testing::internal::CaptureStderr();
  BoxNotices notices_phonelist(ui_.attrs(kAttrPhoneList));
  // Renaming a new file over the old one needs only a writable directory, so the file's own mode
  // has to be respected by the write function itself.
  EXPECT_FALSE(phone_list_write_to(notices_phonelist, path, list));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Cannot write phone list file."), std::string::npos);
  // A failed read gives an empty string, which differs from text and so fails the check too.
  EXPECT_EQ(read_file(path).value_or(""), text);
}

TEST(PhoneListOps, InsertDeleteAndRenumber) {
  PhoneList list;
  // The position is the entry to insert after; list.end() means the front, also when the list
  // already has entries, as "zero" shows below.
  auto first = phone_entry_new(list, "one", "1", 2400, 'N', 8, 1, 'F', list.end());
  auto third = phone_entry_new(list, "three", "3", 2400, 'N', 8, 1, 'F', first);
  phone_entry_new(list, "two", "2", 2400, 'N', 8, 1, 'F', first);  // between one and three
  phone_entry_new(list, "zero", "0", 2400, 'N', 8, 1, 'F', list.end());  // at the front
  // Reads the list anew at each call, so it shows the numbers as they are after each change.
  auto names = [&] {
    std::string s;
    for (const PhoneEntry& e : list) s += std::string(e.number_text()) + ":" + std::string(e.name_text()) + " ";
    return s;
  };
  EXPECT_EQ(names(), "1:zero 2:one 3:two 4:three ");
  ASSERT_NE(phone_entry_find(list, "3"), nullptr);
  EXPECT_EQ(phone_entry_find(list, "3")->name_text(), "two");
  EXPECT_EQ(phone_entry_find(list, "0"), nullptr);  // 0 is the direct line, never an entry
  // The number is matched as text, so a leading zero finds nothing.
  EXPECT_EQ(phone_entry_find(list, "03"), nullptr);

  // Returns the position after the deleted entry, and the entries behind it move up by one number.
  auto after = phone_entry_delete(list, list.begin());  // the head
  EXPECT_EQ(after->name_text(), "one");
  EXPECT_EQ(names(), "1:one 2:two 3:three ");
  // The iterator third was taken before two insertions and a deletion; it must stay valid while
  // other entries come and go.
  after = phone_entry_delete(list, third);  // the last
  EXPECT_EQ(after, list.end());
  EXPECT_EQ(names(), "1:one 2:two ");
  // Deleting at end() is allowed and changes nothing.
  EXPECT_EQ(phone_entry_delete(list, list.end()), list.end());
  EXPECT_EQ(list.size(), 2u);
}

// A list numbers its own entries' ids: never one twice, not even after an
// entry is deleted or the list emptied, so an id kept for a call never
// names another entry; a second list counts on its own.
TEST(PhoneListOps, IdsAreTheListsOwnAndNeverGivenTwice) {
  PhoneList list;
  const uint32_t a = phone_entry_new(list, "a", "1", 2400, 'N', 8, 1, 'F', list.end())->id;
  // Goes in after a, which is why the deletion below removes the second entry.
  const uint32_t b = phone_entry_new(list, "b", "2", 2400, 'N', 8, 1, 'F', list.begin())->id;
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  phone_entry_delete(list, std::next(list.begin()));
  EXPECT_EQ(phone_entry_by_id(list, b), nullptr);
  // Empties the list but must not reset its id counter, or c would get the id of a again.
  list.clear();
  const uint32_t c = phone_entry_new(list, "c", "3", 2400, 'N', 8, 1, 'F', list.end())->id;
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(phone_entry_by_id(list, c)->name_text(), "c");
  // No entry has the id 0, so it can stand for no entry.
  EXPECT_EQ(phone_entry_by_id(list, 0), nullptr);
  PhoneList other;
  // Both lists start counting at the same id, so ids are unique only within one list.
  EXPECT_EQ(phone_entry_new(other, "d", "4", 2400, 'N', 8, 1, 'F', other.end())->id, a);
}

TEST(PhoneListOps, AtMost999EntriesFitTheirNumbers) {
  PhoneList list;
  // Appends after the last entry each time. An empty list has no last entry to step back to, so
  // the first one goes in at end(). A result of list.end() would mean that the entry was refused.
  for (size_t i = 0; i < kMaxPhoneEntries; ++i)
    ASSERT_NE(phone_entry_new(list, "s", "1", 2400, 'N', 8, 1, 'F', list.empty() ? list.end() : std::prev(list.end())),
              list.end());
  EXPECT_EQ(list.back().number_text(), "999");
  // A full list refuses the entry by returning end() and keeps its size.
  EXPECT_EQ(phone_entry_new(list, "more", "1", 2400, 'N', 8, 1, 'F', list.begin()), list.end());
  EXPECT_EQ(list.size(), kMaxPhoneEntries);
  // A file written from a full list reads back whole.
  PhoneList back;
  EXPECT_EQ(phone_list_parse(phone_list_format(list), back), kMaxPhoneEntries);
}

}  // namespace
}  // namespace rx
