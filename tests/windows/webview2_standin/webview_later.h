// The web view's members from ICoreWebView2_14 to _24, below the web view itself (webview.h; those of _25 to _28
// are find.h's): the memory-usage
// target the backend sets while its window is hidden (logged as "put_MemoryUsageTargetLevel <level>"),
// NotificationReceived (_24, whose page side is notification.cpp), the other events of these versions (registered
// and removed by token like every other), and E_NOTIMPL, logged, for what the backend has no use for (favicons,
// printing, shared buffers, certificate-error actions, script results with exceptions, filters by request source).
#pragma once

#include <string>
#include <string_view>

#include "com.h"

namespace standin {

class WebViewLater : public Object<ICoreWebView2_28> {
public:
// One event the page side raises: registered and removed by token, refused on the wrong thread or once closed.
// Also used by the web view itself (webview.h), which undefines it.
#define STANDIN_EVENT(Name, Handler)                                                                                 \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {                 \
        if (HRESULT refused = refuse("add_" #Name); FAILED(refused)) return refused;                                 \
        return Name##_.add(handler, token);                                                                          \
    }                                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return Name##_.remove(token); } \
    Event<Handler> Name##_;

    STANDIN_EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler)
    STANDIN_EVENT(FaviconChanged, ICoreWebView2FaviconChangedEventHandler)
    STANDIN_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler)
    STANDIN_EVENT(NotificationReceived, ICoreWebView2NotificationReceivedEventHandler)

    HRESULT STDMETHODCALLTYPE
    ClearServerCertificateErrorActions(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) override {
        return not_implemented("ClearServerCertificateErrorActions");
    }
    HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR*) override { return not_implemented("get_FaviconUri"); }
    HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                         ICoreWebView2GetFaviconCompletedHandler*) override {
        return not_implemented("GetFavicon");
    }
    HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*) override {
        return not_implemented("Print");
    }
    HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override {
        return not_implemented("ShowPrintUI");
    }
    HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings*,
                                               ICoreWebView2PrintToPdfStreamCompletedHandler*) override {
        return not_implemented("PrintToPdfStream");
    }
    HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS,
                                                       LPCWSTR) override {
        return not_implemented("PostSharedBufferToScript");
    }

    HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* value) override {
        if (HRESULT refused = refuse("get_MemoryUsageTargetLevel"); FAILED(refused)) return refused;
        return put_out(value, memory_target_);
    }
    HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL value) override {
        if (HRESULT refused = refuse("put_MemoryUsageTargetLevel"); FAILED(refused)) return refused;
        if (value != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL &&
            value != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW)
            return E_INVALIDARG;
        memory_target_ = value;
        log("put_MemoryUsageTargetLevel " + std::to_string(static_cast<int>(value)));
        return S_OK;
    }

#define STANDIN_NOT_IMPLEMENTED(Name, ...) \
    HRESULT STDMETHODCALLTYPE Name(__VA_ARGS__) override { return not_implemented(#Name); }
    STANDIN_NOT_IMPLEMENTED(get_FrameId, UINT32*)
    STANDIN_NOT_IMPLEMENTED(ExecuteScriptWithResult, LPCWSTR, ICoreWebView2ExecuteScriptWithResultCompletedHandler*)
    STANDIN_NOT_IMPLEMENTED(AddWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR,
                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS)
    STANDIN_NOT_IMPLEMENTED(RemoveWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR,
                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS)
    STANDIN_NOT_IMPLEMENTED(PostWebMessageAsJsonWithAdditionalObjects, LPCWSTR, ICoreWebView2ObjectCollectionView*)
#undef STANDIN_NOT_IMPLEMENTED

protected:
    // The wrong thread, an injected failure, or a closed web view; and E_NOTIMPL, logged (webview.cpp).
    virtual HRESULT refuse(std::string_view step) const = 0;
    virtual HRESULT not_implemented(std::string_view step) const = 0;
    size_t later_handlers() const {
        return ServerCertificateErrorDetected_.size() + FaviconChanged_.size() + LaunchingExternalUriScheme_.size() +
               NotificationReceived_.size();
    }

private:
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_target_ = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
};

}  // namespace standin
