// HTTP header collections of requests and responses, and their iterator. Names compare without case.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "com.h"

namespace standin {

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// "Name: value" lines separated by CR LF (or LF), as CreateWebResourceResponse takes them.
HeaderList parse_headers(std::wstring_view text);

// SetHeader leaves one entry per name, but a list given to the constructor is taken as it is,
// duplicates included.
class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(HeaderList headers = {}) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2HttpRequestHeaders; }

private:
    // In insertion order, which lookups and iterators follow.
    HeaderList headers_;
};

// Entries can only be added after construction, not replaced or removed, so a name may occur
// several times, as Set-Cookie does in HTTP.
class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
public:
    explicit ResponseHeaders(HeaderList headers = {}) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;
    // Refers to the live list, not a copy: it is valid only as long as this object, and
    // AppendHeader may move the elements, so hold no iterators or element references across it.
    const HeaderList& list() const { return headers_; }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2HttpResponseHeaders; }

private:
    // Starts with the parsed fields of the response; AppendHeader adds behind them.
    HeaderList headers_;
};

}  // namespace standin
