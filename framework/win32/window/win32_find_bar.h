#pragma once
// The find bar: a small strip of the program's own controls over the bottom right of a window (a child window of
// it, never part of the page): the text to find, the match count, previous, next and close. What the bar finds is
// its owner's business (`FindBarActions`); the bar only reports what the user does. Internal to the Windows
// backend; UI thread.
// clang-format off
#include <windows.h>
// clang-format on

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "framework/desktop/shortcuts.h"

namespace fw::win32 {

struct FindBarActions {
    std::function<void(const std::string& text)> search;  // the text changed ("" once it is emptied)
    std::function<void(bool forward)> step;               // Enter, Shift+Enter, F3, Shift+F3, the arrows
    std::function<void()> closed;                         // Esc or the close button: the bar is hidden now
    std::function<void(Shortcut)> shortcut;               // a window shortcut pressed while the bar has the focus
};

class FindBar {
public:
    // A hidden bar over `parent`; null when its windows could not be made (the reason is logged).
    static std::unique_ptr<FindBar> create(HWND parent, FindBarActions actions);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // Shows the bar (or focuses it again) with its text selected, so typing replaces it.
    void open();
    // Hides the bar and gives the focus back to its parent; reports `closed` when it was open.
    void close();
    bool is_open() const;
    // The window comes back: the bar takes the focus again when it had it as the window was left (hidden, or
    // another window made active); true when it did.
    bool take_focus_back();
    std::string text() const;
    void set_count(const std::string& label);
    // The bar's colours follow the user's app theme: dark controls on a dark background, or the system's own.
    void set_dark(bool dark);

    // The bar's own windows, for tests: the bar, its text field and its count.
    HWND handle() const { return bar_; }
    HWND entry() const { return entry_; }
    HWND count() const { return count_; }

private:
    FindBar(HWND parent, FindBarActions actions) : parent_(parent), actions_(std::move(actions)) {}
    bool make();
    // The controls' places and font for the parent's DPI, when it changed.
    void layout();
    void place();
    void on_command(WORD id, WORD code);
    // A key in the text field; true when the bar took it.
    bool on_entry_key(UINT virtual_key);
    // A key on one of the buttons; true when the bar took it.
    bool on_button_key(HWND button, UINT virtual_key);
    // Tab and Shift+Tab: the focus to the next or previous of the text field and the buttons, round the bar.
    void tab_from(HWND control, bool forward);
    // The colours of a control of the bar in the dark theme (WM_CTLCOLOR*): the brush of its background.
    HBRUSH dark_colours(HDC device) const;
    static bool register_class();
    static LRESULT CALLBACK bar_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK entry_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data);
    static LRESULT CALLBACK button_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                             DWORD_PTR data);
    static LRESULT CALLBACK parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                             DWORD_PTR data);

    // What the bar's windows and subclasses hold of the bar: emptied when it goes, and freed with them on the UI
    // thread (a bar dropped on another thread cannot take them down, and leaves only this behind).
    struct Link {
        std::atomic<FindBar*> bar;
    };
    static FindBar* bar_of(DWORD_PTR link) { return link ? reinterpret_cast<Link*>(link)->bar.load() : nullptr; }

    HWND parent_;
    Link* link_ = new Link{this};
    FindBarActions actions_;
    HWND bar_ = nullptr, entry_ = nullptr, count_ = nullptr;
    std::array<HWND, 5> controls_{};  // the text field, the count, previous, next, close
    HFONT font_ = nullptr;
    UINT laid_out_for_ = 0;         // the DPI of the controls' places and font
    bool left_with_focus_ = false;  // the bar lost the focus with its window (hidden, or another one made active)
    bool dark_ = false;
    HBRUSH dark_brush_ = nullptr;  // the dark theme's background, made with the bar
};

// The count's text for a number of matches and the active one (0 when none is active): "" while there is no text
// to find, "No matches", "1 match", "3 of 7", "7 matches".
std::string find_count_text(bool has_text, int matches, int active);

}  // namespace fw::win32
