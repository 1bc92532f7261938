/*
 * Writes trace lines to standard error if NIMBO_UI_TRACE is exactly "1"; the variable is read
 * once, so later changes have no effect.
 */
#include "framework/gtk/window/gtk_ui_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fw::gtk {

bool ui_trace_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("NIMBO_UI_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void ui_trace(const std::string& text) {
    if (ui_trace_enabled()) std::fprintf(stderr, "[ui] %s\n", text.c_str());
}

}  // namespace fw::gtk
