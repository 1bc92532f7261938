// Requests and responses of WebResourceRequested, and what the environment's CreateWebResourceResponse makes.
#pragma once

#include <memory>
#include <string>

#include "com.h"
#include "headers.h"

namespace standin {

// The getters and setters share four pieces of state: the body stream, the status, the reason
// phrase and a header collection built from the list passed to the constructor. There is a getter
// for the headers but no setter, so header changes go through the collection object.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason, HeaderList headers);
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceResponse; }

private:
    Ref<IStream> content_;
    int status_;
    std::wstring reason_;
    Ref<ResponseHeaders> headers_;
};

// URI, method and body can be replaced after construction, so code that reads a request once a
// handler has seen it may find other values than the constructor was given.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    Request(std::wstring uri, std::wstring method);
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceRequest; }

private:
    std::wstring uri_, method_;
    Ref<IStream> content_;
    Ref<RequestHeaders> headers_;
};

// Carries one event from the code that raises it to the handlers and brings the answer back:
// handlers read the request and may call put_Response, then the raiser looks at response().
class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // The request and the gate are taken by value and moved in, so a raiser that still needs
    // either one passes a copy and keeps its own.
    ResourceRequestedArgs(Ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          std::shared_ptr<DeferralGate> gate)
        : request_(std::move(request)), context_(context), gate_(std::move(gate)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
    // The response a handler set, if any.
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceRequestedEventArgs; }

private:
    Ref<Request> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    // Shared ownership lets the gate outlive these arguments while another holder still has it.
    std::shared_ptr<DeferralGate> gate_;
    // Kept as the interface and not as Response, because put_Response accepts an implementation
    // that need not be this file's own.
    Ref<ICoreWebView2WebResourceResponse> response_;
};

// What a response handed to the page holds: status, the Content-Type header, and the body read from its stream.
struct Served {
    int status = 0;
    std::wstring content_type;
    // Raw bytes, which may include NULs, so use size() and not a terminator for the length.
    std::string body;
};
Served read_response(ICoreWebView2WebResourceResponse* response);

}  // namespace standin
