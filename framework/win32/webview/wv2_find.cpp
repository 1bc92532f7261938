// Find in page: the program's own find bar (framework/win32/window/win32_find_bar.h) driving the engine's find
// interface (ICoreWebView2_28's Find, with options from ICoreWebView2Environment15): case-insensitive, every match
// highlighted, wrapping at either end (the engine's find does), the engine's own find dialog suppressed.
//
// An older runtime without that interface has no find the bar could drive: Ctrl+F and F3 then go to the engine's
// own find bar where the runtime lets a single browser key through (ICoreWebView2AcceleratorKeyPressedEventArgs2),
// and do nothing on runtimes older still.
#include <cstdio>
#include <utility>

#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_engine.h"
#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/window/win32_find_bar.h"

namespace fw::wv2 {

struct WebView::FindInPage {
    // `has_find` tells a runtime without a find interface from a bar that could not be made.
    static std::shared_ptr<FindInPage> make(WebView& view, bool& has_find);

    ComPtr<ICoreWebView2Find> find;
    ComPtr<ICoreWebView2Environment15> environment;
    std::unique_ptr<win32::FindBar> bar;
    std::string searched;  // the text of the find session under way ("" when none is)

    void show_count() {
        INT32 matches = 0, active = 0;
        if (FAILED(find->get_MatchCount(&matches))) matches = 0;
        if (FAILED(find->get_ActiveMatchIndex(&active))) active = 0;
        bar->set_count(win32::find_count_text(!bar->text().empty(), matches, active));
    }

    void stop() {
        if (searched.empty()) return;
        searched.clear();
        if (HRESULT hr = find->Stop(); FAILED(hr))
            std::fprintf(stderr, "[webview2] %s\n", hr_fail("Find Stop", hr).error().c_str());
    }

    // A new text: the highlight moves to its first match and the matches are counted again.
    void search(const std::string& text, const std::shared_ptr<FindInPage>& self) {
        if (text.empty()) {
            stop();
            bar->set_count("");
            return;
        }
        auto started = begin(text, self);
        if (!started) {
            std::fprintf(stderr, "[webview2] %s\n", started.error().c_str());
            searched.clear();
            bar->set_count(win32::find_count_text(true, 0, 0));
        }
    }

    Result<> begin(const std::string& text, const std::shared_ptr<FindInPage>& self) {
        ComPtr<ICoreWebView2FindOptions> options;
        if (auto made = check(environment->CreateFindOptions(&options), "CreateFindOptions"); !made) return made;
        if (!options) return fail("CreateFindOptions: no options");
        auto term = win32::widen(text);
        if (auto set = check(options->put_FindTerm(term.c_str()), "FindTerm"); !set) return set;
        if (auto set = check(options->put_IsCaseSensitive(FALSE), "IsCaseSensitive"); !set) return set;
        if (auto set = check(options->put_ShouldMatchWord(FALSE), "ShouldMatchWord"); !set) return set;
        if (auto set = check(options->put_ShouldHighlightAllMatches(TRUE), "ShouldHighlightAllMatches"); !set)
            return set;
        // The program's bar is the only one the user sees.
        if (auto set = check(options->put_SuppressDefaultFindDialog(TRUE), "SuppressDefaultFindDialog"); !set)
            return set;
        std::weak_ptr<FindInPage> weak = self;
        auto done = make_handler<ICoreWebView2FindStartCompletedHandler>(
            IID_ICoreWebView2FindStartCompletedHandler, "[webview2] find started", [weak](HRESULT code) -> HRESULT {
                auto me = weak.lock();
                if (!me || !me->bar) return S_OK;
                if (FAILED(code)) {
                    std::fprintf(stderr, "[webview2] %s\n", hr_fail("Find Start", code).error().c_str());
                    me->bar->set_count(win32::find_count_text(!me->bar->text().empty(), 0, 0));
                    return S_OK;
                }
                me->show_count();
                return S_OK;
            });
        if (auto ran = check(find->Start(options.Get(), done.Get()), "Find Start"); !ran) return ran;
        searched = text;
        return {};
    }

