// The page's side of a web view: what the engine would do on its own, queued like the engine's events.
#include "page.h"

#include "args.h"
#include "download.h"
#include "resource.h"
#include "runtime.h"
#include "webview.h"

namespace standin {
namespace {

// Made only by finish_navigation, after a new document has replaced the old one, hence the
// constant TRUE.
class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, TRUE);
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2SourceChangedEventArgs; }
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        STANDIN_THREAD_ONLY();
        return put_out(kind, kind_);
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2ProcessFailedEventArgs; }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The last entry of web_views counts as the newest. The pointer carries no ownership, so a caller
// that outlives the current call must wrap it in a Ref, as on_newest does.
WebView* newest() {
    auto& views = state().web_views;
    return views.empty() ? nullptr : views.back();
}

// Runs `work` on the newest open web view from the message loop, keeping it alive meanwhile.
void on_newest(std::function<void(WebView&)> work) {
    WebView* view = newest();
    if (!view) {
        log("no web view");
        return;
    }
    // The view is fixed when the work is queued, not when it runs: a view created in between is
    // not used. The closed() test covers a view that was closed while the work waited.
    post([self = Ref<WebView>::share(view), work = std::move(work)] {
        if (!self->closed()) work(*self.get());
    });
}

std::string status_text(int status) { return std::to_string(status); }

}  // namespace

