// The exported control functions: configuration, the records, and the page's side handed to the newest web view.
#include <cstring>
#include <sstream>

#include "find.h"
#include "page.h"
#include "runtime.h"
#include "standin_control.h"
#include "state.h"

namespace standin {

// Gives C callers flat functions over one process-wide State, created here on first use. They set
// what later calls should answer, read back the log, scripts and cookies, and play the page's part
// by forwarding to page::. In these functions the mutex guards the two failure maps, the log and
// the document scripts; the other fields are used without it. Text leaves through copy_out, which
// reports the size needed, so a caller can ask first and fetch afterwards. standin_reset sets up
// the starting values for a test.
State& state() {
    static State instance;
    return instance;
}

namespace {

// Returns the folder without trailing separators, so "C:\Temp\" becomes "C:\Temp". If GetTempPathW
// fails it returns 0, and the result is an empty string.
std::wstring temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder(buffer, length);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

// Copies what fits, terminates it, and returns the full size in characters with the terminator:
// "hello" into a buffer of 4 writes "hel" and returns 6. A null buffer or size 0 writes nothing
// but still gets the size. The result is at least 1, which leaves 0 free for the entry functions
// to mean that the index does not exist.
template <typename Char>
size_t copy_out(std::basic_string_view<Char> text, Char* buffer, size_t size) {
    if (buffer && size > 0) {
        size_t count = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), count * sizeof(Char));
        buffer[count] = Char{};
    }
    return text.size() + 1;
}

// One line per cookie, such as "localhost / id=7 expires=session secure".
std::string describe(const Cookie& cookie) {
    std::ostringstream line;
    line << utf8(cookie.domain) << ' ' << utf8(cookie.path) << ' ' << utf8(cookie.name) << '=' << utf8(cookie.value)
         << " expires=";
    // A negative expiry marks a session cookie; other times lose their fraction, so 12.9 prints as
    // 12.
    if (cookie.expires < 0)
        line << "session";
    else
        line << static_cast<long long>(cookie.expires);
    if (cookie.http_only) line << " httponly";
    if (cookie.secure) line << " secure";
    return line.str();
}

// Constructing a std::wstring from a null pointer is undefined, so null from a C caller becomes an
// empty string.
std::wstring text(const wchar_t* value) { return value ? value : L""; }

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

STANDIN_API void standin_reset(void) {
    auto& s = state();
    {
        // The lock ends with this block and is free again before the find, queue and notification
        // resets run.
        std::lock_guard lock(s.mutex);
        s.call_failures.clear();
        s.completion_failures.clear();
        s.log.clear();
        s.document_scripts.clear();
    }
    s.runtime_installed = true;
    s.cookies.clear();
    s.download_folder = temp_folder();
    s.script_result = L"null";
    s.next_navigation_failure = 0;
    reset_find();
    // Queued work of the previous test would otherwise run into the next one.
    discard_pending();
    forget_notifications(nullptr);
}

STANDIN_API void standin_set_runtime_installed(int installed) { state().runtime_installed = installed != 0; }

STANDIN_API void standin_fail_call(const char* step, standin_hresult result) {
    if (!step) return;
    std::lock_guard lock(state().mutex);
    // A second call for the same step replaces the earlier result.
    state().call_failures[step] = result;
}

STANDIN_API void standin_fail_completion(const char* step, standin_hresult result) {
    if (!step) return;
    std::lock_guard lock(state().mutex);
    state().completion_failures[step] = result;
}

STANDIN_API void standin_set_default_download_folder(const wchar_t* folder) { state().download_folder = text(folder); }

STANDIN_API void standin_set_script_result(const wchar_t* json) { state().script_result = text(json); }

STANDIN_API size_t standin_log_count(void) {
    std::lock_guard lock(state().mutex);
    return state().log.size();
}

STANDIN_API size_t standin_log_entry(size_t index, char* buffer, size_t size) {
    // Held during the copy as well, because the view points into the log's own string and an
    // append could move it.
    std::lock_guard lock(state().mutex);
    if (index >= state().log.size()) return 0;
    return copy_out(std::string_view(state().log[index]), buffer, size);
}

STANDIN_API size_t standin_document_script(size_t index, wchar_t* buffer, size_t size) {
    std::lock_guard lock(state().mutex);
    if (index >= state().document_scripts.size()) return 0;
    return copy_out(std::wstring_view(state().document_scripts[index]), buffer, size);
}

STANDIN_API void standin_log_clear(void) {
    std::lock_guard lock(state().mutex);
    state().log.clear();
}

// standin_reset does not set this counter back itself.
STANDIN_API long standin_live_objects(void) { return live_objects.load(); }

STANDIN_API size_t standin_current_source(wchar_t* buffer, size_t size) {
    return copy_out(std::wstring_view(page::current_source()), buffer, size);
}

STANDIN_API void standin_page_navigate(const wchar_t* uri, int is_user_initiated) {
    page::navigate(text(uri), is_user_initiated != 0);
}

STANDIN_API void standin_frame_navigate(const wchar_t* uri, int is_user_initiated) {
    page::frame_navigate(text(uri), is_user_initiated != 0);
}

STANDIN_API void standin_new_window_request(const wchar_t* uri, int is_user_initiated) {
    page::new_window(text(uri), is_user_initiated != 0);
}

STANDIN_API void standin_web_message(const wchar_t* source, const wchar_t* json) {
    page::web_message(text(source), text(json));
}

STANDIN_API void standin_download(const wchar_t* uri, const wchar_t* suggested_name, const void* bytes, size_t length,
                                  int interrupt_reason) {
    std::string content;
    // Copied by length, so zero bytes in the content survive; null or a length of 0 gives an empty
    // download.
    if (bytes && length) content.assign(static_cast<const char*>(bytes), length);
    page::download(text(uri), text(suggested_name), std::move(content), interrupt_reason);
}

STANDIN_API void standin_page_request(const wchar_t* uri, int resource_context) {
    page::request(text(uri), resource_context);
}

STANDIN_API void standin_process_failed(int kind) { page::process_failed(kind); }

STANDIN_API void standin_fail_next_navigation(int web_error_status) {
    state().next_navigation_failure = web_error_status;
}

STANDIN_API int standin_run_pending(void) { return run_pending(); }

STANDIN_API void standin_cookie_set(const wchar_t* name, const wchar_t* value, const wchar_t* domain,
                                    const wchar_t* path, double expires, int is_http_only, int is_secure) {
    // Fills in defaults before storing: a missing or empty path becomes "/", and any negative
    // expiry becomes -1, the session mark.
    Cookie cookie{
        text(name),        text(value),   text(domain), path && *path ? path : L"/", expires < 0 ? -1 : expires,
        is_http_only != 0, is_secure != 0};
    store_cookie(std::move(cookie));
}

STANDIN_API size_t standin_cookie_count(void) { return state().cookies.size(); }

STANDIN_API size_t standin_cookie_entry(size_t index, char* buffer, size_t size) {
    if (index >= state().cookies.size()) return 0;
    // The view refers to the temporary string from describe(), which lives until this statement
    // ends; a view kept in a variable would dangle.
    return copy_out(std::string_view(describe(state().cookies[index])), buffer, size);
}

}  // extern "C"
