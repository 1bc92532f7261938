/*
 * Holds the data of a web resource request and its response, and the event arguments that carry
 * both to a handler. The handler puts a response into the arguments, and read_response later turns
 * it into a plain status, content type and body. Streams and header collections are shared by
 * reference, so whoever holds one works on the same object.
 */
#include "resource.h"

namespace standin {

// Checks nothing itself; the status range is enforced by the callers that take a status from
// outside.
Response::Response(IStream* content, int status, std::wstring reason, HeaderList headers)
    : content_(Ref<IStream>::share(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(make<ResponseHeaders>(std::move(headers))) {}

HRESULT Response::get_Content(IStream** content) {
    STANDIN_THREAD_ONLY();
    return content_.copy_to(content);
}
HRESULT Response::put_Content(IStream* content) {
    STANDIN_THREAD_ONLY();
    content_ = Ref<IStream>::share(content);
    return S_OK;
}
// Hands out the live collection with a reference for the caller, so a header appended through it
// becomes part of this response.
HRESULT Response::get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
    STANDIN_THREAD_ONLY();
    if (!headers) return E_POINTER;
    *headers = headers_.get();
    headers_->AddRef();
    return S_OK;
}
HRESULT Response::get_StatusCode(int* status) {
    STANDIN_THREAD_ONLY();
    return put_out(status, status_);
}
HRESULT Response::put_StatusCode(int status) {
    STANDIN_THREAD_ONLY();
    if (status < 100 || status > 999) return E_INVALIDARG;
    status_ = status;
    return S_OK;
}
HRESULT Response::get_ReasonPhrase(LPWSTR* reason) {
    STANDIN_THREAD_ONLY();
    return cotask_string(reason_, reason);
}
HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
    STANDIN_THREAD_ONLY();
    if (!reason) return E_INVALIDARG;
    reason_ = reason;
    return S_OK;
}

// Starts without a body and with an empty header collection; both are filled through the
// interface.
Request::Request(std::wstring uri, std::wstring method)
    : uri_(std::move(uri)), method_(std::move(method)), headers_(make<RequestHeaders>()) {}

HRESULT Request::get_Uri(LPWSTR* uri) {
    STANDIN_THREAD_ONLY();
    return cotask_string(uri_, uri);
}
// An empty address is accepted, while put_Method below refuses an empty method.
HRESULT Request::put_Uri(LPCWSTR uri) {
    STANDIN_THREAD_ONLY();
    if (!uri) return E_INVALIDARG;
    uri_ = uri;
    return S_OK;
}
HRESULT Request::get_Method(LPWSTR* method) {
    STANDIN_THREAD_ONLY();
    return cotask_string(method_, method);
}
HRESULT Request::put_Method(LPCWSTR method) {
    STANDIN_THREAD_ONLY();
    if (!method || !*method) return E_INVALIDARG;
    method_ = method;
    return S_OK;
}
HRESULT Request::get_Content(IStream** content) {
    STANDIN_THREAD_ONLY();
    return content_.copy_to(content);
}
HRESULT Request::put_Content(IStream* content) {
    STANDIN_THREAD_ONLY();
    content_ = Ref<IStream>::share(content);
    return S_OK;
}
HRESULT Request::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
    STANDIN_THREAD_ONLY();
    if (!headers) return E_POINTER;
    *headers = headers_.get();
    headers_->AddRef();
    return S_OK;
}

// Each call returns the same request object, so changes made by one handler are seen by the next.
HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    STANDIN_THREAD_ONLY();
    if (!request) return E_POINTER;
    *request = request_.get();
    request_->AddRef();
    return S_OK;
}
HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
    STANDIN_THREAD_ONLY();
    return response_.copy_to(response);
}
// The last response set wins. It is only stored here and read after the gate has opened.
HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    STANDIN_THREAD_ONLY();
    response_ = Ref<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
}
// Ties the deferral to the gate that waits to read the response, so a handler may set it after its
// event call has returned.
HRESULT ResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) { return new_deferral(gate_, deferral); }
HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    STANDIN_THREAD_ONLY();
    return put_out(context, context_);
}

// A null response leaves the default result, which request_resource takes as unanswered.
// Everything is read through the interfaces, so the response needn't be this file's own class.
Served read_response(ICoreWebView2WebResourceResponse* response) {
    Served served;
    if (!response) return served;
    response->get_StatusCode(&served.status);
    ICoreWebView2HttpResponseHeaders* headers = nullptr;
    if (SUCCEEDED(response->get_Headers(&headers)) && headers) {
        LPWSTR type = nullptr;
        // A response without this header is valid and leaves the content type empty. The string is
        // copied before it is freed.
        if (SUCCEEDED(headers->GetHeader(L"Content-Type", &type)) && type) {
            served.content_type = type;
            CoTaskMemFree(type);
        }
        headers->Release();
    }
    IStream* content = nullptr;
    if (SUCCEEDED(response->get_Content(&content)) && content) {
        // From the stream's current position: a stream written and left at its end serves an empty body.
        char buffer[4096];
        // Ends on a failed read or one of zero bytes, and appends only what was read: 5000 bytes
        // may come as 4096, 904 and 0. Reading moves the shared stream's position, so a second
        // pass finds nothing unless someone rewinds it.
        ULONG read = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) served.body.append(buffer, read);
        content->Release();
    }
    return served;
}

}  // namespace standin
