// The web view's later additions (ICoreWebView2_5 to _13): sound, the engine's download dialog, the status bar
// text and the profile.
#include "profile.h"
#include "webview.h"

namespace standin {

// Gives the less used web view calls just enough behaviour for a host to run against: settings are
// stored and read back, dialog actions only leave a log line, and some queries give a fixed
// answer. The working methods ask refuse() first, so a refused call returns before its arguments
// are checked or state changes. get_Profile differs in that it creates an object on first use and
// hands out a counted reference.
HRESULT WebView::OpenTaskManagerWindow() { return not_implemented("OpenTaskManagerWindow"); }

HRESULT WebView::PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*) {
    return not_implemented("PrintToPdf");
}

HRESULT WebView::get_IsMuted(BOOL* value) {
    if (HRESULT refused = refuse("get_IsMuted"); FAILED(refused)) return refused;
    return put_out(value, muted_);
}

HRESULT WebView::put_IsMuted(BOOL value) {
    if (HRESULT refused = refuse("put_IsMuted"); FAILED(refused)) return refused;
    // Folds a nonzero value to TRUE, so passing 5 is stored, logged and read back as 1.
    muted_ = value ? TRUE : FALSE;
    log(std::string("put_IsMuted ") + (muted_ ? "1" : "0"));
    return S_OK;
}

HRESULT WebView::get_IsDocumentPlayingAudio(BOOL* value) {
    if (HRESULT refused = refuse("get_IsDocumentPlayingAudio"); FAILED(refused)) return refused;
    return put_out<BOOL>(value, FALSE);
}

HRESULT WebView::get_IsDefaultDownloadDialogOpen(BOOL* value) {
    if (HRESULT refused = refuse("get_IsDefaultDownloadDialogOpen"); FAILED(refused)) return refused;
    // Stays FALSE even after OpenDefaultDownloadDialog, which logs the call and keeps no open
    // state.
    return put_out<BOOL>(value, FALSE);
}

HRESULT WebView::OpenDefaultDownloadDialog() {
    if (HRESULT refused = refuse("OpenDefaultDownloadDialog"); FAILED(refused)) return refused;
    log("OpenDefaultDownloadDialog");
    return S_OK;
}

HRESULT WebView::CloseDefaultDownloadDialog() {
    if (HRESULT refused = refuse("CloseDefaultDownloadDialog"); FAILED(refused)) return refused;
    log("CloseDefaultDownloadDialog");
    return S_OK;
}

HRESULT WebView::get_DefaultDownloadDialogCornerAlignment(
    COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) {
    if (HRESULT refused = refuse("get_DefaultDownloadDialogCornerAlignment"); FAILED(refused)) return refused;
    return put_out(value, dialog_corner_);
}

HRESULT WebView::put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) {
    if (HRESULT refused = refuse("put_DefaultDownloadDialogCornerAlignment"); FAILED(refused)) return refused;
    // Works as a range check because the four corners are consecutive values from TOP_LEFT to
    // BOTTOM_RIGHT. A number cast from outside that range is refused and the earlier corner stays.
    if (value < COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_TOP_LEFT ||
        value > COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT_BOTTOM_RIGHT)
        return E_INVALIDARG;
    dialog_corner_ = value;
    return S_OK;
}

HRESULT WebView::get_DefaultDownloadDialogMargin(POINT* value) {
    if (HRESULT refused = refuse("get_DefaultDownloadDialogMargin"); FAILED(refused)) return refused;
    return put_out(value, dialog_margin_);
}

HRESULT WebView::put_DefaultDownloadDialogMargin(POINT value) {
    if (HRESULT refused = refuse("put_DefaultDownloadDialogMargin"); FAILED(refused)) return refused;
    // Zero is allowed. A margin such as -1, 20 is refused as a whole, so the valid half is not
    // stored either.
    if (value.x < 0 || value.y < 0) return E_INVALIDARG;
    dialog_margin_ = value;
    return S_OK;
}

HRESULT WebView::CallDevToolsProtocolMethodForSession(LPCWSTR, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
    return not_implemented("CallDevToolsProtocolMethodForSession");
}

HRESULT WebView::get_StatusBarText(LPWSTR* value) {
    if (HRESULT refused = refuse("get_StatusBarText"); FAILED(refused)) return refused;
    // Even an empty text goes out through cotask_string, because the caller releases the result
    // with CoTaskMemFree.
    return cotask_string(L"", value);
}

HRESULT WebView::get_Profile(ICoreWebView2Profile** profile) {
    if (HRESULT refused = refuse("get_Profile"); FAILED(refused)) return refused;
    // Checked before the profile is made, so a call with a null pointer creates nothing.
    if (!profile) return E_POINTER;
    // Made once: a host that asks twice gets the same profile, not a second one.
    if (!profile_) profile_ = make_profile();
    *profile = profile_.get();
    // profile_ keeps its own reference and the caller gets another. Without this, the caller's
    // Release would use up the one that profile_ relies on.
    profile_->AddRef();
    return S_OK;
}

}  // namespace standin
