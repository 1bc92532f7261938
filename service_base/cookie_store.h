#pragma once
// Keeping the user signed in across restarts: the service's cookies are copied to `cookies.json` while the
// program runs and put back into the web view before its first navigation to the service.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/platform.h"
#include "framework/result.h"
#include "framework/window.h"
#include "service_base/cookie_records.h"

namespace svc {

// The waits and the clock of the cookie threads, replaceable so that tests never sleep for real.
struct CookieClock {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::int64_t()> now;  // seconds since the Unix epoch
};
// Real sleeping and the system clock.
CookieClock system_cookie_clock();

// The restore at start retries while the web view is not ready yet: about 31 seconds in all. The first attempt
// goes at once: the web view exists when the restore starts, and the service's page waits for the restore.
inline constexpr std::array<std::chrono::milliseconds, 10> restore_delays = {
    std::chrono::milliseconds(0),    std::chrono::milliseconds(100),  std::chrono::milliseconds(200),
    std::chrono::milliseconds(400),  std::chrono::milliseconds(800),  std::chrono::milliseconds(1600),
    std::chrono::milliseconds(3200), std::chrono::milliseconds(5000), std::chrono::milliseconds(8000),
    std::chrono::milliseconds(12000)};
// After a successful restore the engine gets this long to settle before the first navigation.
inline constexpr std::chrono::milliseconds restore_settle_delay{300};
inline constexpr std::chrono::milliseconds cookie_poll_interval{5000};
inline constexpr std::chrono::milliseconds sign_out_navigate_delay{50};
// The longest a worker waits for the UI thread to put cookies into the web view.
inline constexpr std::chrono::milliseconds cookie_apply_timeout{20000};

// Puts the records into the web view (records without a name or domain are skipped). Success carries the number
// applied; an error when none went in: the failure texts joined with "; ", or "no cookies to apply".
fw::Result<int> apply_cookies(fw::Window& window, const std::vector<StoredCookie>& cookies);

// Restores the stored cookies of the service's domains: true when restored, false when there is nothing to
// restore, or an error text (the caller retries).
fw::Result<bool> restore_cookies(const fw::App& app, fw::Window& window,
                                 const CookieClock& clock = system_cookie_clock());

// Whether the web view holds a sign-in cookie of the service's domains.
fw::Result<bool> has_auth_cookie(fw::Window& window);

// Writes the web view's cookies of the service's domains to the store when they changed since the last write.
// A signed-in store is never replaced by a cookie set without sign-in; only sign-out empties it.
fw::Result<> persist_cookies(const fw::App& app, fw::Window& window, const CookieClock& clock = system_cookie_clock());

// The save after a finished page load of the service's domains. A page can load many times a second (a page that
// reloads itself); writing the store each time would rewrite and flush it as often. So it writes at once only
// while the store does not hold a sign-in yet, so that a sign-in lands at once; a store that holds one is kept
// current by the poll, at most once per poll interval however often pages load.
fw::Result<> save_on_auth(const fw::App& app, fw::Window& window, const CookieClock& clock = system_cookie_clock());

// Starts the restore thread: restore with retries, navigate to `start_url`, then poll the cookies. Stops the
// process with "failed to spawn thread" when the thread cannot start.
void start_cookie_restore(const fw::App& app, fw::WindowPtr window, std::string start_url);
// Removes the temporary files of persists that were killed before their rename (the restore thread's first step).
void remove_stale_cookie_temporaries(const fw::App& app);
// The restore thread's first half, on the calling thread: the ten attempts and the navigation.
void restore_then_navigate(const fw::App& app, const fw::WindowPtr& window, const std::string& start_url,
                           const CookieClock& clock);
// The restore thread's second half, on the calling thread: persists every poll interval (nothing while the
// application is quitting), and does the exit flush when the exit request could not start a thread for it.
void run_cookie_poll(const fw::App& app, const fw::WindowPtr& window, const CookieClock& clock);

// Persists the main web view's cookies, logging a failure (the before-quit hook and the exit flush).
void persist_on_exit(const fw::App& app);

// The run loop's exit handling: the first exit request while not quitting is held back until the cookies are
// written on the thread "exit-persist", which then exits with code 0. Later requests proceed. When that thread
// cannot start, the cookie poll does the same at its next turn.
void handle_exit_request(const fw::App& app, fw::RunEvent& event);

// Signs out on a new thread: the service's cookies and the browsing data go, the store becomes "[]", the host
// preference is cleared, and the main window goes back to `start_url` and is shown.
void sign_out(const fw::App& app, std::string start_url);
// The sign-out itself, on the calling thread.
void sign_out_now(const fw::App& app, fw::Window& window, const std::string& start_url, const CookieClock& clock);

}  // namespace svc
