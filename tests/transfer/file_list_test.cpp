// The file list: local names, session letters, display lines and the
// write-back of the letters into the file table, from table entries set up
// here field by field.
#include "transfer/file_list.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/bytes.h"
#include "transfer/file_table.h"
#include "ui/ui_state.h"
#include "transfer/transfer_state.h"

namespace rx {
namespace {

// GPS week 2304 begins on Sunday 3 March 2024 (day of year 63).
constexpr uint16_t kWeek = 2304;
constexpr uint32_t day_time(int weekday, int h, int m, int s) { return uint32_t(weekday * 86400 + h * 3600 + m * 60 + s); }

struct Entry {
  std::string site = "SITE";
  char session = 0;
  uint8_t type = 1;
  uint16_t open_week = kWeek;
  uint32_t open = day_time(2, 7, 0, 0);   // Tuesday 5 March, day 65
  uint16_t close_week = kWeek;
  uint32_t close = day_time(2, 8, 29, 45);
  uint32_t size = 1000;
};

class FileListTest : public ::testing::Test {
 protected:
  // Entry r of the table, in host order as after a complete read.
  void put(int r, const Entry& e) {
    std::span<uint8_t> b = xfer_.table.entry(r).bytes();
    std::fill(b.begin(), b.end(), uint8_t(0x5A));  // fields not used by the list
    store<uint32_t>(b, 0, 4010 + uint32_t(r) * 1000);
    store<uint32_t>(b, 4, e.size);
    for (size_t i = 0; i < 4; ++i) b[8 + i] = i < e.site.size() ? uint8_t(e.site[i]) : 0;
    b[12] = e.type;
    store<uint16_t>(b, 14, e.open_week);
    store<uint32_t>(b, 16, e.open);
    b[24] = uint8_t(e.session);
    store<uint16_t>(b, 58, e.close_week);
    store<uint32_t>(b, 60, e.close);
    xfer_.table.count = std::max(xfer_.table.count, r + 1);
    xfer_.table.last_index = int16_t(xfer_.table.count - 1);
  }
  std::string name(int k) { return std::string(text_of(list_.name[size_t(k)])); }
  std::string line(int k) { return std::string(text_of(list_.display[size_t(k)])); }

  TransferState xfer_;
  FileList& list_ = xfer_.list;

