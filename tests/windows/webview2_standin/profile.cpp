/*
 * Plays the browser profile for the host: it answers property reads, checks and records changes,
 * and completes the clearing and permission calls through their handlers. The download folder and
 * the cookie jar live in the shared state(), while colour scheme and tracking level belong to the
 * single Profile object. The three clearing methods check their input, reduce it to whether
 * cookies are affected, and meet in clear(). Accepted asynchronous calls return S_OK right away,
 * and a failure planned for the step reaches the handler as its result code instead.
 */
#include "profile.h"

#include <string>
#include <string_view>

#include "drive.h"
#include "state.h"

namespace standin {
namespace {

// Mask of the accepted kinds. A bit outside it makes a clearing call invalid: 0x10001 & ~0xffff
// leaves 0x10000, so the call is refused even though its lowest bit is acceptable.
constexpr int kinds_known = 0xffff;
// The kinds whose clearing empties the cookie jar.
constexpr int kinds_with_cookies = static_cast<int>(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES) |
                                   static_cast<int>(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE) |
                                   static_cast<int>(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE);

class Profile final : public Object<ICoreWebView2Profile4> {
public:
    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(L"Default", value);
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, FALSE);
    }
    HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        // The last part repeats the name from get_ProfileName, so the two must change together. A
        // data folder "D:\data" gives "D:\data\Default".
        return cotask_string(state().user_data_folder + L"\\Default", value);
    }
    HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(state().download_folder, value);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR value) override {
        STANDIN_GUARD("put_DefaultDownloadFolderPath");
        // Null is tested first, so the first character is only read from a real string. An empty
        // path is refused and the earlier folder stays.
        if (!value || !*value) return E_INVALIDARG;
        state().download_folder = value;
        log("put_DefaultDownloadFolderPath " + utf8(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, scheme_);
    }
    HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
        STANDIN_GUARD("put_PreferredColorScheme");
        // Comparing against the first and last enumerator refuses values cast from arbitrary
        // integers, and does so before scheme_ is touched.
        if (value < COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO || value > COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK)
            return E_INVALIDARG;
        scheme_ = value;
        log("put_PreferredColorScheme " + std::to_string(static_cast<int>(value)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS kinds,
                                                ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
        STANDIN_GUARD("ClearBrowsingData");
        if (kinds == 0 || (static_cast<int>(kinds) & ~kinds_known) != 0) return E_INVALIDARG;
        log("ClearBrowsingData " + std::to_string(static_cast<int>(kinds)));
        // One shared bit is enough to empty the jar. Kinds that have none in common with
        // kinds_with_cookies still complete successfully, but leave the cookies alone.
        return clear("ClearBrowsingData", (static_cast<int>(kinds) & kinds_with_cookies) != 0, handler);
    }
    HRESULT STDMETHODCALLTYPE
    ClearBrowsingDataInTimeRange(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, double start, double end,
                                 ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
        STANDIN_GUARD("ClearBrowsingDataInTimeRange");
        // Written as !(start <= end) rather than start > end so that a NaN on either side is
        // refused too. Equal bounds pass: 5 to 5 is accepted, 6 to 5 is not.
        if (kinds == 0 || (kinds & ~kinds_known) != 0 || !(start <= end)) return E_INVALIDARG;
        log("ClearBrowsingDataInTimeRange " + std::to_string(static_cast<int>(kinds)));
        // The jar keeps no creation times: a range clears what the kinds name, whatever its age.
        return clear("ClearBrowsingDataInTimeRange", (static_cast<int>(kinds) & kinds_with_cookies) != 0, handler);
    }
    HRESULT STDMETHODCALLTYPE ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
        STANDIN_GUARD("ClearBrowsingDataAll");
        log("ClearBrowsingDataAll");
        return clear("ClearBrowsingDataAll", true, handler);
    }

    HRESULT STDMETHODCALLTYPE
    get_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, tracking_);
    }
    HRESULT STDMETHODCALLTYPE
    put_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL value) override {
        STANDIN_GUARD("put_PreferredTrackingPreventionLevel");
        if (value < COREWEBVIEW2_TRACKING_PREVENTION_LEVEL_NONE ||
            value > COREWEBVIEW2_TRACKING_PREVENTION_LEVEL_STRICT)
            return E_INVALIDARG;
        tracking_ = value;
        return S_OK;
    }
    // Logged as "SetPermissionState <kind> <origin> <state>"; the handler hears of it later, from the loop.
    HRESULT STDMETHODCALLTYPE SetPermissionState(COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
                                                 COREWEBVIEW2_PERMISSION_STATE value,
                                                 ICoreWebView2SetPermissionStateCompletedHandler* handler) override {
        STANDIN_GUARD("SetPermissionState");
        if (kind < COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION ||
            kind > COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT || value < COREWEBVIEW2_PERMISSION_STATE_DEFAULT ||
            value > COREWEBVIEW2_PERMISSION_STATE_DENY)
            return E_INVALIDARG;
        // An origin, not a page: "scheme://host[:port]" with nothing after it.
        std::wstring_view text = origin ? origin : L"";
        auto host = text.find(L"://");
        if (host == std::wstring_view::npos || host == 0 || text.size() == host + 3 ||
            text.find(L'/', host + 3) != std::wstring_view::npos)
            return E_INVALIDARG;
        log("SetPermissionState " + std::to_string(static_cast<int>(kind)) + " " + utf8(text) + " " +
            std::to_string(static_cast<int>(value)));
        // Decided at the time of the call, not when the loop runs, so the outcome belongs to this
        // call even if several are queued.
        auto failure = completion_failure("SetPermissionState");
        // The Ref keeps the handler alive until the loop gets to it, as the caller may release its
        // own reference on return. A null handler is allowed and simply not called.
        post([failure, handler = Ref<ICoreWebView2SetPermissionStateCompletedHandler>::share(handler)] {
            if (handler) handler->Invoke(failure.value_or(S_OK));
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetNonDefaultPermissionSettings(ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler*) override {
        STANDIN_THREAD_ONLY();
        log("not implemented GetNonDefaultPermissionSettings");
        return E_NOTIMPL;
    }

protected:
    // Each older interface is listed by its own id, since a host may ask for any of them. Moving
    // the base class to a newer interface means adding its id here.
    bool implements(REFIID iid) const override {
        return one_of(iid, {&IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2, &IID_ICoreWebView2Profile3,
                            &IID_ICoreWebView2Profile4});
    }

private:
    // Common end of the clearing methods; `step` is the name under which a planned failure is
    // looked up. It is static because it works on shared state and needs nothing from the Profile.
    static HRESULT clear(std::string_view step, bool cookies, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
        auto failure = completion_failure(step);
        // A planned failure takes the queued path below even while the drive is active, so the
        // engine is not asked to clear anything in that case.
        if (drive::active() && !failure) {
            // The engine's own data: gone before the handler hears of it, as with the runtime.
            drive::ask({{"op", "clearBrowsingData"}, {"cookies", cookies}},
                       [handler = Ref<ICoreWebView2ClearBrowsingDataCompletedHandler>::share(handler)](
                           const nlohmann::json& reply) {
                           // An "error" entry in the reply becomes E_FAIL, whatever it contains.
                           // The local jar is not touched on this path.
                           if (handler) handler->Invoke(reply.contains("error") ? E_FAIL : S_OK);
                       });
            return S_OK;
        }
        post([failure, cookies, handler = Ref<ICoreWebView2ClearBrowsingDataCompletedHandler>::share(handler)] {
            // The data is gone before the handler hears of it.
            if (!failure && cookies) state().cookies.clear();
            // The failure code when one was planned, otherwise S_OK. With a failure the jar has
            // been left as it was.
            if (handler) handler->Invoke(failure.value_or(S_OK));
        });
        return S_OK;
    }

    COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
    COREWEBVIEW2_TRACKING_PREVENTION_LEVEL tracking_ = COREWEBVIEW2_TRACKING_PREVENTION_LEVEL_BALANCED;
};

}  // namespace

// Each call creates a separate object whose colour scheme and tracking level start from the
// defaults, while the download folder is common to all through state().
Ref<ICoreWebView2Profile2> make_profile() { return Ref<ICoreWebView2Profile2>::adopt(new Profile()); }

}  // namespace standin
