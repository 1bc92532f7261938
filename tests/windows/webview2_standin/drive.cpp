// The driving mode's channel: one loopback TCP connection to the relay, read on a thread of its own; every line
// read is handed to the owner thread through a message-only window, so events and answers run from the window
// thread's message loop and never inside a call.
#include "drive.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "runtime.h"
#include "state.h"
#include "webview.h"

namespace standin::drive {
namespace {

// Connects to the engine once, on the first attach, and then carries JSON lines both ways.
// Outgoing messages are written to the socket straight from send, while incoming lines go from
// read_lines into a locked queue, and a posted window message makes window_proc drain it through
// handle. There a reply finds the callback that ask stored under its request number, and other
// events go to the attached view. The queue is the only part of Channel that both threads touch.
constexpr UINT line_message = WM_APP + 7;

struct Channel {
    SOCKET socket = INVALID_SOCKET;
    HWND window = nullptr;
    bool tried = false;
    WebView* view = nullptr;
    std::mutex mutex;  // guards `lines`: the reader thread fills it
    std::deque<std::string> lines;
    std::map<long long, std::function<void(const nlohmann::json&)>> waiting;
    long long next_request = 0;
    std::wstring title;
};

Channel& channel() {
    static Channel instance;
    return instance;
}

void handle(const std::string& line) {
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object()) {
        log("engine sent no JSON object");
        return;
    }
    auto& c = channel();
    if (message.value("e", "") == "reply") {
        // Request numbers start at 1, so the default of -1 for a reply without one matches nothing
        // and the reply is dropped.
        auto found = c.waiting.find(message.value("req", -1LL));
        if (found == c.waiting.end()) return;
        // The callback leaves the map before it runs, so it can call ask again without disturbing
        // an entry in use.
        auto reply = std::move(found->second);
        c.waiting.erase(found);
        reply(message);
        return;
    }
    // Stored before deliver, so a handler of the title event that calls title() already sees the
    // new text.
    if (message.value("e", "") == "title") c.title = wide(message.value("title", ""));
    if (c.view && !c.view->closed()) deliver(*c.view, message);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != line_message) return DefWindowProcW(window, message, wparam, lparam);
    auto& c = channel();
    // One posted message can stand for several lines or for none, so the queue is drained until it
    // is empty.
    for (;;) {
        std::string line;
        {
            // Held only while one line is taken out, so the reader can go on queueing while handle
            // runs.
            std::lock_guard lock(c.mutex);
            if (c.lines.empty()) break;
            line = std::move(c.lines.front());
            c.lines.pop_front();
        }
        // Nothing may unwind into the message loop.
        try {
            handle(line);
        } catch (...) {
            log("engine event failed with an exception");
        }
    }
    return 0;
}

void read_lines(SOCKET socket, HWND window) {
    std::string pending;
    char buffer[65536];
    for (;;) {
        int got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        // A line may be split across reads: with a, newline, b, newline, c pending, a and b are
        // queued, start ends at 4 and c waits for the next recv.
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::lock_guard lock(channel().mutex);
            channel().lines.push_back(pending.substr(start, end - start));
        }
        pending.erase(0, start);
        PostMessageW(window, line_message, 0, 0);
    }
}

bool connect_once() {
    auto& c = channel();
    if (c.tried) return c.socket != INVALID_SOCKET;
    // Set before the attempt, so a failure is remembered and later calls do not try again.
    c.tried = true;
    std::string where = std::getenv("NIMBO_STANDIN_ENGINE");
    // For localhost:9000 the colon is at 9, which gives the host localhost and the port 9000.
    size_t colon = where.rfind(':');
    WSADATA data;
    if (colon == std::string::npos || WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(where.substr(0, colon).c_str(), where.substr(colon + 1).c_str(), &hints, &found) != 0) {
        log("engine: no address " + where);
        return false;
    }
    SOCKET socket = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (socket != INVALID_SOCKET && ::connect(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        closesocket(socket);
        socket = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    if (socket == INVALID_SOCKET) {
        log("engine: cannot connect to " + where);
        return false;
    }
    static const ATOM window_class = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = window_proc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"NimboWebViewStandInEngine";
        return RegisterClassW(&description);
    }();
    // A window's messages go to the thread that created it, so the first attach has to come from
    // the owner thread.
    c.window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class)), L"", 0, 0, 0, 0,
                               0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    c.socket = socket;
    std::thread(read_lines, socket, c.window).detach();
    log("engine: connected to " + where);
    return true;
}

}  // namespace

bool active() { return std::getenv("NIMBO_STANDIN_ENGINE") != nullptr; }

void attach(WebView* view) {
    if (!connect_once()) return;
    // The greeting goes out when no view was attached before; a newer view that replaces an
    // attached one sends none.
    bool first = channel().view == nullptr;
    channel().view = view;
    if (first) send({{"hello", "webview"}});
}

void detach(WebView* view) {
    // An older view that detaches late must not cut off the newer one that took its place.
    if (channel().view == view) channel().view = nullptr;
}

void send(nlohmann::json message) {
    auto& c = channel();
    if (c.socket == INVALID_SOCKET) return;
    // Invalid UTF-8 is replaced instead of throwing, and newlines inside strings are escaped, so
    // the one added here is the only line end.
    std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    for (size_t sent = 0; sent < line.size();) {
        int wrote = ::send(c.socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (wrote <= 0) {
            log("engine: the channel is gone");
            return;
        }
        sent += static_cast<size_t>(wrote);
    }
}

void ask(nlohmann::json message, std::function<void(const nlohmann::json&)> reply) {
    auto& c = channel();
    if (c.socket == INVALID_SOCKET) {
        // Posted, so that the caller never gets its answer from inside ask.
        post([reply = std::move(reply)] { reply({{"error", "no engine"}}); });
        return;
    }
    long long id = ++c.next_request;
    c.waiting[id] = std::move(reply);
    message["req"] = id;
    send(std::move(message));
}

const std::wstring& title() { return channel().title; }

}  // namespace standin::drive
