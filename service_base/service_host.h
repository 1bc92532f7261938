#pragma once
// Which of the service's two web hosts (global or China-mainland) the user is on: the stored host preference in
// the settings file, and the shared start URL whose host follows the user between the two.
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/result.h"

namespace svc {

// The settings entry that holds the preferred web host.
inline constexpr std::string_view host_preference_key = "nimboHost";

// Maps a host name to the service's global or China-mainland web host, or to none. Leading dots are dropped and
// ASCII letters lower-cased; trailing dots are kept (so they never match), and no other subdomain matches.
std::optional<std::string> canonical_web_host(std::string_view host);

// The URL the main window starts at. A China-mainland sign-in on record wins over the stored preference; the
// preference is brought in line with the chosen host. Also initialises the start URL state. Fails with
// "fallback" only when neither the given text nor the service's root URL parses.
fw::Result<std::string> initial_start_url(const fw::App& app, const std::string& start_url_text);

// Stores the canonical web host of `host` as the preference, writing the settings file only when it changes.
void save_host_preference(const fw::App& app, std::string_view host);

// A host seen in the web view: when it is one of the service's web hosts, it becomes the preference and the host
// of the start URL.
void note_service_host(const fw::App& app, std::string_view host);

// A copy of the start URL state.
std::string current_start_url();

// Removes the stored preference (sign-out); the start URL keeps its host.
void clear_host_preference(const fw::App& app);

}  // namespace svc
