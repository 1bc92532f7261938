// The stand-in's PermissionRequested and NotificationReceived: the answer is read once every deferral completed,
// an unanswered request is the runtime's own prompt (an unhandled notification its own notification), and the
// arguments refuse what the runtime refuses.
#include <thread>

#include "webview2_standin_fixture.h"

namespace standin_test {
namespace {

// One handler plays three parts, picked by the address and by defer: it gives no answer to
// quiet.example, keeps the arguments and the deferral of the first request, and denies the maps
// request on the spot. The lambda captures by reference, so flipping defer between two runs of the
// loop changes what the registered handler does.
TEST_F(StandIn, APermissionRequestIsAnsweredAfterItsDeferralOrElsePrompts) {
    create_web_view();
    Held<ICoreWebView2Deferral> deferral;
    Held<ICoreWebView2PermissionRequestedEventArgs> kept;
    bool defer = true;
    EventRegistrationToken token{};
    ASSERT_EQ(web_view_->add_PermissionRequested(
                  callback<ICoreWebView2PermissionRequestedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                          LPWSTR uri = nullptr;
                          EXPECT_EQ(args->get_Uri(&uri), S_OK);
                          COREWEBVIEW2_PERMISSION_KIND kind{};
                          EXPECT_EQ(args->get_PermissionKind(&kind), S_OK);
                          if (take(uri) == L"https://quiet.example/") return S_OK;  // no answer
                          // 7 lies outside the enumeration (default 0, allow 1, deny 2). The
                          // refused value must leave the request as it was: the answers given
                          // afterwards are the ones that show up in the log.
                          EXPECT_EQ(args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(7)), E_INVALIDARG);
                          Held<ICoreWebView2PermissionRequestedEventArgs3> args3;
                          EXPECT_EQ(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                                         reinterpret_cast<void**>(args3.out())),
                                    S_OK);
                          // With FALSE the answer counts for this request and is not remembered in
                          // the profile for the next one.
                          args3->put_SavesInProfile(FALSE);
                          if (defer) {
                              // The arguments are only lent for the length of the call. Writing to
                              // the pointer member takes no reference, so the AddRef supplies the
                              // one that kept.reset() gives back below.
                              args->AddRef();
                              kept.pointer = args;
                              // Taking the deferral lets the handler return with no state set and
                              // still not count as unanswered.
                              return args->GetDeferral(deferral.out());
                          }
                          return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                      }),
                  &token),
              S_OK);

    standin_permission_request(L"https://www.nimbo.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, 1);
    standin_run_pending();
    // An ASSERT, because the lines below dereference both deferral and kept, which are set only if
    // the handler ran.
    ASSERT_TRUE(deferral.pointer);
    // The number in these log lines is the permission kind: 4 notifications, 3 geolocation, 2
    // camera.
    EXPECT_FALSE(logged("Permission 4 https://www.nimbo.com/ allow"));  // held by the deferral
    // The answer given later, before the deferral completes, is the one the runtime takes.
    EXPECT_EQ(kept->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW), S_OK);
    EXPECT_EQ(deferral->Complete(), S_OK);
    // A deferral completes once. The second call is refused instead of settling the same request
    // twice.
    EXPECT_EQ(deferral->Complete(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    standin_run_pending();
    EXPECT_TRUE(logged("Permission 4 https://www.nimbo.com/ allow"));
    // Once answered, the arguments no longer change anything.
    EXPECT_EQ(kept->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY), S_OK);
    // The late put_State above still returns S_OK, so this log line is the sign that it was
    // ignored.
    EXPECT_TRUE(logged("permission State set after the request was answered"));
    kept.reset();
    deferral.reset();

    // Both requests wait in the queue and one run of the loop delivers them: maps.example reaches
    // the immediate deny, while quiet.example returns before any put_State and ends in the prompt.
    defer = false;
    standin_permission_request(L"https://maps.example/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, 0);
    standin_permission_request(L"https://quiet.example/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, 1);
    standin_run_pending();
    EXPECT_TRUE(logged("Permission 3 https://maps.example/ deny"));
    EXPECT_TRUE(logged("would prompt for permission 2 https://quiet.example/"));

    // From another thread, as every call on the runtime's objects.
    ASSERT_EQ(web_view_->remove_PermissionRequested(token), S_OK);
    // Queued before the new handler exists, yet that handler is the one asked, because handlers
    // are looked up when the loop delivers the request.
    standin_permission_request(L"https://www.nimbo.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, 1);
    // Starts as S_OK so that the expected error can come only from the call made on the other
    // thread.
    HRESULT from_other_thread = S_OK;
    ASSERT_EQ(web_view_->add_PermissionRequested(
                  callback<ICoreWebView2PermissionRequestedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                          // Joined inside the handler: the thread uses args and the captured
                          // locals by reference, and args is lent only until the handler returns.
                          std::thread([&] {
                              from_other_thread = args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
                          }).join();
                          return S_OK;
                      }),
                  &token),
              S_OK);
    standin_run_pending();
    EXPECT_EQ(from_other_thread, RPC_E_WRONG_THREAD);
    web_view_->remove_PermissionRequested(token);
}

// The same notification is shown twice, first with handle false and then true, so the two outcomes
// differ only by what the handler does.
TEST_F(StandIn, APageNotificationIsTheRuntimesOwnUnlessHandledAndThePageCanCloseIt) {
    create_web_view();
    Held<ICoreWebView2_24> view24;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_24, reinterpret_cast<void**>(view24.out())), S_OK);
    bool handle = false;
    Held<ICoreWebView2Notification> kept;
    int close_requests = 0;
    EventRegistrationToken token{}, close_token{};
    ASSERT_EQ(view24->add_NotificationReceived(
                  callback<ICoreWebView2NotificationReceivedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
                          LPWSTR origin = nullptr;
                          EXPECT_EQ(args->get_SenderOrigin(&origin), S_OK);
                          // An origin has no trailing slash, unlike the page address that a
                          // permission request carries.
                          EXPECT_EQ(take(origin), L"https://www.nimbo.com");
                          // Returning without put_Handled leaves the notification to the runtime,
                          // which the first log check confirms.
                          if (!handle) return S_OK;
                          args->put_Handled(TRUE);
                          // The notification object outlives the event: kept is used after the
                          // loop has run, to report the closing.
                          EXPECT_EQ(args->get_Notification(kept.out()), S_OK);
                          LPWSTR title = nullptr, body = nullptr;
                          kept->get_Title(&title);
                          kept->get_Body(&body);
                          EXPECT_EQ(take(title), L"Call Ada");
                          EXPECT_EQ(take(body), L"at 10:00");
                          kept->ReportShown();
                          // Registered on the notification, not on the web view, so close_token is
                          // valid only for kept and has to be removed there.
                          return kept->add_CloseRequested(callback<ICoreWebView2NotificationCloseRequestedEventHandler>(
                                                              [&](ICoreWebView2Notification*, IUnknown*) {
                                                                  ++close_requests;
                                                                  return S_OK;
                                                              }),
                                                          &close_token);
                      }),
                  &token),
              S_OK);
    // The last argument, r1, is what the close calls and the shown and closed log lines refer to.
    standin_notification_show(L"https://www.nimbo.com", L"Call Ada", L"at 10:00", L"r1");
    standin_run_pending();
    EXPECT_TRUE(logged("would show its own notification Call Ada"));

    handle = true;
    standin_notification_show(L"https://www.nimbo.com", L"Call Ada", L"at 10:00", L"r1");
    standin_run_pending();
    EXPECT_TRUE(logged("NotificationReceived handled Call Ada"));
    EXPECT_TRUE(logged("Notification r1 shown"));
    // Three closes, one event: "other" matches no notification, the first r1 is heard, and the
    // second finds it closed.
    standin_notification_close(L"other");
    standin_notification_close(L"r1");
    standin_notification_close(L"r1");  // closed already: heard once
    standin_run_pending();
    EXPECT_EQ(close_requests, 1);
    // The refused call must not count as the closing, so the same call on the right thread still
    // succeeds right after it.
    std::thread([&] { EXPECT_EQ(kept->ReportClosed(), RPC_E_WRONG_THREAD); }).join();
    EXPECT_EQ(kept->ReportClosed(), S_OK);
    EXPECT_TRUE(logged("Notification r1 closed"));
    kept->remove_CloseRequested(close_token);
    kept.reset();
    view24->remove_NotificationReceived(token);
}

