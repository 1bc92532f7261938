#include "tray_base/settings_file.h"

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "framework/dev/dev_switches.h"
#include "framework/system/file_ops.h"
#include "tray_base/private_file.h"

namespace tray {

namespace fs = std::filesystem;

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr const char* kOpacity = "opacity";
constexpr const char* kAlwaysOnTop = "alwaysOnTop";
constexpr const char* kStartMinimised = "startMinimised";
constexpr const char* kWindowBounds = "windowBounds";
// Values are copied and written recursively: a file nested deeper than any settings need is refused while it is
// read, before a value that would exhaust the stack is ever built.
constexpr int kMaxNesting = 512;

bool is_known_key(std::string_view key) {
    return key == kOpacity || key == kAlwaysOnTop || key == kStartMinimised || key == kWindowBounds;
}

// The entries of the file in their written order. An extra entry under a known name would be a second copy
// of that key, which the next start would reject as unreadable (and replace by the defaults): it is left out.
std::vector<std::pair<std::string, fw::Json>> file_entries(const PersistedSettings& settings) {
    std::vector<std::pair<std::string, fw::Json>> entries;
    entries.emplace_back(kOpacity, settings.opacity);
    entries.emplace_back(kAlwaysOnTop, settings.always_on_top);
    entries.emplace_back(kStartMinimised, settings.start_minimised);
    if (settings.window_bounds && !settings.window_bounds->is_null())
        entries.emplace_back(kWindowBounds, *settings.window_bounds);
    for (const auto& [key, value] : settings.extra)
        if (!is_known_key(key)) entries.emplace_back(key, value);
    return entries;
}

std::string indent_nested(const std::string& text) {
    // Raw line breaks in a dump are structural only (breaks inside strings are escaped).
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

std::optional<PersistedSettings> settings_from_object(const fw::Json& doc) {
    PersistedSettings settings;
    for (const auto& [key, value] : doc.items()) {
        if (key == kOpacity) {
            if (!value.is_number()) return std::nullopt;
            settings.opacity = value.get<double>();
        } else if (key == kAlwaysOnTop) {
            if (!value.is_boolean()) return std::nullopt;
            settings.always_on_top = value.get<bool>();
        } else if (key == kStartMinimised) {
            if (!value.is_boolean()) return std::nullopt;
            settings.start_minimised = value.get<bool>();
        } else if (key == kWindowBounds) {
            if (!value.is_null()) settings.window_bounds = value;
        } else {
            settings.extra[key] = value;
        }
    }
    return settings;
}

PersistedSettings settings_from_defaults(const std::map<std::string, fw::Json>& defaults) {
    PersistedSettings settings;
    for (const auto& [key, value] : defaults) {
        if (key == kOpacity) {
            if (value.is_number()) settings.opacity = normalise_opacity(value.get<double>());
        } else if (key == kAlwaysOnTop) {
            settings.always_on_top = value.is_boolean() && value.get<bool>();
        } else if (key == kStartMinimised) {
            settings.start_minimised = value.is_boolean() && value.get<bool>();
        } else if (key == kWindowBounds) {
            settings.window_bounds = value;
        } else {
            settings.extra[key] = value;
        }
    }
    return settings;
}

enum class ReadOutcome { ok, missing };

// Reads the whole file. `missing` when its metadata cannot be read (typically: it does not exist). Only a regular
// file is read: a FIFO, a device or a folder in its place is a file that cannot be read, and is left as it is.
fw::Result<ReadOutcome> read_file(const fs::path& path, std::string& text) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return ReadOutcome::missing;
    if (int error = fw::files::read_regular_file(path, text))
        return fw::fail("read: " + fw::files::error_text(error) + " (" + path.string() + ")");
    return ReadOutcome::ok;
}

}  // namespace

double normalise_opacity(double value) {
    if (!std::isfinite(value)) return 1.0;
    double result = std::max(value, 0.35);
    if (result > 1.0) result = 1.0;
    // 0.94 behaves exactly like full opacity, and so does its neighbourhood up to 0.0001 away; the boundary is
    // included (0.9401 counts), with room for the rounding of decimal fractions in binary.
    if (std::fabs(result - 0.94) <= 0.0001 + 1e-12) result = 1.0;
    return result;
}

fw::Json settings_to_json(const PersistedSettings& settings) {
    fw::Json object = fw::Json::object();
    for (auto& [key, value] : file_entries(settings)) object[key] = std::move(value);
    return object;
}

fw::Result<std::string> render_settings(const PersistedSettings& settings) {
    // A non-finite number has no JSON form (it would come out as null and make the whole file unreadable).
    if (!std::isfinite(settings.opacity)) return fw::fail("serialize: opacity is not a finite number");
    std::string text = "{";
    bool first = true;
    try {
        for (const auto& [key, value] : file_entries(settings)) {
            text += first ? "\n  " : ",\n  ";
            first = false;
            text += fw::Json(key).dump() + ": " + indent_nested(value.dump(2));
        }
    } catch (const fw::Json::exception& error) {
        return fw::fail(std::string("serialize: ") + error.what());
    }
    text += "\n}";
    return text;
}

std::optional<PersistedSettings> parse_settings(std::string_view text) {
    // The JSON reader keeps the last of two equal keys silently; a known key given twice must make the file
    // unreadable instead, so the top-level keys are watched while parsing, and so is the depth.
    std::set<std::string, std::less<>> seen;
    bool duplicate = false;
    bool too_deep = false;
    auto watch = [&](int depth, fw::Json::parse_event_t event, fw::Json& parsed) {
        if (depth > kMaxNesting) {
            too_deep = true;
            return false;  // not kept: nothing below this depth is built
        }
        if (event == fw::Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (is_known_key(key) && !seen.insert(key).second) duplicate = true;
        }
        return true;
    };
    fw::Json doc;
    try {
        doc = fw::Json::parse(text.begin(), text.end(), watch);
    } catch (const fw::Json::exception&) {
        return std::nullopt;
    }
    if (duplicate || too_deep || !doc.is_object()) return std::nullopt;
    return settings_from_object(doc);
}

fw::Result<PersistedSettings> load_settings(const fs::path& path, const std::map<std::string, fw::Json>& defaults) {
    std::string text;
    auto read = read_file(path, text);
    if (!read) return fw::fail(read.error());

    if (*read == ReadOutcome::ok) {
        if (!is_valid_utf8(text)) return fw::fail("read: stream did not contain valid UTF-8 (" + path.string() + ")");
        if (auto parsed = parse_settings(text)) {
            double normalised = normalise_opacity(parsed->opacity);
            bool changed = std::fabs(normalised - parsed->opacity) > kEpsilon;
            parsed->opacity = normalised;
            if (changed) (void)save_settings(path, *parsed);
            return std::move(*parsed);
        }
        // Not a valid settings object: replaced by the defaults below.
    }

    PersistedSettings settings = settings_from_defaults(defaults);
    if (fw::dev::startup_switch("no-settings-save")) return settings;
    if (auto saved = save_settings(path, settings); !saved) return fw::fail(saved.error());
    return settings;
}

fw::Result<> save_settings(const fs::path& path, const PersistedSettings& settings) {
    if (path.has_parent_path())
        if (auto made = create_private_dirs(path.parent_path()); !made) return made;
    auto text = render_settings(settings);
    if (!text) return fw::fail(text.error());
    return write_file_atomically(path, *text);
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace tray
