#pragma once
// What a window does when the engine's process behind its page ends (a crash, or the system's out-of-memory
// killer picking it): the page is loaded again in a fresh process. At once the first time, since a page left dead
// fires none of its timers (the user's reminders among them); after waits that double while the process keeps
// dying soon after each load, so a page that brings its process down on load costs one start now and then instead
// of a loop that starts processes as fast as the engine can. A plain record and its steps, shared by every
// backend: the backend owns the timer and the load, this decides when. UI thread only.
#include <chrono>
#include <optional>

namespace fw {

using RecoveryClock = std::chrono::steady_clock;

// The wait before the second load in a row; each further end doubles it. A process that lives through one page
// load and dies again is most likely brought down by the page itself, and two seconds keep such a page's
// processes from taking a core of the machine.
inline constexpr std::chrono::milliseconds web_process_first_wait{2000};
// The longest wait: a page that cannot live is still tried once a minute, so a service that mended its page (or
// a memory squeeze that passed) brings the window back within a minute, at the cost of one process start a
// minute meanwhile.
inline constexpr std::chrono::milliseconds web_process_max_wait{60000};
// A process that lived this long after its page was loaded again ended for a reason of its own (the memory
// killer choosing it, a crash of the day): the next end is a first one again and reloads at once. Two minutes is
// well beyond a page's load and its first timers, where pages that bring their process down do so.
inline constexpr std::chrono::seconds web_process_stable_after{120};

struct WebProcessRecovery {
    // Ends since the page last lived for `web_process_stable_after`.
    unsigned ends_in_a_row = 0;
    // When the page was last loaded again after an end (nothing: never).
    std::optional<RecoveryClock::time_point> reloaded_at;
    // A reload waits for its time.
    bool reload_pending = false;
};

// The wait before load number `ends_in_a_row` (1 for the first end): none, then 2 s, 4 s, 8 s ... up to 60 s.
std::chrono::milliseconds web_process_wait(unsigned ends_in_a_row);

// The page's process ended at `now`: how long to wait before loading the page again (zero: at once), or nothing
// when a reload is already waiting (that one stays, with its own time).
std::optional<std::chrono::milliseconds> web_process_ended(WebProcessRecovery& state, RecoveryClock::time_point now);

// The wait is over at `now`: whether the page is to be loaded again now. False when no reload is waiting (a load
// that started meanwhile took its place).
bool web_process_reload_due(WebProcessRecovery& state, RecoveryClock::time_point now);

// A load of any page started at `now`: a waiting reload is dropped (what the window is asked to show now wins over
// the page it lost) and this load counts as the fresh process's start. True when a reload was dropped, so that
// the backend stops its timer.
bool web_process_load_started(WebProcessRecovery& state, RecoveryClock::time_point now);

}  // namespace fw
