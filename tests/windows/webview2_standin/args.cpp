/*
 * Answers the calls that event handlers make on the arguments of navigation, page-loading,
 * new-window and message events. Values given to the constructors go back out through out
 * parameters, while put_Cancel, put_Handled and put_NewWindow keep a handler's decision in the
 * object, where cancelled(), handled() and has_new_window() expose it to plain C++ code. A
 * new-window event can also be held open, because GetDeferral ties a deferral to the gate the
 * arguments share. A web message is stored as JSON and decoded by json_string only when a handler
 * asks for it as a string.
 */
#include "args.h"

#include <optional>

#include "headers.h"

namespace standin {
namespace {

// The text of a JSON string literal, or nothing when `json` is not exactly one.
std::optional<std::wstring> json_string(std::wstring_view json) {
    // The length test matters for a lone quote, which is both the first and the last character but
    // not a literal.
    if (json.size() < 2 || json.front() != L'"' || json.back() != L'"') return std::nullopt;
    std::wstring text;
    // The bound stops before the closing quote, so an empty literal, just two quotes, skips the
    // loop and yields an empty string rather than nothing.
    for (size_t at = 1; at + 1 < json.size(); ++at) {
        wchar_t c = json[at];
        // A bare quote in the middle means more than one literal, as in "a","b", which also begins
        // and ends with quotes. JSON forbids raw control characters inside a string.
        if (c == L'"' || c < 0x20) return std::nullopt;
        if (c != L'\\') {
            text += c;
            continue;
        }
        // Steps onto the character after the backslash, which must not be the closing quote. For
        // the three characters "\" the index becomes 2, and 2 + 1 >= 3 rejects the input.
        if (++at + 1 >= json.size()) return std::nullopt;
        switch (json[at]) {
            case L'"':
                text += L'"';
                break;
            case L'\\':
                text += L'\\';
                break;
            case L'/':
                text += L'/';
                break;
            case L'b':
                text += L'\b';
                break;
            case L'f':
                text += L'\f';
                break;
            case L'n':
                text += L'\n';
                break;
            case L'r':
                text += L'\r';
                break;
            case L't':
                text += L'\t';
                break;
            case L'u': {
                if (at + 5 > json.size() - 1) return std::nullopt;
                unsigned value = 0;
                for (size_t digit = 1; digit <= 4; ++digit) {
                    wchar_t h = json[at + digit];
                    // Each digit shifts the earlier ones up by four bits, so 0041 builds 0, 0, 4
                    // and then 0x41, the letter A.
                    value <<= 4;
                    if (h >= L'0' && h <= L'9')
                        value |= h - L'0';
                    else if (h >= L'a' && h <= L'f')
                        value |= h - L'a' + 10;
                    else if (h >= L'A' && h <= L'F')
                        value |= h - L'A' + 10;
                    else
                        return std::nullopt;
                }
                // One escape gives one UTF-16 unit, so a character outside the basic plane arrives
                // as two escapes that are appended in turn as a surrogate pair.
                text += static_cast<wchar_t>(value);
                // The index still rests on the u; this skips the digits and the loop's own
                // increment moves past the last one.
                at += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return text;
}

// Fixed answers for a window opened without any requested features: no position or size, zero
// coordinates, and all bars shown.
class WindowFeatures final : public Object<ICoreWebView2WindowFeatures> {
public:
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override { return put_out<BOOL>(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override { return put_out<BOOL>(value, FALSE); }
    // The template argument is spelled out because put_out deduces one type from both parameters,
    // and a literal 0 is an int, not a UINT32.
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override { return put_out<UINT32>(value, 0); }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override { return put_out<UINT32>(value, 0); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override { return put_out<UINT32>(value, 0); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override { return put_out<UINT32>(value, 0); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) override { return put_out<BOOL>(value, TRUE); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) override { return put_out<BOOL>(value, TRUE); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) override { return put_out<BOOL>(value, TRUE); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) override { return put_out<BOOL>(value, TRUE); }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2WindowFeatures; }
};

}  // namespace

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
    STANDIN_THREAD_ONLY();
    return cotask_string(uri_, uri);
}
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
    STANDIN_THREAD_ONLY();
    // The stored flag is a bool, so BOOL has to be named for the conversion to happen.
    return put_out<BOOL>(value, user_initiated_);
}
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(value, FALSE);
}
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) {
    STANDIN_THREAD_ONLY();
    // Checked before the allocation, so a null out pointer leaves no object behind without an
    // owner.
    if (!headers) return E_POINTER;
    *headers = new RequestHeaders();
    return S_OK;
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(cancel, cancel_);
}
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
    STANDIN_THREAD_ONLY();
    // Any nonzero BOOL counts as true, and a later call can take the cancellation back.
    cancel_ = cancel != FALSE;
    return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
    STANDIN_THREAD_ONLY();
    return put_out(id, id_);
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(value, success_);
}
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
    STANDIN_THREAD_ONLY();
    return put_out(value, status_);
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) {
    STANDIN_THREAD_ONLY();
    return put_out(id, id_);
}

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(value, FALSE);
}
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) {
    STANDIN_THREAD_ONLY();
    return put_out(id, id_);
}

HRESULT DomContentLoadedArgs::get_NavigationId(UINT64* id) {
    STANDIN_THREAD_ONLY();
    return put_out(id, id_);
}

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri) {
    STANDIN_THREAD_ONLY();
    return cotask_string(uri_, uri);
}
HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* window) {
    STANDIN_THREAD_ONLY();
    // Takes a reference of its own and releases the one held before. Passing null clears the
    // choice, so has_new_window() turns false again.
    new_window_ = Ref<ICoreWebView2>::share(window);
    return S_OK;
}
HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** window) {
    STANDIN_THREAD_ONLY();
    // With no window set this still succeeds and writes null.
    return new_window_.copy_to(window);
}
HRESULT NewWindowArgs::put_Handled(BOOL handled) {
    STANDIN_THREAD_ONLY();
    handled_ = handled != FALSE;
    return S_OK;
}
HRESULT NewWindowArgs::get_Handled(BOOL* handled) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(handled, handled_);
}
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(value, user_initiated_);
}
// The thread and null checks are in new_deferral. Creating the deferral counts it on the gate at
// once, so the event waits for its Complete.
HRESULT NewWindowArgs::GetDeferral(ICoreWebView2Deferral** deferral) { return new_deferral(gate_, deferral); }
HRESULT NewWindowArgs::get_WindowFeatures(ICoreWebView2WindowFeatures** features) {
    STANDIN_THREAD_ONLY();
    // The new object starts with one reference, which passes to the caller, so no AddRef follows.
    if (!features) return E_POINTER;
    *features = new WindowFeatures();
    return S_OK;
}

HRESULT WebMessageArgs::get_Source(LPWSTR* source) {
    STANDIN_THREAD_ONLY();
    return cotask_string(source_, source);
}
HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* json) {
    STANDIN_THREAD_ONLY();
    return cotask_string(json_, json);
}
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
    STANDIN_THREAD_ONLY();
    if (!text) return E_POINTER;
    *text = nullptr;
    // The runtime hands out only messages the page posted as a string.
    auto decoded = json_string(json_);
    // A message such as 42 or {"a":1} is valid JSON but not a string. The out pointer is already
    // null by now, and get_WebMessageAsJson still delivers the message.
    if (!decoded) return E_INVALIDARG;
    return cotask_string(*decoded, text);
}

}  // namespace standin
