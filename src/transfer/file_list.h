// The list of the receiver's files as the PC sees them: one line per file
// in use, with its tag and the name it gets on the PC.
//
// build_file_list turns the file table (transfer/file_table.h) into the
// list, skipping unused entries. Each file is named
//   'R' + site (4) + session letter + year (2) + '.' + day of year (3)
// from its closing day (its opening day with -f). Files without a session
// letter of their own get automatic letters A, B, ... per day; the 27th
// file of a day gets A again with a letter in place of the first year digit.
// Names that still collide get new letters in a second pass, and the final
// letter is written back into the file table entry, so the header of a
// downloaded file and the summary carry it. Characters that a file name
// must not hold become '_'.
//
// The files screen shows and tags the list; the downloads, deletions and
// the summary file read it. The list of a program start is
// TransferState::list.
#pragma once

#include <array>
#include <cstdint>

#include "base/text.h"

namespace rx {

struct TransferState;

inline constexpr int kMaxListedFiles = 100;
inline constexpr char kTagNone = ' ';
inline constexpr char kTagSelected = char(0xFB);
inline constexpr char kTagDeleted = char(0xFF);
inline constexpr char kTagFailed = 'Z';  // selected, but its download did not complete
inline constexpr uint8_t kNoActiveFile = 255;

struct FileList {
  uint8_t count = 0;
  uint8_t active = kNoActiveFile;  // list position of the file being recorded
  // False when screen 8 names a last entry outside the table the receiver
  // sent: which file is being recorded is then unknown, and nothing may be
  // deleted.
  bool active_known = true;
  std::array<uint8_t, kMaxListedFiles> index{};  // file table position of each line
  std::array<char, kMaxListedFiles> tag{};
  std::array<Text<14>, kMaxListedFiles> name{};  // 12 characters
  // Type digit, session letter, start day/time (from 13), end day/time
  // (from 29) or "-- ACTIVE --", size in words.
  std::array<Text<61>, kMaxListedFiles> display{};
  // Arrived whole (and renamed into place) since the list was built.
  std::array<bool, kMaxListedFiles> downloaded{};
  // Its deletion was confirmed, yet the receiver's table still lists it.
  std::array<bool, kMaxListedFiles> kept_by_receiver{};
  // The table could not be read again after the deletions (a stop request,
  // a line gone): the deleted tags rest on the receiver's word alone.
  bool deletions_unchecked = false;
  // A stop request came before the receiver's table could tell whether
  // the file's deletion was carried out.
  std::array<bool, kMaxListedFiles> deletion_unknown{};
};

// Fills xfer.list from xfer.table (and writes the final session letters
// back into the table); returns the number of files. by_open_time: names
// from the opening day (-f), else the closing day.
int build_file_list(TransferState& xfer, bool by_open_time);

// The day name_date computed last.
struct NameDay {
  bool known = false;
  int32_t week = 0;
  double day_start = 0;  // seconds of week, a multiple of 86400
};

// The two-digit year and the day of year etc. of a GPS time, for a name.
// With a non-zero flag and a time on the day of the last date computed
// (day), it keeps the outputs and returns 0; otherwise it computes them,
// remembers the day in day and returns 1.
int name_date(NameDay& day, int flag, int32_t week, double seconds, int32_t& year, int32_t& day_of_year,
              int32_t& hour, int32_t& minute, double& second);

// Two local names that are the same name (letters in either case).
bool same_file_name(const Text<14>& a, const Text<14>& b);
// True when a listed file other than the one at position k has the name.
bool name_taken_by_another(const FileList& list, int k, const Text<14>& name);
// The name a file takes when `taken` is the name of another: the session
// letter after taken's, the rule by which the list renames duplicates
// (a digit becomes a letter; after Z a second letter replaces the first
// digit of the year). Written into name, whose other characters stay.
void next_session_name(const Text<14>& taken, Text<14>& name);
// The start and end day/time texts of a listed file's display line
// ("066/09:00:00"), as the summary's download lines carry them.
std::string listed_start_text(const FileList& list, int k);
std::string listed_end_text(const FileList& list, int k);

// A character as a name built from receiver data may hold it: A-Z a-z 0-9
// '_' '-' stay, anything else becomes '_'.
char name_char(char c);

}  // namespace rx
