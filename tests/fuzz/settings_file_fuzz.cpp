// The settings file as read at start: any bytes a crash, a disk or the user left in "settings.json".
// Invariants: a file that parses renders, and the rendering parses back to the same record and renders to the
// same bytes (what the program writes, it reads back unchanged).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tray_base/settings_file.h"

namespace {

bool same_record(const tray::PersistedSettings& a, const tray::PersistedSettings& b) {
    return a.opacity == b.opacity && a.always_on_top == b.always_on_top && a.start_minimised == b.start_minimised &&
           a.window_bounds == b.window_bounds && a.extra == b.extra;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The loader refuses bytes that are not UTF-8 before parsing; the parser must cope with them anyway.
    bool utf8 = tray::is_valid_utf8(text);
    auto parsed = tray::parse_settings(text);
    if (!parsed) return 0;
    FUZZ_CHECK(std::isfinite(parsed->opacity));
    FUZZ_CHECK(!parsed->window_bounds || !parsed->window_bounds->is_null());

    auto rendered = tray::render_settings(*parsed);
    // The JSON reader accepts only UTF-8 text inside strings, so whatever it read can be written again.
    FUZZ_CHECK(rendered.has_value() || !utf8);
    if (!rendered) return 0;
    FUZZ_CHECK(tray::is_valid_utf8(*rendered));
    auto again = tray::parse_settings(*rendered);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same_record(*parsed, *again));
    auto rendered_again = tray::render_settings(*again);
    FUZZ_CHECK(rendered_again.has_value() && *rendered_again == *rendered);

    // What the loader does next: the opacity brought into range, and the record's event payload.
    double opacity = tray::normalise_opacity(parsed->opacity);
    FUZZ_CHECK(opacity >= 0.35 && opacity <= 1.0);
    FUZZ_CHECK(tray::normalise_opacity(opacity) == opacity);
    FUZZ_CHECK(tray::settings_to_json(*parsed).is_object());
    return 0;
}
