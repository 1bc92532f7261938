#include "runtime.h"

#include <deque>
#include <mutex>
#include <utility>

#include "page.h"
#include "remote.h"
#include "state.h"

namespace standin {

std::atomic<long> live_objects{0};

namespace {

constexpr UINT run_message = WM_APP + 1;

std::deque<std::function<void()>>& queue() {
    static std::deque<std::function<void()>> items;
    return items;
}

bool run_one() {
    auto& items = queue();
    if (items.empty()) return false;
    // The item leaves the queue before it runs, so work that posts more or pumps messages itself
    // cannot meet the same item again.
    auto work = std::move(items.front());
    items.pop_front();
    // Nothing may unwind into the window procedure or the test's message loop.
    try {
        work();
    } catch (...) {
        log("queued work failed with an exception");
    }
    return true;
}

// The message carries no work of its own: it runs whatever is at the front, and does nothing when
// the queue is already empty.
LRESULT CALLBACK queue_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_message) {
        run_one();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Returns the calling thread's window and creates it when the remembered one belongs to another
// thread, because messages posted to that one would be handled over there.
HWND queue_window() {
    auto& s = state();
    if (s.queue_window && s.queue_window_thread == GetCurrentThreadId()) return s.queue_window;
    static const ATOM window_class = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = queue_window_proc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"NimboWebViewStandInQueue";
        return RegisterClassW(&description);
    }();
    s.queue_window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class)), L"", 0, 0, 0,
                                     0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    s.queue_window_thread = GetCurrentThreadId();
    return s.queue_window;
}

}  // namespace

bool on_owner_thread() {
    auto& s = state();
    return s.owner_thread != 0 && s.owner_thread == GetCurrentThreadId();
}

void take_ownership() {
    state().owner_thread = GetCurrentThreadId();
    queue_window();
    open_remote_control();
}

void log(std::string line) {
    std::lock_guard lock(state().mutex);
    state().log.push_back(std::move(line));
}

bool has_log_line(std::string_view prefix) {
    std::lock_guard lock(state().mutex);
    for (const auto& line : state().log)
        if (line.starts_with(prefix)) return true;
    return false;
}

std::string utf8(std::wstring_view text) {
    // The conversion call fails for a length of zero, so empty text is answered here. With an
    // explicit length, the size it reports includes no NUL.
    if (text.empty()) return {};
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Cuts at 40 UTF-16 units before converting, so the UTF-8 result can be longer than 40 bytes. Null
// gives an empty string.
std::string head(const wchar_t* text) {
    std::wstring_view view = text ? text : L"";
    return utf8(view.substr(0, 40));
}

// The entry is looked up and not removed, so the step keeps failing on every call until the table
// changes.
std::optional<HRESULT> call_failure(std::string_view step) {
    std::lock_guard lock(state().mutex);
    auto found = state().call_failures.find(std::string(step));
    if (found == state().call_failures.end()) return std::nullopt;
    return found->second;
}

std::optional<HRESULT> completion_failure(std::string_view step) {
    std::lock_guard lock(state().mutex);
    auto found = state().completion_failures.find(std::string(step));
    if (found == state().completion_failures.end()) return std::nullopt;
    return found->second;
}

void post(std::function<void()> work) {
    queue().push_back(std::move(work));
    PostMessageW(queue_window(), run_message, 0, 0);
}

int run_pending() {
    int ran = 0;
    // Other messages of the thread are dispatched too: a handler may wait on the window thread's own messages.
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The wake-up is dropped because run_one() below takes the item directly; dispatching
            // it would run the item without counting it. With two items posted, both messages are
            // removed first, then both items run and the result is 2.
            if (message.message == run_message && message.hwnd == state().queue_window) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // One item at a time, so messages it causes are dispatched before the next item starts.
        if (!run_one()) break;
        ++ran;
    }
    return ran;
}

// Wake-up messages already posted remain and later find an empty queue.
void discard_pending() { queue().clear(); }

bool runtime_installed() { return state().runtime_installed; }

std::wstring default_download_folder() { return state().download_folder; }

std::wstring script_result() { return state().script_result; }

int take_navigation_failure() { return std::exchange(state().next_navigation_failure, 0); }

// Writes to `out` only on success. Empty text still yields an allocated string holding just the
// NUL.
HRESULT cotask_string(std::wstring_view text, LPWSTR* out) {
    if (!out) return E_POINTER;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Matches the whole text, case-sensitively. On a mismatch it returns to the latest star and lets
// that take one more character. With "*ab" and "aab", the star first takes nothing, 'b' fails
// against the second 'a', the star then takes the first 'a', and "ab" matches the rest.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    // Once the text is used up, only stars may be left over: "a*" matches "a", "ab" does not.
    return p == pattern.size();
}

}  // namespace standin
