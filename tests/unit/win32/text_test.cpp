// UTF-8 and UTF-16 at the Windows boundary, and the user's folders as the shell reports them.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/win32/system/win32_known_folders.h"
#include "framework/win32/system/win32_text.h"

namespace {

using fw::win32::narrow;
using fw::win32::widen;

TEST(Win32Text, RoundTripsEveryPlane) {
    const std::string text = "plain, Zo\xc3\xab, \xe6\x97\xa5\xe6\x9c\xac, \xf0\x9f\x93\x85";  // ë, 日本, U+1F4C5
    const std::wstring wide = widen(text);
    EXPECT_EQ(wide, L"plain, Zo\u00eb, \u65e5\u672c, \U0001F4C5");
    EXPECT_EQ(narrow(wide), text);
    EXPECT_EQ(widen(""), L"");
    EXPECT_EQ(narrow(L""), "");
    EXPECT_EQ(widen(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Win32Text, ReplacesWhatIsNotValidInsteadOfDroppingIt) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    for (const auto& [utf8, utf16] : {Case{"a\xff"
                                           "b",
                                           L"a\ufffdb"},
                                      Case{"\xc3", L"\ufffd"}}) {
        EXPECT_EQ(widen(utf8), utf16) << utf8;
    }
    // An encoded surrogate: how many replacement characters it becomes differs between system versions.
    const std::wstring surrogate = widen("x\xed\xa0\x80");
    ASSERT_GE(surrogate.size(), 2u);
    EXPECT_EQ(surrogate[0], L'x');
    EXPECT_TRUE(std::all_of(surrogate.begin() + 1, surrogate.end(), [](wchar_t c) { return c == L'\ufffd'; }));
    // A lone surrogate from a file name cannot be UTF-8; it shows as U+FFFD.
    EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"), "\xef\xbf\xbdx");
}

TEST(Win32KnownFolders, NameAbsoluteFoldersOfTheUser) {
    auto roaming = fw::win32::roaming_app_data();
    ASSERT_TRUE(roaming) << roaming.error();
    EXPECT_TRUE(roaming->is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(*roaming));
    auto downloads = fw::win32::downloads_folder();
    ASSERT_TRUE(downloads) << downloads.error();
    EXPECT_TRUE(downloads->is_absolute());
    EXPECT_NE(*roaming, *downloads);
}

}  // namespace
