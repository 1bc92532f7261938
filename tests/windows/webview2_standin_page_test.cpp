// The stand-in's page side: what a navigation, a new-window request, own content and a download do with the
// backend's answers, and references that the backend keeps too long.
#include <shlwapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "webview2_standin_fixture.h"

namespace standin_test {
namespace {

// rfind with position 0 can match only at the very start, so this is a prefix test that does not
// search the rest of the line. The result is empty when nothing matches, which is how the tests
// check that something did not happen.
std::vector<std::string> log_lines_starting(const std::string& prefix) {
    std::vector<std::string> lines;
    for (auto& line : call_log())
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

std::wstring source() {
    std::wstring text(standin_current_source(nullptr, 0), L'\0');
    standin_current_source(text.data(), text.size());
    text.pop_back();
    return text;
}

// Four handlers append to one shared list, so comparing that list checks which events fired, in
// what order and with what values at once. It is cleared before each further navigation, so that
// it holds the events of one navigation only.
TEST_F(StandIn, ACancelledNavigationNeverLoadsAndOthersRunTheirEventsInOrder) {
    create_web_view();
    std::vector<std::string> events;
    EventRegistrationToken starting{}, loading{}, dom{}, completed{};
    ASSERT_EQ(
        web_view_->add_NavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler>(
                                              [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                                  LPWSTR uri = nullptr;
                                                  BOOL user = FALSE;
                                                  args->get_Uri(&uri);
                                                  args->get_IsUserInitiated(&user);
                                                  std::wstring target = take(uri);
                                                  // The flag tells the two ways to navigate apart: 0
                                                  // for the backend's own Navigate call, 1 for the
                                                  // page navigations below, which pass 1 as their last
                                                  // argument.
                                                  events.push_back(std::string("starting user=") + (user ? "1" : "0"));
                                                  // Cancelling is the handler's choice by address. Any
                                                  // other navigation goes on because Cancel is left
                                                  // untouched.
                                                  if (target.find(L"evil") != std::wstring::npos)
                                                      args->put_Cancel(TRUE);
                                                  return S_OK;
                                              }),
                                          &starting),
        S_OK);
    ASSERT_EQ(web_view_->add_ContentLoading(callback<ICoreWebView2ContentLoadingEventHandler>(
                                                [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                                    events.push_back("content");
                                                    return S_OK;
                                                }),
                                            &loading),
              S_OK);
    ASSERT_EQ(web_view_->add_DOMContentLoaded(callback<ICoreWebView2DOMContentLoadedEventHandler>(
                                                  [&](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs*) {
                                                      events.push_back("dom");
                                                      return S_OK;
                                                  }),
                                              &dom),
              S_OK);
    ASSERT_EQ(web_view_->add_NavigationCompleted(
                  callback<ICoreWebView2NavigationCompletedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                          BOOL success = FALSE;
                          COREWEBVIEW2_WEB_ERROR_STATUS status{};
                          args->get_IsSuccess(&success);
                          args->get_WebErrorStatus(&status);
                          // BOOL is an integer, so success prints as 1 or 0. The status is written
                          // as its number, 0 when nothing went wrong.
                          events.push_back("completed success=" + std::to_string(success) +
                                           " status=" + std::to_string(static_cast<int>(status)));
                          return S_OK;
                      }),
                  &completed),
              S_OK);

    ASSERT_EQ(web_view_->Navigate(L"https://app.nimbo.com/"), S_OK);
    EXPECT_TRUE(events.empty()) << "navigation events fire from the message loop";
    standin_run_pending();
    EXPECT_EQ(events, (std::vector<std::string>{"starting user=0", "content", "dom", "completed success=1 status=0"}));
    EXPECT_EQ(source(), L"https://app.nimbo.com/");

