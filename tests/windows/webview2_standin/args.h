// The event arguments of navigation, page loading, new-window requests and web messages.
#pragma once

#include <string>

#include "com.h"

namespace standin {

// Carries one navigation's address and id to the handlers and their verdict back. All handlers of
// one firing get the same object, so a later one sees what an earlier one set.
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    // The string is taken by value and moved, so the arguments own their text and do not depend on
    // the caller's buffer.
    NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
        : uri_(std::move(uri)), user_initiated_(user_initiated), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
    // Read this after the handlers have run; before that it only shows the initial false.
    bool cancelled() const { return cancel_; }

protected:
    // Only the event's own interface is listed because Object::QueryInterface already answers
    // IUnknown.
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2NavigationStartingEventArgs; }

private:
    std::wstring uri_;
    bool user_initiated_;
    UINT64 id_;
    // Stays false unless a handler calls put_Cancel with a nonzero value, so a navigation without
    // handlers is not cancelled.
    bool cancel_ = false;
};

// Success and status are stored as given and not checked against each other, so whoever builds the
// object must pass a matching pair.
class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : success_(success), status_(status), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2NavigationCompletedEventArgs; }

private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

// Holds nothing but the navigation id; the error-page answer is fixed to FALSE in the getter.
class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2ContentLoadingEventArgs; }

private:
    UINT64 id_;
};

class DomContentLoadedArgs final : public Object<ICoreWebView2DOMContentLoadedEventArgs> {
public:
    explicit DomContentLoadedArgs(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2DOMContentLoadedEventArgs; }

private:
    UINT64 id_;
};

// Collects what the handlers decide about a requested window: a web view to use, a handled flag,
// or a deferral that postpones the outcome. Code that acts on the decision should run from the
// gate's callback, since a deferral lets a handler fill in the answer after it has returned.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    // The gate must not be null if a handler may call GetDeferral, because the Deferral
    // constructor calls take() on it straight away.
    NewWindowArgs(std::wstring uri, bool user_initiated, std::shared_ptr<DeferralGate> gate)
        : uri_(std::move(uri)), user_initiated_(user_initiated), gate_(std::move(gate)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override;
    bool handled() const { return handled_; }
    // Independent of handled(): a handler can set either one without the other.
    bool has_new_window() const { return static_cast<bool>(new_window_); }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2NewWindowRequestedEventArgs; }

private:
    std::wstring uri_;
    bool user_initiated_;
    // Shared because each deferral, and the completion it posts, keeps the gate too, possibly
    // longer than these arguments live.
    std::shared_ptr<DeferralGate> gate_;
    bool handled_ = false;
    // Keeps the handler's web view alive until it is replaced or the arguments are destroyed.
    Ref<ICoreWebView2> new_window_;
};

// Keeps the message only in its JSON form. Both getters work from that text, so a string message
// appears quoted and escaped in one and decoded in the other.
class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2WebMessageReceivedEventArgs; }

private:
    std::wstring source_, json_;
};

}  // namespace standin
