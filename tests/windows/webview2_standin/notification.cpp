// NotificationReceived: a page shows a notification (new Notification(...) or the service worker's
// showNotification). Once every deferral taken during the event has completed, a notification the handler did not
// mark handled is the runtime's own, logged as "would show its own notification <title>"; one it handled is
// logged as "NotificationReceived handled <title>". The handler's reports are logged as "Notification <tag>
// shown|clicked|closed", and the page closing its notifications (notification.close(), a newer one with the same
// tag) raises CloseRequested on each one still open.
#include "page.h"
#include "runtime.h"
#include "standin_control.h"
#include "webview.h"

namespace standin {

namespace {

// One notification as the host sees it. closed_ is set from two sides, by the handler through
// ReportClosed and by the page through close_from_page, and whichever comes first silences the
// later page close. The page supplies just title, body and tag, so the remaining properties answer
// with fixed values.
class Notification final : public Object<ICoreWebView2Notification> {
public:
    Notification(std::wstring title, std::wstring body, std::wstring tag)
        : title_(std::move(title)), body_(std::move(body)), tag_(std::move(tag)) {}

    HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        STANDIN_THREAD_ONLY();
        return close_requested_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
        STANDIN_THREAD_ONLY();
        return close_requested_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE ReportShown() override { return report("shown"); }
    HRESULT STDMETHODCALLTYPE ReportClicked() override { return report("clicked"); }
    // closed_ changes only after the report succeeded. Once it is set, close_from_page returns
    // early, so a notification the handler has closed itself raises no CloseRequested.
    HRESULT STDMETHODCALLTYPE ReportClosed() override {
        HRESULT result = report("closed");
        if (SUCCEEDED(result)) closed_ = true;
        return result;
    }
    HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return text(body_, value); }
    HRESULT STDMETHODCALLTYPE get_Direction(COREWEBVIEW2_TEXT_DIRECTION_KIND* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, COREWEBVIEW2_TEXT_DIRECTION_KIND_DEFAULT);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return text(L"", value); }
    HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* value) override { return text(tag_, value); }
    HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* value) override { return text(L"", value); }
    HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return text(title_, value); }
    HRESULT STDMETHODCALLTYPE get_BadgeUri(LPWSTR* value) override { return text(L"", value); }
    HRESULT STDMETHODCALLTYPE get_BodyImageUri(LPWSTR* value) override { return text(L"", value); }
    HRESULT STDMETHODCALLTYPE get_ShouldRenotify(BOOL* value) override { return flag(value); }
    HRESULT STDMETHODCALLTYPE get_RequiresInteraction(BOOL* value) override { return flag(value); }
    HRESULT STDMETHODCALLTYPE get_IsSilent(BOOL* value) override { return flag(value); }
    HRESULT STDMETHODCALLTYPE get_Timestamp(double* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, 0.0);
    }
    // An empty pattern is a zero count with a null array, so the caller has nothing to free. Both
    // pointers are checked before either is written.
    HRESULT STDMETHODCALLTYPE GetVibrationPattern(UINT32* count, UINT64** pattern) override {
        STANDIN_THREAD_ONLY();
        if (!count || !pattern) return E_POINTER;
        *count = 0;
        *pattern = nullptr;
        return S_OK;
    }

    const std::wstring& tag() const { return tag_; }
    const std::wstring& title() const { return title_; }
    bool closed() const { return closed_; }
    // The page closed it: the handler hears of it once; the notification is gone for the page from then on.
    void close_from_page() {
        if (closed_) return;
        // Set before the event fires, so a handler that causes another close from inside
        // CloseRequested finds the notification already closed.
        closed_ = true;
        log("Notification " + utf8(tag_) + " close requested");
        // The event has no arguments object: handlers receive null as their second parameter and
        // can rely only on the sender.
        close_requested_.fire(static_cast<ICoreWebView2Notification*>(this), static_cast<IUnknown*>(nullptr));
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2Notification; }

private:
    HRESULT report(const char* what) {
        STANDIN_THREAD_ONLY();
        log("Notification " + utf8(tag_) + " " + what);
        return S_OK;
    }
    // STANDIN_THREAD_ONLY sits in text, flag and report, which lets the one-line methods above go
    // without it.
    static HRESULT text(std::wstring_view value, LPWSTR* out) {
        STANDIN_THREAD_ONLY();
        return cotask_string(value, out);
    }
    static HRESULT flag(BOOL* value) {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, FALSE);
    }

    std::wstring title_, body_, tag_;
    bool closed_ = false;
    Event<ICoreWebView2NotificationCloseRequestedEventHandler> close_requested_;
};

// Arguments of one NotificationReceived event. They hold the gate so that GetDeferral can hand out
// deferrals on it, and handled_ is read by the gate's callback rather than straight after the
// event.
class NotificationReceivedArgs final : public Object<ICoreWebView2NotificationReceivedEventArgs> {
public:
    NotificationReceivedArgs(std::wstring origin, Ref<Notification> notification, std::shared_ptr<DeferralGate> gate)
        : origin_(std::move(origin)), notification_(std::move(notification)), gate_(std::move(gate)) {}

    HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(origin_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override {
        STANDIN_THREAD_ONLY();
        if (!value) return E_POINTER;
        *value = notification_.get();
        // COM hands out an owned reference: without this AddRef the caller's Release would take
        // away the one notification_ holds.
        notification_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        STANDIN_THREAD_ONLY();
        // Reduced to a bool, so each non-zero BOOL counts as handled; 2 is stored as true and read
        // back as TRUE.
        handled_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, handled_);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return new_deferral(gate_, deferral);
    }
    bool handled() const { return handled_; }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2NotificationReceivedEventArgs; }

private:
    std::wstring origin_;
    Ref<Notification> notification_;
    std::shared_ptr<DeferralGate> gate_;
    bool handled_ = false;
};

// The notifications the page still has open, per web view (the page closes them by tag).
std::vector<std::pair<WebView*, Ref<Notification>>>& open_notifications() {
    // The WebView pointer serves only as a key for comparison and keeps no view alive, whereas the
    // Ref does keep its notification alive. Entries must therefore be dropped through
    // forget_notifications when their view goes.
    static std::vector<std::pair<WebView*, Ref<Notification>>> items;
    return items;
}

}  // namespace

// Raises the event and leaves the decision to the gate's callback, which reads Handled, logs the
// outcome and records a handled notification for a later close_notifications.
void WebView::show_notification(std::wstring origin, std::wstring title, std::wstring body, std::wstring tag) {
    auto notification = make<Notification>(std::move(title), std::move(body), std::move(tag));
    // The arguments need the gate at construction and the gate's callback needs the arguments, so
    // an empty shared slot comes first and is filled before the event fires. Emptying it at the
    // end of the callback also breaks the ring from arguments to gate to callback and back, which
    // would otherwise keep all of them alive.
    auto holder = std::make_shared<Ref<NotificationReceivedArgs>>();
    auto gate = std::make_shared<DeferralGate>([this, holder, notification] {
        if ((*holder)->handled()) {
            log("NotificationReceived handled " + utf8(notification->title()));
            // Only handled notifications are kept. One the runtime would show itself never enters
            // the list, so a later close by tag finds nothing and logs nothing for it.
            open_notifications().emplace_back(this, notification);
        } else {
            log("would show its own notification " + utf8(notification->title()));
        }
        *holder = {};
    });
    *holder = make<NotificationReceivedArgs>(std::move(origin), notification, gate);
    NotificationReceived_.fire(static_cast<ICoreWebView2*>(this), holder->get());
    // Has to follow fire: the handler must have had its chance to set Handled or take a deferral
    // before the decision may be read.
    gate->dispatched();
}

// Works in two passes: entries leave the list first, and handlers are called afterwards. With "a"
// already closed by its handler and "b" and "c" open, closing "b" removes both "a" and "b", raises
// CloseRequested on "b" alone and leaves "c".
void WebView::close_notifications(const std::wstring& tag) {
    auto& open = open_notifications();
    std::vector<Ref<Notification>> closing;
    for (auto it = open.begin(); it != open.end();) {
        if (it->first == this && (it->second->closed() || it->second->tag() == tag)) {
            // The copied Ref keeps the notification alive once erase has dropped the list's own
            // reference.
            if (!it->second->closed()) closing.push_back(it->second);
            it = open.erase(it);
        } else {
            ++it;
        }
    }
    // Fired outside the loop above because a handler may run code that changes the list, which
    // would invalidate the iterator.
    for (auto& notification : closing) notification->close_from_page();
}

namespace page {

namespace {
// The view is chosen now, but the work runs later from the queue. A view created in between does
// not receive it, and a view closed in between makes the work a silent no-op.
void on_newest_view(std::function<void(WebView&)> work) {
    auto& views = state().web_views;
    if (views.empty()) {
        log("no web view");
        return;
    }
    post([self = Ref<WebView>::share(views.back()), work = std::move(work)] {
        if (!self->closed()) work(*self.get());
    });
}
}  // namespace

void show_notification(std::wstring origin, std::wstring title, std::wstring body, std::wstring tag) {
    // Captures by value, since the parameters are gone by the time the queued work runs.
    on_newest_view([=](WebView& view) { view.show_notification(origin, title, body, tag); });
}

void close_notifications(std::wstring tag) {
    on_newest_view([tag](WebView& view) { view.close_notifications(tag); });
}

}  // namespace page

// The page's notifications go with its web view (and with a reset between tests).
void forget_notifications(const WebView* view) {
    auto& open = open_notifications();
    // Entries vanish without CloseRequested being raised. A null view matches every entry, which
    // empties the list.
    std::erase_if(open, [view](const auto& item) { return !view || item.first == view; });
}

}  // namespace standin

extern "C" STANDIN_API void standin_notification_show(const wchar_t* origin, const wchar_t* title, const wchar_t* body,
                                                      const wchar_t* tag) {
    // Null pointers become empty strings, because building a std::wstring from null is undefined.
    // The text is copied before this returns, so the caller may release its buffers at once.
    standin::page::show_notification(origin ? origin : L"", title ? title : L"", body ? body : L"", tag ? tag : L"");
}

extern "C" STANDIN_API void standin_notification_close(const wchar_t* tag) {
    standin::page::close_notifications(tag ? tag : L"");
}
