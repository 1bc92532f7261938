// Find in page over the page text a test sets. The matches are counted at Start, the active one is numbered from
// 1 (-1 while there is none) and moves with FindNext and FindPrevious, wrapping at either end; the events and the
// completion run later from the message loop, as the runtime's do. Logged: "Find Start <term> case=<0|1>
// word=<0|1> highlight=<0|1> dialog=<suppressed|shown>", "Find Next", "Find Previous", "Find Stop".
#include "find.h"

#include <cwctype>
#include <string>

#include "runtime.h"
#include "webview.h"

namespace standin {
namespace {

// Simulates find in page on a text held in one state shared by all web views, along with a switch
// that says whether the feature exists. Start checks its options and counts the matches at once,
// but the count and the active index change only in posted callbacks, which go through set to
// raise the events. The session flag changes immediately and links the calls: stepping needs it,
// and each posted callback checks it again before it acts. The interface checks at the end follow
// the same switch, so the feature can be made to look absent.
struct FindState {
    std::wstring page_text;
    bool available = true;
};

FindState& find_state() {
    static FindState state;
    return state;
}

// Each use adds a getter, a setter and a public field, which count_matches and Start read
// directly. The setter reduces any nonzero value to TRUE, so the log shows just 0 or 1.
#define STANDIN_FIND_BOOL(Name)                                  \
public:                                                          \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        STANDIN_THREAD_ONLY();                                   \
        return put_out(value, Name##_);                          \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
        STANDIN_THREAD_ONLY();                                   \
        Name##_ = value ? TRUE : FALSE;                          \
        return S_OK;                                             \
    }                                                            \
    BOOL Name##_ = FALSE;

class FindOptions final : public Object<ICoreWebView2FindOptions> {
    STANDIN_FIND_BOOL(IsCaseSensitive)
    STANDIN_FIND_BOOL(ShouldHighlightAllMatches)
    STANDIN_FIND_BOOL(ShouldMatchWord)
    STANDIN_FIND_BOOL(SuppressDefaultFindDialog)

public:
    HRESULT STDMETHODCALLTYPE get_FindTerm(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(term_, value);
    }
    HRESULT STDMETHODCALLTYPE put_FindTerm(LPCWSTR value) override {
        STANDIN_THREAD_ONLY();
        // Null is refused here, while an empty term is accepted and refused later by Start.
        if (!value) return E_INVALIDARG;
        term_ = value;
        return S_OK;
    }
    std::wstring term_;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2FindOptions; }
};
#undef STANDIN_FIND_BOOL

bool word_character(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// Counts on lowercased copies unless case matters. The term must not be empty, because an empty
// needle is found at every position; Start makes sure of that.
INT32 count_matches(const std::wstring& text, const FindOptions& options) {
    auto fold = [&](std::wstring value) {
        if (!options.IsCaseSensitive_)
            for (auto& c : value) c = static_cast<wchar_t>(std::towlower(c));
        return value;
    };
    const std::wstring haystack = fold(text), needle = fold(options.term_);
    INT32 count = 0;
    // The search resumes one character on, not after the match, so overlaps count: aa occurs twice
    // in aaa.
    for (size_t at = haystack.find(needle); at != std::wstring::npos; at = haystack.find(needle, at + 1)) {
        // With whole words on, cat counts once in "cat concat cat_1": the second hit follows an n
        // and the third is followed by an underscore, which is a word character. With it off, the
        // count is 3.
        if (options.ShouldMatchWord_) {
            bool starts = at == 0 || !word_character(haystack[at - 1]);
            size_t end = at + needle.size();
            bool ends = end >= haystack.size() || !word_character(haystack[end]);
            if (!starts || !ends) continue;
        }
        ++count;
    }
    return count;
}

// Holds the state of one search. Its getters report the values last applied by set, so they do not
// change until the posted part of Start, Stop or a step has run.
class Find final : public Object<ICoreWebView2Find> {
public:
    explicit Find(WebView* view) : view_(view) {}

    HRESULT STDMETHODCALLTYPE get_ActiveMatchIndex(INT32* value) override {
        if (HRESULT refused = refuse("Find get_ActiveMatchIndex"); FAILED(refused)) return refused;
        return put_out(value, active_);
    }
    HRESULT STDMETHODCALLTYPE get_MatchCount(INT32* value) override {
        if (HRESULT refused = refuse("Find get_MatchCount"); FAILED(refused)) return refused;
        return put_out(value, count_);
    }
    HRESULT STDMETHODCALLTYPE add_ActiveMatchIndexChanged(ICoreWebView2FindActiveMatchIndexChangedEventHandler* handler,
                                                          EventRegistrationToken* token) override {
        if (HRESULT refused = refuse("add_ActiveMatchIndexChanged"); FAILED(refused)) return refused;
        return active_changed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ActiveMatchIndexChanged(EventRegistrationToken token) override {
        // Skips refuse, so a closed web view does not by itself keep a handler from being removed.
        return active_changed_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_MatchCountChanged(ICoreWebView2FindMatchCountChangedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
        if (HRESULT refused = refuse("add_MatchCountChanged"); FAILED(refused)) return refused;
        return count_changed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_MatchCountChanged(EventRegistrationToken token) override {
        return count_changed_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE Start(ICoreWebView2FindOptions* given,
                                    ICoreWebView2FindStartCompletedHandler* handler) override {
        if (HRESULT refused = refuse("Find Start"); FAILED(refused)) return refused;
        // Only options the environment made, with something to find.
        auto* options = dynamic_cast<FindOptions*>(given);
        // The cast gives null for a null pointer as well as for an object of another class, so
        // both end in the same error.
        if (!options || options->term_.empty()) return E_INVALIDARG;
        log("Find Start " + utf8(options->term_) + " case=" + std::to_string(options->IsCaseSensitive_) +
            " word=" + std::to_string(options->ShouldMatchWord_) +
            " highlight=" + std::to_string(options->ShouldHighlightAllMatches_) +
            " dialog=" + (options->SuppressDefaultFindDialog_ ? "suppressed" : "shown"));
        // Set at once, not in the callback, so FindNext is accepted right after Start. Its step is
        // posted after the result and so relies on posted work running in order.
        session_ = true;
        // Counted now and carried into the callback, so a page text set in the meantime does not
        // affect this search.
        const INT32 count = count_matches(find_state().page_text, *options);
        post(
            [self = Ref<Find>::share(this), count, done = Ref<ICoreWebView2FindStartCompletedHandler>::share(handler)] {
                // A Stop that came before this callback ends the session, and the result is then
                // dropped.
                if (!self->session_) return;
                self->set(count, count > 0 ? 1 : -1);
                if (done) done->Invoke(S_OK);
            });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindNext() override { return step("Find Next", +1); }
    HRESULT STDMETHODCALLTYPE FindPrevious() override { return step("Find Previous", -1); }
    HRESULT STDMETHODCALLTYPE Stop() override {
        if (HRESULT refused = refuse("Find Stop"); FAILED(refused)) return refused;
        log("Find Stop");
        session_ = false;
        post([self = Ref<Find>::share(this)] {
            // If Start was called again after Stop, the session is on and its values must not be
            // wiped. Otherwise the count returns to 0 and the index to -1.
            if (!self->session_) self->set(0, -1);
        });
        return S_OK;
    }

    void clear_handlers() {
        active_changed_.clear();
        count_changed_.clear();
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2Find; }

private:
    // The common entry check: the guard runs first under the name of the step, then a closed web
    // view is turned away with an invalid state error.
    HRESULT refuse(std::string_view step) const {
        STANDIN_GUARD(step);
        if (view_->closed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return S_OK;
    }
    HRESULT step(const char* what, int direction) {
        if (HRESULT refused = refuse(what); FAILED(refused)) return refused;
        // Stepping needs a find session.
        if (!session_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        log(what);
        post([self = Ref<Find>::share(this), direction] {
            // Checked again because Stop may have run since the call. With no matches the index
            // stays at -1.
            if (!self->session_ || self->count_ == 0) return;
            // Wraps at both ends: of 3 matches, a step forward from 3 gives 4 and becomes 1, and a
            // step back from 1 gives 0 and becomes 3.
            INT32 next = self->active_ + direction;
            if (next > self->count_) next = 1;
            if (next < 1) next = self->count_;
            self->set(self->count_, next);
        });
        return S_OK;
    }
    void set(INT32 count, INT32 active) {
        // Both comparisons and both assignments come before the first event, so a handler that
        // reads the count and the index sees a matching pair. Unchanged values raise nothing: with
        // a single match, FindNext wraps from 1 to 1 and stays silent.
        const bool count_moved = count != count_, active_moved = active != active_;
        count_ = count;
        active_ = active;
        if (count_moved) count_changed_.fire(static_cast<ICoreWebView2Find*>(this), static_cast<IUnknown*>(nullptr));
        if (active_moved) active_changed_.fire(static_cast<ICoreWebView2Find*>(this), static_cast<IUnknown*>(nullptr));
    }

    WebView* view_;  // the web view holds the find object, never the other way round
    bool session_ = false;
    INT32 count_ = 0, active_ = -1;
    Event<ICoreWebView2FindActiveMatchIndexChangedEventHandler> active_changed_;
    Event<ICoreWebView2FindMatchCountChangedEventHandler> count_changed_;
};

}  // namespace

Ref<ICoreWebView2Find> make_find(WebView* view) { return Ref<ICoreWebView2Find>::adopt(new Find(view)); }

Ref<ICoreWebView2FindOptions> make_find_options() { return Ref<ICoreWebView2FindOptions>::adopt(new FindOptions()); }

// Takes effect from the next Start, since a running search keeps the count it already made.
void set_page_text(std::wstring text) { find_state().page_text = std::move(text); }
void set_find_available(bool available) { find_state().available = available; }
bool find_available() { return find_state().available; }
// Back to the defaults: an empty page text and the feature available.
void reset_find() { find_state() = {}; }

bool later_web_view_interface(REFIID iid) {
    for (const IID* known : {&IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
                             &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
                             &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24, &IID_ICoreWebView2_25,
                             &IID_ICoreWebView2_26, &IID_ICoreWebView2_27})
        if (iid == *known) return true;
    // The interfaces listed above are known regardless of the switch, but the one that carries
    // Find depends on it, so callers can be tested against a runtime without the feature.
    return iid == IID_ICoreWebView2_28 && find_available();
}

bool later_environment_interface(REFIID iid) {
    for (const IID* known :
         {&IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5,
          &IID_ICoreWebView2Environment6, &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8,
          &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10, &IID_ICoreWebView2Environment11,
          &IID_ICoreWebView2Environment12, &IID_ICoreWebView2Environment13, &IID_ICoreWebView2Environment14})
        if (iid == *known) return true;
    // The same rule for the environment: its newest interface here comes and goes together with
    // Find on the web view.
    return iid == IID_ICoreWebView2Environment15 && find_available();
}

// ---- The web view's later members: only Find is of use to the backend.

#define STANDIN_LATER_NOT_IMPLEMENTED(Name, ...) \
    HRESULT WebView::Name(__VA_ARGS__) { return not_implemented(#Name); }

// Each use defines a whole member function that passes its own name to not_implemented, so a call
// to an unsupported member can be told apart.
STANDIN_LATER_NOT_IMPLEMENTED(add_SaveAsUIShowing, ICoreWebView2SaveAsUIShowingEventHandler*, EventRegistrationToken*)
STANDIN_LATER_NOT_IMPLEMENTED(remove_SaveAsUIShowing, EventRegistrationToken)
STANDIN_LATER_NOT_IMPLEMENTED(ShowSaveAsUI, ICoreWebView2ShowSaveAsUICompletedHandler*)
STANDIN_LATER_NOT_IMPLEMENTED(add_SaveFileSecurityCheckStarting,
                              ICoreWebView2SaveFileSecurityCheckStartingEventHandler*, EventRegistrationToken*)
STANDIN_LATER_NOT_IMPLEMENTED(remove_SaveFileSecurityCheckStarting, EventRegistrationToken)
STANDIN_LATER_NOT_IMPLEMENTED(add_ScreenCaptureStarting, ICoreWebView2ScreenCaptureStartingEventHandler*,
                              EventRegistrationToken*)
STANDIN_LATER_NOT_IMPLEMENTED(remove_ScreenCaptureStarting, EventRegistrationToken)
#undef STANDIN_LATER_NOT_IMPLEMENTED

HRESULT WebView::get_Find(ICoreWebView2Find** value) {
    if (HRESULT refused = refuse("get_Find"); FAILED(refused)) return refused;
    // Checked here as well, because the switch may be turned off after a caller has already
    // obtained the interface.
    if (!find_available()) return E_NOINTERFACE;
    // Created on first use and then kept, so later calls return the same object with its session
    // and handlers.
    if (!find_) find_ = make_find(this);
    return find_.copy_to(value);
}

}  // namespace standin
