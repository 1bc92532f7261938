/*
 * Tests two functions of the permissions header: a matcher that must account for the whole text,
 * with * standing for any run of characters or none, and a check that allows a call by its name,
 * window label and a flag.
 */
#include <gtest/gtest.h>

#include "framework/web/permissions.h"

using namespace fw;

TEST(GlobMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},       {"main", "main2", false},         {"*", "", true},
        {"https://*", "https://a.b/c", true}, {"https://*", "http://a", false}, {"mailto:*", "mailto:x@y", true},
        {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},       {"**", "anything", true},
        {"*.js", "x.js.map", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(CallPermission, OnlyLocalContentInMatchingWindows) {
    Permissions table;
    // The first call below meets this grant, and each later one differs from it in a single field,
    // so each refusal shows that this field alone is enough.
    table.grants.push_back({"window:hide", {"main"}, true});
    EXPECT_TRUE(is_call_allowed(table, {"main", true}, "window:hide"));
    EXPECT_FALSE(is_call_allowed(table, {"main", false}, "window:hide"));
    EXPECT_FALSE(is_call_allowed(table, {"other", true}, "window:hide"));
    EXPECT_FALSE(is_call_allowed(table, {"main", true}, "window:minimize"));
}
