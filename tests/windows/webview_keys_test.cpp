// The Windows window's keys, find and menu against the stand-in runtime: its shortcut keys through the engine's
// accelerator-key event (the engine's browser keys off, every other key left to the page), the zoom the shell
// keeps, the page's context menu without a browser's items, and the program's own find bar over the page.
#include <algorithm>
#include <functional>
#include <optional>

#include "framework/win32/system/win32_text.h"
#include "tests/windows/app_theme.h"
#include "tests/windows/webview_harness.h"

namespace {

using namespace wv2_test;
using fw::Shortcut;

constexpr int kCtrl = STANDIN_KEY_CTRL, kShift = STANDIN_KEY_SHIFT, kAlt = STANDIN_KEY_ALT;

struct KeyHarness : Harness {
    std::vector<Shortcut> shortcuts;

    fw::WindowOptions options() {
        auto options = Harness::options();
        options.handlers.on_shortcut = [this](fw::Window&, Shortcut shortcut) { shortcuts.push_back(shortcut); };
        return options;
    }

    // Presses the key and returns what became of it in the stand-in's log ("taken by the host", ...).
    std::string press(unsigned key, int modifiers) {
        standin_log_clear();
        standin_press_key(key, modifiers);
        pump();
        for (const auto& line : standin_log())
            if (line.starts_with("Key ")) return line.substr(line.find(' ', 4) + 1);
        return "(no key reported)";
    }
};

TEST(Wv2Comforts, TheWindowsShortcutsAreTakenAndTheBrowsersKeysReachOnlyThePage) {
    KeyHarness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(ui.options()));
    const std::string settings = joined(standin_log());
    for (const char* off : {"put_IsZoomControlEnabled 0", "put_AreBrowserAcceleratorKeysEnabled 0",
                            "put_IsPinchZoomEnabled 0", "put_IsSwipeNavigationEnabled 0"})
        EXPECT_NE(settings.find(off), std::string::npos) << off << "\n" << settings;

    struct Case {
        const char* what;
        unsigned key;
        int modifiers;
        std::optional<Shortcut> shortcut;
    };
    const Case cases[] = {
        {"Ctrl+R", 'R', kCtrl, Shortcut::reload},
        {"F5", VK_F5, 0, Shortcut::reload},
        {"Ctrl+=", VK_OEM_PLUS, kCtrl, Shortcut::zoom_in},
        {"Ctrl+Shift+= (plus on a US layout)", VK_OEM_PLUS, kCtrl | kShift, Shortcut::zoom_in},
        {"Ctrl+keypad plus", VK_ADD, kCtrl, Shortcut::zoom_in},
        {"Ctrl+-", VK_OEM_MINUS, kCtrl, Shortcut::zoom_out},
        {"Ctrl+keypad minus", VK_SUBTRACT, kCtrl, Shortcut::zoom_out},
        {"Ctrl+0", '0', kCtrl, Shortcut::zoom_reset},
        {"Ctrl+W", 'W', kCtrl, Shortcut::close_window},
        {"Ctrl+Q", 'Q', kCtrl, Shortcut::quit},
        // The engine's browser keys do nothing of their own; the page still gets them.
        {"Ctrl+P print", 'P', kCtrl, std::nullopt},
        {"Ctrl+S save", 'S', kCtrl, std::nullopt},
        {"Ctrl+U view source", 'U', kCtrl, std::nullopt},
        {"Ctrl+N new window", 'N', kCtrl, std::nullopt},
        {"Alt+Left back", VK_LEFT, kAlt, std::nullopt},
        {"Alt+Right forward", VK_RIGHT, kAlt, std::nullopt},
        {"Ctrl+Shift+I developer tools", 'I', kCtrl | kShift, std::nullopt},
        // Editing keys and chords the table leaves alone.
        {"Ctrl+C", 'C', kCtrl, std::nullopt},
        {"Ctrl+Shift+R", 'R', kCtrl | kShift, std::nullopt},
        {"AltGr+Q (Ctrl+Alt)", 'Q', kCtrl | kAlt, std::nullopt},
        {"Alt+F4's neighbour Alt+F5", VK_F5, kAlt, std::nullopt},
    };
    for (const auto& c : cases) {
        ui.shortcuts.clear();
        const std::string outcome = ui.press(c.key, c.modifiers);
        if (c.shortcut) {
            EXPECT_EQ(outcome, "taken by the host") << c.what;
            EXPECT_EQ(ui.shortcuts, std::vector<Shortcut>{*c.shortcut}) << c.what;
        } else {
            EXPECT_EQ(outcome, "reaches the page") << c.what;
            EXPECT_TRUE(ui.shortcuts.empty()) << c.what;
        }
    }
}

