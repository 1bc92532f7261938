// The stand-in runtime's shared state: the owning thread, the call log, injected failures, the object count and
// the queue of work that the real runtime would run later from the window thread's message loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Objects alive now; every COM object of the stand-in counts itself from construction to its last Release.
extern std::atomic<long> live_objects;

// The thread the environment was created on; the runtime refuses calls from any other.
bool on_owner_thread();
void take_ownership();  // called by environment creation: the calling thread becomes the owner

void log(std::string line);
// Whether a line of the call log starts with `prefix`.
bool has_log_line(std::string_view prefix);
std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
// The first 40 characters of a script or message, as the call log shows them.
std::string head(const wchar_t* text);

// The failure injected for a step, if any: what the call returns, or what its completion gets.
std::optional<HRESULT> call_failure(std::string_view step);
std::optional<HRESULT> completion_failure(std::string_view step);

// Runs `work` later on the owner thread, from its message loop.
void post(std::function<void()> work);
int run_pending();

bool runtime_installed();
std::wstring default_download_folder();
std::wstring script_result();
// The error status the next navigation ends with, taken once (0: none).
int take_navigation_failure();

// A copy of `text` in memory the caller frees with CoTaskMemFree, as the runtime hands out strings.
HRESULT cotask_string(std::wstring_view text, LPWSTR* out);

// Wildcard match of the runtime's resource filters: '*' stands for any run of characters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

}  // namespace standin

// Every method starts with these: the wrong thread and a failure injected for the step.
#define STANDIN_GUARD(step)                                                                \
    do {                                                                                   \
        if (!::standin::on_owner_thread()) return RPC_E_WRONG_THREAD;                      \
        if (auto standin_failure = ::standin::call_failure(step)) return *standin_failure; \
    } while (false)
#define STANDIN_THREAD_ONLY()                                         \
    do {                                                              \
        if (!::standin::on_owner_thread()) return RPC_E_WRONG_THREAD; \
    } while (false)
