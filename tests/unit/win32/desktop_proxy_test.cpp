// The user's proxy settings on Windows as the updater reads them, under the system's real WinHTTP and registry: a
// proxy set in the user's Internet settings is what the update transfer connects to (a loopback CONNECT proxy of
// the test's own sees the request), and clearing it lets the transfer go direct.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>  // before windows.h, which would otherwise bring the old socket header
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/updater/https_fetch.h"
#include "framework/updater/transfer.h"
#include "framework/win32/system/win32_desktop_proxy.h"

namespace {

const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The user's manual proxy, as the Internet Options dialog writes it; restored to none at the end.
class UserProxy {
public:
    UserProxy(const std::wstring& server, const std::wstring& bypass) { set(1, server, bypass); }
    ~UserProxy() { set(0, L"", L""); }

private:
    static void set(DWORD enable, const std::wstring& server, const std::wstring& bypass) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        auto text = [&](const wchar_t* name, const std::wstring& value) {
            if (value.empty()) {
                ::RegDeleteValueW(key, name);
            } else {
                ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
            }
        };
        text(L"ProxyServer", server);
        text(L"ProxyOverride", bypass);
        ::RegCloseKey(key);
    }
};

// Takes one connection on a loopback port, keeps the request's first line and refuses the tunnel.
class RefusingProxy {
public:
    RefusingProxy() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~RefusingProxy() {
        if (thread_.joinable()) thread_.join();
        ::closesocket(listener_);
        ::WSACleanup();
    }
    std::string request_line() {
        if (thread_.joinable()) thread_.join();
        return line_;
    }
    int port = 0;

private:
    void serve() {
        // A transfer that never comes ends the wait instead of the test.
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener_, &ready);
        timeval patience{60, 0};
        if (::select(0, &ready, nullptr, nullptr, &patience) != 1) return;
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            int n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        line_ = head.substr(0, head.find("\r\n"));
        const char answer[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, answer, sizeof answer - 1, 0);
        ::closesocket(client);
    }
    SOCKET listener_ = INVALID_SOCKET;
    std::thread thread_;
    std::string line_;
};

const char kUrl[] = "https://releases.invalid/desktop/latest.json";

TEST(DesktopProxy, TheUsersProxySettingsAreReadForTheUrlsHost) {
    {
        UserProxy proxy(L"http=plain.example:80;https=secure.example:3128", L"*.local.example;<local>");
        auto found = fw::win32::desktop_proxies(kUrl);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(*found, (std::vector<std::string>{"http://secure.example:3128"}));
        auto bypassed = fw::win32::desktop_proxies("https://feed.local.example/latest.json");
        ASSERT_TRUE(bypassed) << bypassed.error();
        EXPECT_EQ(*bypassed, (std::vector<std::string>{"direct://"}));
    }
    auto none = fw::win32::desktop_proxies(kUrl);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, (std::vector<std::string>{"direct://"}));
}

TEST(DesktopProxy, TheUpdateTransferConnectsToTheUsersProxy) {
    RefusingProxy listening;
    UserProxy proxy(L"127.0.0.1:" + std::to_wstring(listening.port), L"");
    fw::updater::TransportOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.desktop_proxies = &fw::win32::desktop_proxies;
    // The host has no address: only a proxy can take the request further.
    auto body = fw::updater::fetch_text(kUrl, options, 1 << 20);
    EXPECT_EQ(listening.request_line(), "CONNECT releases.invalid:443 HTTP/1.1");
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("403"), std::string::npos) << body.error();
}

}  // namespace