 protected:
  rx::UiState ui_;
  bool by_open_time_ = false;  // -f
};

TEST_F(FileListTest, UnusedEntriesAreSkipped) {
  put(0, {.site = "P101", .session = 'A', .type = 1});
  put(1, {.site = "P102", .session = 'A', .type = 2, .size = 0});
  put(2, {.site = "P103", .session = 'A', .type = 2});
  put(3, {.site = "P104", .session = 'A', .type = 3, .close = day_time(4, 15, 30, 0)});
  EXPECT_EQ(build_file_list(xfer_, by_open_time_), 3);
  EXPECT_EQ(list_.count, 3);
  EXPECT_EQ(list_.index[0], 0);
  EXPECT_EQ(list_.index[1], 2);
  EXPECT_EQ(list_.index[2], 3);
  EXPECT_EQ(line(0)[0], '1');
  EXPECT_EQ(line(1)[0], '2');
  EXPECT_EQ(list_.active, 2);  // the last entry in use is being recorded
  for (int k = 0; k < 3; ++k) EXPECT_EQ(list_.tag[size_t(k)], kTagNone);
}

TEST_F(FileListTest, NamesAndDisplayLines) {
  put(0, {.site = "P101", .session = 'A'});
  put(1, {.site = "P307", .session = 'B', .type = 2, .open = day_time(4, 14, 0, 11), .close = day_time(4, 15, 30, 0),
          .size = 21240});
  build_file_list(xfer_, by_open_time_);
  EXPECT_EQ(name(0), "RP101A24.065");
  EXPECT_EQ(line(0), "1      A     065/07:00:00    065/08:29:45      1000");
  EXPECT_EQ(name(1), "RP307B24.067");
  // The active file shows no end; its seconds are whole (11, not 10).
  EXPECT_EQ(line(1), "2      B     067/14:00:11    -- ACTIVE --     21240");
  // The fields the summary takes: type 0, session 7, start 13.., end 29..
  EXPECT_EQ(line(0).substr(13, 12), "065/07:00:00");
  EXPECT_EQ(line(0).substr(29, 12), "065/08:29:45");
}

TEST_F(FileListTest, SecondsAreWholeAndExact) {
  // Times whose floating-point fraction falls just below the second.
  for (int s : {11, 22, 29, 44, 59}) {
    put(0, {.site = "SITE", .session = 'A', .open = day_time(0, 0, 12, s), .close = day_time(0, 0, 12, s)});
    put(1, {.site = "ACTV", .session = 'A'});
    build_file_list(xfer_, by_open_time_);
    EXPECT_EQ(line(0).substr(13, 12), "063/00:12:" + std::to_string(s)) << s;
    EXPECT_EQ(line(0).substr(29, 12), "063/00:12:" + std::to_string(s)) << s;
  }
}

TEST_F(FileListTest, AutomaticSessionLetters) {
  // 28 files of one day without a session letter of their own, then one
  // of the next day: A..Z, then A with the 'A' marker in place of the
  // first year digit, B with it, then A again on the new day.
  for (int r = 0; r < 28; ++r)
    put(r, {.site = "NOSE", .session = char(r % 2 ? '?' : 0), .close = day_time(2, 1, r, 0)});
  put(28, {.site = "NOSE", .session = ' ', .close = day_time(3, 1, 0, 0)});
  put(29, {.site = "LAST"});
  build_file_list(xfer_, by_open_time_);
  EXPECT_EQ(name(0), "RNOSEA24.065");
  EXPECT_EQ(name(1), "RNOSEB24.065");
  EXPECT_EQ(name(25), "RNOSEZ24.065");
  EXPECT_EQ(name(26), "RNOSEAA4.065");
  EXPECT_EQ(name(27), "RNOSEBA4.065");
  EXPECT_EQ(line(26).substr(0, 13), "1      AA    ");
  EXPECT_EQ(name(28), "RNOSEA24.066");
  // The letters went back into the table.
  EXPECT_EQ(xfer_.table.entry(1).session(), 'B');
  EXPECT_EQ(xfer_.table.entry(26).session(), 'A');
}

TEST_F(FileListTest, DuplicateNamesGetNewLettersWrittenBack) {
  struct Case {
    const char* what;
    char first, second;
    const char* second_name;
  };
  const Case cases[] = {
      {"two files with letter A", 'A', 'A', "RDUPEB24.065"},
      {"two files with digit 3", '3', '3', "RDUPED24.065"},
      {"lower-case letters compare as upper case", 'c', 'C', "RDUPED24.065"},
  };
  for (const Case& c : cases) {
    xfer_.table = FileTable{};
    put(0, {.site = "DUPE", .session = c.first, .close = day_time(2, 9, 0, 0)});
    put(1, {.site = "DUPE", .session = c.second, .close = day_time(2, 11, 0, 0)});
    put(2, {.site = "ACTV", .session = 'A'});
    build_file_list(xfer_, by_open_time_);
    EXPECT_NE(name(0), name(1)) << c.what;
    EXPECT_EQ(name(1), c.second_name) << c.what;
    EXPECT_EQ(xfer_.table.entry(1).session(), c.second_name[5]) << c.what;
  }
  // Three alike: B for the second, C for the third (a second pass).
  xfer_.table = FileTable{};
  for (int r = 0; r < 3; ++r) put(r, {.site = "TRIO", .session = 'A', .close = day_time(2, 9 + r, 0, 0)});
  put(3, {.site = "ACTV", .session = 'A'});
  build_file_list(xfer_, by_open_time_);
  EXPECT_EQ(name(0), "RTRIOA24.065");
  EXPECT_EQ(name(1), "RTRIOB24.065");
  EXPECT_EQ(name(2), "RTRIOC24.065");
}

TEST_F(FileListTest, OpeningTimeOption) {
  put(0, {.site = "OVER", .session = 'A', .open = day_time(2, 23, 0, 0), .close = day_time(3, 1, 0, 0)});
  put(1, {.site = "ACTV", .session = 'A'});
  build_file_list(xfer_, by_open_time_);
  EXPECT_EQ(name(0), "ROVERA24.066");
  by_open_time_ = true;
  build_file_list(xfer_, by_open_time_);
  EXPECT_EQ(name(0), "ROVERA24.065");
}

TEST_F(FileListTest, SiteCharactersAFileNameMayNotHold) {
  struct Case {
    std::string site;
    const char* name;
  };
  const Case cases[] = {
      {std::string("A\0?B", 4), "RA__BA24.065"}, {"../x", "R___XA24.065"}, {"a b*", "RA_B_A24.065"},
      {"\xFF\x01-_", "R__-_A24.065"},            {"AB", "RAB__A24.065"},
  };
  for (const Case& c : cases) {
    xfer_.table = FileTable{};
    put(0, {.site = c.site, .session = 'A'});
    put(1, {.site = "ACTV", .session = 'A', .close = day_time(3, 0, 0, 0)});
    build_file_list(xfer_, by_open_time_);
    EXPECT_EQ(name(0), c.name) << c.site;
  }
  EXPECT_EQ(name_char('/'), '_');
  EXPECT_EQ(name_char('.'), '_');
  EXPECT_EQ(name_char('z'), 'z');
}

TEST_F(FileListTest, NameDateKeepsOnlyTheSameDay) {
  int32_t y = 0, d = 0, h = 0, m = 0;
  double s = 0;
  // Week 1000, 61440 s: 7 March 1999, day 66.
  EXPECT_EQ(name_date(xfer_.name_day, 0, 1000, 61440, y, d, h, m, s), 1);
  EXPECT_EQ(y, 99);
  EXPECT_EQ(d, 66);
  struct Case {
    const char* what;
    int flag;
    int32_t week;
    double seconds;
    int want;
  };
  const Case cases[] = {
      {"later the same day", 1, 1000, 86399, 0},
      {"the next midnight", 1, 1000, 86400, 1},
      {"the day before", 1, 999, 604799, 1},
      {"flag 0 always computes", 0, 1000, 86400 + 100, 1},
  };
  for (const Case& c : cases) {
    name_date(xfer_.name_day, 0, 1000, 61440, y, d, h, m, s);  // remembers day 66: seconds 0..86399 of week 1000
    EXPECT_EQ(name_date(xfer_.name_day, c.flag, c.week, c.seconds, y, d, h, m, s), c.want) << c.what;
  }
}

TEST_F(FileListTest, AtMostOneHundredFiles) {
  for (int r = 0; r < kFileTableEntries; ++r) put(r, {.site = "FULL", .session = 'A', .close = day_time(r % 7, 1, 0, 0)});
  EXPECT_EQ(build_file_list(xfer_, by_open_time_), 100);
  EXPECT_EQ(list_.active, 99);
}

}  // namespace
}  // namespace rx
