// Downloads: DownloadStarting's arguments and the operation that writes the bytes to the chosen path.
#pragma once

#include <string>

#include "com.h"

namespace standin {

// One download from the offer to its end. It begins in progress and without a path; start supplies
// the path, and end moves it to completed or interrupted.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
public:
    // An interrupt_reason of 0 plans a full transfer. Any other value is the reason reported once
    // half of the bytes have been written.
    DownloadOperation(std::wstring uri, std::string bytes, int interrupt_reason);
    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* handler,
                                                          EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override;
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override;
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override;
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override;
    HRESULT STDMETHODCALLTYPE Cancel() override;
    // Pause and Resume return E_NOTIMPL and get_CanResume reports FALSE, so an interrupted
    // download stays interrupted.
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Resume() override;
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override;

    // After DownloadStarting: cancelled, or the transfer to `path` runs from the message loop.
    void start(bool cancelled, std::wstring path);
    // The operation drops its handlers once it has ended, as the runtime does.
    void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2DownloadOperation; }

private:
    // Runs as a posted task and does the whole write in one go, so BytesReceivedChanged fires at
    // most once per transfer, just before the end.
    void transfer();

    // path_ is empty until start sets it; before that the path under discussion is the one in
    // DownloadStartingArgs.
    std::wstring uri_, path_;
    std::string bytes_;
    int planned_interrupt_;
    // Stays 0 until the write has succeeded, so a file failure or an early cancel reports no
    // bytes.
    INT64 received_ = 0;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    Event<ICoreWebView2BytesReceivedChangedEventHandler> bytes_changed_;
    Event<ICoreWebView2EstimatedEndTimeChangedEventHandler> end_time_changed_;
    Event<ICoreWebView2StateChangedEventHandler> state_changed_;
};

// Records the choices a host makes while DownloadStarting is handled. Nothing here acts on them:
// they are read back through cancelled, handled and path, and the first and last correspond to the
// parameters of start.
class DownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadStartingArgs(Ref<DownloadOperation> operation, std::wstring path, std::shared_ptr<DeferralGate> gate)
        : operation_(std::move(operation)), path_(std::move(path)), gate_(std::move(gate)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    bool cancelled() const { return cancel_; }
    bool handled() const { return handled_; }
    // The reference is good only while this object lives, and a later put_ResultFilePath changes
    // the text behind it.
    const std::wstring& path() const { return path_; }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2DownloadStartingEventArgs; }

private:
    // Keeps the operation alive for as long as these arguments are.
    Ref<DownloadOperation> operation_;
    // Holds the constructor's path until put_ResultFilePath accepts another.
    std::wstring path_;
    // Passed to new_deferral on each GetDeferral call, so the deferrals of one event share a
    // single gate.
    std::shared_ptr<DeferralGate> gate_;
    bool cancel_ = false;
    bool handled_ = false;
};

}  // namespace standin
