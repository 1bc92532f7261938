// The spell checker's languages from the desktop's locale names.
#include "framework/desktop/spelling.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(SpellingLanguages, EachLanguageOnceWithItsCountryInPreferenceOrder) {
    struct Case {
        Names locale_names;
        Names expected;
    };
    const Case cases[] = {
        // What GLib lists for LANG=de_AT.UTF-8.
        {{"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de_AT"}},
        // Several desktop languages (LANGUAGE=fr_CA:en_GB).
        {{"fr_CA.UTF-8", "fr_CA", "fr", "en_GB.UTF-8", "en_GB", "en", "C"}, {"fr_CA", "en_GB"}},
        // A bare language first, its country later: the country's dictionary is the better one.
        {{"pt", "pt_BR"}, {"pt_BR"}},
        {{"nl"}, {"nl"}},
        {{"sr_RS@latin"}, {"sr_RS"}},
        {{"ast_ES.UTF-8"}, {"ast_ES"}},
        // Nothing usable: the C locale, malformed names, an empty list.
        {{"C.UTF-8", "C", "POSIX"}, {"en_US"}},
        {{"", "_US", "EN_us", "e", "english_US", "de_DEU", "../../x"}, {"en_US"}},
        {{}, {"en_US"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::spelling_languages(c.locale_names), c.expected);
}

}  // namespace
