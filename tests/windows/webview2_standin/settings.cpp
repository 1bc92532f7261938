// The web view's settings: every change is logged ("put_<Name> <value>") so a test can check what the backend set
// and in which order. Defaults are the runtime's.
#include "settings.h"

#include <string>

#include "drive.h"

namespace standin {
namespace {

// Defines one setting: its field, getter and setter. For IsScriptEnabled the step that can be made
// to fail is "put_IsScriptEnabled", and the log line is "put_IsScriptEnabled 1" or
// "put_IsScriptEnabled 0". The guard comes first, so a refused put changes neither the value nor
// the log. Any nonzero value is stored as TRUE. The macro ends in a private section, so whatever
// follows its last use must state its own access.
#define STANDIN_BOOL_SETTING(Name, initial)                       \
public:                                                           \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {  \
        STANDIN_THREAD_ONLY();                                    \
        return put_out(value, Name##_);                           \
    }                                                             \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {   \
        STANDIN_GUARD("put_" #Name);                              \
        Name##_ = value ? TRUE : FALSE;                           \
        log(std::string("put_" #Name " ") + (value ? "1" : "0")); \
        return S_OK;                                              \
    }                                                             \
                                                                  \
private:                                                          \
    BOOL Name##_ = initial;

// Holds the values of one web view's settings. Getters check only the thread, so an injected
// failure affects the setters alone.
class Settings final : public Object<ICoreWebView2Settings9> {
    STANDIN_BOOL_SETTING(IsScriptEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsWebMessageEnabled, TRUE)
    STANDIN_BOOL_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsStatusBarEnabled, TRUE)
    STANDIN_BOOL_SETTING(AreDevToolsEnabled, TRUE)
    STANDIN_BOOL_SETTING(AreDefaultContextMenusEnabled, TRUE)
    STANDIN_BOOL_SETTING(AreHostObjectsAllowed, TRUE)
    STANDIN_BOOL_SETTING(IsZoomControlEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsBuiltInErrorPageEnabled, TRUE)
    STANDIN_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsPasswordAutosaveEnabled, FALSE)
    STANDIN_BOOL_SETTING(IsGeneralAutofillEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsPinchZoomEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsSwipeNavigationEnabled, TRUE)
    STANDIN_BOOL_SETTING(IsReputationCheckingRequired, TRUE)
    STANDIN_BOOL_SETTING(IsNonClientRegionSupportEnabled, FALSE)

public:
    // Hands out a fresh copy that the caller must free; a null `value` gives E_POINTER.
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(user_agent_, value);
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        STANDIN_GUARD("put_UserAgent");
        // Null is refused before anything is stored or logged, since a wide string cannot be built
        // from it. An empty string is accepted.
        if (!value) return E_INVALIDARG;
        user_agent_ = value;
        log("put_UserAgent " + utf8(user_agent_));
        // The new user agent is passed on only while the drive is active; otherwise it is just
        // stored and logged.
        if (drive::active()) drive::send({{"op", "userAgent"}, {"value", utf8(user_agent_)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, hidden_pdf_items_);
    }
    // The value is a set of flags, stored unchecked and logged as one decimal number: Save (1) and
    // Print (2) together appear as 3.
    HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
        STANDIN_GUARD("put_HiddenPdfToolbarItems");
        hidden_pdf_items_ = value;
        log("put_HiddenPdfToolbarItems " + std::to_string(static_cast<int>(value)));
        return S_OK;
    }

protected:
    // Lists each version of the interface, because callers reach the newer settings by asking for
    // the later ones. Each version extends the one before, so this one object can serve them all;
    // a new version needs its IID added here.
    bool implements(REFIID iid) const override {
        return one_of(iid, {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                            &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                            &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9});
    }

private:
    std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) StandInWebView/1.0";
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS hidden_pdf_items_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

}  // namespace

// Each call creates a separate object that starts from the defaults, so changes to one do not show
// in another.
Ref<ICoreWebView2Settings9> make_settings() { return Ref<ICoreWebView2Settings9>::adopt(new Settings()); }

}  // namespace standin
