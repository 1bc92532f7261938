// PermissionRequested: a page (or one of its frames) asks for a permission. The handler's answer is read once
// every deferral taken during the event has completed; with no answer the runtime would ask the user, which is
// logged as "would prompt for permission <kind> <uri>". The answer is logged as "Permission <kind> <uri> allow"
// (or deny), with " saved" when it would be kept in the profile.
#include "page.h"
#include "runtime.h"
#include "standin_control.h"
#include "webview.h"

namespace standin {

namespace {

class PermissionRequestedArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs3> {
public:
    PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated,
                            std::shared_ptr<DeferralGate> gate)
        : uri_(std::move(uri)), kind_(kind), user_initiated_(user_initiated), gate_(std::move(gate)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        STANDIN_THREAD_ONLY();
        return put_out(kind, kind_);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, user_initiated_ ? TRUE : FALSE);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, state_);
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        STANDIN_THREAD_ONLY();
        if (value < COREWEBVIEW2_PERMISSION_STATE_DEFAULT || value > COREWEBVIEW2_PERMISSION_STATE_DENY)
            return E_INVALIDARG;
        // The request has been answered already: the runtime no longer reads the arguments.
        if (answered_) {
            log("permission State set after the request was answered");
            return S_OK;
        }
        state_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return new_deferral(gate_, deferral);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, handled_);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        STANDIN_THREAD_ONLY();
        handled_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, saves_);
    }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
        STANDIN_THREAD_ONLY();
        saves_ = value;
        return S_OK;
    }

    // Every deferral is done: what the runtime would do with the answer.
    void answer() {
        answered_ = true;
        const std::string what = std::to_string(static_cast<int>(kind_)) + " " + utf8(uri_);
        if (state_ == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
            log("would prompt for permission " + what);
            return;
        }
        log("Permission " + what + (state_ == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? " allow" : " deny") +
            (saves_ ? " saved" : ""));
    }

protected:
    bool implements(REFIID iid) const override {
        return one_of(iid,
                      {&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
                       &IID_ICoreWebView2PermissionRequestedEventArgs3});
    }

private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    bool user_initiated_;
    std::shared_ptr<DeferralGate> gate_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL handled_ = FALSE;
    BOOL saves_ = TRUE;  // the runtime's default: a decision is remembered for the origin
    bool answered_ = false;
};

}  // namespace

void WebView::permission_request(std::wstring uri, int kind, bool user_initiated) {
    auto holder = std::make_shared<Ref<PermissionRequestedArgs>>();
    auto gate = std::make_shared<DeferralGate>([holder] {
        (*holder)->answer();
        *holder = {};
    });
    *holder = make<PermissionRequestedArgs>(std::move(uri), static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind),
                                            user_initiated, gate);
    PermissionRequested_.fire(static_cast<ICoreWebView2*>(this), holder->get());
    gate->dispatched();
}

namespace page {

void permission_request(std::wstring uri, int kind, bool user_initiated) {
    auto& views = state().web_views;
    if (views.empty()) {
        log("no web view");
        return;
    }
    post([self = Ref<WebView>::share(views.back()), uri = std::move(uri), kind, user_initiated] {
        if (!self->closed()) self->permission_request(uri, kind, user_initiated);
    });
}

}  // namespace page

}  // namespace standin

extern "C" STANDIN_API void standin_permission_request(const wchar_t* uri, int kind, int is_user_initiated) {
    standin::page::permission_request(uri ? uri : L"", kind, is_user_initiated != 0);
}
