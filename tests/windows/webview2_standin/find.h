// Find in page (find.cpp): the web view's Find (ICoreWebView2_28) over a page text the test sets, the options the
// environment makes (ICoreWebView2Environment15), and the members of the later web view and environment
// interfaces that lead to them, all others of which the backend has no use for.
#pragma once

#include <string>

#include "com.h"

namespace standin {

class WebView;

Ref<ICoreWebView2Find> make_find(WebView* view);
Ref<ICoreWebView2FindOptions> make_find_options();

// What the page shows, as find sees it; and whether the runtime is new enough to have a find interface.
void set_page_text(std::wstring text);
void set_find_available(bool available);
bool find_available();
// Back to a fresh runtime's: an empty page, find available.
void reset_find();

// The web view interfaces after _13 and the environment interfaces after 2, as far as this runtime has them.
bool later_web_view_interface(REFIID iid);
bool later_environment_interface(REFIID iid);

}  // namespace standin

// The web view's members of ICoreWebView2_25 to _28, inside its class (defined in find.cpp); those of _14 to _24
// are webview_later.h's.
#define STANDIN_WEBVIEW_LATER_MEMBERS                                                                                 \
    HRESULT STDMETHODCALLTYPE add_SaveAsUIShowing(ICoreWebView2SaveAsUIShowingEventHandler*, EventRegistrationToken*) \
        override;                                                                                                     \
    HRESULT STDMETHODCALLTYPE remove_SaveAsUIShowing(EventRegistrationToken) override;                                \
    HRESULT STDMETHODCALLTYPE ShowSaveAsUI(ICoreWebView2ShowSaveAsUICompletedHandler*) override;                      \
    HRESULT STDMETHODCALLTYPE add_SaveFileSecurityCheckStarting(                                                      \
        ICoreWebView2SaveFileSecurityCheckStartingEventHandler*, EventRegistrationToken*) override;                   \
    HRESULT STDMETHODCALLTYPE remove_SaveFileSecurityCheckStarting(EventRegistrationToken) override;                  \
    HRESULT STDMETHODCALLTYPE add_ScreenCaptureStarting(ICoreWebView2ScreenCaptureStartingEventHandler*,              \
                                                        EventRegistrationToken*) override;                            \
    HRESULT STDMETHODCALLTYPE remove_ScreenCaptureStarting(EventRegistrationToken) override;                          \
    HRESULT STDMETHODCALLTYPE get_Find(ICoreWebView2Find** value) override;                                           \
    Ref<ICoreWebView2Find> find_;

// The environment's members of ICoreWebView2Environment3 to 15, inside its class: only find options are made.
#define STANDIN_ENVIRONMENT_LATER_MEMBERS                                                                             \
    static HRESULT later_not_implemented(const char* step) {                                                          \
        STANDIN_THREAD_ONLY();                                                                                        \
        log(std::string("not implemented ") + step);                                                                  \
        return E_NOTIMPL;                                                                                             \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(                                                \
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {                       \
        return later_not_implemented("CreateCoreWebView2CompositionController");                                      \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {                    \
        return later_not_implemented("CreateCoreWebView2PointerInfo");                                                \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {                             \
        return later_not_implemented("GetAutomationProviderForWindow");                                               \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler*,                \
                                                       EventRegistrationToken*) override {                            \
        return later_not_implemented("add_BrowserProcessExited");                                                     \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {                          \
        return later_not_implemented("remove_BrowserProcessExited");                                                  \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings**) override {                            \
        return later_not_implemented("CreatePrintSettings");                                                          \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR*) override {                                                  \
        return later_not_implemented("get_UserDataFolder");                                                           \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*,                  \
                                                      EventRegistrationToken*) override {                             \
        return later_not_implemented("add_ProcessInfosChanged");                                                      \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken) override {                           \
        return later_not_implemented("remove_ProcessInfosChanged");                                                   \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection**) override {                        \
        return later_not_implemented("GetProcessInfos");                                                              \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND,           \
                                                    ICoreWebView2ContextMenuItem**) override {                        \
        return later_not_implemented("CreateContextMenuItem");                                                        \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions**) override {        \
        return later_not_implemented("CreateCoreWebView2ControllerOptions");                                          \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(                                                \
        HWND, ICoreWebView2ControllerOptions*, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override { \
        return later_not_implemented("CreateCoreWebView2ControllerWithOptions");                                      \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(                                     \
        HWND, ICoreWebView2ControllerOptions*, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) \
        override {                                                                                                    \
        return later_not_implemented("CreateCoreWebView2CompositionControllerWithOptions");                           \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE get_FailureReportFolderPath(LPWSTR*) override {                                         \
        return later_not_implemented("get_FailureReportFolderPath");                                                  \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateSharedBuffer(UINT64, ICoreWebView2SharedBuffer**) override {                      \
        return later_not_implemented("CreateSharedBuffer");                                                           \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE GetProcessExtendedInfos(ICoreWebView2GetProcessExtendedInfosCompletedHandler*)          \
        override {                                                                                                    \
        return later_not_implemented("GetProcessExtendedInfos");                                                      \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateWebFileSystemFileHandle(LPCWSTR, COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION,      \
                                                            ICoreWebView2FileSystemHandle**) override {               \
        return later_not_implemented("CreateWebFileSystemFileHandle");                                                \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateWebFileSystemDirectoryHandle(LPCWSTR, COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION, \
                                                                 ICoreWebView2FileSystemHandle**) override {          \
        return later_not_implemented("CreateWebFileSystemDirectoryHandle");                                           \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateObjectCollection(UINT32, IUnknown**, ICoreWebView2ObjectCollection**) override {  \
        return later_not_implemented("CreateObjectCollection");                                                       \
    }                                                                                                                 \
    HRESULT STDMETHODCALLTYPE CreateFindOptions(ICoreWebView2FindOptions** value) override {                          \
        STANDIN_GUARD("CreateFindOptions");                                                                           \
        return make_find_options().copy_to(value);                                                                    \
    }