// The shell keeps the level and sets it on every start, before the engine is up: the controller gets it once it
// is, and the engine's own zoom never moves it.
TEST(Wv2Comforts, TheZoomTheShellSetsIsTheControllersFromTheStartOn) {
    double stored = 1.0;
    {
        KeyHarness ui;
        auto options = ui.options();
        options.handlers.on_shortcut = [&](fw::Window& window, Shortcut shortcut) {
            if (shortcut == Shortcut::zoom_in) stored += 0.1;
            (void)window.set_zoom(stored);
        };
        ASSERT_NO_FATAL_FAILURE(ui.open(options));
        EXPECT_EQ(ui.press(VK_OEM_PLUS, kCtrl), "taken by the host");
        EXPECT_EQ(ui.press(VK_ADD, kCtrl), "taken by the host");
        EXPECT_GE(find_line(standin_log(), "put_ZoomFactor 1.2"), 0) << joined(standin_log());
    }
    KeyHarness again;
    auto made = fw::win32::create_native_window(
        again.options(), *again.loop, [](fw::Window&, const fw::WindowEvent&) {}, again.context());
    ASSERT_TRUE(made) << made.error();
    again.window = *made;
    (void)again.window->set_zoom(stored);  // as the shell applies the stored level right after making the window
    again.pump();
    auto log = standin_log();
    long controller = find_line(log, "CreateCoreWebView2Controller");
    long zoom = find_line(log, "put_ZoomFactor 1.2");
    ASSERT_GE(controller, 0) << joined(log);
    EXPECT_GT(zoom, controller) << joined(log);
    EXPECT_EQ(again.press('0', kCtrl), "taken by the host");
}

TEST(Wv2Comforts, TheContextMenuKeepsThePagesItemsAndShowsNothingRatherThanAnEmptyMenu) {
    struct Case {
        const char* what;
        const char* engine;
        const char* release;    // what a release build shows
        const char* developer;  // what a developer build shows
    };
    const Case cases[] = {
        {"the page's background", "back forward reload | saveAs print | createQrCode | inspectElement",
         "ContextMenu not shown",
         "ContextMenu shown: back forward reload | saveAs print | createQrCode | inspectElement"},
        {"a text field", "undo redo | cut copy paste pasteAndMatchStyle selectAll | emoji | inspectElement",
         "ContextMenu shown: undo redo | cut copy paste pasteAndMatchStyle selectAll | emoji",
         "ContextMenu shown: undo redo | cut copy paste pasteAndMatchStyle selectAll | emoji | inspectElement"},
        {"a link", "openLinkInNewWindow saveLinkAs copyLinkLocation | back reload | inspectElement",
         "ContextMenu shown: openLinkInNewWindow saveLinkAs copyLinkLocation",
         "ContextMenu shown: openLinkInNewWindow saveLinkAs copyLinkLocation | back reload | inspectElement"},
        {"an image beside a page item the engine may add later", "saveImageAs copyImage | print | someNewItem",
         "ContextMenu shown: saveImageAs copyImage | someNewItem",
         "ContextMenu shown: saveImageAs copyImage | print | someNewItem"},
        {"a misspelt word", "spellCheck spellCheck | cut copy paste | inspectElement",
         "ContextMenu shown: spellCheck spellCheck | cut copy paste",
         "ContextMenu shown: spellCheck spellCheck | cut copy paste | inspectElement"},
    };
    for (bool release : {true, false}) {
        Harness ui;
        auto context = ui.context();
        context.release_build = release;
        auto made = fw::win32::create_native_window(
            ui.options(), *ui.loop, [](fw::Window&, const fw::WindowEvent&) {}, context);
        ASSERT_TRUE(made) << made.error();
        ui.window = *made;
        ui.pump();
        for (const auto& c : cases) {
            standin_log_clear();
            standin_context_menu(c.engine);
            ui.pump();
            auto log = standin_log();
            long shown = find_line(log, "ContextMenu ");
            ASSERT_GE(shown, 0) << c.what << "\n" << joined(log);
            EXPECT_EQ(log[shown], release ? c.release : c.developer) << c.what << (release ? " (release)" : "");
        }
    }
}

