// The stand-in web view runtime refuses what the real runtime refuses, calls completion handlers only from the
// message loop, and counts every reference: without that, the backend's tests against it could not fail.
#include <thread>

#include "webview2_standin_fixture.h"

namespace standin_test {
namespace {

// The version query runs first with a runtime installed and then without one, so the second answer
// can come only from the switch and not from a bad argument. Creating an environment is then tried
// in the same state, and it has to fail in its return value.
TEST_F(StandIn, WithoutARuntimeTheLoaderHandsOutNoVersionAndCreatesNothing) {
    LPWSTR version = nullptr;
    ASSERT_EQ(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version), S_OK);
    EXPECT_FALSE(take(version).empty());

    standin_set_runtime_installed(0);
    // The out pointer starts at a value that is not null, so the null check below proves that the
    // failing call wrote the null itself. Left over from a variable that was already null, that
    // check would pass even if the loader never touched it.
    version = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(version, nullptr);
    bool called = false;
    EXPECT_EQ(
        CreateCoreWebView2EnvironmentWithOptions(nullptr, L"C:\\data\\webview", nullptr,
                                                 callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                                     [&](HRESULT, ICoreWebView2Environment*) {
                                                         called = true;
                                                         return S_OK;
                                                     })),
        HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The refusal came back from the call itself, so nothing may be queued behind it. A completion
    // posted in spite of the error would run in this pump and set called.
    standin_run_pending();
    EXPECT_FALSE(called);
}

TEST_F(StandIn, CompletionsRunFromTheMessageLoopNeverInsideTheCall) {
    bool environment_done = false;
    Held<ICoreWebView2Environment> environment;
    ASSERT_EQ(
        CreateCoreWebView2EnvironmentWithOptions(nullptr, L"C:\\data\\webview", nullptr,
                                                 callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                                     [&](HRESULT result, ICoreWebView2Environment* created) {
                                                         environment_done = SUCCEEDED(result);
                                                         // A COM callback's argument is only lent for the
                                                         // length of the handler. The assignment below copies
                                                         // the bare pointer, so the reference that keeps the
                                                         // environment alive after the handler returns has to
                                                         // be taken here.
                                                         created->AddRef();
                                                         environment.pointer = created;
                                                         return S_OK;
                                                     })),
        S_OK);
    // The call has returned S_OK and the flag is still false: success here means only that the
    // work was accepted. A handler run inside the call would already have set it.
    EXPECT_FALSE(environment_done);
    // The handler runs from the thread's own message loop, not only from the stand-in's pump.
    MSG message;
    while (!environment_done && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    EXPECT_TRUE(environment_done);
    EXPECT_TRUE(logged("CreateCoreWebView2EnvironmentWithOptions C:\\data\\webview"));
    environment.reset();

    create_web_view();
    bool script_added = false, script_ran = false, cookies_read = false;
    std::wstring script_id;
    ASSERT_EQ(web_view_->AddScriptToExecuteOnDocumentCreated(
                  L"window.bridge = {}", callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                             [&](HRESULT result, LPCWSTR id) {
                                                 script_added = SUCCEEDED(result);
                                                 // The id is checked for null first because building
                                                 // a std::wstring from a null pointer is undefined. A
                                                 // missing id becomes an empty string, which the last
                                                 // check of this test rejects.
                                                 script_id = id ? id : L"";
                                                 return S_OK;
                                             })),
              S_OK);
    ASSERT_EQ(web_view_->ExecuteScript(
                  L"1 + 1", callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT result, LPCWSTR json) {
                      script_ran = SUCCEEDED(result) && json;
                      return S_OK;
                  })),
              S_OK);
    Held<ICoreWebView2CookieManager> cookies;
    ASSERT_EQ(web_view_->get_CookieManager(cookies.out()), S_OK);
    ASSERT_EQ(cookies->GetCookies(nullptr, callback<ICoreWebView2GetCookiesCompletedHandler>(
                                               [&](HRESULT result, ICoreWebView2CookieList* list) {
                                                   cookies_read = SUCCEEDED(result) && list;
                                                   return S_OK;
                                               })),
              S_OK);
    // All three requests are outstanding at this point, and not one handler may have run yet.
    EXPECT_FALSE(script_added || script_ran || cookies_read);
    // One pump delivers all three completions and returns 3, one for each request. A completion
    // still queued from the set-up, or one delivered twice, would change the number.
    EXPECT_EQ(standin_run_pending(), 3);
    EXPECT_TRUE(script_added && script_ran && cookies_read);
    EXPECT_FALSE(script_id.empty());
}

