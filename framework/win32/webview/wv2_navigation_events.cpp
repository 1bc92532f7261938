// The web view's navigation events: the decision on each top-level navigation, new windows handled without a
// window, and the load reports (started, finished, failed or the offline page) the window's handlers hear.
#include <cstdio>

#include "framework/win32/webview/wv2_engine.h"
#include "framework/win32/webview/wv2_webview.h"

namespace fw::wv2 {

Result<> WebView::register_events() {
    auto& engine = *engine_;
    ICoreWebView2* view = engine.view.Get();
    std::weak_ptr<WebView> weak = weak_from_this();

    auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler, "[webview2] navigation starting",
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            auto uri = read_string([&](LPWSTR* out) { return args->get_Uri(out); }, "Uri");
            // A navigation the handler cannot judge (an unreadable address, a handler that failed) does not go
            // ahead.
            const auto& decide = self->options_.handlers.on_navigation;
            bool allow = uri && self->may_load_own_content(*uri) && guarded(
                                    "[webview2] navigation handler", [&] { return !decide || decide(*uri); }, false);
            if (!allow) return args->put_Cancel(TRUE);
            self->last_started_ = *uri;
            return S_OK;
        });
    if (auto done = engine.subscribe(view, &ICoreWebView2::add_NavigationStarting,
                                     &ICoreWebView2::remove_NavigationStarting, starting, "add_NavigationStarting");
        !done)
        return done;

    // Subframe navigations are not the window's: they are left to the page (no window action, no policy).
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler, "[webview2] new window",
        [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            if (!args) return S_OK;
            // Handled without a new view: the engine creates no window, whatever the handler does next.
            HRESULT handled = args->put_Handled(TRUE);
            auto self = weak.lock();
            if (!self) return handled;
            auto uri = read_string([&](LPWSTR* out) { return args->get_Uri(out); }, "Uri");
            if (!uri) {
                std::fprintf(stderr, "[webview2] new window: %s\n", uri.error().c_str());
                return handled;
            }
            if (self->options_.handlers.on_new_window) self->options_.handlers.on_new_window(*uri);
            return handled;
        });
    if (auto done = engine.subscribe(view, &ICoreWebView2::add_NewWindowRequested,
                                     &ICoreWebView2::remove_NewWindowRequested, new_window, "add_NewWindowRequested");
        !done)
        return done;

    auto content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        IID_ICoreWebView2ContentLoadingEventHandler, "[webview2] content loading",
        [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            if (auto self = weak.lock()) self->report_load(PageLoadKind::started);
            return S_OK;
        });
    if (auto done = engine.subscribe(view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                                     content, "add_ContentLoading");
        !done)
        return done;

    auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        IID_ICoreWebView2NavigationCompletedEventHandler, "[webview2] navigation completed",
        [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            BOOL success = FALSE;
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            args->get_IsSuccess(&success);
            args->get_WebErrorStatus(&status);
            // The first page has had its turn, whatever became of it; a navigation that waited goes ahead after
            // this one's handlers.
            struct Release {
                WebView& view;
                ~Release() { view.first_load_done(); }
            } release{*self};
            // A cancelled navigation (by the handler, a download, or a newer navigation) loaded nothing.
            if (!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
            if (!success && !self->show_offline_page(status))
                std::fprintf(stderr, "[webview2] page load failed (status %d)\n", static_cast<int>(status));
            if (success) self->offline_page_left();
            self->report_load(PageLoadKind::finished);
            return S_OK;
        });
    if (auto done = engine.subscribe(view, &ICoreWebView2::add_NavigationCompleted,
                                     &ICoreWebView2::remove_NavigationCompleted, completed, "add_NavigationCompleted");
        !done)
        return done;

    auto source = make_handler<ICoreWebView2SourceChangedEventHandler>(
        IID_ICoreWebView2SourceChangedEventHandler, "[webview2] source changed",
        [weak](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*) -> HRESULT {
            if (auto self = weak.lock()) self->note_url();
            return S_OK;
        });
    return engine.subscribe(view, &ICoreWebView2::add_SourceChanged, &ICoreWebView2::remove_SourceChanged, source,
                            "add_SourceChanged");
}

}  // namespace fw::wv2
