#include "framework/desktop/spelling.h"

#include <algorithm>
#include <optional>

namespace fw {

namespace {

bool lower_letters(std::string_view text, std::size_t min, std::size_t max) {
    return text.size() >= min && text.size() <= max &&
           std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
}

bool upper_letters(std::string_view text) {
    return text.size() == 2 && std::ranges::all_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

struct Language {
    std::string language;
    std::string country;  // "" when none is given
};

// "de_AT.UTF-8@euro" -> de, AT. Only the plain language_COUNTRY shape counts.
std::optional<Language> parse_locale(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    auto underscore = name.find('_');
    std::string_view language = name.substr(0, underscore);
    std::string_view country = underscore == std::string_view::npos ? "" : name.substr(underscore + 1);
    if (!lower_letters(language, 2, 3)) return std::nullopt;
    if (underscore != std::string_view::npos && !upper_letters(country)) return std::nullopt;
    return Language{std::string(language), std::string(country)};
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
    std::vector<Language> found;
    for (const auto& name : locale_names) {
        auto parsed = parse_locale(name);
        if (!parsed) continue;
        auto same = std::ranges::find(found, parsed->language, &Language::language);
        if (same == found.end())
            found.push_back(*parsed);
        else if (same->country.empty())
            same->country = parsed->country;  // the country-specific dictionary is the better one
    }
    std::vector<std::string> languages;
    for (const auto& entry : found)
        languages.push_back(entry.country.empty() ? entry.language : entry.language + "_" + entry.country);
    if (languages.empty()) languages.emplace_back("en_US");
    return languages;
}

}  // namespace fw
