#pragma once
// UTF-8 inside the program, UTF-16 at every Windows call. Invalid input is replaced (U+FFFD), never dropped
// silently and never an exception: these run on text that comes from outside.
#include <string>
#include <string_view>

namespace fw::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace fw::win32
