// Downloads: the shared download rules choose the file, the engine's own download UI stays hidden, and the end
// of each download (completed, or interrupted for any reason) is reported once.
#include <cstdio>
#include <optional>

#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

// Steers each download from its start to one final report. A starting event lets the `on_download`
// handler pick the file, then a state-change handler is attached to that operation and two maps
// gain an entry under its pointer: `downloads_` with the URL and chosen path, `engine_->downloads`
// with the reference and token. `on_download_state` looks both up, and on a final state removes
// them and calls `on_download_finished`. `forget_downloads` drops whatever is still running
// without a report. The two maps must gain and lose entries together, since a state change is
// ignored unless both know the operation.
Result<> WebView::register_downloads() {
    ComPtr<ICoreWebView2_4> view4;
    if (auto got = check(query(engine_->view, IID_ICoreWebView2_4, view4), "ICoreWebView2_4"); !got) return got;
    // Both handlers capture the view weakly: they can be called after it is gone, and then do
    // nothing.
    std::weak_ptr<WebView> weak = weak_from_this();
    auto starting = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler, "[webview2] download starting",
        [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            // No download bubble, no shelf: the program reports downloads itself.
            if (HRESULT hr = args->put_Handled(TRUE); FAILED(hr))
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("download Handled", hr).error().c_str());
            ComPtr<ICoreWebView2DownloadOperation> operation;
            if (HRESULT hr = args->get_DownloadOperation(&operation); FAILED(hr) || !operation) {
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("DownloadOperation", hr).error().c_str());
                return S_OK;
            }
            auto url = read_string([&](LPWSTR* out) { return operation->get_Uri(out); }, "download Uri");
            auto proposed = read_string([&](LPWSTR* out) { return args->get_ResultFilePath(out); }, "ResultFilePath");
            if (!url || !proposed) {
                std::fprintf(stderr, "[webview2] download: %s\n", (!url ? url.error() : proposed.error()).c_str());
                return args->put_Cancel(TRUE);
            }
            // The file goes only where the download rules chose: a handler that fails cancels the download.
            const auto& choose = self->options_.handlers.on_download;
            // `read_string` returns UTF-8, so the text is widened first; on Windows a path built
            // from a narrow string would be read in the active code page.
            const std::filesystem::path proposed_path(win32::widen(*proposed));
            // Three outcomes are kept apart: a throwing handler gives nullopt, a refusing one
            // gives an empty path, and with no handler set the engine's proposed path is used as
            // it is. The first two both cancel.
            auto decided = guarded(
                "[webview2] download handler",
                [&] {
                    return std::optional<std::filesystem::path>(choose ? choose(*url, proposed_path) : proposed_path);
                },
                std::optional<std::filesystem::path>());
            if (!decided) return args->put_Cancel(TRUE);
            const std::filesystem::path chosen = *decided;
            // No destination: the rules refused the download (they say why); it ends here, reported to nobody.
            if (chosen.empty()) return args->put_Cancel(TRUE);
            if (HRESULT hr = args->put_ResultFilePath(chosen.wstring().c_str()); FAILED(hr)) {
                // Never let the file land where the rules did not choose.
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("download ResultFilePath", hr).error().c_str());
                return args->put_Cancel(TRUE);
            }
            auto changed = make_handler<ICoreWebView2StateChangedEventHandler>(
                IID_ICoreWebView2StateChangedEventHandler, "[webview2] download state",
                [weak](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
                    if (auto owner = weak.lock()) owner->on_download_state(sender);
                    return S_OK;
                });
            EventRegistrationToken token{};
            if (HRESULT hr = operation->add_StateChanged(changed.Get(), &token); FAILED(hr)) {
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("add_StateChanged", hr).error().c_str());
                return S_OK;
            }
            // Reached only once the state handler is registered, so each stored token can be
            // removed later. The reference held beside it keeps the operation alive, so its
            // address stays a unique key while the entry exists.
            self->downloads_[operation.Get()] = Download{*url, chosen};
            self->engine_->downloads[operation.Get()] = {operation, token};
            return S_OK;
        });
    return engine_->subscribe(view4.Get(), &ICoreWebView2_4::add_DownloadStarting,
                              &ICoreWebView2_4::remove_DownloadStarting, starting, "add_DownloadStarting");
}

void WebView::on_download_state(ICoreWebView2DownloadOperation* operation) {
    auto held = engine_->downloads.find(operation);
    auto known = downloads_.find(operation);
    // An operation that was already reported or forgotten is no longer in the maps, so a repeated
    // state change ends here.
    if (held == engine_->downloads.end() || known == downloads_.end()) return;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (HRESULT hr = operation->get_State(&state); FAILED(hr)) {
        std::fprintf(stderr, "[webview2] %s\n", hr_fail("download State", hr).error().c_str());
        // An unreadable state counts as a failed end, so the entry is cleared and the handler
        // still hears of it.
        state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    }
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    DownloadFinished finished;
    finished.url = known->second.url;
    finished.success = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    // The path is filled in only on success; an interrupted download reports its URL with
    // `success` false and an empty path.
    if (finished.success) finished.path = known->second.path;
    // The registration goes first: the operation is released with it.
    auto [keep, token] = held->second;
    // `keep` is a copy of the map's reference, so the operation outlives the erase below.
    keep->remove_StateChanged(token);
    engine_->downloads.erase(held);
    downloads_.erase(known);
    // Called last, from the local copy, when neither map holds the download any more; the handler
    // may therefore change the maps freely.
    if (options_.handlers.on_download_finished) options_.handlers.on_download_finished(finished);
}

void WebView::forget_downloads() {
    // Handlers are removed before the maps are cleared, because clearing releases the operations
    // and loses the tokens.
    for (auto& [key, entry] : engine_->downloads) entry.first->remove_StateChanged(entry.second);
    engine_->downloads.clear();
    downloads_.clear();
}

}  // namespace fw::wv2
