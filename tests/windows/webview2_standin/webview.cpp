// The web view's calls from the backend: settings, navigation, scripts, messages, filters, cookies. The page's
// side is in page.cpp.
#include "webview.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "cookies.h"
#include "page.h"
#include "settings.h"
#include "state.h"

namespace standin {
namespace {

// An absolute URI: a scheme of letters, digits, '+', '-' or '.' starting with a letter, then ':'.
bool absolute_uri(std::wstring_view uri) {
    // The first ':' has to follow at least one character and have something after it.
    // "localhost:8080" passes, since the ':' sits at 9 and the nine characters before it are all
    // letters. "about:" fails because nothing follows the ':' (5 + 1 is not below 6), and
    // "example.com" fails for want of a ':'. An empty text has no ':' and is refused before uri[0]
    // is read.
    size_t colon = uri.find(L':');
    if (colon == 0 || colon == std::wstring_view::npos || !iswalpha(uri[0])) return false;
    return std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](wchar_t c) { return iswalnum(c) || c == L'+' || c == L'-' || c == L'.'; }) &&
           colon + 1 < uri.size();
}

}  // namespace

// A new view goes to the end of web_views, which keeps the newest last. The list holds plain
// pointers and no reference, so close() and the destructor both have to take the view out again.
WebView::WebView(ICoreWebView2Environment* environment)
    : environment_(Ref<ICoreWebView2Environment>::share(environment)), settings_(make_settings()) {
    state().web_views.push_back(this);
    if (drive::active()) drive::attach(this);
}

// Repeats the clean-up of close() because a view may be released without having been closed. After
// a close() the erase finds nothing to remove. No "Close" line is logged from here.
WebView::~WebView() {
    std::erase(state().web_views, this);
    forget_notifications(this);
    drive::detach(this);
}

// The first step of each call in this file that can be refused. The guard comes before the closed
// check, so an injected failure is reported even by a view that is already closed. Callers return
// the result at once, before they check arguments or write to the log.
HRESULT WebView::refuse(std::string_view step) const {
    STANDIN_GUARD(step);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return S_OK;
}

HRESULT WebView::not_implemented(std::string_view step) const {
    if (HRESULT refused = refuse(step); FAILED(refused)) return refused;
    log("not implemented " + std::string(step));
    return E_NOTIMPL;
}

// A second call returns at once, so the log gets one "Close" line per view. The handlers are
// counted and not removed: a program that leaves two registered produces "Close 2 handlers
// registered", which a test can look for.
void WebView::close() {
    if (closed_) return;
    closed_ = true;
    std::erase(state().web_views, this);
    forget_notifications(this);
    drive::detach(this);
    log("Close " + std::to_string(registered_handlers()) + " handlers registered");
}

