#pragma once
// The loading page's hold on the first navigation. A navigation asked for while the window's first page (the
// application's own loading page) is still loading waits, so that the page is on the screen before the window moves
// on instead of being cancelled unseen or left unpainted (a navigation that swaps the engine's web process stops
// the old page from being drawn). The latest navigation asked for wins. It goes ahead:
// - at the loading page's load end once its first frame has been painted;
// - at the load end at once, when no frame can be awaited (a hidden window's page is not drawn; an engine that does
//   not report its paint);
// - when the page's web process ends, since the page will never paint;
// - after a cap (below), since neither a frame nor a load end is promised.
// A plain record and a few steps, shared by every backend: the backend feeds its engine's events in and owns the
// timer (armed for `first_load_deadline`), this decides when the waiting navigation goes. UI thread only.
#include <chrono>
#include <optional>
#include <string>

namespace fw {

using FirstLoadClock = std::chrono::steady_clock;

// One policy on both engines, two caps. Measured on a Linux machine under heavy load (load average about 20), the
// loading page's load ended 130-150 ms after it was asked for and its first frame came 150-175 ms after that.
//
// Once the load has ended, a frame that never comes (a window covered or minimised, whose page is not drawn) is
// waited for this long: ten times the measured gap, and short enough that a user who looks at a blank window
// sees the service soon. Only an engine that reports the page's paint waits for it at all.
inline constexpr std::chrono::milliseconds first_paint_wait{1500};
// However the page fares, a navigation is never held longer than this since it was first asked for. An engine
// gives no promise of a load end (a runtime that stalls), and the service must come in the end. The wait was once
// 3 s from the page's request, which a busy machine's start outlasted, leaving the page cancelled unseen; 15 s is a
// hundred times the measured load and still a wait a user sits through once.
inline constexpr std::chrono::seconds first_load_hold_limit{15};

struct FirstLoadGate {
    bool waiting = false;  // the loading page has been asked for and has not had its turn
    bool load_ended = false;
    bool paint_expected = false;  // at the load end: a frame can be awaited
    bool painted = false;
    std::optional<std::string> held;          // the latest navigation asked for meanwhile
    FirstLoadClock::time_point held_since{};  // when the first of them was asked for
    FirstLoadClock::time_point load_ended_at{};
};

// The loading page has been asked for: navigations wait from now on.
void first_load_begin(FirstLoadGate& gate);

// A navigation to `url` is asked for: true when it waits (it takes the place of one waiting already), false when
// the backend loads it at once.
bool first_load_hold(FirstLoadGate& gate, const std::string& url, FirstLoadClock::time_point now);

// The steps below end the wait when its time has come, and then give the navigation the backend loads now, if one
// waited. `gate.waiting` tells whether the wait is still on.

// The loading page's load has ended (finished or failed). `paint_expected`: a frame can be awaited from now on.
std::optional<std::string> first_load_ended(FirstLoadGate& gate, bool paint_expected, FirstLoadClock::time_point now);
// The loading page's first frame has been painted.
std::optional<std::string> first_load_painted(FirstLoadGate& gate);
// The backend's timer fired.
std::optional<std::string> first_load_timer(FirstLoadGate& gate, FirstLoadClock::time_point now);
// The page's web process ended: it will never paint.
std::optional<std::string> first_load_process_ended(FirstLoadGate& gate);
// The web view closes or starts anew: the wait ends and nothing that waited goes ahead.
void first_load_drop(FirstLoadGate& gate);

// When the backend's timer must fire next, or nothing while no cap runs (then no timer is needed).
std::optional<FirstLoadClock::time_point> first_load_deadline(const FirstLoadGate& gate);

}  // namespace fw
