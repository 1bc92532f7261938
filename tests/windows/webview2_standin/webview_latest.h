// The web view's members from ICoreWebView2_14 to _24, below the web view itself (webview.h): NotificationReceived
// (_24), whose page side is notification.cpp, the other events of these versions (registered and removed by token
// like every other), and E_NOTIMPL, logged, for what the backend has no use for (favicons, printing, shared
// buffers, certificate-error actions, the memory target, script results with exceptions, filters by source).
#pragma once

#include <string_view>

#include "com.h"

namespace standin {

class WebViewLatest : public Object<ICoreWebView2_24> {
public:
#define STANDIN_LATEST_EVENT(Name, Handler)                                                                          \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {                 \
        if (HRESULT refused = refuse("add_" #Name); FAILED(refused)) return refused;                                 \
        return Name##_.add(handler, token);                                                                          \
    }                                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return Name##_.remove(token); } \
    Event<Handler> Name##_;

    STANDIN_LATEST_EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler)
    STANDIN_LATEST_EVENT(FaviconChanged, ICoreWebView2FaviconChangedEventHandler)
    STANDIN_LATEST_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler)
    STANDIN_LATEST_EVENT(NotificationReceived, ICoreWebView2NotificationReceivedEventHandler)
#undef STANDIN_LATEST_EVENT

#define STANDIN_NOT_IMPLEMENTED(Name, ...) \
    HRESULT STDMETHODCALLTYPE Name(__VA_ARGS__) override { return not_implemented(#Name); }
    STANDIN_NOT_IMPLEMENTED(ClearServerCertificateErrorActions,
                            ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*)
    STANDIN_NOT_IMPLEMENTED(get_FaviconUri, LPWSTR*)
    STANDIN_NOT_IMPLEMENTED(GetFavicon, COREWEBVIEW2_FAVICON_IMAGE_FORMAT, ICoreWebView2GetFaviconCompletedHandler*)
    STANDIN_NOT_IMPLEMENTED(Print, ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*)
    STANDIN_NOT_IMPLEMENTED(ShowPrintUI, COREWEBVIEW2_PRINT_DIALOG_KIND)
    STANDIN_NOT_IMPLEMENTED(PrintToPdfStream, ICoreWebView2PrintSettings*,
                            ICoreWebView2PrintToPdfStreamCompletedHandler*)
    STANDIN_NOT_IMPLEMENTED(PostSharedBufferToScript, ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS,
                            LPCWSTR)
    STANDIN_NOT_IMPLEMENTED(get_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*)
    STANDIN_NOT_IMPLEMENTED(put_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL)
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
    size_t latest_handlers() const {
        return ServerCertificateErrorDetected_.size() + FaviconChanged_.size() + LaunchingExternalUriScheme_.size() +
               NotificationReceived_.size();
    }
};

}  // namespace standin
