// The phone list: the remote sites that can be dialled, each with a name,
// a phone number and the line settings to use for it.
//
// In memory a list of PhoneEntry records in list order (std::list, so an
// entry stays where it is while others come and go: screens keep pointers
// to its fields). On disk the text file PHONENUM.LST in the program
// directory, three lines per entry:
//
//   <number> <name>
//        <phone number>
//        <baud>,<parity>,<data bits>,<stop bits>,<duplex>
//
// rxlink writes the second and third lines with five blanks in front; they
// are read with or without them.
//
// Entries are numbered 1, 2, 3, ... by position; the number is the key of
// the command line (-c 3 dials the third entry; 0 means a direct
// connection and never names an entry). Start-up owns the program's list:
// it is read once at start-up, edited by the phone list screen, written
// back from there, searched by the unattended run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "base/notices.h"

namespace rx {


struct PhoneEntry {
  std::array<char, 4> number{};  // position in the list as decimal text
  std::array<char, 51> name{};   // up to 50 characters, terminated
  std::array<char, 51> phone{};  // up to 50 characters, terminated
  int32_t baud = 2400;
  char parity = 'N';  // 'N', 'O' or 'E'
  int16_t data_bits = 8;
  int16_t stop_bits = 1;
  char duplex = 'F';  // 'F' full, otherwise half
  // Unique within its list, given by phone_entry_new (0: an entry that
  // was never in a list). The number text changes when the list is
  // renumbered; the id does not, so a call's entry is found by it.
  uint32_t id = 0;

  std::string_view number_text() const;
  std::string_view name_text() const;
  std::string_view phone_text() const;
  void set_name(std::string_view text);   // cut to 50 characters
  void set_phone(std::string_view text);  // cut to 50 characters
};

// The entries in list order, and the last id phone_entry_new gave one of
// them (ids are never given twice, even after an entry is deleted).
struct PhoneList : std::list<PhoneEntry> {
  uint32_t last_id = 0;
};

// The number text holds three digits, so the list holds at most 999
// entries.
inline constexpr size_t kMaxPhoneEntries = 999;

// Inserts a new entry directly after `after` (at the front when `after` is
// list.end()) and renumbers. Returns the new entry, or list.end() when the
// list is full.
PhoneList::iterator phone_entry_new(PhoneList& list, std::string_view name, std::string_view phone, int32_t baud,
                                    char parity, int16_t data_bits, int16_t stop_bits, char duplex,
                                    PhoneList::iterator after);
// Removes the entry and renumbers; returns the entry that followed it.
PhoneList::iterator phone_entry_delete(PhoneList& list, PhoneList::iterator entry);
// Writes 1, 2, 3, ... into the number texts.
void phone_list_renumber(PhoneList& list);
// The first entry whose number text equals number, or nullptr.
PhoneEntry* phone_entry_find(PhoneList& list, std::string_view number);
// The entry with this id, or nullptr (id 0 never names an entry).
PhoneEntry* phone_entry_by_id(PhoneList& list, uint32_t id);
// Gives an empty list its one default entry: "name", "555-0147",
// 2400,N,8,1,F.
void phone_list_add_default(PhoneList& list);

// <program home>/PHONENUM.LST
std::string phone_list_path();

// Dial characters: digits, the DTMF letters A-D, * #, the Hayes dial
// modifiers , ; ! @ W P T R S =, and + - ( ) . / and the blank that people
// write numbers with. A phone number holds nothing else: a control
// character (a CR would start a second command line to the modem) or the
// '^' of the modem text notation never reaches the modem.
bool is_dial_character(char c);
bool dial_characters_only(std::string_view number);

// An entry of the file that was not taken as it stands.
struct PhoneListRefusal {
  size_t line = 0;    // the file's line at fault, from 1
  size_t entry = 0;   // the entry's number in the list; 0: not added
  std::string name;   // as read
  std::string what;   // "first line", "number", "settings" or "incomplete"
  std::string detail; // what the line should be
};

// Appends the entries of a file's text to the list. The number line and
// the settings line are read without their leading blanks, so a list
// written by hand without the five blanks reads as one rxlink writes;
// blank lines between entries are passed over. An entry whose first line
// has no number, whose number has other than dial characters or whose
// settings line is not <baud>,<N|O|E>,<5-8>,<1|2>,<F|H> is refused: it
// keeps its place (the later entries keep their numbers), its number holds
// a '?' (what is not a dial character shows as one, else one goes in
// front), so it is never dialled, and a refusal goes to refused. An entry
// whose second or third line is missing at the end is dropped (and also
// goes to refused). Returns how many entries were added.
size_t phone_list_parse(std::string_view text, PhoneList& list, std::vector<PhoneListRefusal>* refused = nullptr);
// A refusal as the message box shows it (at most 74 characters):
// " Phone list entry 2 (base-camp): settings refused, never dialled ".
std::string phone_list_refusal_text(const PhoneListRefusal& r);
// The file and line beneath it: "<path> line 6: <what the line should be>".
std::string phone_list_refusal_place(const PhoneListRefusal& r, const std::string& path);
// The file's text for the list.
std::string phone_list_format(const PhoneList& list);

// Start-up: appends the entries of phone_list_path() to list. A file that
// is missing, may not be read and written, is not a regular file or is
// larger than any list is reported and leaves the list as it was (false).
bool phone_list_read(PhoneList& list, Notices& notices);
bool phone_list_read_from(Notices& notices, const std::string& path, PhoneList& list);
// Writes list to phone_list_path(), saying so through notices. False when
// nothing was written.
bool phone_list_write(const PhoneList& list, Notices& notices);
bool phone_list_write_to(Notices& notices, const std::string& path, const PhoneList& list);

}  // namespace rx
