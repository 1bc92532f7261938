#pragma once
// The spell checker's languages, taken from the desktop's locale settings.
#include <string>
#include <vector>

namespace fw {

// From the locale names the desktop lists in order of preference ("de_AT.UTF-8", "de_AT", "de", "C" ...):
// each language once, as "ll_CC" where a country is given and as "ll" otherwise, in the same order. "C",
// "POSIX" and malformed names are skipped; with nothing left, "en_US". A language without an installed
// dictionary is the engine's to skip quietly.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace fw