// First half of a top-level navigation: the handler may cancel it, then the document is requested,
// and finish_navigation carries on from the request's callback, either at once or after the last
// deferral.
void WebView::begin_navigation(std::wstring uri, bool user_initiated) {
    // The same id goes into every event arguments object of this navigation that takes one, which
    // lets a handler match a completion to its start.
    UINT64 id = ++last_navigation_;
    auto args = make<NavigationStartingArgs>(uri, user_initiated, id);
    NavigationStarting_.fire(static_cast<ICoreWebView2*>(this), args.get());
    // The handler may have closed the view during the event; nothing more may be raised on it
    // then.
    if (closed_) return;
    if (args->cancelled()) {
        log("NavigationCancelled " + utf8(uri));
        // A cancelled navigation still completes, as unsuccessful, so a handler waiting for
        // NavigationCompleted is not left hanging. source_ keeps the previous address.
        auto completed = make<NavigationCompletedArgs>(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
        NavigationCompleted_.fire(static_cast<ICoreWebView2*>(this), completed.get());
        return;
    }
    request_resource(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                     [self = Ref<WebView>::share(this), uri, id](int status) {
                         // The callback may run much later, when a deferral completes. The Ref
                         // keeps the view's memory valid until then, and closed() stops events on
                         // a view closed meanwhile.
                         if (!self->closed()) self->finish_navigation(uri, id, status);
                     });
}

void WebView::finish_navigation(const std::wstring& uri, UINT64 id, int status) {
    auto* sender = static_cast<ICoreWebView2*>(this);
    int failure = take_navigation_failure();
    // An HTTP error answer counts as a failed navigation for the runtime.
    if (!failure && status >= 400) failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    // A non-zero failure raises NavigationCompleted alone: source_ stays as it was and none of the
    // loading events fire.
    if (failure) {
        log("NavigationFailed " + utf8(uri) + " " + std::to_string(failure));
        auto completed = make<NavigationCompletedArgs>(false, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(failure), id);
        NavigationCompleted_.fire(sender, completed.get());
        return;
    }
    // Set ahead of the events, so a handler that asks for the source during any of them already
    // gets the new address.
    source_ = uri;
    auto loading = make<ContentLoadingArgs>(id);
    ContentLoading_.fire(sender, loading.get());
    auto changed = make<SourceChangedArgs>();
    SourceChanged_.fire(sender, changed.get());
    HistoryChanged_.fire(sender, static_cast<IUnknown*>(nullptr));
    auto dom = make<DomContentLoadedArgs>(id);
    DOMContentLoaded_.fire(sender, dom.get());
    // Any of the four events above may have led a handler to close the view; completion and the
    // "Loaded" line are then left out.
    if (closed_) return;
    auto completed = make<NavigationCompletedArgs>(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
    NavigationCompleted_.fire(sender, completed.get());
    log("Loaded " + utf8(uri));
}

// Offers a request to the host's handler and passes the resulting status to `then`. A status of 0
// means that no answer was given, either because nobody was asked or because the handler set no
// response.
void WebView::request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                               std::function<void(int status)> then) {
    // Context and pattern must both match within the same filter. One registered for images does
    // not catch a document request, even if its pattern fits the address.
    bool filtered = std::any_of(filters_.begin(), filters_.end(), [&](const Filter& filter) {
        return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
               wildcard_match(filter.pattern, uri);
    });
    // A matching filter without a handler has nobody to ask, so it is treated like no filter.
    // `then` runs before this function returns in that case, unlike after a deferral.
    if (!filtered || WebResourceRequested_.size() == 0) {
        then(0);
        return;
    }
    auto holder = std::make_shared<Ref<ResourceRequestedArgs>>();
    // Once every deferral has completed: what the handler answered.
    auto gate = std::make_shared<DeferralGate>([holder, uri, then = std::move(then)] {
        // Must be read before the slot is emptied, because the response is reached through the
        // arguments.
        Served served = read_response((*holder)->response());
        *holder = {};
        if (served.status)
            log("Served " + utf8(uri) + " " + status_text(served.status) + " " + utf8(served.content_type) + " " +
                std::to_string(served.body.size()) + " bytes");
        then(served.status);
    });
    *holder = make<ResourceRequestedArgs>(make<Request>(uri, L"GET"), context, gate);
    WebResourceRequested_.fire(static_cast<ICoreWebView2*>(this), holder->get());
    // Follows fire so that deferrals taken by the handler are counted before the gate may run its
    // callback.
    gate->dispatched();
}

// Frames draw ids from the same counter as top-level navigations, so the two never share one. The
// result is read directly after the event, and neither a resource request nor a completion event
// follows.
void WebView::frame_navigation(std::wstring uri, bool user_initiated) {
    auto args = make<NavigationStartingArgs>(uri, user_initiated, ++last_navigation_);
    FrameNavigationStarting_.fire(static_cast<ICoreWebView2*>(this), args.get());
    log((args->cancelled() ? "FrameNavigationCancelled " : "FrameLoaded ") + utf8(uri));
}

void WebView::new_window_request(std::wstring uri, bool user_initiated) {
    // The decision is read once every deferral has completed.
    auto holder = std::make_shared<Ref<NewWindowArgs>>();
    // Checks run from strongest to weakest: a supplied window wins even if Handled is set too, and
    // only when both are missing would the runtime open its own.
    auto decision = std::make_shared<DeferralGate>([holder, uri] {
        auto& args = *holder;
        if (args->has_new_window())
            log("NewWindow set " + utf8(uri));
        else if (args->handled())
            log("NewWindowRequested handled " + utf8(uri));
        else
            log("would open a window " + utf8(uri));
        // `args` refers to the shared slot, so this releases the arguments and with them their
        // hold on the gate.
        args = {};
    });
    *holder = make<NewWindowArgs>(uri, user_initiated, decision);
    NewWindowRequested_.fire(static_cast<ICoreWebView2*>(this), holder->get());
    decision->dispatched();
}

void WebView::web_message(std::wstring source, std::wstring json) {
    // Starts as TRUE so that a getter that fails without writing leaves messages enabled. The
    // setting is read at delivery, so a change made while the message was queued counts.
    BOOL enabled = TRUE;
    settings_->get_IsWebMessageEnabled(&enabled);
    if (!enabled) {
        log("WebMessage not delivered: web messages disabled");
        return;
    }
    auto args = make<WebMessageArgs>(std::move(source), std::move(json));
    WebMessageReceived_.fire(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::download(std::wstring uri, std::wstring suggested_name, std::string bytes, int interrupt_reason) {
    auto operation = make<DownloadOperation>(uri, std::move(bytes), interrupt_reason);
    std::wstring folder = default_download_folder();
    // An empty suggestion falls back to a fixed name: folder "D:\in" gives "D:\in\download", while
    // the suggestion "a.txt" gives "D:\in\a.txt".
    std::wstring path = folder + L"\\" + (suggested_name.empty() ? L"download" : suggested_name);
    auto holder = std::make_shared<Ref<DownloadStartingArgs>>();
    auto decision = std::make_shared<DeferralGate>([holder, operation] {
        auto& args = *holder;
        if (!args->handled() && !args->cancelled()) log("would show the download UI " + utf8(args->path()));
        log("DownloadStarting " + utf8(args->path()));
        // Called for a cancelled download as well, with the flag telling the operation so. The
        // path comes from the arguments at this point, not from the local value computed before
        // the event.
        operation->start(args->cancelled(), args->path());
        args = {};
    });
    *holder = make<DownloadStartingArgs>(operation, path, decision);
    DownloadStarting_.fire(static_cast<ICoreWebView2*>(this), holder->get());
    decision->dispatched();
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    log("ProcessFailed " + std::to_string(static_cast<int>(kind)));
    // Without its browser process the web view is gone: the runtime closes it before telling its handlers.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close();
    auto args = make<ProcessFailedArgs>(kind);
    // Fired without a closed() test, since after a browser process exit the view is already closed
    // and its handlers still have to hear why.
    ProcessFailed_.fire(static_cast<ICoreWebView2*>(this), args.get());
}

namespace page {

// Answers at once instead of going through the queue. Directly after navigate() it still gives the
// old address, until the loop has run the navigation.
std::wstring current_source() {
    WebView* view = newest();
    return view ? view->source() : std::wstring{};
}

void navigate(std::wstring uri, bool is_user_initiated) {
    on_newest([uri, is_user_initiated](WebView& view) { view.begin_navigation(uri, is_user_initiated); });
}

void frame_navigate(std::wstring uri, bool is_user_initiated) {
    on_newest([uri, is_user_initiated](WebView& view) { view.frame_navigation(uri, is_user_initiated); });
}

void new_window(std::wstring uri, bool is_user_initiated) {
    on_newest([uri, is_user_initiated](WebView& view) { view.new_window_request(uri, is_user_initiated); });
}

void request(std::wstring uri, int resource_context) {
    on_newest([uri, resource_context](WebView& view) {
        // The callback is empty because no document waits for this resource; the event and its log
        // line are the whole effect.
        view.request_resource(uri, static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(resource_context), [](int) {});
    });
}

void web_message(std::wstring source, std::wstring json) {
    on_newest([source, json](WebView& view) { view.web_message(source, json); });
}

void download(std::wstring uri, std::wstring suggested_name, std::string bytes, int interrupt_reason) {
    on_newest([uri, suggested_name, bytes, interrupt_reason](WebView& view) {
        view.download(uri, suggested_name, bytes, interrupt_reason);
    });
}

void process_failed(int kind) {
    on_newest([kind](WebView& view) { view.process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind)); });
}

}  // namespace page

}  // namespace standin
