#pragma once
// The user's app theme, set for one test: the registry value the Windows backend reads for its dark look.
#include <gtest/gtest.h>
#include <windows.h>

namespace wv2_test {

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets the user's app theme for one test and puts back what was there.
class AppTheme {
public:
    AppTheme() {
        DWORD size = sizeof before_;
        had_ = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                              &before_, &size) == ERROR_SUCCESS;
    }
    ~AppTheme() {
        if (had_)
            set(before_);
        else
            remove();
    }
    void set(DWORD light) {
        ASSERT_EQ(
            ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
            ERROR_SUCCESS);
    }
    void remove() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme"); }

private:
    DWORD before_ = 1;
    bool had_ = false;
};

}  // namespace wv2_test
