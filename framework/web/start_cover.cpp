#include "framework/web/start_cover.h"

#include <algorithm>

namespace fw {

namespace {

bool lift(StartCover& cover) {
    cover.covering = false;
    return true;
}

}  // namespace

void cover_begin(StartCover& cover) {
    cover = StartCover{};
    cover.covering = true;
}

bool cover_committed(StartCover& cover, FirstLoadClock::time_point now) {
    if (!cover.covering) return false;
    // A later document (a redirect the page makes by script, the service's return after a sign-in) does not
    // restart the cap: the first one already had its chance.
    if (!cover.committed) cover.committed_at = now;
    cover.committed = true;
    cover.load_ended = false;
    return false;
}

bool cover_load_ended(StartCover& cover, bool paint_expected, FirstLoadClock::time_point now) {
    // Nothing shown beneath: the loading page is better than an empty view, however the load ended.
    if (!cover.covering || !cover.committed || cover.load_ended) return false;
    cover.load_ended = true;
    cover.paint_expected = paint_expected;
    cover.load_ended_at = now;
    return paint_expected ? false : lift(cover);
}

bool cover_painted(StartCover& cover) {
    if (!cover.covering || !cover.committed) return false;
    return lift(cover);
}

bool cover_timer(StartCover& cover, FirstLoadClock::time_point now) {
    auto deadline = cover_deadline(cover);
    // A timer armed for a deadline that has moved, or that fires early, changes nothing: the backend arms anew.
    if (!deadline || now < *deadline) return false;
    return lift(cover);
}

void cover_drop(StartCover& cover) { cover.covering = false; }

std::optional<FirstLoadClock::time_point> cover_deadline(const StartCover& cover) {
    if (!cover.covering || !cover.committed) return std::nullopt;
    // A document on show whose load never ends (a resource that never answers) still comes out from under the
    // cover: the same cap as a navigation's hold, counted from what the user would otherwise wait for.
    auto deadline = cover.committed_at + first_load_hold_limit;
    if (cover.load_ended && cover.paint_expected)
        deadline = std::min(deadline, cover.load_ended_at + first_paint_wait);
    return deadline;
}

}  // namespace fw