// The keyboard state the window's code reads while a key is sent to the bar's text field.
class Holding {
public:
    explicit Holding(int modifiers) {
        ::GetKeyboardState(saved_);
        BYTE now[256];
        std::copy(std::begin(saved_), std::end(saved_), now);
        now[VK_CONTROL] = now[VK_LCONTROL] = (modifiers & kCtrl) ? 0x80 : 0;
        now[VK_SHIFT] = now[VK_LSHIFT] = (modifiers & kShift) ? 0x80 : 0;
        ::SetKeyboardState(now);
    }
    ~Holding() { ::SetKeyboardState(saved_); }

private:
    BYTE saved_[256]{};
};

// A window just shown from the tray has the focus itself until the page is clicked: its keys are the same shortcuts.
TEST(Wv2Comforts, TheHostWindowsOwnKeysAreTheWindowsShortcutsToo) {
    KeyHarness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(ui.options()));
    HWND main = fw::win32::native_handle(*ui.window);
    auto key_down = [&](UINT key, int modifiers) {
        Holding held(modifiers);
        ::SendMessageW(main, WM_KEYDOWN, key, 1);
        ui.pump();
    };
    key_down('Q', kCtrl);
    key_down('A', kCtrl);
    key_down('R', kCtrl | kShift);
    key_down(VK_F5, 0);
    EXPECT_EQ(ui.shortcuts, (std::vector<Shortcut>{Shortcut::quit, Shortcut::reload}));
}

struct FindHarness : KeyHarness {
    HWND bar() const { return ::FindWindowExW(fw::win32::native_handle(*window), nullptr, L"NimboFindBar", nullptr); }
    HWND entry() const { return ::FindWindowExW(bar(), nullptr, L"EDIT", nullptr); }
    bool bar_open() const { return bar() && (::GetWindowLongPtrW(bar(), GWL_STYLE) & WS_VISIBLE); }
    std::string count() const {
        wchar_t text[64] = L"";
        ::GetWindowTextW(::FindWindowExW(bar(), nullptr, L"STATIC", nullptr), text, 64);
        return fw::win32::narrow(text);
    }
    void type(const wchar_t* text) {
        ::SetWindowTextW(entry(), text);
        pump();
    }
    // A key sent to the bar's text field, as when it has the focus.
    void key_in_bar(UINT key, int modifiers = 0) {
        Holding held(modifiers);
        ::SendMessageW(entry(), WM_KEYDOWN, key, 1);
        pump();
    }
};