    events.clear();
    standin_page_navigate(L"https://evil.example/", 1);
    standin_run_pending();
    // A cancelled navigation still ends with a completed event, marked as failed, but has no
    // content or DOM event between. A backend that waits for the completion is therefore not left
    // hanging.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "starting user=1",
                          "completed success=0 status=" +
                              std::to_string(static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED))}));
    // The source stays on the last page that loaded, not on the one that was refused.
    EXPECT_EQ(source(), L"https://app.nimbo.com/");
    EXPECT_TRUE(logged("NavigationCancelled https://evil.example/"));
    EXPECT_FALSE(logged("Loaded https://evil.example/"));

    // A handler removed by its token is not called again; the others still are.
    ASSERT_EQ(web_view_->remove_ContentLoading(loading), S_OK);
    ASSERT_EQ(web_view_->remove_DOMContentLoaded(dom), S_OK);
    events.clear();
    standin_page_navigate(L"https://app.nimbo.com/today", 1);
    standin_run_pending();
    EXPECT_EQ(events, (std::vector<std::string>{"starting user=1", "completed success=1 status=0"}));

    // A frame's navigation is not the page's.
    events.clear();
    // The address contains "evil", which the starting handler would cancel. That the frame loads
    // anyway shows the handler was never asked.
    standin_frame_navigate(L"https://evil.example/frame", 0);
    standin_run_pending();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(logged("FrameLoaded https://evil.example/frame"));
    EXPECT_EQ(source(), L"https://app.nimbo.com/today");

    web_view_->remove_NavigationStarting(starting);
    web_view_->remove_NavigationCompleted(completed);
}

