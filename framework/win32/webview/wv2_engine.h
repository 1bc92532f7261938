#pragma once
// The engine's objects held by one web view, and its event registrations. Internal to the web view's files.
#include <functional>
#include <vector>

#include "framework/win32/webview/wv2_com.h"
#include "framework/win32/webview/wv2_webview.h"

namespace fw::wv2 {

struct WebView::Engine {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    // One remover per event registration, run when the window is destroyed; each holds its source.
    std::vector<std::function<void()>> removers;
    // Downloads in progress: the operation and its state-change registration.
    std::map<ICoreWebView2DownloadOperation*, std::pair<ComPtr<ICoreWebView2DownloadOperation>, EventRegistrationToken>>
        downloads;

    // Registers `handler` with `add` and keeps the matching `remove` for the end; the step's label on failure.
    template <class Source, class Handler, class Add, class Remove>
    Result<> subscribe(Source* source, Add add, Remove remove, const ComPtr<Handler>& handler, const char* label) {
        EventRegistrationToken token{};
        if (HRESULT hr = (source->*add)(handler.Get(), &token); FAILED(hr)) return hr_fail(label, hr);
        ComPtr<Source> held(source);
        removers.push_back([held, remove, token] { (held.Get()->*remove)(token); });
        return {};
    }
};

}  // namespace fw::wv2