TEST(Wv2Comforts, TheFindBarCountsAndStepsThroughTheMatchesWithItsKeys) {
    FindHarness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(ui.options()));
    standin_set_page_text(L"Buy milk. MILK again, then Milk tea and almond milk.");
    EXPECT_FALSE(ui.bar());

    EXPECT_EQ(ui.press('F', kCtrl), "taken by the host");
    ASSERT_TRUE(ui.bar_open());
    ASSERT_TRUE(ui.entry());
    // Over the page's bottom right corner, on top of its siblings, and with the corner when the window is resized.
    HWND main = fw::win32::native_handle(*ui.window);
    EXPECT_EQ(::GetWindow(main, GW_CHILD), ui.bar());
    for (int width : {1000, 700}) {
        ::SetWindowPos(main, nullptr, 0, 0, width, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ui.pump();
        RECT area{}, bar{};
        ::GetClientRect(main, &area);
        ::GetWindowRect(ui.bar(), &bar);
        ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&bar), 2);
        const int margin = ::MulDiv(16, static_cast<int>(::GetDpiForWindow(main)), 96);
        EXPECT_EQ(bar.right, area.right - margin) << width;
        EXPECT_EQ(bar.bottom, area.bottom - margin) << width;
        EXPECT_GT(bar.left, area.left) << width;
    }
    standin_log_clear();
    ui.type(L"milk");
    // Case-insensitive, every match highlighted, the engine's own find bar kept away.
    EXPECT_GE(find_line(standin_log(), "Find Start milk case=0 word=0 highlight=1 dialog=suppressed"), 0)
        << joined(standin_log());
    EXPECT_EQ(ui.count(), "1 of 4");

    struct Step {
        const char* what;
        std::function<void()> press;
        const char* count;
    };
    const Step steps[] = {
        {"Enter", [&] { ui.key_in_bar(VK_RETURN); }, "2 of 4"},
        {"Shift+Enter", [&] { ui.key_in_bar(VK_RETURN, kShift); }, "1 of 4"},
        {"Shift+Enter wraps to the last", [&] { ui.key_in_bar(VK_RETURN, kShift); }, "4 of 4"},
        {"Enter wraps to the first", [&] { ui.key_in_bar(VK_RETURN); }, "1 of 4"},
        {"F3 in the bar", [&] { ui.key_in_bar(VK_F3); }, "2 of 4"},
        {"F3 in the page", [&] { EXPECT_EQ(ui.press(VK_F3, 0), "taken by the host"); }, "3 of 4"},
        {"Shift+F3 in the page", [&] { EXPECT_EQ(ui.press(VK_F3, kShift), "taken by the host"); }, "2 of 4"},
    };
    for (const auto& step : steps) {
        step.press();
        EXPECT_EQ(ui.count(), step.count) << step.what;
    }

    ui.type(L"oat milk");
    EXPECT_EQ(ui.count(), "No matches");
    ui.type(L"ALMOND");
    EXPECT_EQ(ui.count(), "1 of 1");
    standin_log_clear();
    ui.type(L"");
    EXPECT_EQ(ui.count(), "");
    EXPECT_GE(find_line(standin_log(), "Find Stop"), 0) << joined(standin_log());
    standin_log_clear();
    ui.key_in_bar(VK_RETURN);  // nothing to find: no session is started
    EXPECT_LT(find_line(standin_log(), "Find "), 0) << joined(standin_log());

    // The window's own shortcuts work while the bar has the focus; the text field keeps the rest.
    ui.shortcuts.clear();
    ui.key_in_bar('W', kCtrl);
    ui.key_in_bar('C', kCtrl);
    EXPECT_EQ(ui.shortcuts, std::vector<Shortcut>{Shortcut::close_window});

    // Esc closes the bar, ends the search and gives the keys back to the page; the bar opens again on its text.
    ui.type(L"milk");
    standin_log_clear();
    ui.key_in_bar(VK_ESCAPE);
    EXPECT_FALSE(ui.bar_open());
    auto log = standin_log();
    EXPECT_GE(find_line(log, "Find Stop"), 0) << joined(log);
    EXPECT_GE(find_line(log, "MoveFocus 0"), 0) << joined(log);
    standin_log_clear();
    EXPECT_EQ(ui.press('F', kCtrl), "taken by the host");
    EXPECT_TRUE(ui.bar_open());
    EXPECT_GE(find_line(standin_log(), "Find Start milk"), 0) << joined(standin_log());
    EXPECT_EQ(ui.count(), "1 of 4");

    // The bar and the engine's find go with the window.
    HWND bar = ui.bar();
    ASSERT_TRUE(ui.window->destroy());
    ui.window.reset();
    ui.pump();
    EXPECT_FALSE(::IsWindow(bar));
    EXPECT_EQ(standin_live_objects(), ui.live_before);
}

// The page has the keys whenever the window has the focus: shown from hidden (the tray, a second launch) or made
// active again, the host window hands its focus to the engine's. The find bar keeps it while it is open.
TEST(Wv2Comforts, TheFocusGoesToThePageUnlessTheFindBarHasIt) {
    {
        // Shown while its engine starts: the window keeps the focus until the engine is up, then hands it on.
        FindHarness shown;
        auto options = shown.options();
        options.visible = true;
        ASSERT_NO_FATAL_FAILURE(shown.open(options));
        EXPECT_GE(find_line(standin_log(), "MoveFocus 0"), 0) << joined(standin_log());
    }
    FindHarness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(ui.options()));
    HWND main = fw::win32::native_handle(*ui.window);
    auto moves_focus = [&](const char* what, const std::function<void()>& act) {
        standin_log_clear();
        act();
        ui.pump();
        const bool moved = find_line(standin_log(), "MoveFocus 0") >= 0;
        if (!moved) ADD_FAILURE() << what << ": no MoveFocus\n" << joined(standin_log());
        return moved;
    };
    moves_focus("shown from hidden", [&] { EXPECT_TRUE(ui.window->show()); });
    EXPECT_EQ(::GetFocus(), main);  // the stand-in draws no window of its own: the host keeps its keys
    moves_focus("hidden and brought to the front", [&] {
        EXPECT_TRUE(ui.window->hide());
        ui.pump();
        EXPECT_TRUE(ui.window->bring_to_front());
    });
    // Active already and with the focus: activated again, the focus is handed on all the same.
    moves_focus("activated again", [&] { ::SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0); });

    EXPECT_EQ(ui.press('F', kCtrl), "taken by the host");
    ASSERT_TRUE(ui.bar_open());
    EXPECT_EQ(::GetFocus(), ui.entry());
    standin_log_clear();
    ASSERT_TRUE(ui.window->hide());
    ui.pump();
    ASSERT_TRUE(ui.window->bring_to_front());
    ui.pump();
    EXPECT_EQ(::GetFocus(), ui.entry()) << "the bar had the focus as the window was left";
    EXPECT_LT(find_line(standin_log(), "MoveFocus"), 0) << joined(standin_log());

    // Closed, the bar gives the keys back to the page.
    moves_focus("bar closed", [&] { ui.key_in_bar(VK_ESCAPE); });
    EXPECT_FALSE(ui.bar_open());
    // Open again but left for the page before the window was: the page gets the focus back, not the bar.
    EXPECT_EQ(ui.press('F', kCtrl), "taken by the host");
    ::SetFocus(main);
    ui.pump();
    moves_focus("bar open, the page focused when left", [&] {
        EXPECT_TRUE(ui.window->hide());
        ui.pump();
        EXPECT_TRUE(ui.window->show());
    });
    EXPECT_TRUE(ui.bar_open());
}