// WebView2 objects belong to the thread that created them. The objects are all obtained here on
// the test's thread, and a second thread then calls into them, so each call has to answer with the
// wrong-thread error.
TEST_F(StandIn, CallsFromAnotherThreadAreRefused) {
    create_web_view();
    Held<ICoreWebView2Settings> settings;
    ASSERT_EQ(web_view_->get_Settings(settings.out()), S_OK);
    Held<ICoreWebView2CookieManager> cookies;
    ASSERT_EQ(web_view_->get_CookieManager(cookies.out()), S_OK);

    // The other thread only collects the results, and they are compared after join. The vector
    // therefore needs no lock, and each failure is reported with the name of its call.
    std::vector<std::pair<const char*, HRESULT>> results;
    std::thread other([&] {
        EventRegistrationToken token{};
        auto handler = callback<ICoreWebView2NavigationStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
        // The entries of a braced list are evaluated in the order written, so the calls run one
        // after another. The controller request passes a real window but a null handler, and the
        // thread error is still the expected answer.
        results = {
            {"Navigate", web_view_->Navigate(L"https://example.com/")},
            {"add_NavigationStarting", web_view_->add_NavigationStarting(handler, &token)},
            {"ExecuteScript", web_view_->ExecuteScript(L"1", nullptr)},
            {"put_IsStatusBarEnabled", settings->put_IsStatusBarEnabled(FALSE)},
            {"put_Bounds", controller_->put_Bounds(RECT{0, 0, 10, 10})},
            {"DeleteAllCookies", cookies->DeleteAllCookies()},
            {"CreateCoreWebView2Controller", environment_->CreateCoreWebView2Controller(window_, nullptr)},
        };
    });
    other.join();
    for (const auto& [call, result] : results) EXPECT_EQ(result, RPC_E_WRONG_THREAD) << call;
    EXPECT_FALSE(logged("Navigate https://example.com/"));
    EXPECT_FALSE(logged("put_IsStatusBarEnabled 0"));
}

