#pragma once
// ASCII case folding for names the program compares itself: URL schemes and hosts, cookie domains, file names.
// Only "A" to "Z" are folded, whatever the locale, so that no byte beyond ASCII (a part of a UTF-8 character)
// ever changes and two programs running in different locales agree.
#include <string>
#include <string_view>

namespace fw {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
}

}  // namespace fw
