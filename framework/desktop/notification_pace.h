#pragma once
// How fast a page may put notifications on the desktop, and how long their texts may be. Platform-free: the
// backend that shows page notifications asks it before each one and keeps to its answer.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace fw {

using PaceClock = std::chrono::steady_clock;

// Each origin holds a few tokens; showing a notification spends one, and one comes back per `refill`. Reminders
// due at the same minute arrive together, so a handful pass at once; a page that raises hundreds in a loop gets
// the handful and then one every few seconds, whatever it does.
struct NotificationPaceLimits {
    int burst = 5;                           // notifications an origin may show at once
    std::chrono::milliseconds refill{4000};  // one more may follow after each of these
};

// The texts a notification carries to the desktop. A reminder's title is a line and its body a few; the desktop
// shows no more than that, and every character beyond it is sent over the session bus and kept by the desktop.
inline constexpr std::size_t notification_title_limit = 200;  // characters
inline constexpr std::size_t notification_body_limit = 1000;  // characters

// At most `limit` characters (code points) of UTF-8 `text`, cut between two characters, with "…" in place of
// what was cut. Bytes that are not UTF-8 become U+FFFD, so the result is always valid UTF-8.
std::string cut_text(std::string_view text, std::size_t limit);

class NotificationPace {
public:
    explicit NotificationPace(NotificationPaceLimits limits = {}) : limits_(limits) {}

    // Whether a notification of `origin` may be shown now; if so, it counts. When not, the caller keeps the
    // newest one of the origin waiting (the older waiting one is dropped) and asks again at `next_slot`.
    bool admit(const std::string& origin, PaceClock::time_point now);
    // When the origin may show its next one (`now` if it may already).
    PaceClock::time_point next_slot(const std::string& origin, PaceClock::time_point now) const;

private:
    struct Bucket {
        double tokens = 0;
        PaceClock::time_point at{};
    };
    Bucket refilled(const std::string& origin, PaceClock::time_point now) const;

    NotificationPaceLimits limits_;
    // Origins whose bucket is full again are forgotten, so a page that walks through many origins leaves nothing.
    std::map<std::string, Bucket> buckets_;
};

}  // namespace fw