// Sums the events declared with STANDIN_EVENT in the class, and later_handlers() adds those of the
// base. The list is written by hand, so an event added to the class must be added here too, or its
// leftover handlers would be missing from the line close() logs.
size_t WebView::registered_handlers() const {
    return NavigationStarting_.size() + ContentLoading_.size() + SourceChanged_.size() + HistoryChanged_.size() +
           NavigationCompleted_.size() + FrameNavigationStarting_.size() + FrameNavigationCompleted_.size() +
           ScriptDialogOpening_.size() + PermissionRequested_.size() + ProcessFailed_.size() +
           WebMessageReceived_.size() + NewWindowRequested_.size() + DocumentTitleChanged_.size() +
           ContainsFullScreenElementChanged_.size() + WebResourceRequested_.size() + WindowCloseRequested_.size() +
           WebResourceResponseReceived_.size() + DOMContentLoaded_.size() + FrameCreated_.size() +
           DownloadStarting_.size() + ClientCertificateRequested_.size() + IsMutedChanged_.size() +
           IsDocumentPlayingAudioChanged_.size() + IsDefaultDownloadDialogOpenChanged_.size() +
           BasicAuthenticationRequested_.size() + ContextMenuRequested_.size() + StatusBarTextChanged_.size() +
           later_handlers();
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (HRESULT refused = refuse("get_Settings"); FAILED(refused)) return refused;
    if (!settings) return E_POINTER;
    *settings = settings_.get();
    // The caller receives a reference of its own and must release it. Every call hands out the
    // same settings object, so what the program changes there is what OpenDevToolsWindow reads
    // later.
    settings_->AddRef();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
    if (HRESULT refused = refuse("get_Source"); FAILED(refused)) return refused;
    return cotask_string(source_.empty() ? L"about:blank" : source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (HRESULT refused = refuse("Navigate"); FAILED(refused)) return refused;
    // A refused address returns before the log line, so "Navigate" in the log means that the
    // address was accepted.
    if (!uri || !absolute_uri(uri)) return E_INVALIDARG;
    log("Navigate " + utf8(uri));
    if (drive::active()) {
        drive::send({{"op", "navigate"}, {"uri", utf8(uri)}});
        return S_OK;
    }
    // The navigation begins from the queue, after this call has returned, so the program sees no
    // navigation event inside Navigate itself. The lambda owns a copy of the address, as the
    // caller's buffer may be gone by then, and shares the view to keep it alive. The view may
    // still be closed in between, hence the second check of closed().
    post([self = Ref<WebView>::share(this), target = std::wstring(uri)] {
        if (!self->closed()) self->begin_navigation(target, false);
    });
    return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
    if (HRESULT refused = refuse("NavigateToString"); FAILED(refused)) return refused;
    if (!html) return E_INVALIDARG;
    // The runtime takes at most 2 MB of text here.
    if (wcslen(html) > 2 * 1024 * 1024) return E_INVALIDARG;
    log("NavigateToString " + head(html));
    // The markup is not carried into the queue. The navigation that follows is one to about:blank.
    post([self = Ref<WebView>::share(this)] {
        if (!self->closed()) self->begin_navigation(L"about:blank", false);
    });
    return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (HRESULT refused = refuse("AddScriptToExecuteOnDocumentCreated"); FAILED(refused)) return refused;
    if (!script) return E_INVALIDARG;
    log("AddScriptToExecuteOnDocumentCreated " + head(script));
    {
        // The whole text is recorded before the outcome is decided, so a script whose completion
        // is made to fail is in the record as well. The lock is held for this one step and
        // released before any handler can run.
        std::lock_guard lock(state().mutex);
        state().document_scripts.emplace_back(script);
    }
    // An injected completion failure bypasses the drive: the script is not sent there, and the
    // handler gets the failure from the queue below. The call itself still returns S_OK, unlike a
    // failure injected into the call, which refuse() returns directly.
    auto failure = completion_failure("AddScriptToExecuteOnDocumentCreated");
    if (drive::active() && !failure) {
        drive::ask({{"op", "addScript"}, {"source", utf8(script)}},
                   [self = Ref<WebView>::share(this),
                    handler = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler)](
                       const nlohmann::json& reply) {
                       // With a drive the id comes from its reply. A reply without an id counts as
                       // a failure: the handler gets E_FAIL and a null id, and nothing is added to
                       // script_ids_.
                       std::wstring id = wide(reply.value("id", ""));
                       if (!id.empty()) self->script_ids_.push_back(id);
                       if (handler) handler->Invoke(id.empty() ? E_FAIL : S_OK, id.empty() ? nullptr : id.c_str());
                   });
        return S_OK;
    }
    // Without a drive the ids are counted up per view: "1" for the first script, "2" for the next.
    // The number is taken during the call, so ids follow the order of the calls and not that of
    // the completions.
    std::wstring id = std::to_wstring(++last_script_);
    script_ids_.push_back(id);
    if (handler) {
        post([handler = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler), id,
              failure] { handler->Invoke(failure.value_or(S_OK), failure ? nullptr : id.c_str()); });
    }
    return S_OK;
}

