// A web page that cannot be reached: the application's own offline page in place of the engine's error page, and
// the way back by itself. As on Linux, the window tries a plain connection to the failed page's server after 2 s,
// doubling to 60 s (framework/desktop/reconnect.h), and at once when Windows reports a change of the network; once
// the server answers, the failed page is loaded again (signed in: the cookies are in the engine). A probe rather
// than a page load, so the offline page stays on the screen while the network is away instead of the engine's
// error page flashing up at every try.
#include "framework/win32/webview/wv2_offline.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <cstdio>

#include "framework/desktop/reconnect.h"
#include "framework/system/detached_thread.h"
#include "framework/web/url.h"
#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

namespace {

// A connection the server does not accept in this time counts as no answer; the next try comes later.
constexpr int kProbeTimeoutMs = 10000;

bool connects(const addrinfo& address, int timeout_ms) {
    SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return false;
    u_long non_blocking = 1;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    bool open = ::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0;
    if (!open && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        open = ::select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable);
    }
    ::closesocket(s);
    return open;
}

}  // namespace

bool means_no_network(int web_error_status) {
    switch (web_error_status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return true;
        default:
            return false;
    }
}

std::string offline_address(const std::string& page_address, const std::string& failed_url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : failed_url) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return page_address + "#" + escaped;
}

bool server_answers(const std::string& url, int timeout_ms) {
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) return false;
    std::string host = parsed->host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string port = !parsed->port.empty() ? parsed->port : parsed->scheme == "https" ? "443" : "80";
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    bool open = false;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
        for (addrinfo* each = found; each && !open; each = each->ai_next) open = connects(*each, timeout_ms);
        ::freeaddrinfo(found);
    }
    ::WSACleanup();
    return open;
}

bool WebView::show_offline_page(int web_error_status) {
    const std::string& failed = last_started_;
    if (options_.offline_page.empty() || !means_no_network(web_error_status) ||
        !(failed.starts_with("https://") || failed.starts_with("http://")) || is_own_content(failed))
        return false;
    if (failed != offline_url_) offline_attempt_ = 0;  // a new page: the series starts anew
    offline_url_ = failed;
    std::fprintf(stderr, "[webview2] the page cannot be reached (status %d): showing the offline page\n",
                 web_error_status);
    navigate_now(offline_address(page_address(options_.offline_page), offline_url_));
    ++offline_probe_;  // a probe under way answers for the try before
    schedule_offline_retry();
    return true;
}

void WebView::schedule_offline_retry() {
    std::weak_ptr<WebView> weak = weak_from_this();
    offline_timer_.start(reconnect_delay(offline_attempt_), [weak] {
        if (auto self = weak.lock()) {
            ++self->offline_attempt_;
            self->probe_offline_page();
        }
    });
}

void WebView::probe_offline_page() {
    offline_timer_.stop();
    if (offline_url_.empty() || state_ == State::closed) return;
    unsigned probe = ++offline_probe_;
    std::weak_ptr<WebView> weak = weak_from_this();
    auto post = context_.post;
    auto answered = [weak, probe](bool open) {
        auto self = weak.lock();
        if (!self || probe != self->offline_probe_ || self->offline_url_.empty()) return;  // stale, or back already
        if (!open) return self->schedule_offline_retry();
        std::fprintf(stderr, "[webview2] the page can be reached again: loading it\n");
        // The load either lands (and ends the offline state) or fails again and shows the offline page anew.
        if (self->state_ == State::ready) self->navigate_now(self->offline_url_);
    };
    bool started = post && start_detached_thread("offline-probe", [url = offline_url_, post, answered] {
                       bool open = server_answers(url, kProbeTimeoutMs);
                       post([answered, open] { answered(open); });
                   });
    if (!started) answered(true);  // no way to probe: the page load itself is the try
}

void WebView::offline_page_left() {
    if (offline_url_.empty() || is_own_content(url())) return;
    // Any web page arrived (the lost one, or one the user chose): nothing to go back to any more.
    offline_url_.clear();
    offline_attempt_ = 0;
    ++offline_probe_;
    offline_timer_.stop();
}

void WebView::network_changed() {
    if (offline_url_.empty()) return;
    offline_attempt_ = 0;  // a new network: the series starts anew, at once
    probe_offline_page();
}

}  // namespace fw::wv2
