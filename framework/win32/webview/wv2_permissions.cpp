// What a page may ask of the engine: desktop notifications for the service's own origins, decided here and never
// put to the user. Every request is answered, so the engine never shows its own permission prompt.
#include <cstdio>

#include "framework/web/origins.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

namespace {

// The same rule as the Linux engine's: notifications are granted to the listed origins exactly, judged by the
// asking frame's own address (the event's Uri is the frame's, so a frame of another site inside a service page
// does not borrow the page's grant); every other origin and every other kind of permission is refused, as the
// Linux engine refuses what the program does not grant.
COREWEBVIEW2_PERMISSION_STATE decide(COREWEBVIEW2_PERMISSION_KIND kind, const std::optional<std::string>& uri,
                                     const std::vector<std::string>& origins) {
    if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS && uri && origin_listed(*uri, origins))
        return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    return COREWEBVIEW2_PERMISSION_STATE_DENY;
}

}  // namespace

Result<> WebView::register_permissions() {
    std::weak_ptr<WebView> weak = weak_from_this();
    auto requested = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
        IID_ICoreWebView2PermissionRequestedEventHandler, "[webview2] permission requested",
        [weak](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            if (HRESULT hr = args->get_PermissionKind(&kind); FAILED(hr)) {
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("PermissionKind", hr).error().c_str());
                kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;  // refused below
            }
            auto uri = read_string([&](LPWSTR* out) { return args->get_Uri(out); }, "permission Uri");
            const auto state = decide(kind, uri ? std::optional<std::string>(*uri) : std::nullopt,
                                      self->options_.notification_origins);
            // Not kept in the profile: the answer follows the program's list on every run, not a past decision.
            ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
            if (SUCCEEDED(query(ComPtr<ICoreWebView2PermissionRequestedEventArgs>(args),
                                IID_ICoreWebView2PermissionRequestedEventArgs3, args3)))
                args3->put_SavesInProfile(FALSE);
            if (HRESULT hr = args->put_State(state); FAILED(hr))
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("permission State", hr).error().c_str());
            return S_OK;
        });
    if (auto done =
            engine_->subscribe(engine_->view.Get(), &ICoreWebView2::add_PermissionRequested,
                               &ICoreWebView2::remove_PermissionRequested, requested, "add_PermissionRequested");
        !done)
        return done;
    grant_notification_origins();
    return {};
}

// The service's pages read "granted" from the start (Notification.permission, the Permissions API) and never ask,
// as on Linux: the profile is told so for each of the origins. A runtime without the call still grants them when
// they ask (above), without a prompt.
void WebView::grant_notification_origins() {
    if (options_.notification_origins.empty()) return;
    ComPtr<ICoreWebView2_13> view13;
    ComPtr<ICoreWebView2Profile> profile;
    ComPtr<ICoreWebView2Profile4> profile4;
    HRESULT hr = query(engine_->view, IID_ICoreWebView2_13, view13);
    if (SUCCEEDED(hr)) hr = view13->get_Profile(&profile);
    if (SUCCEEDED(hr)) hr = query(profile, IID_ICoreWebView2Profile4, profile4);
    if (FAILED(hr) || !profile4) {
        std::fprintf(stderr, "[webview2] the service's pages are granted notifications when they ask: %s\n",
                     hr_fail("ICoreWebView2Profile4", hr).error().c_str());
        return;
    }
    for (const auto& origin : options_.notification_origins) {
        auto done = make_handler<ICoreWebView2SetPermissionStateCompletedHandler>(
            IID_ICoreWebView2SetPermissionStateCompletedHandler, "[webview2] notification grant",
            [](HRESULT result) -> HRESULT {
                if (FAILED(result))
                    std::fprintf(stderr, "[webview2] %s\n", hr_fail("SetPermissionState", result).error().c_str());
                return S_OK;
            });
        const auto wide = win32::widen(origin);
        if (HRESULT set = profile4->SetPermissionState(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, wide.c_str(),
                                                       COREWEBVIEW2_PERMISSION_STATE_ALLOW, done.Get());
            FAILED(set))
            std::fprintf(stderr, "[webview2] %s\n", hr_fail("SetPermissionState", set).error().c_str());
    }
}

}  // namespace fw::wv2
