// The loader's entry points, as the product finds them in WebView2Loader.dll, and the environment they create.
#include <objbase.h>

#include "controller.h"
#include "find.h"
#include "resource.h"
#include "state.h"

namespace standin {
namespace {

// Shared by the exported version query and the environment, so both report the same version.
constexpr const wchar_t* browser_version = L"138.0.3351.55";

class Environment final : public Object<ICoreWebView2Environment15> {
public:
    STANDIN_ENVIRONMENT_LATER_MEMBERS  // 3 to 15 (find.h)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        STANDIN_GUARD("CreateCoreWebView2Controller");
        if (!handler || !parent || !IsWindow(parent)) return E_INVALIDARG;
        log("CreateCoreWebView2Controller");
        auto failure = completion_failure("CreateCoreWebView2Controller");
        post([self = Ref<Environment>::share(this), parent, failure,
              handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler)] {
            if (failure) {
                handler->Invoke(*failure, nullptr);
                return;
            }
            // The parent may have gone while the runtime was starting.
            if (!IsWindow(parent)) {
                handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
                return;
            }
            auto controller = make_controller(self.get(), parent);
            handler->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        STANDIN_GUARD("CreateWebResourceResponse");
        if (!response) return E_POINTER;
        if (status < 100 || status > 999 || !reason) return E_INVALIDARG;
        *response = new Response(content, status, reason, parse_headers(headers ? headers : L""));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(browser_version, version);
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) override {
        return new_version_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
        return new_version_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* post_data, LPCWSTR headers,
                                                       ICoreWebView2WebResourceRequest** out) override {
        STANDIN_GUARD("CreateWebResourceRequest");
        if (!out) return E_POINTER;
        if (!uri || !method || !*method) return E_INVALIDARG;
        auto request = make<Request>(uri, method);
        request->put_Content(post_data);
        ICoreWebView2HttpRequestHeaders* request_headers = nullptr;
        request->get_Headers(&request_headers);
        for (const auto& [name, value] : parse_headers(headers ? headers : L""))
            request_headers->SetHeader(name.c_str(), value.c_str());
        request_headers->Release();
        return request.copy_to(reinterpret_cast<Request**>(out));
    }

protected:
    bool implements(REFIID iid) const override {
        return one_of(iid, {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2}) ||
               later_environment_interface(iid);
    }

private:
    Event<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version_;
};

// The runtime runs only in a thread of a single-threaded apartment; elsewhere it refuses to start.
HRESULT apartment_refusal() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    HRESULT result = CoGetApartmentType(&type, &qualifier);
    // Two refusals stay distinct: COM not initialized on this thread, and an apartment of another
    // type, such as a multithreaded one. The main STA has its own type value and must be accepted
    // too.
    if (result == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
    if (SUCCEEDED(result) && type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
    return S_OK;
}

}  // namespace
}  // namespace standin

using namespace standin;

// Ignores its first parameter. The output is cleared before the other checks, so it is null on
// each failure that follows.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (!version) return E_POINTER;
    *version = nullptr;
    // Asked before runtime_installed, so a failure reported for this call takes precedence over a
    // missing runtime.
    if (auto failure = call_failure("GetAvailableCoreWebView2BrowserVersionString")) return *failure;
    if (!runtime_installed()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return cotask_string(browser_version, version);
}

// The checks run in a fixed order and answer directly, without invoking the handler. Only a call
// that passes them all records the user data folder and queues the completion.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!handler) return E_INVALIDARG;
    if (auto failure = call_failure("CreateCoreWebView2EnvironmentWithOptions")) return *failure;
    if (!runtime_installed()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (HRESULT refused = apartment_refusal(); FAILED(refused)) return refused;
    // A fixed runtime folder would have to hold a runtime; there is none here.
    if (browser_folder && *browser_folder) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    take_ownership();
    // The profile later builds its path from this value: a folder of C:\\data gives
    // C:\\data\\Default.
    state().user_data_folder = user_data_folder ? user_data_folder : L"";
    std::string line = "CreateCoreWebView2EnvironmentWithOptions " + utf8(user_data_folder ? user_data_folder : L"");
    if (options) {
        LPWSTR arguments = nullptr;
        // The returned string belongs to this function and is freed even when empty. The arguments
        // only go into the log line.
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments)) && arguments) {
            if (*arguments) line += " arguments=" + utf8(arguments);
            CoTaskMemFree(arguments);
        }
    }
    log(line);
    auto failure = completion_failure("CreateCoreWebView2EnvironmentWithOptions");
    // The handler runs from the queue, after this function has returned. Its reference is captured
    // because the caller may release its own at once.
    post([handler = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler), failure] {
        if (failure) {
            handler->Invoke(*failure, nullptr);
            return;
        }
        auto environment = make<Environment>();
        handler->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
