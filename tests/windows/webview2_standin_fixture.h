// What the stand-in runtime's own tests share: handlers around lambdas, released pointers, the call log, and a
// fixture that makes an environment, a controller in a real window and its web view.
#pragma once

#include <WebView2.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "webview2_standin/standin_control.h"

namespace standin_test {

// Releases at scope end.
template <typename T>
struct Held {
    // Open to direct writes, as when a handler stores a pointer it has just called AddRef on. Such
    // a write skips reset(), so the Held must be empty before it.
    T* pointer = nullptr;
    Held() = default;
    // Takes over a reference the caller already owns and does not call AddRef. To wrap a borrowed
    // pointer, call AddRef first.
    explicit Held(T* owned) : pointer(owned) {}
    // Empties the source so that only one of the two releases. There is no move assignment,
    // because the deleted copy assignment rules it out.
    Held(Held&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    void reset() {
        if (pointer) pointer->Release();
        pointer = nullptr;
    }
    T* operator->() const { return pointer; }
    // Passes the pointer to a call; the caller's reference ends with the Held.
    operator T*() const { return pointer; }
    // Releases what was held before giving out the address, so one Held can take the result of
    // several calls in turn without leaking the earlier ones.
    T** out() {
        reset();
        return &pointer;
    }
};

// A completion or event handler around a lambda (Invoke's arguments are the interface's own).
template <typename Interface, typename Method>
class Callback;
// Matches on the type of the interface's Invoke method and reads the argument types from it, so
// one class fits handler interfaces with different arguments.
template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
public:
    explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the members are gone once delete this has run.
        ULONG left = --references_;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

private:
    std::function<HRESULT(Args...)> body_;
    // Starts at one: that first reference belongs to the Held that callback() returns.
    std::atomic<ULONG> references_{1};
};

// Used inline as an argument, the returned Held lives until the end of the full call expression
// and then releases. A callee that wants to run the handler later has to take its own reference
// during the call.
template <typename Interface, typename Body>
Held<Interface> callback(Body body) {
    return Held<Interface>(new Callback<Interface, decltype(&Interface::Invoke)>(std::move(body)));
}

inline std::vector<std::string> call_log() {
    std::vector<std::string> lines;
    for (size_t index = 0; index < standin_log_count(); ++index) {
        // The first call, with no buffer, gives the size including the terminator: a line of 5
        // characters needs 6. The second call fills the buffer and pop_back drops the terminator.
        std::string line(standin_log_entry(index, nullptr, 0), '\0');
        standin_log_entry(index, line.data(), line.size());
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines, so a part of a line does not count as logged.
inline bool logged(const std::string& line) {
    auto lines = call_log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Copies and frees a string that a call returned, so the pointer must not be used afterwards. Null
// gives an empty string, and CoTaskMemFree accepts null.
inline std::wstring take(LPWSTR text) {
    std::wstring copy = text ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

class StandIn : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        standin_reset();
        // Taken after the reset and compared as a difference, so objects that were already alive
        // are not charged to this test.
        baseline_ = standin_live_objects();
        window_ =
            CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // Closing comes before the references go, and is skipped when the test has already given
        // up its controller.
        if (controller_.pointer) controller_->Close();
        web_view_.reset();
        controller_.reset();
        environment_.reset();
        // Queued work may still hold references, so it has to run before the objects are counted.
        standin_run_pending();
        DestroyWindow(window_);
        EXPECT_EQ(standin_live_objects(), baseline_) << "a reference of the stand-in's objects was not released";
        CoUninitialize();
    }

    void create_environment() {
        HRESULT result = E_PENDING;
        ASSERT_EQ(CreateCoreWebView2EnvironmentWithOptions(
                      nullptr, L"C:\\data\\webview", nullptr,
                      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                          [&](HRESULT outcome, ICoreWebView2Environment* environment) {
                              result = outcome;
                              if (environment)
                                  environment->QueryInterface(IID_ICoreWebView2Environment,
                                                              reinterpret_cast<void**>(environment_.out()));
                              return S_OK;
                          })),
                  S_OK);
        // The completion handler runs here and writes the local result by reference, so this
        // cannot move out of the function.
        standin_run_pending();
        ASSERT_EQ(result, S_OK);
    }

    void create_web_view() {
        create_environment();
        HRESULT result = E_PENDING;
        ASSERT_EQ(environment_->CreateCoreWebView2Controller(
                      window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                   [&](HRESULT outcome, ICoreWebView2Controller* controller) {
                                       result = outcome;
                                       if (controller) {
                                           // The controller is borrowed for the length of the
                                           // handler, so a reference is added before controller_
                                           // takes the pointer as its own.
                                           controller->AddRef();
                                           controller_.pointer = controller;
                                       }
                                       return S_OK;
                                   })),
                  S_OK);
        standin_run_pending();
        ASSERT_EQ(result, S_OK);
        ICoreWebView2* core = nullptr;
        ASSERT_EQ(controller_->get_CoreWebView2(&core), S_OK);
        ASSERT_EQ(core->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(web_view_.out())), S_OK);
        // web_view_ has its own reference from QueryInterface, so the one from get_CoreWebView2 is
        // given back. Otherwise the count in TearDown would not return to the baseline.
        core->Release();
    }

    long baseline_ = 0;
    HWND window_ = nullptr;
    Held<ICoreWebView2Environment> environment_;
    Held<ICoreWebView2Controller> controller_;
    Held<ICoreWebView2_4> web_view_;
};

}  // namespace standin_test
