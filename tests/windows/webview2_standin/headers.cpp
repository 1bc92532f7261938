/*
 * Keeps header fields as an ordered list of name and value pairs and answers the request and the
 * response collection through the same free functions. Text enters through parse_headers, single
 * fields through the setters, and lookups walk the list from the front, so order decides which of
 * several equal names wins. Iterators work on their own copy of the pairs, so later changes to a
 * collection don't reach one already handed out.
 */
#include "headers.h"

#include <algorithm>
#include <cwctype>

namespace standin {
namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has.
// Letters are folded one by one, so "Content-Type" matches "content-type".
bool same_name(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Returns a view into the caller's text, so the result must be copied before that text goes. A
// carriage return is cut only at the back, where a CR LF line split at LF still carries it.
std::wstring_view trim(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r'))
        text.remove_suffix(1);
    return text;
}

// A cursor over a private copy of the pairs. It starts on the first entry; at_ equal to the size
// means past the end, which is also where an empty list starts.
class Iterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit Iterator(HeaderList headers) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        if (!name || !value) return E_POINTER;
        if (at_ >= headers_.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
        if (HRESULT result = cotask_string(headers_[at_].first, name); FAILED(result)) return result;
        return cotask_string(headers_[at_].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(has_current, at_ < headers_.size());
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        STANDIN_THREAD_ONLY();
        if (!has_next) return E_POINTER;
        // The cursor stops at the size, so further calls keep answering FALSE. With two entries
        // at_ goes 0, 1 (TRUE), 2 (FALSE) and then stays at 2.
        if (at_ < headers_.size()) ++at_;
        *has_next = at_ < headers_.size();
        return S_OK;
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2HttpHeadersCollectionIterator; }

private:
    HeaderList headers_;
    size_t at_ = 0;
};

// The first match in list order wins. Without a match the output is set to null as well, so a
// caller that ignores the result reads no stale pointer.
HRESULT get_header(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
    STANDIN_THREAD_ONLY();
    if (!name) return E_INVALIDARG;
    if (!value) return E_POINTER;
    for (const auto& [key, text] : headers)
        if (same_name(key, name)) return cotask_string(text, value);
    *value = nullptr;
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Unlike get_header, no match is a success here: the caller gets an iterator that has no current
// header.
HRESULT get_headers(const HeaderList& headers, LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) {
    STANDIN_THREAD_ONLY();
    if (!name) return E_INVALIDARG;
    if (!out) return E_POINTER;
    HeaderList matching;
    for (const auto& entry : headers)
        if (same_name(entry.first, name)) matching.push_back(entry);
    *out = new Iterator(std::move(matching));
    return S_OK;
}

HRESULT contains(const HeaderList& headers, LPCWSTR name, BOOL* value) {
    STANDIN_THREAD_ONLY();
    if (!name) return E_INVALIDARG;
    if (!value) return E_POINTER;
    *value =
        std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return same_name(entry.first, name); });
    return S_OK;
}

HRESULT iterate(const HeaderList& headers, ICoreWebView2HttpHeadersCollectionIterator** out) {
    STANDIN_THREAD_ONLY();
    if (!out) return E_POINTER;
    *out = new Iterator(headers);
    return S_OK;
}

}  // namespace

// Lines without a colon or with an empty name are dropped without an error. "Accept:
// a\r\nbroken\nHost: x:80" gives ("Accept", "a") and ("Host", "x:80").
HeaderList parse_headers(std::wstring_view text) {
    HeaderList headers;
    while (!text.empty()) {
        size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        // The last line may lack its LF. Adding 1 to npos would wrap to 0 and parse the same text
        // forever, so that case empties the text instead.
        text = end == std::wstring_view::npos ? std::wstring_view{} : text.substr(end + 1);
        // Only the first colon separates, so a value may hold more of them.
        size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos) continue;
        auto name = trim(line.substr(0, colon));
        if (!name.empty()) headers.emplace_back(std::wstring(name), std::wstring(trim(line.substr(colon + 1))));
    }
    return headers;
}

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) { return get_header(headers_, name, value); }
HRESULT RequestHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) {
    return get_headers(headers_, name, value);
}
HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value) { return contains(headers_, name, value); }
HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
    STANDIN_THREAD_ONLY();
    if (!name || !*name || !value) return E_INVALIDARG;
    // All equal names go before the new pair is added at the end, so a replaced header loses its
    // old place in the iteration order.
    std::erase_if(headers_, [&](const auto& entry) { return same_name(entry.first, name); });
    headers_.emplace_back(name, value);
    return S_OK;
}
// Removing a name that isn't there succeeds and changes nothing.
HRESULT RequestHeaders::RemoveHeader(LPCWSTR name) {
    STANDIN_THREAD_ONLY();
    if (!name) return E_INVALIDARG;
    std::erase_if(headers_, [&](const auto& entry) { return same_name(entry.first, name); });
    return S_OK;
}
HRESULT RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
    return iterate(headers_, value);
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
    STANDIN_THREAD_ONLY();
    if (!name || !*name || !value) return E_INVALIDARG;
    // Nothing is replaced: appending the same name twice keeps two entries, GetHeader answers the
    // first and GetHeaders both.
    headers_.emplace_back(name, value);
    return S_OK;
}
HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value) { return contains(headers_, name, value); }
HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) { return get_header(headers_, name, value); }
HRESULT ResponseHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) {
    return get_headers(headers_, name, value);
}
HRESULT ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
    return iterate(headers_, value);
}

}  // namespace standin
