// The web view (ICoreWebView2 up to _24; _14 to _24 in webview_later.h) and the page's side of it: navigations, frames,
// new-window requests, web messages, own content through WebResourceRequested, and downloads.
#pragma once

#include <string>
#include <vector>

#include "com.h"
#include "drive.h"
#include "find.h"
#include "webview_later.h"

namespace standin {

class NavigationStartingArgs;

// Plays both sides of one web view. The program calls the COM methods, which pass refuse(), log
// what was asked and then hand the work to the drive when one is active, or else to the queue. The
// page's side raises the events through the handler lists. Queued work shares the view, so the
// object can outlive the program's last reference and must check closed() before it acts.
class WebView final : public WebViewLater {
public:
    // Enters the view into state().web_views and, when a drive is active, attaches it there. The
    // settings object is made here too.
    explicit WebView(ICoreWebView2Environment* environment);
    ~WebView() override;

    // Each line gives an add_ and a remove_ method and a public handler list, such as
    // NavigationStarting_, that the page's side can reach. add_ goes through refuse(), but remove_
    // does not, so a program can still take its handlers back after the view has closed. A new
    // line here needs its term in registered_handlers().
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    STANDIN_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    STANDIN_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
    STANDIN_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
    STANDIN_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
    STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
    STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
    STANDIN_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
    STANDIN_EVENT(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
    STANDIN_EVENT(IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
    STANDIN_EVENT(IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
    STANDIN_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler)
    STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
    STANDIN_EVENT(StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler)
#undef STANDIN_EVENT

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    // Gives about:blank while no address is known. As with every string WebView2 returns this way,
    // the caller frees it with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    // S_OK means that the address was accepted, not that the page has loaded. E_INVALIDARG answers
    // a null or an address without a scheme.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    // The id arrives through the handler, which may be null when the caller has no use for it. A
    // failure can come in two ways: as the return value, after which the handler is not called, or
    // as the handler's error code after S_OK.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    // The handler receives the result as JSON text, valid during the call to it; a program that
    // needs it longer has to copy it. As with adding a script, S_OK here can still be followed by
    // an error in the handler.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    // Takes text that is already JSON, so a plain word such as hello is refused while "hello" in
    // quotes is accepted. PostWebMessageAsString takes any text that is not null.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                               ICoreWebView2DevToolsProtocolEventReceiver**) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override;
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
    // The context has to lie between ALL and OTHER, ends included; a value outside that range or a
    // null pattern gives E_INVALIDARG and adds nothing.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override;
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override;
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE Resume() override;
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                                COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override;
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override;
    HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                         ICoreWebView2PrintToPdfCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override;
    HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override;
    HRESULT STDMETHODCALLTYPE
    get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) override;
    HRESULT STDMETHODCALLTYPE
    put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) override;
    HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) override;
    HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) override;
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
        LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
    STANDIN_WEBVIEW_LATER_MEMBERS  // _25 to _28 (find.cpp)

    // The controller closed: the web view refuses every call from now on.
    void close();
    // Meant for work that was queued while the view was open and runs later, when refuse() no
    // longer stands in front of it.
    bool closed() const { return closed_; }
    // close() logs this number, which shows whether the program removed its handlers before
    // closing.
    size_t registered_handlers() const;

    // The page's side (page.cpp).
    void begin_navigation(std::wstring uri, bool user_initiated);
    void frame_navigation(std::wstring uri, bool user_initiated);
    void new_window_request(std::wstring uri, bool user_initiated);
    void web_message(std::wstring source, std::wstring json);
    void download(std::wstring uri, std::wstring suggested_name, std::string bytes, int interrupt_reason);
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void permission_request(std::wstring uri, int kind, bool user_initiated);  // permission.cpp
    void show_notification(std::wstring origin, std::wstring title, std::wstring body, std::wstring tag);
    void close_notifications(const std::wstring& tag);  // notification.cpp: the page closes them
    // Fires WebResourceRequested when a filter matches, then `then(status, served)`; status 0 when nothing answered.
    void request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          std::function<void(int status)> then);
    // The address as it is stored, empty where get_Source would say about:blank. It is a reference
    // to the member, so it changes with the next navigation and must not be kept beyond the view's
    // life.
    const std::wstring& source() const { return source_; }

protected:
    // Gives the drive's event delivery access to the private members, so that it can update the
    // view's state along with raising events.
    friend void drive::deliver(WebView& view, const nlohmann::json& event);
    // The interface versions form a single line of inheritance up to ICoreWebView2_28, so one
    // object can answer for each of them. The versions up to _13 are listed here and
    // later_web_view_interface() decides on the rest; an id that neither knows is not offered to
    // the program.
    bool implements(REFIID iid) const override {
        return one_of(iid, {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                            &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                            &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                            &IID_ICoreWebView2_13}) ||
               later_web_view_interface(iid);
    }

private:
    // The wrong thread, an injected failure, or a closed web view.
    HRESULT refuse(std::string_view step) const override;
    HRESULT not_implemented(std::string_view step) const override;
    void finish_navigation(const std::wstring& uri, UINT64 id, int status);

    // The view keeps the environment it was created from, so that get_Environment can return it
    // for as long as the view exists.
    Ref<ICoreWebView2Environment> environment_;
    // Set in the constructor and not replaced afterwards, which is why get_Settings and
    // OpenDevToolsWindow use it without a null check.
    Ref<ICoreWebView2Settings9> settings_;
    // Empty until the first get_CookieManager.
    Ref<ICoreWebView2CookieManager> cookie_manager_;
    Ref<ICoreWebView2Profile2> profile_;
    BOOL muted_ = FALSE;
    COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT dialog_corner_ =
        COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_RIGHT;
    POINT dialog_margin_{};
    // Goes from false to true in close(). From then on refuse() turns calls down and queued
    // navigations do nothing when their turn comes.
    bool closed_ = false;
    // Empty at first. get_Source and Reload then use about:blank in its place, so a reload before
    // the first navigation still has an address.
    std::wstring source_;
    UINT64 last_navigation_ = 0;
    // The last id given to a script without a drive. It is raised before use, so the first id is
    // "1" and 0 means that none has been given.
    int last_script_ = 0;
    // Ids of the scripts added and not yet removed, whether counted here or taken from the drive's
    // replies.
    std::vector<std::wstring> script_ids_;
    struct Filter {
        std::wstring pattern;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    // Kept in the order added, duplicates included; a removal erases the first entry that matches
    // in both pattern and context.
    std::vector<Filter> filters_;
};

}  // namespace standin
