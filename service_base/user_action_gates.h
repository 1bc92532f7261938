#pragma once
// What a page of the main window may start on the strength of the user's own input (framework/desktop/action_budget.h):
// links and pop-ups handed to the user's browser, and downloads. A page can loop after a single click as fast as
// it likes; the user's presses and keys, which the backend sees before the page, are what it cannot make.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/app.h"
#include "framework/desktop/action_budget.h"

namespace svc {

using namespace std::chrono_literals;

// A link click or a pop-up asks for one browser tab: two per press or key leave room for a page that opens a
// link and its help page together, within a second (the engine reports the request within milliseconds of the
// click). Without a press nothing goes to the browser: the engine's own blocker stops such pop-ups anyway, and
// what slips past it (a script's click on a link) is no user's wish.
inline constexpr fw::ActionBudgetLimits browser_handoff_limits{2, 1000ms, 0, 60000ms};

// An export or a few attachments saved together after one click pass, and so do the slow ones whose answer
// arrives seconds after it (10 s, the time a busy server takes to start sending a generated file). Without a
// press a page may still save a few files (a service that sends a file when a long export is ready), three a
// minute, so that no loop fills the Downloads folder and the desktop with notices.
inline constexpr fw::ActionBudgetLimits download_start_limits{10, 10000ms, 3, 60000ms};

// Managed state of the main window's handlers, one per kind of use. The clock is the steady clock; tests set it.
struct UserActionGate {
    explicit UserActionGate(fw::ActionBudgetLimits limits) : budget(limits) {}
    std::mutex lock;
    fw::ActionBudget budget;
    std::function<fw::InputClock::time_point()> now = [] { return fw::InputClock::now(); };
};
struct BrowserHandoffs : UserActionGate {
    BrowserHandoffs() : UserActionGate(browser_handoff_limits) {}
};
struct DownloadStarts : UserActionGate {
    DownloadStarts() : UserActionGate(download_start_limits) {}
};

// Whether the main window's page may have one more use of `Gate` now, counted against the user's input in that
// window. No gate registered: no.
template <class Gate>
bool admit_page_use(const fw::App& app);

}  // namespace svc
