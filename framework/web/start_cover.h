#pragma once
// The loading page as a cover over the service's view at start. The window opens on its own loading page in one
// web view and loads the service in a second one beneath it, at once, in the same web process: the service's
// network round trips and the loading page's first frame overlap instead of following each other. The cover stays
// until the view beneath has something to show, so the window never shows a blank frame, and it comes off:
// - at the first frame the view beneath has painted since it began showing a document of its own;
// - at that document's load end at once, when no frame can be awaited (a hidden window's page is not drawn; an
//   engine that does not report its paint);
// - after a cap (below), since neither a frame nor a load end is promised.
// A load beneath that ends before it shows anything (a connection given up as cancelled, with no offline page to
// take over) leaves the cover on: the loading page stays on the screen rather than an empty view.
// A plain record and a few steps, shared by every backend: the backend feeds its engine's events in and owns the
// timer (armed for `cover_deadline`), this decides when the cover comes off. UI thread only.
#include <optional>

#include "framework/web/first_load_gate.h"

namespace fw {

struct StartCover {
    bool covering = false;
    bool committed = false;  // the view beneath shows a document of its own
    bool load_ended = false;
    bool paint_expected = false;  // at the load end: a frame can be awaited
    FirstLoadClock::time_point committed_at{};
    FirstLoadClock::time_point load_ended_at{};
};

// The loading page covers the view beneath from now on.
void cover_begin(StartCover& cover);

// Each step below gives true when the cover comes off now; `cover.covering` tells whether it is still on.

// The view beneath began showing a document (its load committed).
bool cover_committed(StartCover& cover, FirstLoadClock::time_point now);
// The view beneath ended a load (finished or failed). `paint_expected`: a frame can be awaited from now on.
bool cover_load_ended(StartCover& cover, bool paint_expected, FirstLoadClock::time_point now);
// The view beneath painted a frame of its document.
bool cover_painted(StartCover& cover);
// The backend's timer fired.
bool cover_timer(StartCover& cover, FirstLoadClock::time_point now);
// The cover comes off for another reason (the window closes): nothing is awaited any more.
void cover_drop(StartCover& cover);

// When the backend's timer must fire next, or nothing while no cap runs (then no timer is needed).
std::optional<FirstLoadClock::time_point> cover_deadline(const StartCover& cover);

}  // namespace fw