// An id that is not in script_ids_ is no error: the erase removes nothing and the call returns
// S_OK. The text stays in document_scripts, which records what was added and not what is still in
// force.
HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    if (HRESULT refused = refuse("RemoveScriptToExecuteOnDocumentCreated"); FAILED(refused)) return refused;
    if (!id) return E_INVALIDARG;
    log("RemoveScriptToExecuteOnDocumentCreated " + utf8(id));
    std::erase(script_ids_, std::wstring(id));
    if (drive::active()) drive::send({{"op", "removeScript"}, {"id", utf8(id)}});
    return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (HRESULT refused = refuse("ExecuteScript"); FAILED(refused)) return refused;
    if (!script) return E_INVALIDARG;
    log("ExecuteScript " + head(script));
    auto failure = completion_failure("ExecuteScript");
    if (drive::active() && !failure) {
        drive::ask({{"op", "execute"}, {"script", utf8(script)}},
                   [handler = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler)](
                       const nlohmann::json& reply) {
                       // A reply without "json" gives the text "null", JSON's own null, so the
                       // handler receives a readable string and not a null pointer. When the reply
                       // has an "error", the handler gets E_FAIL.
                       std::wstring result = wide(reply.value("json", "null"));
                       if (handler) handler->Invoke(reply.contains("error") ? E_FAIL : S_OK, result.c_str());
                   });
        return S_OK;
    }
    if (handler) {
        // The result is read now, while the lambda is built, and not when the handler runs. A test
        // that changes the configured result afterwards affects later calls but not this one.
        // Without a handler nothing is queued, since nobody would receive the result.
        post([handler = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler), failure,
              result = script_result()] {
            handler->Invoke(failure.value_or(S_OK), failure ? nullptr : result.c_str());
        });
    }
    return S_OK;
}

HRESULT WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                ICoreWebView2CapturePreviewCompletedHandler*) {
    return not_implemented("CapturePreview");
}

HRESULT WebView::Reload() {
    if (HRESULT refused = refuse("Reload"); FAILED(refused)) return refused;
    log("Reload");
    if (drive::active()) {
        drive::send({{"op", "reload"}});
        return S_OK;
    }
    // source_ is read when the queued step runs, so a navigation queued before the reload and
    // finished by then decides which address is loaded again.
    post([self = Ref<WebView>::share(this)] {
        if (!self->closed()) self->begin_navigation(self->source_.empty() ? L"about:blank" : self->source_, false);
    });
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    if (HRESULT refused = refuse("PostWebMessageAsJson"); FAILED(refused)) return refused;
    // The text is parsed for syntax alone; malformed JSON gives E_INVALIDARG and no log line.
    // Without a drive, the log line is all that remains of the message, and a test checks it
    // there.
    if (!json || !nlohmann::json::accept(utf8(json))) return E_INVALIDARG;
    log("PostWebMessageAsJson " + utf8(json));
    if (drive::active()) drive::send({{"op", "post"}, {"json", utf8(json)}});
    return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
    if (HRESULT refused = refuse("PostWebMessageAsString"); FAILED(refused)) return refused;
    if (!text) return E_INVALIDARG;
    log("PostWebMessageAsString " + utf8(text));
    if (drive::active()) drive::send({{"op", "post"}, {"string", utf8(text)}});
    return S_OK;
}

HRESULT WebView::CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                            ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
    return not_implemented("CallDevToolsProtocolMethod");
}

HRESULT WebView::get_BrowserProcessId(UINT32* id) {
    if (HRESULT refused = refuse("get_BrowserProcessId"); FAILED(refused)) return refused;
    return put_out<UINT32>(id, GetCurrentProcessId());
}

HRESULT WebView::get_CanGoBack(BOOL* value) {
    if (HRESULT refused = refuse("get_CanGoBack"); FAILED(refused)) return refused;
    return put_out<BOOL>(value, FALSE);
}

HRESULT WebView::get_CanGoForward(BOOL* value) {
    if (HRESULT refused = refuse("get_CanGoForward"); FAILED(refused)) return refused;
    return put_out<BOOL>(value, FALSE);
}

HRESULT WebView::GoBack() {
    if (HRESULT refused = refuse("GoBack"); FAILED(refused)) return refused;
    log("GoBack");
    return S_OK;
}

