// The environment's options. The SDK's own options class is built on a template library the cross toolchain does
// not have, so this is the same small object: four properties the runtime reads once, at creation.
//
// Reminders are timers in a page that usually sits hidden in the tray. The runtime treats a page whose window is
// hidden (or covered) as in the background: it aligns its timers to once a second, then budgets them, and after a
// few minutes lets a chain of timers wake at most once a minute; it also lowers the page process's priority. An
// alert set 90 s ahead could then come almost a minute late. The browser arguments below switch those three off
// for this program's browser process only. They leave the page's visibility alone: a hidden window is still
// reported hidden, so the page stops its animation frames and the compositor draws nothing for it (the switch that
// would count covered windows as visible, and so keep them drawing, is deliberately not used). Whether the
// runtime's releases keep honouring these switches can only be seen on a Windows machine with the runtime
// (docs/windows-alerts.md has the check).
#include "framework/win32/webview/wv2_environment_options.h"

#include <string>

namespace fw::wv2 {

namespace {

// The runtime version the program is built against, as the SDK's own options object reports it: the loader picks
// a runtime at least this new.
constexpr const wchar_t* kTargetCompatibleBrowserVersion = L"144.0.3719.77";

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

class EnvironmentOptions final : public SingleInterface<ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptions() : SingleInterface(IID_ICoreWebView2EnvironmentOptions) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
        single_sign_on_ = value;
        return S_OK;
    }

private:
    ~EnvironmentOptions() override = default;

    std::wstring arguments_ = hidden_page_browser_arguments;
    std::wstring language_;
    std::wstring target_ = kTargetCompatibleBrowserVersion;
    BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions());
    return options;
}

}  // namespace fw::wv2
