#pragma once
// This program's own file and the command lines it writes for others (the login entry, the installer).
#include <string>
#include <string_view>

namespace fw::win32 {

// The full path of this program's file, however long it is; empty when the system cannot say (GetLastError then
// says why).
std::wstring own_program_path();

// One command-line argument quoted so that the C runtime's rules (and CommandLineToArgvW) give it back unchanged:
// backslashes before a quote are doubled and the quote escaped, backslashes elsewhere stay as they are.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace fw::win32
