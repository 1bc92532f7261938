#pragma once
// COM plumbing for the web view: completion and event handlers made from lambdas (the toolchain has no WRL
// `Callback`), HRESULTs turned into error values that carry the step's label, and event registrations that
// remove themselves.
// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>
// clang-format on

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "framework/guard.h"
#include "framework/result.h"

namespace fw::wv2 {

using Microsoft::WRL::ComPtr;

// "0x80070002 (The system cannot find the file specified.)": the code always, the system's text where it has one.
std::string hresult_text(HRESULT hr);

// The error value of a failed step: "<label>: <hresult text>".
inline std::unexpected<std::string> hr_fail(const std::string& label, HRESULT hr) {
    return fail(label + ": " + hresult_text(hr));
}

// Success, or the step's labelled error.
inline Result<> check(HRESULT hr, const std::string& label) {
    if (FAILED(hr)) return hr_fail(label, hr);
    return {};
}

// QueryInterface by the interface's identifier (the toolchain's __uuidof knows few of the engine's interfaces).
template <class To, class From>
HRESULT query(const ComPtr<From>& from, REFIID iid, ComPtr<To>& to) {
    if (!from) return E_POINTER;
    return from->QueryInterface(iid, reinterpret_cast<void**>(to.ReleaseAndGetAddressOf()));
}

// Takes a string the engine allocated with CoTaskMemAlloc, as UTF-8, and frees it.
std::string take_string(LPWSTR text);

// Reads a string property: `read(&text)`, labelled on failure.
template <class Read>
Result<std::string> read_string(Read read, const std::string& label) {
    LPWSTR text = nullptr;
    HRESULT hr = read(&text);
    if (FAILED(hr)) {
        if (text) ::CoTaskMemFree(text);
        return hr_fail(label, hr);
    }
    return take_string(text);
}

// IUnknown for an object that offers one interface (and IUnknown), counted across threads: the engine may release
// it from any of its threads. It starts with the one reference its maker hands out.
template <class Interface>
class SingleInterface : public Interface {
public:
    explicit SingleInterface(REFIID iid) : iid_(iid) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~SingleInterface() = default;

private:
    IID iid_;
    std::atomic<ULONG> references_{1};
};

// One handler object for one of the engine's single-method handler interfaces, around a body with the same
// arguments. The engine holds it by reference count; an exception from the body becomes one log line and
// E_FAIL, never an unwind into the engine.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class ComHandler;

template <class Interface, class Owner, class... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public SingleInterface<Interface> {
public:
    using Body = std::function<HRESULT(Args...)>;

    ComHandler(REFIID iid, const char* where, Body body)
        : SingleInterface<Interface>(iid), where_(where), body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return guarded(
            where_, [&] { return body_(args...); }, HRESULT(E_FAIL));
    }

private:
    ~ComHandler() override = default;

    const char* where_;
    Body body_;
};

// Makes a handler; the returned pointer holds the one reference the handler starts with.
template <class Interface, class Body>
ComPtr<Interface> make_handler(REFIID iid, const char* where, Body&& body) {
    ComPtr<Interface> handler;
    handler.Attach(new ComHandler<Interface>(iid, where, std::forward<Body>(body)));
    return handler;
}

}  // namespace fw::wv2
