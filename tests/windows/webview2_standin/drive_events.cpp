// The engine's events as the runtime raises them on the web view: navigation held until NavigationStarting's
// handlers have decided, the own content answered through WebResourceRequested, and the page's messages, titles
// and pop-ups.
#include <algorithm>

#include "args.h"
#include "drive.h"
#include "resource.h"
#include "runtime.h"
#include "webview.h"

namespace standin::drive {
namespace {

// Turns each engine event into the matching web view event: deliver reads the kind, builds the
// arguments and fires the view's handlers on the calling thread. Two kinds also need an answer to
// the engine under the event's id: a navigation start is answered with decide once the handlers
// have run, and a resource request with fulfill once its response is ready. The remaining kinds
// only update the view or notify its handlers, and an unknown kind does nothing.
class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgs> {
public:
    explicit SourceChangedArgs(bool new_document) : new_document_(new_document) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, new_document_);
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2SourceChangedEventArgs; }

private:
    bool new_document_;
};

std::string base64(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast keeps bytes above 127 from being sign-extended into the other bits. The single
        // byte A (65) becomes 0x410000, whose top two groups of six bits are both 16, so the
        // result is QQ==.
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(value >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return out;
}

}  // namespace

void deliver(WebView& view, const nlohmann::json& event) {
    auto* sender = static_cast<ICoreWebView2*>(&view);
    std::string kind = event.value("e", "");
    UINT64 id = event.value("id", 0ULL);
    std::wstring uri = wide(event.value("uri", ""));
    if (kind == "navigationStarting" || kind == "frameNavigationStarting") {
        bool top = kind == "navigationStarting";
        auto args = make<NavigationStartingArgs>(uri, event.value("user", false), id);
        (top ? view.NavigationStarting_ : view.FrameNavigationStarting_).fire(sender, args.get());
        // A handler may close the view instead of cancelling, and that counts as a cancel too.
        bool cancel = args->cancelled() || view.closed();
        send({{"op", "decide"}, {"id", id}, {"cancel", cancel}});
        // The completion of a cancelled top navigation is raised here with the same id, unless the
        // view was closed; a cancelled frame navigation is only logged.
        if (cancel && top && !view.closed()) {
            log("NavigationCancelled " + utf8(uri));
            auto completed = make<NavigationCompletedArgs>(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
            view.NavigationCompleted_.fire(sender, completed.get());
        } else if (!top) {
            log((cancel ? "FrameNavigationCancelled " : "FrameNavigationStarted ") + utf8(uri));
        }
    } else if (kind == "request") {
        auto context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(event.value("context", 16));
        bool filtered = std::any_of(view.filters_.begin(), view.filters_.end(), [&](const WebView::Filter& filter) {
            return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
                   wildcard_match(filter.pattern, uri);
        });
        // Status 0 with no body is the answer when no filter matches or nobody listens. The id
        // goes back exactly as the engine sent it.
        nlohmann::json reply = {{"op", "fulfill"}, {"id", event["id"]}, {"status", 0}};
        if (!filtered || view.WebResourceRequested_.size() == 0) {
            send(reply);
            return;
        }
        // The gate's callback needs the arguments, and the arguments need the gate to be made, so
        // the callback gets an empty holder that is filled once both exist.
        auto holder = std::make_shared<Ref<ResourceRequestedArgs>>();
        auto gate = std::make_shared<DeferralGate>([holder, uri, reply]() mutable {
            Served served = read_response((*holder)->response());
            *holder = {};
            reply["status"] = served.status;
            reply["contentType"] = utf8(served.content_type);
            reply["body"] = base64(served.body);
            if (served.status)
                log("Served " + utf8(uri) + " " + std::to_string(served.status) + " " + utf8(served.content_type) +
                    " " + std::to_string(served.body.size()) + " bytes");
            send(reply);
        });
        *holder = make<ResourceRequestedArgs>(make<Request>(uri, wide(event.value("method", "GET"))), context, gate);
        view.WebResourceRequested_.fire(sender, holder->get());
        // Must follow the fire, so that every handler has had its chance to set a response or take
        // a deferral.
        gate->dispatched();
    } else if (kind == "contentLoading") {
        auto args = make<ContentLoadingArgs>(id);
        view.ContentLoading_.fire(sender, args.get());
    } else if (kind == "sourceChanged") {
        // Set before the handlers run, and read again by the completed branch for its log line.
        view.source_ = uri;
        auto args = make<SourceChangedArgs>(event.value("newDocument", true));
        view.SourceChanged_.fire(sender, args.get());
    } else if (kind == "completed") {
        bool ok = event.value("ok", false);
        auto status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(event.value("status", 0));
        log(ok ? "Loaded " + utf8(view.source_) : "NavigationFailed " + std::to_string(static_cast<int>(status)));
        auto args = make<NavigationCompletedArgs>(ok, status, id);
        view.NavigationCompleted_.fire(sender, args.get());
    } else if (kind == "title") {
        // The event carries no arguments; the text was stored in the channel before deliver was
        // called.
        view.DocumentTitleChanged_.fire(sender, static_cast<IUnknown*>(nullptr));
    } else if (kind == "message") {
        // The message stays JSON text here, so a missing one becomes the text null, which is still
        // valid JSON.
        view.web_message(wide(event.value("source", "")), wide(event.value("json", "null")));
    } else if (kind == "newWindow") {
        view.new_window_request(uri, event.value("user", false));
    }
}

}  // namespace standin::drive