// On a dark app theme the bar is dark too: its field and its count answer the controls' colour questions with a
// dark background and light text, and a change of the theme is followed while the bar is open. Tab and Shift+Tab
// go round the field and the buttons.
TEST(Wv2Comforts, TheFindBarFollowsTheDarkThemeAndTabGoesRoundItsControls) {
    AppTheme theme;
    theme.set(0);
    FindHarness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(ui.options()));
    EXPECT_EQ(ui.press('F', kCtrl), "taken by the host");
    ASSERT_TRUE(ui.bar_open());
    HWND count = ::FindWindowExW(ui.bar(), nullptr, L"STATIC", nullptr);
    struct Answer {
        COLORREF background, text;
    };
    auto ask = [&](UINT message, HWND control) {
        HDC device = ::GetDC(control);
        auto brush = reinterpret_cast<HBRUSH>(
            ::SendMessageW(ui.bar(), message, reinterpret_cast<WPARAM>(device), reinterpret_cast<LPARAM>(control)));
        LOGBRUSH described{};
        EXPECT_TRUE(brush && ::GetObjectW(brush, sizeof described, &described)) << message;
        Answer answer{described.lbColor, ::GetTextColor(device)};
        ::ReleaseDC(control, device);
        return answer;
    };
    auto dark = [](COLORREF colour) { return GetRValue(colour) + GetGValue(colour) + GetBValue(colour) < 3 * 96; };
    for (auto [message, control] : {std::pair{WM_CTLCOLOREDIT, ui.entry()}, std::pair{WM_CTLCOLORSTATIC, count}}) {
        const Answer answer = ask(message, control);
        EXPECT_TRUE(dark(answer.background)) << message << " " << std::hex << answer.background;
        EXPECT_FALSE(dark(answer.text)) << message << " " << std::hex << answer.text;
    }
    HWND main = fw::win32::native_handle(*ui.window);
    theme.set(1);
    ::SendMessageW(main, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    const Answer light = ask(WM_CTLCOLOREDIT, ui.entry());
    EXPECT_EQ(light.background, ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(light.text, ::GetSysColor(COLOR_WINDOWTEXT));

    HWND previous = ::FindWindowExW(ui.bar(), nullptr, L"BUTTON", nullptr);
    HWND next = ::FindWindowExW(ui.bar(), previous, L"BUTTON", nullptr);
    HWND close = ::FindWindowExW(ui.bar(), next, L"BUTTON", nullptr);
    ASSERT_TRUE(previous && next && close);
    ASSERT_EQ(::GetFocus(), ui.entry());
    auto tab = [&](int modifiers) {
        Holding held(modifiers);
        ::SendMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        ui.pump();
        return ::GetFocus();
    };
    EXPECT_EQ(tab(0), previous);
    EXPECT_EQ(tab(0), next);
    EXPECT_EQ(tab(0), close);
    EXPECT_EQ(tab(0), ui.entry()) << "round to the field";
    EXPECT_EQ(tab(kShift), close) << "Shift+Tab from the field";
    EXPECT_EQ(tab(kShift), next);
    EXPECT_TRUE(ui.bar_open());
}

// A runtime from before find in page: no bar the program could drive, so Ctrl+F is the engine's own find.
TEST(Wv2Comforts, ARuntimeWithoutFindLeavesCtrlFToTheEnginesFindBar) {
    FindHarness ui;
    standin_set_find_available(0);
    ASSERT_NO_FATAL_FAILURE(ui.open(ui.options()));
    EXPECT_EQ(ui.press('F', kCtrl), "by the engine: find");
    EXPECT_FALSE(ui.bar());
    // The window's other keys are the window's all the same.
    EXPECT_EQ(ui.press('R', kCtrl), "taken by the host");
}

}  // namespace
