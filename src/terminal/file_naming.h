// The file naming screen: asks for a file name and opens the file, with the
// checks that keep the operator from reading a file that is not there or
// overwriting one unasked. Used for the capture file, the upload file and
// the XMODEM target.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "terminal/help_window.h"
#include "ui/ui_state.h"
#include "ui/window.h"

namespace rx {

// The name field is 66 characters wide; the buffer holds its terminator.
inline constexpr size_t kFileNameSize = 67;
using FileNameBuffer = std::array<char, kFileNameSize>;

// The name buffer the terminal's capture and upload share.
// Columns 1-80, rows 9-15: the title centred on row 2 and one field bound
// to the name buffer. The title must outlive the window.
WindowPtr build_file_naming_window(UiState& ui, FileNameBuffer& name, const std::string& title);

// The name the screen opens for an entered text: leading and trailing blanks
// do not count, and the name ends at its first blank ("A B" opens "A").
std::string file_name_to_open(std::string_view entered);

// Runs the screen. mode is a file open mode text: its first letter decides
// the checks and how the file is opened ('r': an existing file, read only;
// 'w': created or truncated, write only); 'b' and 't' are the caller's
// business (File moves bytes untranslated). Empties the name buffer on
// entry. Returns true with the open file, or false when the operator left
// with Esc (the name buffer is then empty). caller may be null; help is
// Alt-H.
bool file_naming_screen(UiState& ui, UiWindow* caller, std::string_view title, FileNameBuffer& name,
                        std::string_view mode, File& file, const ShowHelp& help);

}  // namespace rx
