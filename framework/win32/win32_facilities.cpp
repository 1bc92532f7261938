/*
 * Hands links to the Windows shell after checking them against a short list of schemes. open_url()
 * runs the check on the UTF-8 text before converting it, so a rejected link never gets to
 * ShellExecuteW, and a refusal by the shell itself comes back as a failed result with its code.
 */
#include "framework/win32/win32_facilities.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "framework/win32/system/win32_text.h"

namespace fw::win32 {

namespace {

bool starts_with_lower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
        return p == static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
    });
}

class ShellUrlOpener final : public UrlOpener {
public:
    Result<> open_url(const std::string& url) override {
        if (!is_default_handler_url(url)) return fail("not a web, mail or phone link: " + url);
        const std::wstring wide = widen(url);
        // The result is an instance handle only in name: above 32 is success, anything else an error code.
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32) return fail("open " + url + ": the shell refused it (code " + std::to_string(result) + ")");
        return {};
    }
};

}  // namespace

bool is_default_handler_url(std::string_view url) {
    if (url.empty() || url.size() > 8192) return false;
    if (std::any_of(url.begin(), url.end(), [](char c) {
            // Unsigned, because a UTF-8 byte of 0x80 or more would be negative as a signed char
            // and be caught by the <= 0x20 test.
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f || c == '\\' || c == '"';
        })) {
        return false;
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!starts_with_lower(url, scheme)) continue;
        const std::string_view rest = url.substr(scheme.size());
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        // Whatever precedes the last @ is user information: the authority user@host:80 gives
        // host:80. The authority user@ leaves nothing and :80 starts with a colon, so both are
        // refused below.
        const std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos
                                                           ? 0
                                                           : authority.rfind('@') + 1);
        return !host.empty() && host.front() != ':';
    }
    for (std::string_view scheme : {"mailto:", "tel:"}) {
        // A bare scheme is refused: "tel:" has 4 characters, which is not more than 4.
        if (starts_with_lower(url, scheme)) return url.size() > scheme.size();
    }
    return false;
}

std::shared_ptr<UrlOpener> make_shell_url_opener() { return std::make_shared<ShellUrlOpener>(); }

}  // namespace fw::win32
