#pragma once
// The settings file "settings.json": reading with its tolerance rules and writing in its one exact form.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "tray_base/state.h"

namespace tray {

// Reads the file. A missing file or content that is not a valid settings object gives the defaults built
// from `defaults`, written at once. A file that cannot be read (no access, not UTF-8, not a regular file: a FIFO,
// a device or a folder in its place) is an error and stays untouched. An opacity outside the allowed range is corrected and written back.
fw::Result<PersistedSettings> load_settings(const std::filesystem::path& path,
                                            const std::map<std::string, fw::Json>& defaults);

// Replaces the file atomically (a private temporary file beside it, flushed, then renamed over it), creating
// missing folders. Callers hold the settings lock.
fw::Result<> save_settings(const std::filesystem::path& path, const PersistedSettings& settings);

// Keeps the opacity in 0.35..1.0; 0.94 counts as full opacity; a value that is not finite becomes 1.0.
double normalise_opacity(double value);

// The settings as the file holds them, as a JSON object (keys in ascending order): the "settings:changed"
// payload.
fw::Json settings_to_json(const PersistedSettings& settings);

// The exact bytes of the file for a record: fixed entry order, two-space indentation, no final line break.
fw::Result<std::string> render_settings(const PersistedSettings& settings);

// Parses the file's text; nullopt when it is not a valid settings object (the caller falls back to defaults).
std::optional<PersistedSettings> parse_settings(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tray
