#include "framework/win32/system/win32_desktop_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <cwchar>

#include "framework/updater/windows_proxy_list.h"
#include "framework/web/url.h"
#include "framework/win32/system/win32_text.h"

namespace fw::win32 {
namespace {

// WinHTTP hands out strings the caller frees with GlobalFree.
std::string take(LPWSTR text) {
    if (!text) return {};
    std::string utf8 = narrow(text);
    ::GlobalFree(text);
    return utf8;
}

struct Lists {
    std::string proxy, bypass;
    bool automatic = false;
    std::string script_url;
};

// The per-user settings (the Internet Options / Settings app ones, which the web view follows too).
Lists user_settings() {
    Lists lists;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        lists.automatic = config.fAutoDetect;
        lists.script_url = take(config.lpszAutoConfigUrl);
        lists.proxy = take(config.lpszProxy);
        lists.bypass = take(config.lpszProxyBypass);
    }
    return lists;
}

// The same settings as the values beside them in the user's registry, which the settings dialogs write too. Read
// when WinHTTP finds no manual proxy: some WinHTTP implementations read only the binary connection settings.
Lists registry_settings() {
    Lists lists;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return lists;
    }
    DWORD enabled = 0, size = sizeof enabled, type = 0;
    bool on = ::RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enabled), &size) ==
                  ERROR_SUCCESS &&
              type == REG_DWORD && enabled != 0;
    auto text = [&](const wchar_t* name) {
        wchar_t buffer[2048] = {};
        DWORD bytes = sizeof buffer - sizeof(wchar_t);
        DWORD kind = 0;
        if (::RegQueryValueExW(key, name, nullptr, &kind, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
            kind != REG_SZ) {
            return std::string();
        }
        return narrow(std::wstring_view(buffer, bytes / sizeof(wchar_t)).substr(0, std::wcslen(buffer)));
    };
    if (on) {
        lists.proxy = text(L"ProxyServer");
        lists.bypass = text(L"ProxyOverride");
    }
    ::RegCloseKey(key);
    return lists;
}

// Asks WinHTTP to run auto-detection or the configuration script for `url`; nothing when neither gives an answer.
bool automatic_answer(const std::wstring& url, const Lists& settings, Lists& answer) {
    HINTERNET session = ::WinHttpOpen(L"Nimbo Reminders", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    std::wstring script = widen(settings.script_url);
    if (!settings.script_url.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    bool found = ::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    ::WinHttpCloseHandle(session);
    if (!found) return false;
    std::string proxy = take(info.lpszProxy);
    answer.bypass = take(info.lpszProxyBypass);
    // Any other answer is a direct connection.
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) answer.proxy = std::move(proxy);
    return true;
}

}  // namespace

Result<std::vector<std::string>> desktop_proxies(const std::string& url) {
    auto parsed = parse_url(url);
    if (!parsed) return fail("not a URL");
    Lists settings = user_settings();
    if (settings.proxy.empty()) {
        auto manual = registry_settings();
        settings.proxy = std::move(manual.proxy);
        settings.bypass = std::move(manual.bypass);
    }
    Lists chosen = settings;
    if (settings.automatic || !settings.script_url.empty()) {
        Lists automatic;
        // A script or detection that finds nothing leaves the manual settings, as the system's stack does.
        if (automatic_answer(widen(url), settings, automatic)) chosen = automatic;
    }
    return updater::proxies_from_windows_lists(chosen.proxy, chosen.bypass, parsed->host);
}

}  // namespace fw::win32