TEST_F(StandIn, InvalidArgumentsAreRefused) {
    create_web_view();
    Held<ICoreWebView2Controller2> controller2;
    // The background colour setter belongs to the second version of the controller interface, so
    // it has to be asked for by its id before the table below can call it.
    ASSERT_EQ(controller_->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.out())),
              S_OK);
    Held<ICoreWebView2CookieManager> cookies;
    ASSERT_EQ(web_view_->get_CookieManager(cookies.out()), S_OK);
    Held<ICoreWebView2Cookie> cookie;
    // GetCookies gets a real handler in the table, which leaves the file URI as the one thing
    // wrong with that call.
    auto ignored =
        callback<ICoreWebView2GetCookiesCompletedHandler>([](HRESULT, ICoreWebView2CookieList*) { return S_OK; });

    // The calls are made while this array is being initialised, so result already holds each
    // answer when the loop below starts. In the colour case the first number is the alpha: 128 is
    // neither 0 nor 255, and the runtime takes only fully clear or fully opaque. The inverted
    // rectangle has its right edge at 0, left of its left edge at 10.
    struct Case {
        const char* call;
        HRESULT result;
    } cases[] = {
        {"Navigate without a URI", web_view_->Navigate(nullptr)},
        {"Navigate to a relative URI", web_view_->Navigate(L"reminders/today")},
        {"AddScriptToExecuteOnDocumentCreated without a script",
         web_view_->AddScriptToExecuteOnDocumentCreated(nullptr, nullptr)},
        {"PostWebMessageAsJson with broken JSON", web_view_->PostWebMessageAsJson(L"{\"type\":")},
        {"AddWebResourceRequestedFilter with an unknown context",
         web_view_->AddWebResourceRequestedFilter(L"*", static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(99))},
        {"put_DefaultBackgroundColor half transparent", controller2->put_DefaultBackgroundColor({128, 255, 255, 255})},
        {"put_Bounds inverted", controller_->put_Bounds(RECT{10, 10, 0, 0})},
        {"CreateCookie without a name", cookies->CreateCookie(L"", L"v", L"nimbo.com", L"/", cookie.out())},
        {"CreateCookie without a domain", cookies->CreateCookie(L"session", L"v", L"", L"/", cookie.out())},
        {"GetCookies for a non-web URI", cookies->GetCookies(L"file:///C:/x", ignored.pointer)},
        {"CreateCoreWebView2Controller without a window", environment_->CreateCoreWebView2Controller(nullptr, nullptr)},
        {"CreateCoreWebView2EnvironmentWithOptions without a handler",
         CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, E_INVALIDARG) << c.call;

    // A cookie the runtime did not make is not taken.
    auto foreign = callback<ICoreWebView2NavigationStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
    EXPECT_EQ(cookies->AddOrUpdateCookie(reinterpret_cast<ICoreWebView2Cookie*>(foreign.pointer)), E_INVALIDARG);
    EXPECT_EQ(standin_cookie_count(), 0u);
}

// A failure can be injected in two places. standin_fail_call changes what the call itself returns,
// while standin_fail_completion lets the call return S_OK and hands the error to its handler
// later.
TEST_F(StandIn, InjectedFailuresReachTheCallOrItsCompletion) {
    create_web_view();
    Held<ICoreWebView2CookieManager> cookies;
    ASSERT_EQ(web_view_->get_CookieManager(cookies.out()), S_OK);
    Held<ICoreWebView2Cookie> cookie;
    ASSERT_EQ(cookies->CreateCookie(L"session", L"abc", L".nimbo.com", L"/", cookie.out()), S_OK);

    standin_fail_call("AddOrUpdateCookie", E_ACCESSDENIED);
    EXPECT_EQ(cookies->AddOrUpdateCookie(cookie.pointer), E_ACCESSDENIED);
    // The refused call must leave the store as it was: an error that still kept the cookie would
    // count 1 here.
    EXPECT_EQ(standin_cookie_count(), 0u);

    standin_fail_completion("GetCookies", E_ABORT);
    // Both variables start at the opposite of what is expected, so a handler that never ran fails
    // the two checks below instead of passing them by accident.
    HRESULT outcome = S_OK;
    bool had_list = true;
    ASSERT_EQ(cookies->GetCookies(nullptr, callback<ICoreWebView2GetCookiesCompletedHandler>(
                                               [&](HRESULT result, ICoreWebView2CookieList* list) {
                                                   outcome = result;
                                                   had_list = list != nullptr;
                                                   return S_OK;
                                               })),
              S_OK);
    standin_run_pending();
    EXPECT_EQ(outcome, E_ABORT);
    EXPECT_FALSE(had_list);

    // The set-up has already used this environment to create its controller, so the failure is
    // injected only now and meets the second request. The request is still accepted with S_OK, and
    // E_FAIL shows up in the handler.
    standin_fail_completion("CreateCoreWebView2Controller", E_FAIL);
    HRESULT controller_outcome = S_OK;
    ASSERT_EQ(environment_->CreateCoreWebView2Controller(
                  window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [&](HRESULT result, ICoreWebView2Controller*) {
                                   controller_outcome = result;
                                   return S_OK;
                               })),
              S_OK);
    standin_run_pending();
    EXPECT_EQ(controller_outcome, E_FAIL);
}

}  // namespace
}  // namespace standin_test
