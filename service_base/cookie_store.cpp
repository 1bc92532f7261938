// The cookie store's operations: putting cookies back, checking for a sign-in, and writing the store.
#include "service_base/cookie_store.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "framework/system/file_identity.h"
#include "service_base/cookie_bounds.h"
#include "service_base/cookie_file.h"
#include "service_base/cookie_state.h"
#include "tray_base/private_file.h"

namespace svc {

CookieClock system_cookie_clock() {
    return {[](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }, [] { return unix_now(); }};
}

fw::Result<int> apply_cookies(fw::Window& window, const std::vector<StoredCookie>& cookies) {
    std::vector<fw::Cookie> list;
    for (const auto& cookie : cookies) {
        // A cookie without a name or domain cannot be set; it counts neither as applied nor as failed.
        if (cookie.name.empty() || cookie.domain.empty()) continue;
        list.push_back(to_web_cookie(cookie));
    }
    // The engine is reached through the UI thread; this worker waits for its answer.
    auto report = window.add_cookies(list, cookie_apply_timeout);
    if (!report) return fw::fail("cookie set wait: " + report.error());

    const auto& failures = report->failures;
    if (report->applied > 0) {
        if (!failures.empty())
            log_cookies("webview2 applied " + std::to_string(report->applied) + ", " + std::to_string(failures.size()) +
                        " failed (e.g. " + failures.front() + ")");
        return report->applied;
    }
    if (failures.empty()) return fw::fail("no cookies to apply");
    std::string joined;
    for (const auto& failure : failures) {
        if (!joined.empty()) joined += "; ";
        joined += failure;
    }
    return fw::fail(joined);
}

namespace {

// A store over its bound is not parsed: it did not come from this program's bounded writes, and reading it
// would hold the start for as long as it takes. It is moved out of the way, not deleted.
void refuse_store(const std::filesystem::path& path, std::uintmax_t size) {
    auto line = path.filename().string() + " is " + std::to_string(size) + " bytes, over the store's bound of " +
                std::to_string(max_store_bytes) + ": ";
    if (auto aside = set_store_aside(path))
        log_cookies(line + "set aside as " + aside->filename().string() + ", not read");
    else
        log_cookies(line + "left in place, not read (" + aside.error() + ")");
}

}  // namespace

fw::Result<bool> restore_cookies(const fw::App& app, fw::Window& window, const CookieClock& clock) {
    auto path = cookie_file_path(app);
    if (!path) return fw::fail(path.error());
    auto store = read_store_file(*path);
    if (store.kind == StoreFile::Kind::too_large) refuse_store(*path, store.size);
    if (store.kind != StoreFile::Kind::parsed || store.cookies.empty()) return false;
    bool file_signed_in = has_auth_name(store.cookies);

    auto now = clock.now();
    std::vector<StoredCookie> records;
    for (auto& cookie : store.cookies) {
        normalise_for_restore(cookie, now);
        // The store is a file the user's other programs could edit: only the service's cookies go back in, and
        // no more of them than this program would have written.
        if (is_service_domain(cookie.domain)) records.push_back(std::move(cookie));
    }
    auto bounded = bound_cookies(std::move(records));
    if (bounded.left_out > 0)
        log_cookies("restore: " + std::to_string(bounded.left_out) + " stored cookies over the store's bounds left out");
    records = std::move(bounded.kept);
    if (records.empty()) return false;
    bool expects_sign_in = has_auth_name(records);

    auto& state = cookie_store_state(app);
    RestoreBusy busy(state);
    auto applied = apply_cookies(window, records);
    if (!applied) return fw::fail(applied.error());
    {
        std::lock_guard guard(state.snapshot_lock);
        state.last_written = snapshot(records);
        state.written_generation.store(++state.generation);  // the records came from the file
        state.written_signed_in = expects_sign_in;
        if (store.identity) state.known_store = CookieStoreState::KnownStore{*store.identity, file_signed_in};
    }
    auto applied_line = "applied " + std::to_string(*applied) + " cookies from disk";
    if (!expects_sign_in) {
        log_cookies(applied_line);
        return true;
    }
    auto signed_in = has_auth_cookie(window);
    if (!signed_in) return fw::fail("auth check after restore: " + signed_in.error());
    if (!*signed_in) return fw::fail("auth cookies missing in webview after restore");
    log_cookies(applied_line);
    return true;
}

fw::Result<bool> has_auth_cookie(fw::Window& window) {
    auto live = window.cookies();
    if (!live) return fw::fail("cookies(): " + live.error());
    return has_auth_name(capture_cookies(*live, unix_now()));
}

namespace {

// Serialises and writes one captured set unless a newer one was recorded meanwhile.
fw::Result<> write_captured(CookieStoreState& state, const std::filesystem::path& path,
                            const std::vector<StoredCookie>& captured, std::uint64_t generation) {
    std::lock_guard guard(state.write_lock);
    if (state.generation.load() != generation) return {};
    if (auto made = tray::create_private_dirs(path.parent_path()); !made) return fw::fail(made.error());
    auto text = cookies_to_json(captured);
    if (!text) return fw::fail(text.error());
    auto written = write_store_file(path, *text);
    if (!written) {
        auto label = written.error().step == StoreWriteError::Step::write_tmp ? "write tmp: " : "rename: ";
        return fw::fail(label + written.error().reason);
    }
    state.written_generation.store(generation);
    if (auto identity = fw::files::file_identity(path)) {
        // The identity is taken under the write lock, so it names this write's file; recorded after the lock is
        // released (no code holds two locks), it can at worst be older than the file, which then is read again.
        std::lock_guard known(state.snapshot_lock);
        state.known_store = CookieStoreState::KnownStore{*identity, has_auth_name(captured)};
        if (state.generation.load() == generation) state.written_signed_in = has_auth_name(captured);
    }
    return {};
}

// Whether the store on disk holds a sign-in, read only when the file is not the one last read or written. A store
// too large to read may hold one: only a set with a sign-in replaces it.
bool store_signed_in(CookieStoreState& state, const std::filesystem::path& path) {
    auto identity = fw::files::file_identity(path);
    if (!identity) return false;
    {
        std::lock_guard guard(state.snapshot_lock);
        if (state.known_store && state.known_store->identity == *identity) return state.known_store->signed_in;
    }
    auto store = read_store_file(path);
    bool signed_in = store.kind == StoreFile::Kind::too_large ||
                     (store.kind == StoreFile::Kind::parsed && has_auth_name(store.cookies));
    if (store.identity) {
        std::lock_guard guard(state.snapshot_lock);
        state.known_store = CookieStoreState::KnownStore{*store.identity, signed_in};
    }
    return signed_in;
}

void note_left_out(CookieStoreState& state, std::size_t left_out) {
    if (state.left_out.exchange(left_out) == left_out || left_out == 0) return;
    log_cookies("store bounds: " + std::to_string(left_out) +
                " of the web view's service cookies are not kept (over 4096 bytes, or beyond 180 cookies or 32 KiB "
                "for their domain)");
}

}  // namespace

fw::Result<> persist_cookies(const fw::App& app, fw::Window& window, const CookieClock& clock) {
    auto& state = cookie_store_state(app);
    std::uint64_t sign_outs = 0;
    {
        std::lock_guard guard(state.snapshot_lock);
        sign_outs = state.sign_outs;
    }
    if (state.restore_busy.load()) return {};

    auto live = window.cookies();
    if (!live) return fw::fail("cookies(): " + live.error());
    auto bounded = bound_cookies(capture_cookies(*live, clock.now()));
    note_left_out(state, bounded.left_out);
    const auto& captured = bounded.kept;
    auto path = cookie_file_path(app);
    if (!path) return fw::fail(path.error());

    // A signed-in store is never overwritten by a cookie set without sign-in (an expired session, a web view
    // whose profile was lost); only sign-out empties it.
    if (!has_auth_name(captured) && store_signed_in(state, *path)) return {};

    auto current = snapshot(captured);
    std::string previous;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(state.snapshot_lock);
        // Read before a sign-out that has begun since: the sign-out's empty store stands, and the next persist
        // reads the cookies afresh.
        if (state.sign_outs != sign_outs) return {};
        if (current == state.last_written && state.written_generation.load() == state.generation.load()) return {};
        previous = std::exchange(state.last_written, current);
        generation = ++state.generation;
    }
    auto written = write_captured(state, *path, captured, generation);
    if (!written) {
        // The set never reached the disk: forget it, so that the next persist writes it again.
        std::lock_guard guard(state.snapshot_lock);
        if (state.generation.load() == generation) state.last_written = previous;
    }
    return written;
}

fw::Result<> save_on_auth(const fw::App& app, fw::Window& window, const CookieClock& clock) {
    auto& state = cookie_store_state(app);
    {
        std::lock_guard guard(state.snapshot_lock);
        if (state.written_signed_in) return {};
    }
    auto signed_in = has_auth_cookie(window);
    if (!signed_in) return fw::fail(signed_in.error());
    if (!*signed_in) return {};
    return persist_cookies(app, window, clock);
}

}  // namespace svc