// Covers the default first, with no handler registered, and then a handler that decides only after
// it has returned.
TEST_F(StandIn, ANewWindowRequestOpensAWindowUnlessHandledEvenAfterADeferral) {
    create_web_view();
    standin_new_window_request(L"https://unhandled.example/", 1);
    standin_run_pending();
    EXPECT_TRUE(logged("would open a window https://unhandled.example/"));

    Held<ICoreWebView2Deferral> deferral;
    Held<ICoreWebView2NewWindowRequestedEventArgs> held_args;
    EventRegistrationToken token{};
    ASSERT_EQ(
        web_view_->add_NewWindowRequested(callback<ICoreWebView2NewWindowRequestedEventHandler>(
                                              [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                  // The reference is taken by hand because assigning
                                                  // the pointer member does not take one, and the
                                                  // arguments are needed after the handler has
                                                  // returned.
                                                  args->AddRef();
                                                  held_args.pointer = args;
                                                  return args->GetDeferral(deferral.out());
                                              }),
                                          &token),
        S_OK);
    standin_new_window_request(L"https://deferred.example/", 1);
    // With the deferral open, the request must be neither opened nor reported as handled, so both
    // log lines are checked for absence.
    standin_run_pending();
    EXPECT_TRUE(log_lines_starting("would open a window https://deferred").empty());
    EXPECT_TRUE(log_lines_starting("NewWindowRequested handled").empty()) << "decided before the deferral completed";

    // Handled is set after the handler returned but before Complete. The order matters, since the
    // arguments are read once the deferral completes.
    held_args->put_Handled(TRUE);
    ASSERT_EQ(deferral->Complete(), S_OK);
    // The second Complete is refused, so one request cannot be decided twice.
    EXPECT_EQ(deferral->Complete(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    standin_run_pending();
    EXPECT_TRUE(logged("NewWindowRequested handled https://deferred.example/"));
    EXPECT_TRUE(log_lines_starting("would open a window https://deferred").empty());
    web_view_->remove_NewWindowRequested(token);
}

// The handler builds the same response for every request. Only the position of the body's stream
// changes, through leave_stream_at_end, which it captures by reference.
TEST_F(StandIn, OwnContentIsServedFromTheResponseTheHandlerSets) {
    create_web_view();
    EventRegistrationToken token{};
    std::vector<std::wstring> requested;
    bool leave_stream_at_end = false;
    ASSERT_EQ(web_view_->add_WebResourceRequested(
                  callback<ICoreWebView2WebResourceRequestedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                          Held<ICoreWebView2WebResourceRequest> request;
                          args->get_Request(request.out());
                          LPWSTR uri = nullptr;
                          request->get_Uri(&uri);
                          // Records each request that reaches the handler, so that the size of the
                          // list shows later whether the filter kept one away.
                          requested.push_back(take(uri));
                          static const char page[] = "<!doctype html><p>today</p>";
                          // sizeof counts the literal's closing null, hence the minus 1: 28 - 1
                          // gives the 27 bytes in the log line below. The stream holds its own
                          // copy of the bytes and starts at position 0.
                          Held<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(page), sizeof page - 1));
                          if (leave_stream_at_end) {
                              // A distance of zero from the end puts the position after the last
                              // byte, as happens when code writes a stream and forgets to rewind
                              // it.
                              LARGE_INTEGER zero{};
                              body->Seek(zero, STREAM_SEEK_END, nullptr);
                          }
                          Held<ICoreWebView2WebResourceResponse> response;
                          // Headers go in as one string, separated by CRLF. The Content-Type among
                          // them is what the Served log line repeats.
                          HRESULT made = environment_->CreateWebResourceResponse(
                              body, 200, L"OK", L"Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store",
                              response.out());
                          // Passes the failure on, as there is no response to set in that case.
                          if (FAILED(made)) return made;
                          return args->put_Response(response);
                      }),
                  &token),
              S_OK);
    // Registering the handler is not enough: the event is raised only for addresses that match a
    // filter. The closing * covers every path under the host.
    ASSERT_EQ(
        web_view_->AddWebResourceRequestedFilter(L"https://app.nimbo.invalid/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        S_OK);

    ASSERT_EQ(web_view_->Navigate(L"https://app.nimbo.invalid/index.html"), S_OK);
    standin_run_pending();
    EXPECT_TRUE(logged("Served https://app.nimbo.invalid/index.html 200 text/html; charset=utf-8 27 bytes"));
    EXPECT_TRUE(logged("Loaded https://app.nimbo.invalid/index.html"));

    // Outside the filter the handler is not asked.
    standin_page_navigate(L"https://app.nimbo.com/", 1);
    standin_run_pending();
    // Still 1, the request for index.html: the navigation to app.nimbo.com went ahead without the
    // handler.
    EXPECT_EQ(requested.size(), 1u);

    // The body is read from where the stream stands, as the engine reads it.
    leave_stream_at_end = true;
    standin_page_request(L"https://app.nimbo.invalid/app.css", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET);
    standin_run_pending();
    // Status and type are those of the handler's response even though a stylesheet was asked for.
    // Only the length differs, 0 in place of 27, as nothing is left to read after the end.
    EXPECT_TRUE(logged("Served https://app.nimbo.invalid/app.css 200 text/html; charset=utf-8 0 bytes"));
    web_view_->remove_WebResourceRequested(token);
}

// Sends an object and then a string through the same handler, because the two ways of reading a
// message agree on the JSON but not on the text.
TEST_F(StandIn, AWebMessageCarriesItsSourceAndOnlyAStringComesOutAsText) {
    create_web_view();
    std::wstring seen_source, seen_json;
    HRESULT as_string = S_OK;
    EventRegistrationToken token{};
    ASSERT_EQ(
        web_view_->add_WebMessageReceived(callback<ICoreWebView2WebMessageReceivedEventHandler>(
                                              [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                                  LPWSTR text = nullptr;
                                                  args->get_Source(&text);
                                                  seen_source = take(text);
                                                  args->get_WebMessageAsJson(&text);
                                                  seen_json = take(text);
                                                  // The result is kept and not checked here, because
                                                  // it differs between the two messages: an error for
                                                  // the object, success for the string.
                                                  as_string = args->TryGetWebMessageAsString(&text);
                                                  take(text);
                                                  return S_OK;
                                              }),
                                          &token),
        S_OK);
    // The message comes from an address other than the app's. It is delivered all the same with
    // its true source, so telling senders apart is left to the handler.
    standin_web_message(L"https://evil.example/page", L"{\"type\":\"notify\"}");
    standin_run_pending();
    EXPECT_EQ(seen_source, L"https://evil.example/page");
    EXPECT_EQ(seen_json, L"{\"type\":\"notify\"}");
    EXPECT_EQ(as_string, E_INVALIDARG);

    // The message is JSON text, so the quotes belong to it, and the backslash and n inside reach
    // the web view as a two-character JSON escape.
    standin_web_message(L"https://app.nimbo.invalid/", L"\"ping\\n\"");
    standin_run_pending();
    EXPECT_EQ(as_string, S_OK);
    web_view_->remove_WebMessageReceived(token);
}

// Runs the handler for two downloads, one that completes and is handled, and one that breaks off
// and is not. Both are sent to the same chosen path.
TEST_F(StandIn, ADownloadLandsAtTheChosenPathOrEndsInterrupted) {
    create_web_view();
    auto folder = std::filesystem::temp_directory_path() / "standin-downloads";
    // Emptied first, so that a file left by an earlier run cannot pass for the one downloaded
    // here.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The proposed path is this folder plus the suggested name, which the handler checks as
    // list.ics.
    standin_set_default_download_folder(folder.wstring().c_str());
    auto chosen = folder / "chosen.ics";

    std::vector<COREWEBVIEW2_DOWNLOAD_STATE> states;
    bool handle = true;
    EventRegistrationToken token{};
    ASSERT_EQ(web_view_->add_DownloadStarting(callback<ICoreWebView2DownloadStartingEventHandler>(
                                                  [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                                      LPWSTR proposed = nullptr;
                                                      args->get_ResultFilePath(&proposed);
                                                      EXPECT_EQ(take(proposed), (folder / "list.ics").wstring());
                                                      // A path has to be absolute. The refused one must
                                                      // not stick, as the absolute path set next is where
                                                      // the file is expected.
                                                      EXPECT_EQ(args->put_ResultFilePath(L"relative.ics"),
                                                                E_INVALIDARG);
                                                      args->put_ResultFilePath(chosen.wstring().c_str());
                                                      // Read from the captured variable at each download,
                                                      // so setting handle to false below changes the
                                                      // second one without a new registration.
                                                      args->put_Handled(handle);
                                                      // This reference ends with the handler, while the
                                                      // download goes on and its state change is still
                                                      // reported.
                                                      Held<ICoreWebView2DownloadOperation> operation;
                                                      args->get_DownloadOperation(operation.out());
                                                      EventRegistrationToken state_token{};
                                                      return operation->add_StateChanged(
                                                          callback<ICoreWebView2StateChangedEventHandler>(
                                                              [&](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                                                                  COREWEBVIEW2_DOWNLOAD_STATE state{};
                                                                  // Reads the state from sender and does not capture
                                                                  // operation. A handler that held the operation it is
                                                                  // registered on would form a cycle and keep both
                                                                  // alive.
                                                                  sender->get_State(&state);
                                                                  states.push_back(state);
                                                                  return S_OK;
                                                              }),
                                                          &state_token);
                                                  }),
                                              &token),
              S_OK);

    // The array ends with a null that is not part of the file, so sizeof bytes - 1 is passed: 17
    // bytes for the first line and 15 for the second, 32 in all.
    const char bytes[] = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    // The last argument is the reason for an interruption, and 0 means none.
    standin_download(L"https://app.nimbo.com/export", L"list.ics", bytes, sizeof bytes - 1, 0);
    standin_run_pending();
    // One state change is expected, straight to completed. An ASSERT, since the file read next
    // exists only if the download finished.
    ASSERT_EQ(states, std::vector{COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED});
    // Binary mode, because text mode on Windows turns CRLF into a single newline and the
    // comparison would fail.
    std::ifstream file(chosen, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string(bytes, sizeof bytes - 1));
    EXPECT_TRUE(logged("DownloadCompleted " + chosen.string()));
    EXPECT_TRUE(log_lines_starting("would show the download UI").empty());

    handle = false;
    states.clear();
    standin_download(L"https://app.nimbo.com/export", L"list.ics", bytes, sizeof bytes - 1,
                     COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
    standin_run_pending();
    EXPECT_EQ(states, std::vector{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED});
    // Not handled, so the runtime would show its own UI, and it names the path that the handler
    // chose, not the proposed one.
    EXPECT_TRUE(logged("would show the download UI " + chosen.string()));
    web_view_->remove_DownloadStarting(token);
    // Windows does not delete a file that is still open this way, so the stream is closed before
    // the folder is removed.
    file.close();
    std::filesystem::remove_all(folder);
}

// Checks the reference rules on the settings object first, and then builds a cycle on purpose to
// show that the live count stays up until it is broken.
TEST_F(StandIn, ObjectsAreCountedUntilTheirLastReferenceGoes) {
    create_web_view();
    long with_web_view = standin_live_objects();
    EXPECT_GT(with_web_view, baseline_);

    Held<ICoreWebView2Settings> settings;
    ASSERT_EQ(web_view_->get_Settings(settings.out()), S_OK);
    Held<ICoreWebView2Settings9> settings9;
    ASSERT_EQ(settings->QueryInterface(IID_ICoreWebView2Settings9, reinterpret_cast<void**>(settings9.out())), S_OK);
    // Asking for a newer version of the interface gives the same object at the same address, not a
    // wrapper around it.
    EXPECT_EQ(static_cast<void*>(settings9.pointer), static_cast<void*>(settings.pointer));
    // Starts as a value other than null, so the check below proves that a refused QueryInterface
    // clears the pointer, as COM requires.
    void* missing = reinterpret_cast<void*>(1);
    EXPECT_EQ(settings->QueryInterface(IID_ICoreWebView2_19, &missing), E_NOINTERFACE);
    EXPECT_EQ(missing, nullptr);
    // AddRef returns the new count and Release the count left: if AddRef gives 4, Release must
    // give 3.
    ULONG count = settings->AddRef();
    EXPECT_EQ(settings->Release(), count - 1);

    // A handler that holds the web view while registered keeps it alive: a cycle only removing the handler breaks.
    EventRegistrationToken token{};
    // This reference is for the Held inside the lambda, which takes over the pointer it is given
    // without adding one. The fixture's web_view_ keeps its own.
    web_view_->AddRef();
    // The shared_ptr lets the lambda be copied while all copies share a single reference to the
    // web view, released when the last copy goes.
    auto holder = callback<ICoreWebView2NavigationStartingEventHandler>(
        [kept = std::make_shared<Held<ICoreWebView2_4>>(web_view_.pointer)](
            ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
    ASSERT_EQ(web_view_->add_NavigationStarting(holder, &token), S_OK);
    // From here the registration alone keeps the handler, and the handler keeps the web view.
    holder.reset();
    settings.reset();
    settings9.reset();
    // Closing does not drop the registered handlers. It logs how many are left, which is the trace
    // that a forgotten removal leaves behind.
    ASSERT_EQ(controller_->Close(), S_OK);
    EXPECT_EQ(web_view_->Navigate(L"https://app.nimbo.com/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_TRUE(logged("Close 1 handlers registered"));
    // Moves the fixture's reference into a local one. Clearing the member afterwards keeps the
    // same reference from being released twice.
    Held<ICoreWebView2_4> web_view(web_view_.pointer);
    web_view_.pointer = nullptr;
    controller_.reset();
    environment_.reset();
    standin_run_pending();
    // The fixture has let go of everything, yet objects remain: the local reference and the cycle
    // still hold the web view.
    EXPECT_GT(standin_live_objects(), baseline_);

    // Removing the handler frees the lambda and the reference inside it. The local web_view keeps
    // the object alive during this call, and its reset then drops the last reference.
    ASSERT_EQ(web_view->remove_NavigationStarting(token), S_OK);
    web_view.reset();
    standin_run_pending();
    // Back to the exact starting count, so neither the cycle nor the settings objects left
    // anything behind.
    EXPECT_EQ(standin_live_objects(), baseline_);
}

TEST_F(StandIn, TheMemoryTargetTakesTheTwoLevelsOnlyAndNothingOnceClosed) {
    create_web_view();
    Held<ICoreWebView2_19> view19;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_19, reinterpret_cast<void**>(view19.out())), S_OK);
    // Starts as LOW, so reading NORMAL proves that the getter wrote the default.
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW;
    ASSERT_EQ(view19->get_MemoryUsageTargetLevel(&level), S_OK);
    EXPECT_EQ(level, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    EXPECT_EQ(view19->get_MemoryUsageTargetLevel(nullptr), E_POINTER);
    // The two levels are 0 and 1, so 2 is the first value past them.
    EXPECT_EQ(view19->put_MemoryUsageTargetLevel(static_cast<COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL>(2)), E_INVALIDARG);
    ASSERT_EQ(view19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW), S_OK);
    ASSERT_EQ(view19->get_MemoryUsageTargetLevel(&level), S_OK);
    EXPECT_EQ(level, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    // 1 is the number of the low level. The refused call before it must not have changed the
    // target.
    EXPECT_TRUE(logged("put_MemoryUsageTargetLevel 1"));
    ASSERT_EQ(controller_->Close(), S_OK);
    // NORMAL is a valid level, so the refusal can come only from the controller having been
    // closed. view19 still holds the object, which is why it can answer with an error.
    EXPECT_EQ(view19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL),
              HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

}  // namespace
}  // namespace standin_test
