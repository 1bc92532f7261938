#pragma once
// What the cookie operations share between their threads, and the one way the store file is written.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/system/file_identity.h"

namespace svc {

// One per application (and so one per process), registered as managed state on first use.
struct CookieStoreState {
    // The snapshot of the cookie set last recorded for writing. The lock is held only to compare and replace
    // it, never across a wait or file I/O.
    std::mutex snapshot_lock;
    std::string last_written;
    // Counts the replacements of `last_written`. A writer whose count is no longer the latest skips its write:
    // a newer capture (or a sign-out) has been or is being written, and an older one must not land after it.
    std::atomic<std::uint64_t> generation{0};
    // The generation whose set is known to be on disk. A persist that finds its set already recorded skips the
    // write only when that recorded set has landed; otherwise (another writer still busy with it, perhaps about
    // to be cut off by the exit) it writes the set itself.
    std::atomic<std::uint64_t> written_generation{0};

    // Counts the sign-outs begun. A persist notes it before it reads the cookies and drops its capture when a
    // sign-out has begun since: cookies read before a sign-out must never land after it, however the threads
    // interleave. Changed under `snapshot_lock`.
    std::uint64_t sign_outs = 0;

    // What the store file held when this process last read or wrote it, by the file's identity: while the
    // identity is unchanged the file is not read again (a store of many cookies costs real time to parse, and the
    // poll would do it every few seconds). Under `snapshot_lock`.
    struct KnownStore {
        fw::files::FileIdentity identity;
        bool signed_in = false;
    };
    std::optional<KnownStore> known_store;
    // Whether the set last written (or put back at start) holds a sign-in: until it does, a finished page load
    // writes at once, so that a fresh sign-in lands without waiting for the poll. Under `snapshot_lock`.
    bool written_signed_in = false;
    // How many of the web view's service cookies the store's bounds left out at the last capture; a change is
    // logged once, not at every poll.
    std::atomic<std::size_t> left_out{0};

    // Held while the store file is written, so that two writers never share the temporary file at once.
    std::mutex write_lock;

    // Set while cookies are put back at start and while signing out: persisting does nothing meanwhile.
    std::atomic<bool> restore_busy{false};
    // Set once the first exit request has been held back for the exit flush.
    std::atomic<bool> exit_flush_started{false};
    // Set when the exit flush could not start a thread of its own: the cookie poll, already running, does the
    // flush at its next turn (the cookie calls cannot be made on the UI thread that handles the exit request).
    std::atomic<bool> exit_flush_handed_to_poll{false};
};

CookieStoreState& cookie_store_state(const fw::App& app);

// Sets the restore-busy flag for its lifetime.
class RestoreBusy {
public:
    explicit RestoreBusy(CookieStoreState& state) : state_(state) { state_.restore_busy.exchange(true); }
    ~RestoreBusy() { state_.restore_busy.exchange(false); }
    RestoreBusy(const RestoreBusy&) = delete;
    RestoreBusy& operator=(const RestoreBusy&) = delete;

private:
    CookieStoreState& state_;
};

struct StoreWriteError {
    enum class Step { write_tmp, rename } step;
    std::string reason;
};

// Replaces the store file with `text` through "cookies.tmp.<pid>" beside it: created readable by the user only,
// flushed to disk, then renamed over the file. Callers hold `write_lock`.
std::expected<void, StoreWriteError> write_store_file(const std::filesystem::path& path, std::string_view text);

void log_cookies(const std::string& line);

}  // namespace svc