HRESULT WebView::GoForward() {
    if (HRESULT refused = refuse("GoForward"); FAILED(refused)) return refused;
    log("GoForward");
    return S_OK;
}

HRESULT WebView::GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) {
    return not_implemented("GetDevToolsProtocolEventReceiver");
}

HRESULT WebView::Stop() {
    if (HRESULT refused = refuse("Stop"); FAILED(refused)) return refused;
    log("Stop");
    return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
    if (HRESULT refused = refuse("get_DocumentTitle"); FAILED(refused)) return refused;
    return cotask_string(drive::title(), title);
}

HRESULT WebView::AddHostObjectToScript(LPCWSTR, VARIANT*) { return not_implemented("AddHostObjectToScript"); }

HRESULT WebView::RemoveHostObjectFromScript(LPCWSTR) { return not_implemented("RemoveHostObjectFromScript"); }

HRESULT WebView::OpenDevToolsWindow() {
    if (HRESULT refused = refuse("OpenDevToolsWindow"); FAILED(refused)) return refused;
    // Starts as FALSE so that a failing getter counts as disabled. The call returns S_OK in both
    // cases, and the difference shows in the log alone.
    BOOL enabled = FALSE;
    settings_->get_AreDevToolsEnabled(&enabled);
    log(enabled ? "OpenDevToolsWindow" : "OpenDevToolsWindow refused: dev tools disabled");
    return S_OK;
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
    if (HRESULT refused = refuse("get_ContainsFullScreenElement"); FAILED(refused)) return refused;
    return put_out<BOOL>(value, FALSE);
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (HRESULT refused = refuse("AddWebResourceRequestedFilter"); FAILED(refused)) return refused;
    if (!uri || context < COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || context > COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER)
        return E_INVALIDARG;
    log("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(static_cast<int>(context)));
    // The same filter may be added twice and is then held twice. Removal takes out one entry at a
    // time, so it needs as many removals as additions.
    filters_.push_back({uri, context});
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (HRESULT refused = refuse("RemoveWebResourceRequestedFilter"); FAILED(refused)) return refused;
    if (!uri) return E_INVALIDARG;
    // The pattern is compared as text, without regard to wildcards, and the context must be equal
    // too. A filter added for all contexts is therefore not removed by naming a single one.
    auto found = std::find_if(filters_.begin(), filters_.end(),
                              [&](const Filter& filter) { return filter.pattern == uri && filter.context == context; });
    // Removing a filter that was never added is refused.
    if (found == filters_.end()) return E_INVALIDARG;
    filters_.erase(found);
    log("RemoveWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(static_cast<int>(context)));
    return S_OK;
}

HRESULT WebView::NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) {
    return not_implemented("NavigateWithWebResourceRequest");
}

HRESULT WebView::get_CookieManager(ICoreWebView2CookieManager** manager) {
    if (HRESULT refused = refuse("get_CookieManager"); FAILED(refused)) return refused;
    if (!manager) return E_POINTER;
    // Made on first use and kept, so later calls return the same manager. The null check above
    // comes first, so a bad call does not create one.
    if (!cookie_manager_) cookie_manager_ = make_cookie_manager();
    return cookie_manager_.copy_to(manager);
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** environment) {
    if (HRESULT refused = refuse("get_Environment"); FAILED(refused)) return refused;
    return environment_.copy_to(environment);
}

HRESULT WebView::TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) { return not_implemented("TrySuspend"); }

HRESULT WebView::Resume() { return not_implemented("Resume"); }

HRESULT WebView::get_IsSuspended(BOOL* value) {
    if (HRESULT refused = refuse("get_IsSuspended"); FAILED(refused)) return refused;
    return put_out<BOOL>(value, FALSE);
}

HRESULT WebView::SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) {
    return not_implemented("SetVirtualHostNameToFolderMapping");
}

HRESULT WebView::ClearVirtualHostNameToFolderMapping(LPCWSTR) {
    return not_implemented("ClearVirtualHostNameToFolderMapping");
}

}  // namespace standin
