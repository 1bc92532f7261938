// The pages' notifications as the program's own desktop notifications (ICoreWebView2_24's NotificationReceived):
// each notification of a page of the service's origins becomes one desktop alert with its title and body; a click
// shows the window (the shell's show procedure) and then tells the page, an alert that goes without a click tells
// the page it closed, and the page closing its notification takes the alert away. The engine never shows one of
// its own: every notification is marked handled, also the ones dropped here.
#include <algorithm>
#include <cstdio>

#include "framework/web/origins.h"
#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

namespace {

void report(const char* what, HRESULT hr) {
    // The page may be gone meanwhile (the engine then refuses the report): nothing is left to tell.
    if (FAILED(hr)) std::fprintf(stderr, "[webview2] %s\n", hr_fail(what, hr).error().c_str());
}

}  // namespace

Result<> WebView::register_notifications() {
    ComPtr<ICoreWebView2_24> view24;
    if (HRESULT hr = query(engine_->view, IID_ICoreWebView2_24, view24); FAILED(hr)) {
        // A runtime from before the event shows the pages' notifications itself, for the granted origins only.
        std::fprintf(stderr, "[webview2] page notifications are the engine's own: %s\n",
                     hr_fail("ICoreWebView2_24", hr).error().c_str());
        return {};
    }
    std::weak_ptr<WebView> weak = weak_from_this();
    auto received = make_handler<ICoreWebView2NotificationReceivedEventHandler>(
        IID_ICoreWebView2NotificationReceivedEventHandler, "[webview2] notification received",
        [weak](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            if (HRESULT hr = args->put_Handled(TRUE); FAILED(hr)) return hr;
            auto origin = read_string([&](LPWSTR* out) { return args->get_SenderOrigin(out); }, "SenderOrigin");
            // Only pages with the grant can notify; a page elsewhere by now gets nothing either.
            if (!origin || !origin_listed(*origin, self->options_.notification_origins)) {
                std::fprintf(stderr, "[webview2] a notification from a page that may not notify: dropped\n");
                return S_OK;
            }
            ComPtr<ICoreWebView2Notification> notification;
            if (HRESULT hr = args->get_Notification(&notification); FAILED(hr) || !notification) {
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("Notification", hr).error().c_str());
                return S_OK;
            }
            auto title = read_string([&](LPWSTR* out) { return notification->get_Title(out); }, "notification Title");
            auto body = read_string([&](LPWSTR* out) { return notification->get_Body(out); }, "notification Body");
            if (!title || !body) {
                std::fprintf(stderr, "[webview2] %s\n", (!title ? title.error() : body.error()).c_str());
                return S_OK;
            }
            if (!self->context_.alerts.show) return S_OK;
            auto number = std::make_shared<unsigned>(0);
            auto forget = [weak, number] {
                if (auto owner = weak.lock()) std::erase(owner->page_alerts_, *number);
            };
            win32::BalloonEvents events;
            events.clicked = [weak, notification, forget] {
                forget();
                // The window comes up first, so that the page handles its click in a window the user sees.
                if (auto owner = weak.lock(); owner && owner->options_.handlers.on_notification_clicked)
                    guarded("[webview2] notification click", owner->options_.handlers.on_notification_clicked);
                report("notification ReportClicked", notification->ReportClicked());
            };
            events.dismissed = [notification, forget] {
                forget();
                report("notification ReportClosed", notification->ReportClosed());
            };
            auto shown = self->context_.alerts.show(*title, *body, std::move(events));
            if (!shown) {
                std::fprintf(stderr, "[webview2] %s\n", shown.error().c_str());
                return S_OK;
            }
            *number = *shown;
            self->page_alerts_.push_back(*shown);
            report("notification ReportShown", notification->ReportShown());
            // The page closed it (notification.close(), or one with the same tag replaced it).
            auto closing = make_handler<ICoreWebView2NotificationCloseRequestedEventHandler>(
                IID_ICoreWebView2NotificationCloseRequestedEventHandler, "[webview2] notification closed by the page",
                [weak, number](ICoreWebView2Notification*, IUnknown*) -> HRESULT {
                    auto owner = weak.lock();
                    if (!owner || std::ranges::find(owner->page_alerts_, *number) == owner->page_alerts_.end())
                        return S_OK;
                    std::erase(owner->page_alerts_, *number);
                    if (owner->context_.alerts.withdraw) owner->context_.alerts.withdraw(*number);
                    return S_OK;
                });
            EventRegistrationToken token{};
            report("notification add_CloseRequested", notification->add_CloseRequested(closing.Get(), &token));
            return S_OK;
        });
    return engine_->subscribe(view24.Get(), &ICoreWebView2_24::add_NotificationReceived,
                              &ICoreWebView2_24::remove_NotificationReceived, received, "add_NotificationReceived");
}

void WebView::withdraw_page_alerts() {
    auto shown = std::exchange(page_alerts_, {});
    if (!context_.alerts.withdraw) return;
    for (unsigned number : shown) context_.alerts.withdraw(number);
}

}  // namespace fw::wv2
