#pragma once
// An opt-in trace of what the backend's own widgets show (the find bar's count, the items of a context menu), for
// diagnosing them and for tests that drive the real window: set NIMBO_UI_TRACE=1 in the environment. It never
// names what the user typed or what the page holds beyond the menu's own labels.
#include <string>

namespace fw::gtk {

bool ui_trace_enabled();
// One line "[ui] <text>" on standard error, when the trace is on.
void ui_trace(const std::string& text);

}  // namespace fw::gtk
