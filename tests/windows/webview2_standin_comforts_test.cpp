// The stand-in's keys, context menus and find in page: what it refuses as the runtime does, and what a press, a
// menu or a search does when the backend leaves it alone.
#include "webview2_standin_fixture.h"

namespace standin_test {
namespace {

// The handler never sets Handled, so each press goes on to its default: Ctrl+R belongs to the
// engine, which reloads, and Ctrl+C goes to the page.
TEST_F(StandIn, AKeyNobodyTakesIsTheEnginesOrThePagesAndTheModifiersAreHeldMeanwhile) {
    create_web_view();
    bool ctrl_held = false;
    // Starts as the opposite of the expected value, so a handler that never ran cannot pass the
    // check.
    COREWEBVIEW2_KEY_EVENT_KIND first = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    int events = 0;
    EventRegistrationToken token{};
    auto handler = callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [&](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            // Only the first of the four events is recorded, the press of R, at which point Ctrl
            // has to be down.
            if (events++ == 0) {
                args->get_KeyEventKind(&first);
                // The event's arguments carry no modifiers, so a handler asks GetKeyState, whose
                // high bit (0x8000) means the key is down.
                ctrl_held = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            }
            return S_OK;
        });
    ASSERT_EQ(controller_->add_AcceleratorKeyPressed(handler, &token), S_OK);
    standin_press_key('R', STANDIN_KEY_CTRL);
    standin_press_key('C', STANDIN_KEY_CTRL);
    standin_run_pending();
    EXPECT_EQ(events, 4);  // each key's press and release
    EXPECT_EQ(first, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
    EXPECT_TRUE(ctrl_held);
    // Ctrl must be up again after the delivery, or later reads of the keyboard state on this
    // thread would still see it held.
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
    EXPECT_TRUE(logged("Key Ctrl+R by the engine: reload"));
    EXPECT_TRUE(logged("Key Ctrl+C reaches the page"));
    controller_->remove_AcceleratorKeyPressed(token);
}

TEST_F(StandIn, AContextMenuRefusesIndexesAndCommandsItDoesNotHave) {
    create_web_view();
    Held<ICoreWebView2_11> view11;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.out())), S_OK);
    // Both start as S_OK, so the errors checked after the run must have come from the calls in the
    // handler.
    HRESULT past_end = S_OK, unknown_command = S_OK;
    EventRegistrationToken token{};
    auto handler = callback<ICoreWebView2ContextMenuRequestedEventHandler>(
        [&](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
            Held<ICoreWebView2ContextMenuItemCollection> items;
            args->get_MenuItems(items.out());
            UINT32 count = 0;
            items->get_Count(&count);
            // Valid indexes run from 0 to count - 1, which makes count itself the first one past
            // the end.
            past_end = items->RemoveValueAtIndex(count);
            unknown_command = args->put_SelectedCommandId(12345);
            Held<ICoreWebView2ContextMenuItem> copy;
            // Index 1 is the second entry of "cut copy". Its command id is read from the item, so
            // the test does not depend on how ids are given out.
            items->GetValueAtIndex(1, copy.out());
            INT32 id = 0;
            copy->get_CommandId(&id);
            // A valid choice after the refused one: the log must name copy, so the refusal left
            // nothing behind.
            args->put_SelectedCommandId(id);
            args->put_Handled(TRUE);
            return S_OK;
        });
    ASSERT_EQ(view11->add_ContextMenuRequested(handler, &token), S_OK);
    standin_context_menu("cut copy");
    standin_run_pending();
    EXPECT_EQ(past_end, E_INVALIDARG);
    EXPECT_EQ(unknown_command, E_INVALIDARG);
    EXPECT_TRUE(logged("ContextMenu chose copy"));
    view11->remove_ContextMenuRequested(token);
}

TEST_F(StandIn, FindCountsAndWrapsAndRefusesWhatItCannotDo) {
    create_web_view();
    standin_set_page_text(L"one two One tone");
    Held<ICoreWebView2_28> view28;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_28, reinterpret_cast<void**>(view28.out())), S_OK);
    Held<ICoreWebView2Find> find;
    ASSERT_EQ(view28->get_Find(find.out()), S_OK);
    Held<ICoreWebView2Environment15> environment;
    ASSERT_EQ(environment_->QueryInterface(IID_ICoreWebView2Environment15, reinterpret_cast<void**>(environment.out())),
              S_OK);
    Held<ICoreWebView2FindOptions> options;
    ASSERT_EQ(environment->CreateFindOptions(options.out()), S_OK);

    EXPECT_EQ(find->Start(nullptr, nullptr), E_INVALIDARG);
    // The options exist but hold no term until put_FindTerm below.
    EXPECT_EQ(find->Start(options, nullptr), E_INVALIDARG);                // nothing to find yet
    EXPECT_EQ(find->FindNext(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));  // no session

    struct Case {
        BOOL case_sensitive, whole_word;
        INT32 matches;
    };
    // In "one two One tone", ignoring case finds one, One and the end of tone, 3 in all. Matching
    // case drops One, leaving 2. Whole words drop tone, also leaving 2.
    for (const Case c : {Case{FALSE, FALSE, 3}, Case{TRUE, FALSE, 2}, Case{FALSE, TRUE, 2}}) {
        // The same options object serves every pass, so both flags are set each time and nothing
        // carries over from the case before.
        options->put_FindTerm(L"one");
        options->put_IsCaseSensitive(c.case_sensitive);
        options->put_ShouldMatchWord(c.whole_word);
        // The callback writes to this local by reference, so the loop has to run before the pass
        // ends.
        bool completed = false;
        ASSERT_EQ(find->Start(options, callback<ICoreWebView2FindStartCompletedHandler>([&](HRESULT result) {
                                  completed = SUCCEEDED(result);
                                  return S_OK;
                              })),
                  S_OK);
        standin_run_pending();
        EXPECT_TRUE(completed);
        INT32 count = 0, active = 0;
        find->get_MatchCount(&count);
        find->get_ActiveMatchIndex(&active);
        EXPECT_EQ(count, c.matches);
        // Matches are numbered from 1, and a new search starts on the first.
        EXPECT_EQ(active, 1);
    }
    // The session is still that of the last case, with 2 matches and the first one active, so
    // going back wraps from 1 to 2.
    find->FindPrevious();
    standin_run_pending();
    INT32 active = 0;
    find->get_ActiveMatchIndex(&active);
    EXPECT_EQ(active, 2) << "the first match's previous is the last one";
    find->Stop();
    standin_run_pending();
    find->get_ActiveMatchIndex(&active);
    EXPECT_EQ(active, -1) << "no active match once the session ended";
    EXPECT_EQ(find->FindNext(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));

    // A runtime from before find in page has neither interface.
    standin_set_find_available(0);
    Held<ICoreWebView2_28> older;
    EXPECT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_28, reinterpret_cast<void**>(older.out())), E_NOINTERFACE);
    Held<ICoreWebView2Environment15> older_environment;
    EXPECT_EQ(
        environment_->QueryInterface(IID_ICoreWebView2Environment15, reinterpret_cast<void**>(older_environment.out())),
        E_NOINTERFACE);
}

}  // namespace
}  // namespace standin_test