    void step(bool forward, const std::shared_ptr<FindInPage>& self) {
        auto text = bar->text();
        if (text.empty()) return;
        // The engine steps through its own session; a bar reopened on an old text, or one whose search failed,
        // searches anew first.
        if (text != searched) return search(text, self);
        if (HRESULT hr = forward ? find->FindNext() : find->FindPrevious(); FAILED(hr))
            std::fprintf(stderr, "[webview2] %s\n", hr_fail(forward ? "FindNext" : "FindPrevious", hr).error().c_str());
    }
};

namespace {

// The engine's find interface and what makes its options, or the reason there are none.
Result<std::pair<ComPtr<ICoreWebView2Find>, ComPtr<ICoreWebView2Environment15>>> engine_find(
    const ComPtr<ICoreWebView2>& view, const ComPtr<ICoreWebView2Environment>& environment) {
    ComPtr<ICoreWebView2_28> view28;
    if (auto got = check(query(view, IID_ICoreWebView2_28, view28), "ICoreWebView2_28"); !got)
        return std::unexpected(got.error());
    ComPtr<ICoreWebView2Environment15> environment15;
    if (auto got =
            check(query(environment, IID_ICoreWebView2Environment15, environment15), "ICoreWebView2Environment15");
        !got)
        return std::unexpected(got.error());
    ComPtr<ICoreWebView2Find> find;
    if (auto got = check(view28->get_Find(&find), "Find"); !got) return std::unexpected(got.error());
    if (!find) return fail("Find: none");
    return std::pair{find, environment15};
}

}  // namespace

// The bar and the engine's find for `view`, watching the engine's counts; null when there is no find interface or
// no bar could be made (the reason is logged).
std::shared_ptr<WebView::FindInPage> WebView::FindInPage::make(WebView& view, bool& has_find) {
    auto found = engine_find(view.engine_->view, view.engine_->environment);
    has_find = found.has_value();
    if (!found) {
        static bool told = false;
        if (!std::exchange(told, true))
            std::fprintf(stderr, "[webview2] no find bar: this runtime has no find interface (%s)\n",
                         found.error().c_str());
        return nullptr;
    }
    auto made = std::make_shared<FindInPage>();
    made->find = found->first;
    made->environment = found->second;
    std::weak_ptr<FindInPage> weak_find = made;
    std::weak_ptr<WebView> weak = view.weak_from_this();
    win32::FindBarActions actions;
    actions.search = [weak_find](const std::string& text) {
        if (auto me = weak_find.lock()) me->search(text, me);
    };
    actions.step = [weak_find](bool forward) {
        if (auto me = weak_find.lock()) me->step(forward, me);
    };
    actions.closed = [weak_find, weak] {
        if (auto me = weak_find.lock()) me->stop();
        // The keys go back to the page (also when the focus was elsewhere than in the bar).
        if (auto self = weak.lock()) self->take_focus();
    };
    actions.shortcut = [weak](Shortcut pressed) {
        if (auto self = weak.lock()) self->take_shortcut(pressed);
    };
    made->bar = win32::FindBar::create(view.parent_, std::move(actions));
    if (!made->bar) return nullptr;

    auto counted = make_handler<ICoreWebView2FindMatchCountChangedEventHandler>(
        IID_ICoreWebView2FindMatchCountChangedEventHandler, "[webview2] find count",
        [weak_find](ICoreWebView2Find*, IUnknown*) -> HRESULT {
            if (auto me = weak_find.lock(); me && !me->searched.empty()) me->show_count();
            return S_OK;
        });
    auto moved = make_handler<ICoreWebView2FindActiveMatchIndexChangedEventHandler>(
        IID_ICoreWebView2FindActiveMatchIndexChangedEventHandler, "[webview2] find active match",
        [weak_find](ICoreWebView2Find*, IUnknown*) -> HRESULT {
            if (auto me = weak_find.lock(); me && !me->searched.empty()) me->show_count();
            return S_OK;
        });
    // Without the events the bar still counts at each search's start.
    auto& engine = *view.engine_;
    for (auto registered :
         {engine.subscribe(made->find.Get(), &ICoreWebView2Find::add_MatchCountChanged,
                           &ICoreWebView2Find::remove_MatchCountChanged, counted, "add_MatchCountChanged"),
          engine.subscribe(made->find.Get(), &ICoreWebView2Find::add_ActiveMatchIndexChanged,
                           &ICoreWebView2Find::remove_ActiveMatchIndexChanged, moved, "add_ActiveMatchIndexChanged")}) {
        if (!registered) std::fprintf(stderr, "[webview2] find: %s\n", registered.error().c_str());
    }
    return made;
}

void WebView::take_focus() {
    if (find_ && find_->bar->take_focus_back()) return;
    if (state_ != State::ready || !engine_->controller) return;
    if (HRESULT hr = engine_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); FAILED(hr))
        std::fprintf(stderr, "[webview2] %s\n", hr_fail("MoveFocus", hr).error().c_str());
}

bool WebView::take_shortcut(Shortcut shortcut) {
    const bool finding =
        shortcut == Shortcut::find || shortcut == Shortcut::find_next || shortcut == Shortcut::find_previous;
    if (!finding) {
        auto owner = owner_.lock();
        if (owner && options_.handlers.on_shortcut) options_.handlers.on_shortcut(*owner, shortcut);
        return true;
    }
    if (!engine_->view || !engine_->controller) return true;
    if (!find_) {
        bool has_find = false;
        find_ = FindInPage::make(*this, has_find);
        if (!find_) return has_find;  // without a find interface the key is the engine's
        // The bar and the engine's find go with the engine's objects (a closed window, or an engine started again).
        engine_->removers.push_back([this] { find_.reset(); });
    }
    auto& bar = *find_->bar;
    if (shortcut == Shortcut::find || !bar.is_open())
        bar.open();
    else
        find_->step(shortcut == Shortcut::find_next, find_);
    return true;
}

}  // namespace fw::wv2
