/*
 * Plays out one download: the choices a host makes while it is offered, then the writing of an
 * in-memory body to disk and the events that report it. Once the choices are made, start either
 * ends the operation as cancelled or posts transfer, which writes the file and reports the byte
 * count. Each outcome goes through end, which sets the final state, fires the state event and
 * drops the handlers. Cancel and transfer first check the state, and act only while the download
 * is in progress.
 */
#include "download.h"

#include <shlwapi.h>

namespace standin {

DownloadOperation::DownloadOperation(std::wstring uri, std::string bytes, int interrupt_reason)
    : uri_(std::move(uri)), bytes_(std::move(bytes)), planned_interrupt_(interrupt_reason) {}

HRESULT DownloadOperation::add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                    EventRegistrationToken* token) {
    return bytes_changed_.add(handler, token);
}
HRESULT DownloadOperation::remove_BytesReceivedChanged(EventRegistrationToken token) {
    return bytes_changed_.remove(token);
}
HRESULT DownloadOperation::add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* handler,
                                                       EventRegistrationToken* token) {
    return end_time_changed_.add(handler, token);
}
HRESULT DownloadOperation::remove_EstimatedEndTimeChanged(EventRegistrationToken token) {
    return end_time_changed_.remove(token);
}
HRESULT DownloadOperation::add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                            EventRegistrationToken* token) {
    return state_changed_.add(handler, token);
}
HRESULT DownloadOperation::remove_StateChanged(EventRegistrationToken token) { return state_changed_.remove(token); }
HRESULT DownloadOperation::get_Uri(LPWSTR* uri) {
    STANDIN_THREAD_ONLY();
    return cotask_string(uri_, uri);
}
HRESULT DownloadOperation::get_ContentDisposition(LPWSTR* value) {
    STANDIN_THREAD_ONLY();
    return cotask_string(L"attachment", value);
}
HRESULT DownloadOperation::get_MimeType(LPWSTR* value) {
    STANDIN_THREAD_ONLY();
    return cotask_string(L"application/octet-stream", value);
}
// The size of the whole body, even when an interruption is planned: a 10-byte body cut short
// reports 10 here and 5 from get_BytesReceived.
HRESULT DownloadOperation::get_TotalBytesToReceive(INT64* value) {
    STANDIN_THREAD_ONLY();
    return put_out(value, static_cast<INT64>(bytes_.size()));
}
HRESULT DownloadOperation::get_BytesReceived(INT64* value) {
    STANDIN_THREAD_ONLY();
    return put_out(value, received_);
}
HRESULT DownloadOperation::get_EstimatedEndTime(LPWSTR* value) {
    STANDIN_THREAD_ONLY();
    return cotask_string(L"", value);
}
HRESULT DownloadOperation::get_ResultFilePath(LPWSTR* value) {
    STANDIN_THREAD_ONLY();
    return cotask_string(path_, value);
}
HRESULT DownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) {
    STANDIN_THREAD_ONLY();
    return put_out(value, state_);
}
HRESULT DownloadOperation::get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) {
    STANDIN_THREAD_ONLY();
    return put_out(value, reason_);
}
HRESULT DownloadOperation::Cancel() {
    STANDIN_THREAD_ONLY();
    // Once the download has ended this does nothing and still returns S_OK, so a completed
    // download stays completed.
    if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    return S_OK;
}
HRESULT DownloadOperation::Pause() {
    STANDIN_THREAD_ONLY();
    return E_NOTIMPL;
}
HRESULT DownloadOperation::Resume() {
    STANDIN_THREAD_ONLY();
    return E_NOTIMPL;
}
HRESULT DownloadOperation::get_CanResume(BOOL* value) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(value, FALSE);
}

// A cancelled download logs two lines, DownloadCancelled with the URI and then DownloadInterrupted
// from end, and writes no file.
void DownloadOperation::start(bool cancelled, std::wstring path) {
    path_ = std::move(path);
    if (cancelled) {
        log("DownloadCancelled " + utf8(uri_));
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
        return;
    }
    // The write happens in a later task, so Cancel can still be called before it. The captured
    // reference keeps the operation alive until that task has run.
    post([self = Ref<DownloadOperation>::share(this)] { self->transfer(); });
}

void DownloadOperation::transfer() {
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;  // cancelled meanwhile
    // A planned interruption writes the first half, rounded down: 5 bytes give 2, and 1 byte gives
    // an empty file.
    size_t length = planned_interrupt_ ? bytes_.size() / 2 : bytes_.size();
    // CREATE_ALWAYS replaces a file already at the path, and the share mode of 0 keeps others from
    // opening it until CloseHandle.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
        return;
    }
    DWORD written = 0;
    // An empty body skips WriteFile and leaves written at 0, which equals length, so the empty
    // file counts as a success.
    BOOL wrote = length == 0 || WriteFile(file, bytes_.data(), static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure just like a refused one.
    if (!wrote || written != length) {
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
        return;
    }
    // Set before the event fires, so a handler that calls get_BytesReceived sees the new count.
    // The state is still in progress at that point.
    received_ = static_cast<INT64>(length);
    bytes_changed_.fire(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    if (planned_interrupt_)
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
            static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(planned_interrupt_));
    else
        end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
}

void DownloadOperation::end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    // State and reason come first because handlers of the state event can read them back through
    // get_State and get_InterruptReason.
    state_ = state;
    reason_ = reason;
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED)
        log("DownloadCompleted " + utf8(path_));
    else
        log("DownloadInterrupted " + std::to_string(static_cast<int>(reason)) + " " + utf8(path_));
    // A handler may release the last outside reference. Without this one the object could be
    // destroyed before the clear calls below touch its fields.
    Ref<DownloadOperation> keep = Ref<DownloadOperation>::share(this);
    state_changed_.fire(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    bytes_changed_.clear();
    end_time_changed_.clear();
    state_changed_.clear();
}

HRESULT DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation) {
    STANDIN_THREAD_ONLY();
    if (!operation) return E_POINTER;
    *operation = operation_.get();
    operation_->AddRef();
    return S_OK;
}
HRESULT DownloadStartingArgs::get_Cancel(BOOL* cancel) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(cancel, cancel_);
}
HRESULT DownloadStartingArgs::put_Cancel(BOOL cancel) {
    STANDIN_THREAD_ONLY();
    cancel_ = cancel != FALSE;
    return S_OK;
}
HRESULT DownloadStartingArgs::get_ResultFilePath(LPWSTR* path) {
    STANDIN_THREAD_ONLY();
    return cotask_string(path_, path);
}
// A refused path leaves the earlier one in force. For example, report.txt is refused because it is
// relative.
HRESULT DownloadStartingArgs::put_ResultFilePath(LPCWSTR path) {
    STANDIN_THREAD_ONLY();
    // The runtime writes only to a full path.
    if (!path || !*path || PathIsRelativeW(path)) return E_INVALIDARG;
    path_ = path;
    return S_OK;
}
HRESULT DownloadStartingArgs::get_Handled(BOOL* handled) {
    STANDIN_THREAD_ONLY();
    return put_out<BOOL>(handled, handled_);
}
HRESULT DownloadStartingArgs::put_Handled(BOOL handled) {
    STANDIN_THREAD_ONLY();
    handled_ = handled != FALSE;
    return S_OK;
}
HRESULT DownloadStartingArgs::GetDeferral(ICoreWebView2Deferral** deferral) { return new_deferral(gate_, deferral); }

}  // namespace standin