TEST_F(StandIn, APermissionIsSetInTheProfileForAnOriginOnly) {
    create_web_view();
    Held<ICoreWebView2_13> view13;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(view13.out())), S_OK);
    Held<ICoreWebView2Profile> profile;
    ASSERT_EQ(view13->get_Profile(profile.out()), S_OK);
    Held<ICoreWebView2Profile4> profile4;
    ASSERT_EQ(profile->QueryInterface(IID_ICoreWebView2Profile4, reinterpret_cast<void**>(profile4.out())), S_OK);
    // E_PENDING stands for "not called back yet": it differs from S_OK, the result expected in the
    // end.
    HRESULT answered = E_PENDING;
    auto done = callback<ICoreWebView2SetPermissionStateCompletedHandler>([&](HRESULT result) {
        answered = result;
        return S_OK;
    });
    // One case for each way to miss being an origin: a path after the host, no scheme, nothing at
    // all, and a scheme without a host.
    for (const wchar_t* not_an_origin : {L"https://www.nimbo.com/app", L"www.nimbo.com", L"", L"https://"})
        EXPECT_EQ(profile4->SetPermissionState(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, not_an_origin,
                                               COREWEBVIEW2_PERMISSION_STATE_ALLOW, done),
                  E_INVALIDARG)
            << static_cast<const void*>(not_an_origin);
    // The origin is valid here, so the state 9 is the one thing left to refuse.
    EXPECT_EQ(profile4->SetPermissionState(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"https://www.nimbo.com",
                                           static_cast<COREWEBVIEW2_PERMISSION_STATE>(9), done),
              E_INVALIDARG);
    // The refused calls were given the same callback. That answered is still E_PENDING below shows
    // that none of them called it, nor did this call before returning.
    ASSERT_EQ(profile4->SetPermissionState(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"https://www.nimbo.com",
                                           COREWEBVIEW2_PERMISSION_STATE_ALLOW, done),
              S_OK);
    EXPECT_EQ(answered, E_PENDING);  // later, from the loop
    standin_run_pending();
    EXPECT_EQ(answered, S_OK);
    // Kind 4 is notifications and state 1 is allow.
    EXPECT_TRUE(logged("SetPermissionState 4 https://www.nimbo.com 1"));
}

}  // namespace
}  // namespace standin_test
